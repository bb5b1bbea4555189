/*
 * Tests for MenuTransforms, the menu edits that act on the active object of a Project built on a
 * fake clock, with toasts caught by a recorder. The fixture's put writes a map of cells as one
 * "Setup" history step. cells reads the project snapshot back into a map keyed by position.
 * lastStep reads the undo menu label. So each test checks both the cells an edit leaves and the
 * history step it adds, and a refusal is checked through its toast text and an unchanged history.
 */
#include "editing/menu_transforms.h"

#include <gtest/gtest.h>

#include <limits>

#include <map>

#include "support/recording.h"

namespace morl {
namespace {

using morl::testing::RecordingToasts;
using Cells = std::map<std::array<int, 3>, int>;

class MenuTransformsTest : public ::testing::Test {
 protected:
  // Map iteration is sorted by coordinate, so the writes go out in x, y, z order, and all of them
  // go in one writeCells call so that a single undo removes the whole setup.
  void put(const Cells& cells) {
    std::vector<CellWrite> writes;
    for (const auto& [at, slot] : cells) writes.push_back({at[0], at[1], at[2], slot});
    project.writeCells("Setup", writes);
  }
  // Rebuilding a map makes comparisons independent of the order the snapshot lists cells in.
  Cells cells() const {
    Cells out;
    for (const auto& [x, y, z, slot] : project.snapshot()) out[{x, y, z}] = slot;
    return out;
  }
  std::string lastStep() const { return project.history().undoMenuLabel(); }

