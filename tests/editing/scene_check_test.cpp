#include "editing/scene_check.h"

#include <gtest/gtest.h>

#include "core/editor_loop.h"
#include "model/palette_commands.h"
#include "support/recording.h"

namespace morl {
namespace {

class SceneCheckTest : public ::testing::Test {
 protected:
  SceneCheckTest() {
    ObjectPatch box;
    box.box = SpaceBox{{0, 0, 0}, {7, 7, 7}};
    project.setProps("Box", project.activeId(), box);
    PaletteCommands(project, toasts).setMaterialKind({9}, MaterialKind::Water);
  }
  void put(std::vector<CellWrite> cells, const std::string& id = {}) { project.writeCells("Put", cells, id); }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const SceneIssue& issue : checkScene(project)) out.push_back(issue.kind + ": " + issue.text);
    return out;
  }

  FakeClock clock;
  EditorLoop loop{clock};
  Project project{clock, &loop};
  testing::RecordingToasts toasts;
};

TEST_F(SceneCheckTest, FindsEachKindInOrder) {
  put({{0, 0, 0, 1}, {1, 0, 0, 1},  // on the floor
       {3, 4, 3, 1}, {3, 5, 3, 1},  // a floating pair
       {0, 1, 0, 9},                // water beside open space inside the box: leaks
       {7, 1, 0, 9}, {7, 0, 0, 1},  // water whose first open side is outside the box
       {2, 9, 2, 1}});              // above the box: outside and floating
  // Clumps come in the order of their first cell (x, then y, then z).
  EXPECT_EQ(texts(), (std::vector<std::string>{"floating: Floating clump of 1 voxel", "floating: Floating clump of 2 voxels",
                                               "leak: 1 water voxel would leak",
                                               "edge: 1 water voxel open at the edge of the space box",
                                               "outside: 1 voxel outside the space box"}));
}

TEST_F(SceneCheckTest, WaterOpenOnlyUpwardAndClumpsTouchingOthersAreFine) {
  put({{1, 0, 1, 1}, {0, 1, 1, 1}, {2, 1, 1, 1}, {1, 1, 0, 1}, {1, 1, 2, 1}, {1, 1, 1, 9}});
  EXPECT_EQ(texts(), std::vector<std::string>{});

  // A clump resting on another object is supported; an empty object is reported.
  NewObject shelf;
  shelf.position = {0, 0, 0};
  shelf.cells = {{5, 3, 5, 1}};
  const std::string shelfId = project.addObject("Shelf", shelf, false);
  ObjectPatch shelfBox;
  shelfBox.box = SpaceBox{{0, 3, 0}, {7, 7, 7}};
  project.setProps("Box", shelfId, shelfBox);
  put({{5, 4, 5, 1}});
  project.addObject("Empty", {}, false);
  EXPECT_EQ(texts(), std::vector<std::string>{"empty: Empty object"});

  // Hidden objects and lights take no part.
  ObjectPatch hide;
  hide.visible = false;
  project.setProps("Hide", shelfId, hide);
  EXPECT_EQ(texts(), (std::vector<std::string>{"floating: Floating clump of 1 voxel", "empty: Empty object"}));
}

}  // namespace
}  // namespace morl
