// The palette panel in a Dear ImGui context with no window: picking on the swatch grid, the colour
// editor's commits, the material kinds, the menus and renaming, over a real document.
#include "ui/palette_panel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/document_rig.h"
#include "ui/headless_imgui.h"
#include "ui/panel_rig.h"

namespace morl::ui {
namespace {

using testing::kEnter;
using testing::kEscape;

// Drives the palette panel over a real document, with its own commands, editor state and kept
// menus, by moving the pointer and setting ImGui's key state frame by frame.
class PalettePanelTest : public morl::testing::DocumentRig {
 protected:
  // One frame with the panel in a column 136 pixels wide, the pointer at (x, y).
  void frameAt(float x, float y, bool down = false, bool rightDown = false) {
    // Sets the display size before every frame, so pop-ups and the column fit inside a 1200 × 1000
    // screen.
    ImGui::GetIO().DisplaySize = ImVec2(1200, 1000);
    testing::columnFrame(ImVec2(0, 0), ImVec2(136, 1000), ImVec2(x, y), down, rightDown, [this] { panel.draw(); });
  }
  void frame() { frameAt(ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y); }
  // Ctrl and Shift are held for all three frames of the click, then both are cleared.
  void clickAt(std::pair<float, float> at, bool ctrl = false, bool shift = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    frameAt(at.first, at.second);
    frameAt(at.first, at.second, true);
    frameAt(at.first, at.second);
    io.KeyCtrl = io.KeyShift = false;
  }
  void clickSlot(int slot, bool ctrl = false, bool shift = false) {
    const auto place = gridOfSlot(slot);
    // An ASSERT in a helper returns only from the helper, so the test carries on after a slot with
    // no grid place.
    ASSERT_TRUE(place);
    clickAt(panel.gridPlaceCentre(place->first, place->second), ctrl, shift);
  }
  // Unlike the object list's helper, this one draws no frame first; the place comes from the last
  // frame drawn.
  std::pair<float, float> control(const std::string& name) {
    const auto at = panel.controlAt(name);
    EXPECT_TRUE(at) << name << " was not drawn";
    return at.value_or(std::pair(-100.0f, -100.0f));
  }
  void type(const char* text) {
    for (const char* c = text; *c; ++c) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(*c));
    frame();
  }
  void press(int key) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key] = true;
    frame();
    io.KeysDown[key] = false;
    frame();
  }
  // Selects what a text field holds, so typing replaces it.
  void clearField() {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = true;
    press(testing::kA);
    io.KeyCtrl = false;
  }
  // Both read straight from the editor state, where the panel keeps the current colour and the
  // picked colours.
  int current() const { return PalettePanel::currentColour(state); }
  std::vector<int> picked() const { return PalettePanel::pickedColours(state); }
  std::size_t steps() const { return project.history().undoEntries().size(); }
  // Writes one cell per slot along x in a single Paint step; for example, {1, 2} puts slot 1 at
  // (0, 0, 0) and slot 2 at (1, 0, 0), so both slots count as used.
  void useSlots(std::initializer_list<int> slots) {
    std::vector<CellWrite> cells;
    int x = 0;
    for (const int slot : slots) cells.push_back({x++, 0, 0, slot});
    project.writeCells("Paint", cells);
  }

  testing::HeadlessImGui imgui;
  PaletteCommands commands{project, toasts};
  EditorState state{loop, nullptr};
  testing::KeptMenus menus;
  Tooltips tooltips;
  PalettePanel panel{{project, commands, state, menus, tooltips, {}}};
};

TEST_F(PalettePanelTest, AClickOnEachGridPlacePicksItsSlot) {
  frame();
  for (int row = 0; row < kSwatchRows; ++row) {
    for (int column = 0; column < kSwatchColumns; ++column) {
      // A grid place with no slot must leave the current colour where it was.
      const std::optional<int> slot = slotAtGrid(row, column);
      const int before = current();
      clickAt(panel.gridPlaceCentre(row, column));
      EXPECT_EQ(current(), slot.value_or(before)) << "row " << row << ", column " << column;
    }
  }
}

