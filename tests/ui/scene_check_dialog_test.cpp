// The "Check scene" window, driven through the shell in a Dear ImGui context with no window: the
// rows of a real scene check, "Show" and "Trim to space box", rows whose object is gone, checking
// again, and Escape.
#include "ui/scene_check_dialog.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "model/project.h"
#include "ui/shell_rig.h"

namespace morl::ui {
namespace {

using namespace morl::ui::testing;

KeyPress key(std::string name) {
  KeyPress press;
  press.key = std::move(name);
  return press;
}

class SceneCheckDialogTest : public ShellRig {
 protected:
  SceneCheckDialogTest() {
    dialog.bindTo(registry);
    dialog.addTo(shell);
    // "Model" stands at x 20 with a space box 8 cells wide: a cell on its floor, a cell floating
    // above it, and a cell on the floor outside the box.
    model = project.activeId();
    ObjectPatch patch;
    patch.position = Vec3{20, 0, 0};
    patch.box = SpaceBox{{-4, 0, -4}, {3, 7, 3}};
    project.setProps("Place", model, patch);
    const CellWrite cells[] = {{0, 0, 0, 1}, {0, 5, 0, 1}, {10, 0, 0, 1}};
    project.writeCells("Build", cells);
    // Another object on its own floor, active, with nothing wrong with it.
    NewObject other;
    other.name = "Other";
    other.cells = {{0, 0, 0, 2}};
    project.addObject("New object", other);
  }

  void openFromTheCommand() {
    registry.runFromUser(*registry.byId("view.checkScene"));
    frame();
    frame();
  }
  void clickControl(const std::string& name) {
    const auto at = dialog.controlAt(name);
    ASSERT_TRUE(at) << name << " was not drawn";
    clickAt(at->first, at->second);
    frame();  // the rows as they are after the click
  }
  std::vector<std::string> rows() const {
    std::vector<std::string> texts;
    for (const SceneIssue& issue : dialog.issues()) texts.push_back(issue.name + ": " + issue.text);
    return texts;
  }
  int modelSlot(int x, int y, int z) const { return project.object(model)->volume->get(x, y, z); }

  Project project{clock, &loop};
  MenuTransforms transforms{project, toasts};
  int leftWorldView = 0;
  std::vector<Bounds3> framed;
  SceneCheckDialog dialog{{project, transforms, [this] { ++leftWorldView; },
                           [this](const Bounds3& box) { framed.push_back(box); }}};
  std::string model;
};

TEST_F(SceneCheckDialogTest, ListsAFloatingClumpAndAnOutsideCellAndTrimsTheOutsideOne) {
  openFromTheCommand();
  ASSERT_TRUE(dialog.isOpen());
  EXPECT_EQ(rows(), (std::vector<std::string>{"Model: Floating clump of 1 voxel", "Model: 1 voxel outside the space box"}));
  EXPECT_TRUE(dialog.controlAt("show:0") && dialog.controlAt("show:1"));
  EXPECT_FALSE(dialog.controlAt("trim:0")) << "only voxels outside the space box can be trimmed";
  clickControl("trim:1");
  EXPECT_EQ(toasts.text(), "Trimmed 1 voxels");
  EXPECT_EQ(project.activeId(), model) << "the trimmed object is made active";
  EXPECT_EQ(modelSlot(10, 0, 0), 0);
  EXPECT_EQ(modelSlot(0, 5, 0), 1);
  EXPECT_EQ(project.object(project.order().back())->volume->get(0, 0, 0), 2) << "the other object is untouched";
  EXPECT_EQ(rows(), (std::vector<std::string>{"Model: Floating clump of 1 voxel"})) << "checked again after trimming";
}

TEST_F(SceneCheckDialogTest, ShowActivatesTheObjectLeavesWorldViewAndFramesTheCells) {
  openFromTheCommand();
  ASSERT_NE(project.activeId(), model);
  clickControl("show:0");
  EXPECT_EQ(project.activeId(), model);
  EXPECT_EQ(leftWorldView, 1);
  ASSERT_EQ(framed.size(), 1u);
  EXPECT_EQ(framed[0].min, glm::dvec3(20, 5, 0)) << "the floating cell where the object stands";
  EXPECT_EQ(framed[0].max, glm::dvec3(21, 6, 1));

  // An empty object's row has no cells: Show frames every visible voxel.
  NewObject empty;
  empty.name = "Empty";
  project.addObject("New object", empty);
  clickControl("again");
  ASSERT_EQ(rows().back(), "Empty: Empty object");
  clickControl("show:" + std::to_string(rows().size() - 1));
  ASSERT_EQ(framed.size(), 2u);
  EXPECT_EQ(framed[1].min, glm::dvec3(0, 0, 0));
  EXPECT_EQ(framed[1].max, glm::dvec3(31, 6, 1));
}

TEST_F(SceneCheckDialogTest, RowsOfAGoneObjectDoNothing) {
  openFromTheCommand();
  ASSERT_TRUE(project.removeObject("Delete", model));
  const std::string active = project.activeId();
  const std::uint64_t revision = project.editRevision();
  frame();
  clickControl("show:0");
  clickControl("trim:1");
  EXPECT_EQ(project.activeId(), active);
  EXPECT_EQ(project.editRevision(), revision);
  EXPECT_TRUE(framed.empty());
  EXPECT_EQ(leftWorldView, 0);
  EXPECT_NE(toasts.text(), "Trimmed 1 voxels");
  EXPECT_EQ(rows().size(), 2u) << "the list stays as checked";
}

TEST_F(SceneCheckDialogTest, CheckAgainFollowsTheSceneAndEscapeClosesTheWindow) {
  const CellWrite fix[] = {{0, 5, 0, 0}, {10, 0, 0, 0}};
  project.writeCells("Fix", fix, model);
  openFromTheCommand();
  EXPECT_TRUE(dialog.issues().empty());  // the window says "No problems found"
  const CellWrite floating[] = {{2, 3, 2, 1}, {2, 4, 2, 1}};
  project.writeCells("Float", floating, model);
  frame();
  EXPECT_TRUE(dialog.issues().empty()) << "the list stays as checked until asked";
  clickControl("again");
  EXPECT_EQ(rows(), (std::vector<std::string>{"Model: Floating clump of 2 voxels"}));

  std::vector<std::string> layers;
  for (const OpenLayer& layer : shell.keyContext().layers) layers.push_back(layer.name);
  EXPECT_EQ(layers, std::vector<std::string>{"sceneCheck"});
  EXPECT_TRUE(handleGlobalKey(registry, key("Escape"), shell.keyContext()));
  frame();
  EXPECT_FALSE(dialog.isOpen());
  EXPECT_TRUE(shell.keyContext().layers.empty());
}

}  // namespace
}  // namespace morl::ui
