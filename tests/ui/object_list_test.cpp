// The object list and the object panel in a Dear ImGui context with no window, over a real
// document with the editor's commands: picking, renaming, dragging, the eye, and the panel's
// fields.
#include "ui/object_list.h"

#include <gtest/gtest.h>

#include "support/editor_rig.h"
#include "ui/headless_imgui.h"
#include "ui/panel_rig.h"
#include "ui/object_panel.h"

namespace morl::ui {
namespace {

using testing::kEnter;
using testing::kEscape;

// Drives the object list and the object panel over the rig's project and commands, with a pointer
// moved frame by frame and ImGui's key state set by hand.
class ObjectListTest : public morl::testing::EditorRig {
 protected:
  // One frame: the list and the panel in a column 260 pixels wide, the pointer at (x, y).
  void frameAt(float x, float y, bool down = false) {
    testing::columnFrame(ImVec2(0, 0), ImVec2(260, 800), ImVec2(x, y), down, false, [this] {
      list.draw();
      panel.draw();
    });
    // Runs the loop's pending work after each frame, so whatever the list or panel started is in
    // place before the next frame or check.
    loop.runPending();
  }
  // Draws a frame where the pointer already is, with no button held.
  void frame() { frameAt(ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y); }
  // A click takes three frames: hover, press, release. Alt is held for all three and then cleared,
  // so it does not carry into later frames.
  void clickAt(std::pair<float, float> at, bool alt = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyAlt = alt;
    frameAt(at.first, at.second);
    frameAt(at.first, at.second, true);
    frameAt(at.first, at.second);
    io.KeyAlt = false;
  }
  std::pair<float, float> place(const std::string& id, const std::string& part) {
    frame();
    const auto at = list.placeOf(id, part);
    EXPECT_TRUE(at) << id << " " << part;
    // On a miss the EXPECT fails, and the fallback point lies outside the column, so later clicks
    // there hit nothing.
    return at.value_or(std::pair(-100.0f, -100.0f));
  }
  std::pair<float, float> control(const std::string& name) {
    frame();
    const auto at = panel.controlAt(name);
    EXPECT_TRUE(at) << name;
    return at.value_or(std::pair(-100.0f, -100.0f));
  }
  // Drags from one point to another over several frames.
  void drag(std::pair<float, float> from, std::pair<float, float> to) {
    frameAt(from.first, from.second);
    frameAt(from.first, from.second, true);
    // Eight even steps with t = i / 8; for example, from (10, 20) to (10, 100) the pointer passes
    // y = 30, 40, … 100 with the button held, then is released at the target.
    for (int i = 1; i <= 8; ++i) {
      const float t = static_cast<float>(i) / 8;
      frameAt(from.first + (to.first - from.first) * t, from.second + (to.second - from.second) * t, true);
    }
    frameAt(to.first, to.second);
    frame();
  }
  void type(const char* text) {
    // Queues the characters in ImGui's input, and the frame after them consumes them.
    for (const char* c = text; *c; ++c) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(*c));
    frame();
  }
  // The key is down for one frame and up for the next. Ctrl is cleared before the release frame,
  // so press(kA, true) acts as Ctrl+A, which selects a field's text.
  void press(int key, bool ctrl = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeysDown[key] = true;
    frame();
    io.KeysDown[key] = false;
    io.KeyCtrl = false;
    frame();
  }
  // Returns the label of the newest undo entry, or an empty string when there is none.
  std::string lastStep() const {
    const auto& entries = project.history().undoEntries();
    return entries.empty() ? "" : entries.back().label;
  }
  std::string add(const std::string& name, bool group = false) {
    NewObject o;
    o.name = name;
    o.group = group;
    // A group gets no cells; any other object gets the single cell {0, 0, 0, 1}.
    if (!group) o.cells = {{0, 0, 0, 1}};
    return project.addObject("Add", o);
  }

  // Members are constructed in declaration order, so this one is built before the list and panel
  // that draw through it and is destroyed after them.
  testing::HeadlessImGui imgui;
  testing::KeptMenus menus;
  Tooltips tooltips;
  ObjectList list{{project, commands.objects(), registry, menus, tooltips}};
  ObjectPanel panel{{project, commands.objects(), tooltips, [] { return 3; }}};
};

TEST_F(ObjectListTest, RowsFollowTheTreeInListOrder) {
  const std::string group = add("G", true);
  const std::string a = add("A");
  const std::string b = add("B");
  ASSERT_TRUE(commands.objects().reparent({b}, group));
  std::vector<std::pair<std::string, int>> shown;
  for (const ObjectList::Row& row : list.rows()) shown.emplace_back(row.object->name, row.depth);
  // B sits one level under G and comes before A even though A was added first; Model is the object
  // the document starts with.
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, int>>{{"Model", 0}, {"G", 0}, {"B", 1}, {"A", 0}}));
  (void)a;
}

