// The references section in a Dear ImGui context with no window: typed values kept within the
// pictures' limits, the side buttons and removal, none of them an undo step, each marking the
// project changed and raising "morl:refs"; and nothing drawn outside World view.
#include "ui/references_panel.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "model/project.h"
#include "ui/panel_rig.h"
#include "ui/shell_rig.h"

namespace morl::ui {
namespace {

using testing::kEnter;

class ReferencesPanelTest : public testing::ShellRig {
 protected:
  ReferencesPanelTest() {
    const std::vector<std::byte> bytes(16, std::byte{0x5a});
    project.addReference("plan.png", bytes);
    id = project.references().front().id;
    project.markSaved();
    mode.worldView = true;
    bus.on("morl:refs", [this](const BusEvent&) { ++raised; });
  }

  // One frame with the panel in a column 272 pixels wide, the pointer where it was.
  void frameAt(float x, float y, bool down = false) {
    testing::columnFrame(ImVec2(900, 40), ImVec2(272, 700), ImVec2(x, y), down, false, [this] { panel.draw(); });
  }
  void frame() { frameAt(ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y); }
  void click(const std::string& control, bool ctrl = false) {
    const auto at = panel.controlAt(id + ":" + control);
    ASSERT_TRUE(at) << control << " was not drawn";
    ImGui::GetIO().KeyCtrl = ctrl;
    frameAt(at->first, at->second);
    frameAt(at->first, at->second, true);
    ImGui::GetIO().KeyCtrl = false;
    frameAt(at->first, at->second);
  }
  // Ctrl+click turns a drag or a slider into a text field; the text typed replaces its value.
  void typeInto(const std::string& control, const char* text) {
    click(control, true);
    for (const char* c = text; *c; ++c) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(*c));
    frame();
    ImGui::GetIO().KeysDown[kEnter] = true;
    frame();
    ImGui::GetIO().KeysDown[kEnter] = false;
    frame();
  }
  const ReferencePicture& picture() const { return project.references().front(); }

  Project project{clock, &loop};
  ViewMode mode;
  ReferencesPanel panel{{project, registry, [this] { return mode; }}};
  std::string id;
  int raised = 0;
};

TEST_F(ReferencesPanelTest, TypedValuesAreKeptWithinTheLimitsAndMarkTheProjectChanged) {
  struct Case {
    const char* control;
    const char* typed;
    std::function<double(const ReferencePicture&)> field;
    double expected;
  };
  const Case cases[] = {
      {"opacity", "0.83", [](const ReferencePicture& p) { return p.opacity; }, 0.85},  // steps of 0.05
      {"opacity", "0.01", [](const ReferencePicture& p) { return p.opacity; }, 0.05},
      {"size", "2000", [](const ReferencePicture& p) { return p.size; }, 1024},
      {"size", "120", [](const ReferencePicture& p) { return p.size; }, 120},
      {"distance", "-5", [](const ReferencePicture& p) { return p.distance; }, 0},
  };
  frame();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + c.typed);
    project.markSaved();
    raised = 0;
    typeInto(c.control, c.typed);
    EXPECT_DOUBLE_EQ(c.field(picture()), c.expected);
    EXPECT_TRUE(project.hasUnsavedChanges());
    EXPECT_GT(raised, 0);
  }
  EXPECT_TRUE(project.history().undoEntries().empty()) << "reference edits are no undo steps";
}

TEST_F(ReferencesPanelTest, SideAndRemoveInWorldViewOnly) {
  mode.worldView = false;
  frame();
  EXPECT_FALSE(panel.controlAt(id + ":remove")) << "outside World view the section draws nothing";
  mode.worldView = true;
  frame();
  click("top");
  EXPECT_EQ(picture().side, "top");
  EXPECT_EQ(raised, 1);
  EXPECT_TRUE(project.hasUnsavedChanges());
  project.markSaved();
  click("remove");
  EXPECT_TRUE(project.references().empty());
  EXPECT_EQ(raised, 2);
  EXPECT_TRUE(project.hasUnsavedChanges());
  EXPECT_TRUE(project.history().undoEntries().empty());
}

}  // namespace
}  // namespace morl::ui
