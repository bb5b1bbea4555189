#include <gtest/gtest.h>

#include "model/project.h"
#include "support/project_dump.h"

namespace morl {
namespace {

using morl::testing::dumpProject;

class ProjectTreeTest : public ::testing::Test {
 protected:
  std::string add(const std::string& name, NewObject options = {}) {
    options.name = name;
    return project.addObject("New object", std::move(options));
  }
  // A row of cells along x at y = z = 0: "##.#" fills x = 0, 1 and 3.
  static std::vector<std::array<int, 4>> row(const std::string& drawing, int slot = 1) {
    std::vector<std::array<int, 4>> cells;
    for (int x = 0; x < static_cast<int>(drawing.size()); ++x) {
      if (drawing[static_cast<std::size_t>(x)] == '#') cells.push_back({x, 0, 0, slot});
    }
    return cells;
  }
  std::string rowOf(const Volume& volume, int width) {
    std::string out;
    for (int x = 0; x < width; ++x) out += volume.get(x, 0, 0) ? '#' : '.';
    return out;
  }

  FakeClock clock;
  Project project{clock};
};

TEST_F(ProjectTreeTest, CuttersCarveTheirParentWhileVisible) {
  NewObject wall;
  wall.cells = row("########");
  const std::string target = add("Wall", wall);
  NewObject hole;
  hole.cells = row("##");
  hole.parent = target;
  hole.cut = true;
  hole.position = {3, 0, 0};
  const std::string cutter = add("Hole", hole);
  EXPECT_EQ(project.cuttersOf(target), std::vector<std::string>{cutter});
  EXPECT_EQ(rowOf(*project.evaluatedVolume(target), 8), "###..###");

  ObjectPatch hide;
  hide.visible = false;
  project.setProps("Hide", cutter, hide);
  EXPECT_EQ(rowOf(*project.evaluatedVolume(target), 8), "########");
  project.undo();
  EXPECT_EQ(rowOf(*project.evaluatedVolume(target), 8), "###..###");

  ObjectPatch move;
  move.position = Vec3{5, 0, 0};
  project.setProps("Move", cutter, move);
  EXPECT_EQ(rowOf(*project.evaluatedVolume(target), 8), "#####..#");
  EXPECT_EQ(rowOf(*project.object(cutter)->volume, 2), "##");  // the cutter is drawn from its own cells

  // World cells skip the cutter and take the carved wall.
  EXPECT_EQ(project.worldCells().size(), 6u);  // the empty "Model" adds nothing
}

TEST_F(ProjectTreeTest, AnEditRecomputesOnlyTheChunksItTouched) {
  NewObject big;
  for (int x = 0; x < 128; x += 4) big.cells.push_back({x, 40, 40, 2});  // four chunks along x
  const std::string target = add("Big", big);
  NewObject hole;
  hole.cells = {{0, 40, 40, 1}};
  hole.parent = target;
  hole.cut = true;
  add("Hole", hole);
  project.evaluatedVolume(target);
  const auto before = project.evaluatedChunksComputed();
  const std::vector<CellWrite> edit = {{70, 40, 40, 3}};  // inside chunk (2, 1, 1), away from its faces
  project.writeCells("Paint", edit, target);
  const Volume* evaluated = project.evaluatedVolume(target);
  EXPECT_EQ(project.evaluatedChunksComputed() - before, 1u);
  EXPECT_EQ(evaluated->get(70, 40, 40), 3);
  EXPECT_EQ(evaluated->get(0, 40, 40), 0);
  EXPECT_EQ(evaluated->get(4, 40, 40), 2);
  project.undo();
  EXPECT_EQ(project.evaluatedVolume(target)->get(70, 40, 40), 0);
}

TEST_F(ProjectTreeTest, WorldCellsFollowTheListAndSkipGroupsAndHidden) {
  NewObject a;
  a.cells = {{0, 0, 0, 1}};
  a.position = {10, 0, 0};
  const std::string first = add("A", a);
  NewObject hidden;
  hidden.cells = {{0, 0, 0, 2}};
  const std::string second = add("B", hidden);
  ObjectPatch hide;
  hide.visible = false;
  project.setProps("Hide", second, hide);
  NewObject group;
  group.group = true;
  group.cells = {{5, 5, 5, 3}};  // a group's own cells never show
  add("G", group);
  EXPECT_EQ(project.worldCells(), (std::vector<std::array<int, 4>>{{10, 0, 0, 1}}));
  EXPECT_EQ(project.worldCells(false).size(), 2u);
  EXPECT_EQ(project.snapshot(first), (std::vector<std::array<int, 4>>{{0, 0, 0, 1}}));
}

TEST_F(ProjectTreeTest, SpaceBoxes) {
  struct Case {
    const char* name;
    std::vector<std::array<int, 4>> cells;
    std::optional<SpaceBox> stored;
    SpaceBox expected;
  } cases[] = {
      {"empty", {}, std::nullopt, {{-16, 0, -16}, {15, 31, 15}}},
      {"tall", {{0, 5, 0, 1}, {0, 40, 0, 1}}, std::nullopt, {{-16, 0, -16}, {15, 40, 15}}},
      {"wide and low", {{-30, -3, 0, 1}, {19, 2, 0, 1}}, std::nullopt, {{-30, -3, -16}, {19, 28, 15}}},
      {"stored box widened to the voxels", {{20, 0, 0, 1}}, SpaceBox{{0, 0, 0}, {9, 9, 9}}, {{0, 0, 0}, {20, 9, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewObject options;
    options.cells = c.cells;
    const std::string id = add(c.name, options);
    if (c.stored) {
      ObjectPatch patch;
      patch.box = c.stored;
      project.setProps("Box", id, patch);
    }
    EXPECT_EQ(project.boxOf(id), c.expected);
    EXPECT_EQ(project.spaceBox(id), c.stored ? c.stored : c.expected);
  }
}

TEST_F(ProjectTreeTest, GroupingTakesThePlaceOfTheFirstAndKeepsChildrenWithParents) {
  const std::string model = project.activeId();
  NewObject withCells;
  withCells.cells = {{0, 0, 0, 1}, {3, 2, 1, 1}};
  const std::string parent = add("Parent", withCells);
  NewObject childOptions;
  childOptions.parent = parent;
  const std::string child = add("Child", childOptions);
  const std::string other = add("Other");
  const auto group = project.groupObjects("Group 2 objects", {child, parent});
  ASSERT_TRUE(group);
  EXPECT_EQ(project.object(parent)->parent, group);
  EXPECT_EQ(project.object(child)->parent, parent);  // stays inside its parent
  EXPECT_EQ(project.order()[1], *group);
  EXPECT_EQ(project.object(*group)->pivot, (Vec3{2, 0, 1}));
  EXPECT_EQ(project.history().labels().back(), "Group 2 objects");

  // Objects under different parents: the group goes to the top level.
  const auto mixed = project.groupObjects("Group", {other, child});
  EXPECT_EQ(project.object(*mixed)->parent, std::nullopt);

  // Ungrouping both is undone in one step each; undo brings the groups back.
  const std::string before = dumpProject(project);
  project.transaction("Ungroup", [&] {
    project.ungroup("Ungroup a", *mixed);
    project.ungroup("Ungroup b", *group);
  });
  EXPECT_EQ(project.object(parent)->parent, std::nullopt);
  project.undo();
  EXPECT_EQ(dumpProject(project), before);
  EXPECT_FALSE(project.ungroup("Ungroup", model));
}

TEST_F(ProjectTreeTest, DeletingSeveralRemovesDescendantsAndMovesTheActive) {
  const std::string model = project.activeId();
  NewObject g;
  g.group = true;
  const std::string group = add("G", g);
  NewObject inside;
  inside.parent = group;
  const std::string a = add("A", inside);
  EXPECT_TRUE(project.deleteObjects("Delete 2 objects", {group}));
  EXPECT_EQ(project.objectCount(), 1u);
  EXPECT_EQ(project.activeId(), model);
  EXPECT_FALSE(project.deleteObjects("Delete", {model}));  // nothing with voxels would remain
  project.undo();
  EXPECT_EQ(project.activeId(), a);
  EXPECT_EQ(project.object(a)->parent, group);
}

TEST_F(ProjectTreeTest, LinkedCopiesShareUntilUnlinked) {
  NewObject cells;
  cells.cells = {{0, 0, 0, 1}};
  cells.name = "Tree copy copy";
  const std::string tree = project.addObject("New", cells);
  add("Tree");
  add("Tree 2");
  const auto copy = project.addLinkedCopy(tree);
  ASSERT_TRUE(copy);
  EXPECT_EQ(project.object(*copy)->name, "Tree 3");
  EXPECT_EQ(project.object(*copy)->position, (Vec3{2, 0, 2}));
  EXPECT_TRUE(project.unlink("Unlink", *copy));
  const std::vector<CellWrite> paint = {{0, 0, 0, 7}};
  project.writeCells("Paint", paint, *copy);
  EXPECT_EQ(project.object(tree)->volume->get(0, 0, 0), 1);
  project.undo();
  project.undo();
  EXPECT_EQ(project.linkedWith(tree), std::vector<std::string>{*copy});
  EXPECT_FALSE(project.unlink("Unlink", project.order().front()));
}

TEST_F(ProjectTreeTest, ReorderClampsAndSkipsNoMoves) {
  const std::string a = project.activeId();
  const std::string b = add("B");
  EXPECT_TRUE(project.reorder("Reorder", b, 0));
  EXPECT_EQ(project.order().front(), b);
  EXPECT_FALSE(project.reorder("Reorder", b, 0));
  EXPECT_TRUE(project.reorder("Reorder", b, 99));
  EXPECT_EQ(project.order().back(), b);
  project.undo();
  EXPECT_EQ(project.order().front(), b);
  (void)a;
}

}  // namespace
}  // namespace morl