  // Members are built in declaration order: clock before the project that takes it, and project
  // and toasts before the MenuTransforms that holds both.
  FakeClock clock;
  Project project{clock};
  RecordingToasts toasts;
  MenuTransforms transforms{project, toasts};
};

TEST_F(MenuTransformsTest, MoveFlipRotateAndGroundRearrangeTheCells) {
  // An L in the x/y plane: three cells along x, one up at the end.
  const Cells shape = {{{0, 0, 0}, 1}, {{1, 0, 0}, 2}, {{2, 0, 0}, 3}, {{2, 1, 0}, 4}};
  struct Case {
    std::function<void(MenuTransforms&)> run;
    Cells expected;
    const char* step;
  };
  // Flip X mirrors within the x bounds 0..2, so x becomes 2 - x: (0,0,0) goes to (2,0,0) and
  // (2,1,0) goes to (0,1,0). Move just adds the offset to every cell.
  const Case cases[] = {
      {[](MenuTransforms& t) { t.move({0, 1, 0}); },
       {{{0, 1, 0}, 1}, {{1, 1, 0}, 2}, {{2, 1, 0}, 3}, {{2, 2, 0}, 4}}, "Undo Move"},
      {[](MenuTransforms& t) { t.flip(0); }, {{{2, 0, 0}, 1}, {{1, 0, 0}, 2}, {{0, 0, 0}, 3}, {{0, 1, 0}, 4}},
       "Undo Flip X"},
      // About z around floor((min + max) / 2) = (1, 0, 0): (dx, dy) -> (-dy, dx).
      {[](MenuTransforms& t) { t.rotate90(2); }, {{{1, -1, 0}, 1}, {{1, 0, 0}, 2}, {{1, 1, 0}, 3}, {{0, 1, 0}, 4}},
       "Undo Rotate Z"},
      // About y: (dx, dz) -> (dz, -dx).
      {[](MenuTransforms& t) { t.rotate90(1); }, {{{1, 0, 1}, 1}, {{1, 0, 0}, 2}, {{1, 0, -1}, 3}, {{1, 1, -1}, 4}},
       "Undo Rotate Y"},
      // Centre: dx = -floor((0 + 2 + 1) / 2) = -1, dy = 0, dz = -floor(1 / 2) = 0.
      {[](MenuTransforms& t) { t.ground(); }, {{{-1, 0, 0}, 1}, {{0, 0, 0}, 2}, {{1, 0, 0}, 3}, {{1, 1, 0}, 4}},
       "Undo Centre"},
  };
  // Each case starts from a fresh put of the L. The first undo must restore the L exactly. The
  // second undo removes the setup, so the next put does not write over leftovers.
  for (const Case& c : cases) {
    put(shape);
    c.run(transforms);
    EXPECT_EQ(cells(), c.expected) << c.step;
    EXPECT_EQ(lastStep(), c.step);
    project.undo();
    EXPECT_EQ(cells(), shape) << "undo of " << c.step;
    project.undo();  // the setup
  }
}

TEST_F(MenuTransformsTest, FourQuarterTurnsComeBackAndGroundUsesTheWholeBounds) {
  // Odd extents on every axis, so the floored centre is the true centre and turns are exact.
  const Cells shape = {{{3, 5, -7}, 1}, {{4, 5, -7}, 2}, {{5, 6, -6}, 3}, {{5, 7, -5}, 9}};
  // Each axis starts from a fresh put. Four turns leave the cells equal to the shape, so the put
  // writes the same cells again.
  for (int axis = 0; axis < 3; ++axis) {
    put(shape);
    for (int turn = 0; turn < 4; ++turn) transforms.rotate90(axis);
    EXPECT_EQ(cells(), shape) << "axis " << axis;
  }
  // Ground acts on the cells left by the last axis's turns, which the loop has just shown equal
  // the shape.
  transforms.ground();
  // dx = -floor((3 + 5 + 1) / 2) = -4, dy = -5, dz = -floor((-7 - 5 + 1) / 2) = 6.
  const Cells grounded = {{{-1, 0, -1}, 1}, {{0, 0, -1}, 2}, {{1, 1, 0}, 3}, {{1, 2, 1}, 9}};
  EXPECT_EQ(cells(), grounded);
}

TEST_F(MenuTransformsTest, ASelectionMovesAloneAndFollowsTheCells) {
  put({{{0, 0, 0}, 1}, {{1, 0, 0}, 2}, {{5, 0, 0}, 3}});
  CellMask selection;
  selection.addCell(0, 0, 0);
  selection.addCell(9, 9, 9);  // empty cells in the selection are not part of the subject
  // Passing the selection makes the move act only on selected cells that hold a voxel, and the
  // outcome carries the selection moved along with them.
  const TransformOutcome moved = transforms.move({1, 0, 0}, &selection);
  // The moved cell overwrites its neighbour; the unselected cells stay.
  EXPECT_EQ(cells(), (Cells{{{1, 0, 0}, 1}, {{5, 0, 0}, 3}}));
  EXPECT_EQ(lastStep(), "Undo Move selection");
  ASSERT_TRUE(moved.selection.has_value());
  // Size 1 shows that the empty (9, 9, 9) was dropped, not carried along to (10, 9, 9).
  EXPECT_EQ(moved.selection->size(), 1);
  EXPECT_TRUE(moved.selection->hasCell(1, 0, 0));
}

TEST_F(MenuTransformsTest, DoubleAndHalveResolution) {
  put({{{2, 0, 0}, 1}, {{3, 0, 0}, 2}});
  EXPECT_TRUE(transforms.scale2());
  const Cells doubled = cells();
  EXPECT_EQ(doubled.size(), 16u);
  EXPECT_EQ(doubled.at({2, 1, 1}), 1);  // min + 2 (p - min) + (0, 1, 1)
  // With min (2, 0, 0), the cell at x = 3 starts at 2 + 2·1 = 4, so its 2 × 2 × 2 block covers x
  // 4..5 and (5, 1, 0) lies inside it.
  EXPECT_EQ(doubled.at({5, 1, 0}), 2);
  EXPECT_EQ(lastStep(), "Undo Scale 2×");
  // Every 2 × 2 block here is full and of one slot, so halving gives back the two original cells
  // exactly.
  EXPECT_TRUE(transforms.scaleHalf());
  EXPECT_EQ(cells(), (Cells{{{2, 0, 0}, 1}, {{3, 0, 0}, 2}}));
  EXPECT_EQ(lastStep(), "Undo Scale ½");

  // A lone voxel vanishes (a block needs 4); an even split keeps the slot met first.
  Project fresh(clock);
  MenuTransforms t(fresh, toasts);
  // Halving blocks from the origin: block (0,0,0) holds 4, 3, 3, 4, a two-to-two tie that keeps 4.
  // Block (1,0,0) holds five cells, three of slot 5 and two of 6, so 5 wins. (10,10,10) is alone
  // in its block and is dropped.
  std::vector<CellWrite> writes = {{10, 10, 10, 7}, {0, 0, 0, 4}, {0, 0, 1, 3}, {0, 1, 0, 3}, {0, 1, 1, 4},
                                   {2, 0, 0, 5}, {2, 0, 1, 5}, {3, 0, 0, 6}, {3, 1, 1, 5}, {2, 1, 1, 6}};
  fresh.writeCells("Setup", writes);
  EXPECT_TRUE(t.scaleHalf());
  Cells halved;
  for (const auto& [x, y, z, slot] : fresh.snapshot()) halved[{x, y, z}] = slot;
  EXPECT_EQ(halved, (Cells{{{0, 0, 0}, 4}, {{1, 0, 0}, 5}}));
}

TEST_F(MenuTransformsTest, DoubleRefusesPastTheLimit) {
  std::vector<CellWrite> writes;
  // x = i % 100, z = (i / 100) % 100 and y = i / 10000 are the digits of i, so all 125,001
  // positions differ. Doubling them makes 8 × 125,001 = 1,000,008 voxels.
  for (int i = 0; i < 125'001; ++i) writes.push_back({i % 100, i / 10000, (i / 100) % 100, 1});
  project.writeCells("Setup", writes);
  EXPECT_FALSE(transforms.scale2());
  EXPECT_EQ(toasts.shown.back(), "Too big to double: it would make 1,000,008 voxels (the limit is 1,000,000)");
  // The refusal adds no step: the setup is still the last one.
  EXPECT_EQ(lastStep(), "Undo Setup");
}

TEST_F(MenuTransformsTest, MovesOutOfTheCoordinateRangeAreRefused) {
  put({{{0, 0, 0}, 1}, {{1, 2, 3}, 2}});
  const auto before = cells();
  // -70,000 takes y below -65,536. The int64 extremes check that the sum is refused rather than
  // wrapped back into range.
  for (const std::array<std::int64_t, 3> offset :
       {std::array<std::int64_t, 3>{200'000, 0, 0}, {0, -70'000, 0}, {0, 0, std::numeric_limits<std::int64_t>::max()},
        {std::numeric_limits<std::int64_t>::min(), 0, 0}}) {
    SCOPED_TRACE(std::to_string(offset[0]) + " " + std::to_string(offset[1]) + " " + std::to_string(offset[2]));
    EXPECT_FALSE(transforms.move(offset).changed);
    EXPECT_EQ(toasts.shown.back(), "Move refused: voxels would leave the coordinate range (-65,536 to 65,535)");
    EXPECT_EQ(cells(), before);
  }
  // The largest x becomes 1 + 65,000 = 65,001, still within 65,535.
  EXPECT_TRUE(transforms.move({65'000, 0, 0}).changed) << "a long move that stays inside the range";
}

TEST_F(MenuTransformsTest, ColourAndShapeEditsOfTheWholeObject) {
  Cells cube;
  for (int x = 0; x < 3; ++x) {
    for (int y = 0; y < 3; ++y) {
      // A 3 × 3 × 3 cube whose x = 0 face is slot 2 and the rest slot 1.
      for (int z = 0; z < 3; ++z) cube[{x, y, z}] = x == 0 ? 2 : 1;
    }
  }
  put(cube);
  // Only the centre (1, 1, 1) is enclosed, so hollowing leaves 27 - 1 = 26 cells.
  EXPECT_TRUE(transforms.hollow());
  EXPECT_EQ(cells().size(), 26u);
  EXPECT_EQ(cells().count({1, 1, 1}), 0u);
  EXPECT_EQ(lastStep(), "Undo Hollow");
  // Hollowing removed no face cell, so all nine slot-2 cells on x = 0 are still there to be
  // recoloured.
  EXPECT_TRUE(transforms.replaceColour(2, 5));
  EXPECT_EQ(cells().at({0, 1, 1}), 5);
  EXPECT_EQ(cells().at({2, 1, 1}), 1);
  EXPECT_EQ(lastStep(), "Undo Replace colour");
  EXPECT_FALSE(transforms.replaceColour(2, 5));  // none left: no step
  EXPECT_TRUE(transforms.paintAll(9));
  EXPECT_EQ(cells().at({0, 0, 0}), 9);
  EXPECT_EQ(lastStep(), "Undo Paint all");
  EXPECT_TRUE(transforms.clearAll());
  EXPECT_TRUE(cells().empty());
  EXPECT_EQ(lastStep(), "Undo Delete everything");
}

TEST_F(MenuTransformsTest, TrimToTheSpaceBox) {
  // Two of the three cells lie off the origin, one along x and one along y.
  put({{{0, 0, 0}, 1}, {{5, 0, 0}, 1}, {{0, 9, 0}, 1}});
  EXPECT_FALSE(transforms.trimToBox());  // the automatic box holds every voxel
  EXPECT_EQ(toasts.shown.back(), "Nothing outside the space box");
  ObjectPatch patch;
  // This box leaves out (5, 0, 0) on x and (0, 9, 0) on y, so trimming removes 2 voxels and keeps
  // only the origin.
  patch.box = SpaceBox{{-2, 0, -2}, {1, 3, 1}};
  project.setProps("Box", project.activeId(), std::move(patch));
  EXPECT_TRUE(transforms.trimToBox());
  EXPECT_EQ(toasts.shown.back(), "Trimmed 2 voxels");
  EXPECT_EQ(cells(), (Cells{{{0, 0, 0}, 1}}));
  EXPECT_EQ(lastStep(), "Undo Trim to space box");
}

TEST_F(MenuTransformsTest, RefusalsChangeNothing) {
  // Each lambda returns whether its edit changed anything, so move, flip, rotate and ground are
  // read through the outcome's changed flag.
  const std::function<bool(MenuTransforms&)> edits[] = {
      [](MenuTransforms& t) { return t.move({1, 0, 0}).changed; }, [](MenuTransforms& t) { return t.flip(0).changed; },
      [](MenuTransforms& t) { return t.rotate90(1).changed; },     [](MenuTransforms& t) { return t.ground().changed; },
      [](MenuTransforms& t) { return t.scale2(); },                [](MenuTransforms& t) { return t.scaleHalf(); },
      [](MenuTransforms& t) { return t.replaceColour(1, 2); },     [](MenuTransforms& t) { return t.paintAll(3); },
      [](MenuTransforms& t) { return t.clearAll(); },              [](MenuTransforms& t) { return t.hollow(); },
      [](MenuTransforms& t) { return t.trimToBox(); }};
  // Empty object.
  const std::vector<std::string> emptyToasts = {"Nothing to transform", "Nothing to transform", "Model is empty",
                                                "Model is empty", "Model is empty"};
  std::vector<std::string> shown;
  for (const auto& edit : edits) {
    toasts.shown.clear();
    EXPECT_FALSE(edit(transforms));
    shown.insert(shown.end(), toasts.shown.begin(), toasts.shown.end());
  }
  // Only the first five toasts collected, in edit order, are pinned down. canUndo being false
  // shows that none of the eleven edits added a step.
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 5), emptyToasts);
  EXPECT_FALSE(project.history().canUndo());

  // Locked object.
  put({{{0, 0, 0}, 1}, {{0, 1, 0}, 1}});
  ObjectPatch lock;
  lock.locked = true;
  project.setProps("Lock", project.activeId(), std::move(lock));
  const Cells before = cells();
  for (const auto& edit : edits) {
    toasts.shown.clear();
    EXPECT_FALSE(edit(transforms));
    // Each edit on the locked object must show exactly one toast, naming the object, and leave the
    // cells and the last step, "Undo Lock", as they were.
    EXPECT_EQ(toasts.shown, std::vector<std::string>{"\"" + project.active().name + "\" is locked"});
  }
  EXPECT_EQ(cells(), before);
  EXPECT_EQ(lastStep(), "Undo Lock");
}

}  // namespace
}  // namespace morl