TEST_F(ObjectListTest, ARenameInTheListIsOneStepAndEscapeKeepsTheName) {
  const std::string id = project.activeId();
  frame();
  const auto row = place(id, "row");
  // A double-click opens the name for editing.
  frameAt(row.first, row.second, true);
  frameAt(row.first, row.second);
  frameAt(row.first, row.second, true);
  frameAt(row.first, row.second);
  frame();
  // Ctrl+A selects the current name, so the typed text replaces it.
  press(testing::kA, true);
  type("Tower");
  press(kEnter);
  EXPECT_EQ(project.object(id)->name, "Tower");
  EXPECT_EQ(lastStep(), "Rename object");
  const std::size_t steps = project.history().undoEntries().size();
  // The second edit opens through startRename instead of a double-click, and Escape must change
  // neither the name nor the number of steps.
  list.startRename();
  frame();
  type("Other");
  press(kEscape);
  EXPECT_EQ(project.object(id)->name, "Tower");
  EXPECT_EQ(project.history().undoEntries().size(), steps);
}

TEST_F(ObjectListTest, DraggingOntoARowReparentsAndIntoItsOwnChildIsRefused) {
  const std::string group = add("G", true);
  const std::string a = add("A");
  drag(place(a, "row"), place(group, "row"));
  EXPECT_EQ(project.object(a)->parent, group);
  // The step's label names the group the object was moved into.
  EXPECT_EQ(lastStep(), "Move into \"G\"");
  // The group dragged onto its own child: refused, nothing recorded.
  const std::size_t steps = project.history().undoEntries().size();
  // Makes the group both active and the only picked object, so the drag starting on its row moves
  // the group.
  project.setActive(group);
  project.setPicked({group});
  drag(place(group, "row"), place(a, "row"));
  // The group stays at the top level.
  EXPECT_EQ(project.object(group)->parent, std::nullopt);
  EXPECT_EQ(project.history().undoEntries().size(), steps);
  ASSERT_FALSE(toasts.shown.empty());
  EXPECT_EQ(toasts.shown.back(), "Can\xe2\x80\x99t put an object inside its own child");
}

TEST_F(ObjectListTest, AnAltClickOnAnEyeShowsOnlyThatObject) {
  const std::string a = add("A");
  add("B");
  clickAt(place(a, "eye"), true);
  EXPECT_EQ(lastStep(), "Show only this");
  EXPECT_TRUE(project.isVisible(a));
  for (const std::string& id : project.order()) {
    if (id != a) {
      EXPECT_FALSE(project.isVisible(id)) << project.object(id)->name;
    }
  }
  // A plain click on its eye, a moment later, hides it.
  for (int i = 0; i < 40; ++i) frame();
  clickAt(place(a, "eye"));
  EXPECT_FALSE(project.isVisible(a));
  EXPECT_EQ(lastStep(), "Hide");
}

TEST_F(ObjectListTest, ThePanelRoundsPositionsToCellsAndPivotsToHalves) {
  const std::string id = project.activeId();
  const auto edit = [this](const std::string& field, const char* text) {
    clickAt(control(field));
    press(testing::kA, true);
    type(text);
    press(kEnter);
  };
  edit("position x", "3.6");
  // 3.6 rounds to the nearest cell, 4.
  EXPECT_EQ(project.object(id)->position.x, 4);
  EXPECT_EQ(lastStep(), "Move object");
  edit("pivot y", "1.3");
  // The pivot snaps to halves: 1.3 becomes 1.5.
  EXPECT_EQ(project.object(id)->pivot.y, 1.5);
  EXPECT_EQ(lastStep(), "Move pivot");
  // Out of range: held at the field's end.
  edit("position z", "99999");
  // 99999 is held at the field's end, 4096.
  EXPECT_EQ(project.object(id)->position.z, 4096);
}

TEST_F(ObjectListTest, TheContextMenuNamesTheObjectActions) {
  const std::string a = add("A");
  const auto labels = [this] {
    std::vector<std::string> shown;
    for (const MenuItem& item : menus.items) shown.push_back(item.label);
    return shown;
  };
  menus.items = list.contextMenu(a);
  const std::vector<std::string> shown = labels();
  for (const char* expected : {"Make cutter", "Pivot to base centre", "Colour tag", "Hide", "Lock"}) {
    EXPECT_NE(std::find(shown.begin(), shown.end(), expected), shown.end()) << expected;
  }
  const auto tags = std::find_if(menus.items.begin(), menus.items.end(), [](const MenuItem& i) { return i.label == "Colour tag"; });
  ASSERT_NE(tags, menus.items.end());
  // Nine tag entries, from None to Pink; running the fifth, at index 4, sets tag 4, and its step
  // is labelled Green.
  ASSERT_EQ(tags->items.size(), 9u);
  EXPECT_EQ(tags->items.front().label, "None");
  EXPECT_EQ(tags->items.back().label, "Pink");
  tags->items[4].run();
  EXPECT_EQ(project.object(a)->tag, 4);
  EXPECT_EQ(lastStep(), "Colour tag: Green");
}

}  // namespace
}  // namespace morl::ui