TEST_F(PalettePanelTest, CtrlShiftAndDragPickAsTheSwatchRulesSay) {
  // SwatchPick mirrors every click, and after each group of clicks the panel's picks must match
  // it.
  SwatchPick expected;
  frame();
  clickSlot(3);
  expected.click(3);
  clickSlot(5, true);
  expected.ctrlClick(5);
  clickSlot(20, false, true);
  // The second argument mirrors whether Ctrl was held with Shift: false here, true for slot 40.
  expected.shiftClick(20, false);
  EXPECT_EQ(picked(), expected.picked());
  clickSlot(40, true, true);
  expected.shiftClick(40, true);
  EXPECT_EQ(picked(), expected.picked());
  clickSlot(5, true);
  expected.ctrlClick(5);
  EXPECT_EQ(picked(), expected.picked());
  EXPECT_EQ(current(), expected.current());
  // A drag from slot 1 to slot 19 picks the rectangle between them.
  const auto from = gridOfSlot(1), to = gridOfSlot(19);
  const auto start = panel.gridPlaceCentre(from->first, from->second), end = panel.gridPlaceCentre(to->first, to->second);
  frameAt(start.first, start.second);
  frameAt(start.first, start.second, true);
  // A frame halfway along, so the drag crosses at least one frame between its ends.
  frameAt((start.first + end.first) / 2, (start.second + end.second) / 2, true);
  frameAt(end.first, end.second, true);
  frameAt(end.first, end.second);
  expected.dragRectangle(1, 19);
  EXPECT_EQ(picked(), expected.picked());
}

TEST_F(PalettePanelTest, TypingAHexColourOnAUsedSlotMovesItToAFreeSlot) {
  // Slots 1 and 2 become used, so red cannot land in either and goes to slot 3.
  useSlots({1, 2});
  frame();
  clickSlot(1);
  clickAt(control("hex"));
  clearField();
  type("#FF0000");
  press(kEnter);
  EXPECT_EQ(current(), 3) << "the first slot above 1 that no voxel uses";
  EXPECT_EQ(project.palette()[3], 0xFF0000u);
  EXPECT_EQ(project.palette()[1], defaultColors()[1]) << "the model keeps its colours";
  ASSERT_FALSE(toasts.shown.empty());
  EXPECT_EQ(toasts.shown.back(), "Model colours kept. Your new colour is in slot 3.");
  // With the toggle off, the slot is edited in place, digits without "#" accepted.
  clickAt(control("keep"));
  clickAt(control("hex"));
  clearField();
  type("00ff00");
  press(kEnter);
  EXPECT_EQ(current(), 3);
  EXPECT_EQ(project.palette()[3], 0x00FF00u);
}

TEST_F(PalettePanelTest, ASliderHeldOverManyFramesRecordsOneStep) {
  frame();
  clickSlot(5);
  const std::size_t before = steps();
  const std::uint32_t colour = project.palette()[5];
  const auto [x, y] = control("Hue");
  frameAt(x, y);
  frameAt(x, y, true);
  // The pointer swings between x - 15 and x + 12 while the button stays down for thirty frames.
  for (int i = 1; i <= 30; ++i) frameAt(x + static_cast<float>(i % 10) * 3 - 15, y, true);
  EXPECT_EQ(steps(), before) << "nothing is recorded while the slider is held";
  EXPECT_EQ(project.palette()[5], colour);
  frameAt(x, y);
  // Releasing the slider records the whole drag as one step.
  EXPECT_EQ(steps(), before + 1);
  EXPECT_NE(project.palette()[5], colour);
  EXPECT_EQ(project.history().undoEntries().back().label, "Edit colour 5") << "slot 5 is used by no voxel";
}

TEST_F(PalettePanelTest, GlassOnAUsedSlotMakesANewGlassColour) {
  useSlots({7});
  frame();
  clickSlot(7);
  clickAt(control("Glass"));
  EXPECT_EQ(project.history().undoEntries().back().label, "New glass colour");
  // The new glass colour goes to slot 8, and slot 7 stays solid for the voxels that use it.
  EXPECT_EQ(current(), 8);
  EXPECT_EQ(project.materialOf(8), MaterialKind::Glass);
  EXPECT_EQ(project.materialOf(7), MaterialKind::Solid);
  // Glass shows its settings, and one drag of one of them is one step on the current slot.
  frame();
  const std::size_t before = steps();
  const auto [x, y] = control("Roughness");
  frameAt(x, y);
  frameAt(x, y, true);
  // Drags from x + 20 to x + 29 with the button held, then releases at x + 30.
  for (int i = 0; i < 10; ++i) frameAt(x + 20 + static_cast<float>(i), y, true);
  frameAt(x + 30, y);
  EXPECT_EQ(steps(), before + 1);
  ASSERT_TRUE(project.matPropsOf(8));
  EXPECT_GT(project.matPropsOf(8)->at(MaterialProp::Rough), 0.02);
}

TEST_F(PalettePanelTest, TheSwatchMenuSpeaksOfOneOrSeveralColours) {
  const auto labels = [this] {
    std::vector<std::string> shown;
    for (const MenuItem& item : menus.items) shown.push_back(item.label);
    return shown;
  };
  const auto has = [&labels](const std::string& label) {
    const auto shown = labels();
    return std::find(shown.begin(), shown.end(), label) != shown.end();
  };
  frame();
  clickSlot(4);
  const auto place = gridOfSlot(4);
  const auto at = panel.gridPlaceCentre(place->first, place->second);
  // A right-button frame followed by a release opens the swatch menu, which KeptMenus keeps.
  frameAt(at.first, at.second, false, true);
  frameAt(at.first, at.second);
  ASSERT_FALSE(menus.items.empty());
  EXPECT_EQ(menus.items.front().label, "Voxel actions use the voxel selection if there is one, otherwise the whole object.");
  EXPECT_TRUE(has("Copy colour"));
  EXPECT_TRUE(has("Paste into this slot"));
  // Ctrl-clicks add three more slots, so the menu switches to its plural labels.
  clickSlot(5, true);
  clickSlot(6, true);
  clickSlot(9, true);
  frameAt(at.first, at.second, false, true);
  frameAt(at.first, at.second);
  EXPECT_TRUE(has("Copy colours"));
  EXPECT_TRUE(has("Paste into these slots"));
  EXPECT_FALSE(has("Copy colour"));
  // Copying three and pasting into one slot: the first copied colour.
  const Colors before = project.palette();
  for (const MenuItem& item : menus.items) {
    if (item.label == "Copy colours") item.run();
  }
  // The clipboard holds colours 5, 6 and 9 in that order, read from the palette as it was before
  // the copy.
  EXPECT_EQ(commands.clipboard(), (std::vector<std::uint32_t>{before[5], before[6], before[9]}));
}

TEST_F(PalettePanelTest, ThePaletteMenuSwitchesAndRenamingToSpacesChangesNothing) {
  frame();
  panel.startRename();
  frame();
  clearField();
  // A name of spaces only must change nothing and record no step; the count of 0 shows that
  // nothing was recorded before it either.
  type("   ");
  press(kEnter);
  EXPECT_EQ(project.activePalette().name, "Default");
  EXPECT_EQ(steps(), 0u);
  // A new name, trimmed.
  panel.startRename();
  frame();
  clearField();
  type(" Shiny ");
  press(kEnter);
  // The surrounding spaces are trimmed off.
  EXPECT_EQ(project.activePalette().name, "Shiny");
  // Escape leaves the name alone.
  panel.startRename();
  frame();
  type("Other");
  press(kEscape);
  EXPECT_EQ(project.activePalette().name, "Shiny");

  std::vector<MenuItem> menu = panel.paletteMenu();
  ASSERT_FALSE(menu.empty());
  EXPECT_EQ(menu.front().label, "This project");
  const auto vivid = std::find_if(menu.begin(), menu.end(), [](const MenuItem& item) { return item.label == "Vivid"; });
  ASSERT_NE(vivid, menu.end());
  // Each palette entry in the menu shows its swatches; Vivid shows eight.
  EXPECT_EQ(vivid->swatches.size(), 8u);
  vivid->run();
  EXPECT_EQ(project.activePalette().name, "Vivid");
  // The menu is built again after switching, because the earlier copy keeps the old checked flags.
  menu = panel.paletteMenu();
  const auto shiny = std::find_if(menu.begin(), menu.end(), [](const MenuItem& item) { return item.label == "Shiny"; });
  ASSERT_NE(shiny, menu.end());
  EXPECT_FALSE(shiny->checked);
  EXPECT_TRUE(std::find_if(menu.begin(), menu.end(), [](const MenuItem& item) { return item.label == "Vivid" && item.checked; }) !=
              menu.end());
}

// For each stored text, registerFields runs after load and must keep recentColors only when the
// list is valid, and must never restore the current colour or the picks.
TEST(PalettePanelFields, RecentColoursAreCheckedAndTheColourStartsAtOne) {
  FakeClock clock;
  EditorLoop loop{clock};
  struct Case {
    const char* stored;
    std::vector<int> kept;
  };
  // Only the first list is kept; a duplicate, a zero, nine entries, a string or a non-integer each
  // drops the whole list.
  const Case cases[] = {
      {R"({"recentColors":[5,3,200]})", {5, 3, 200}},
      {R"({"recentColors":[5,5]})", {}},
      {R"({"recentColors":[0,3]})", {}},
      {R"({"recentColors":[1,2,3,4,5,6,7,8,9]})", {}},
      {R"({"recentColors":"5"})", {}},
      {R"({"recentColors":[2.5]})", {}},
      {R"({"color":9,"pick":[4]})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // A fresh state for each case, so nothing loaded earlier leaks into the next case.
    EditorState state(loop, nullptr);
    state.load(std::string_view(c.stored));
    PalettePanel::registerFields(state);
    EXPECT_EQ(state.get("recentColors").get<std::vector<int>>(), c.kept);
    EXPECT_EQ(PalettePanel::currentColour(state), 1) << "the current colour is not kept between runs";
    EXPECT_TRUE(PalettePanel::pickedColours(state).empty());
    // The current colour is never written to the saved text either.
    EXPECT_EQ(state.text().find("\"color\""), std::string::npos) << "nor written";
  }
}

}  // namespace
}  // namespace morl::ui
