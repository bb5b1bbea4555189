/*
 * Tests the object tree of a Project built on a FakeClock: cutters that carve their parent's
 * evaluated volume, chunk-level re-evaluation, world cells and bounds, space boxes, grouping,
 * deleting and removing, linked copies, reordering and batch adds. Most tests create objects
 * through the fixture's add helper, query the project, then compare dumpProject text before and
 * after undo and redo to show an edit reverses exactly. SeveralAtOnceTest builds a fixed tree of
 * groups and children and renders each object's parent plus the active object as one string, so a
 * whole tree state is checked in one comparison. The randomised tests use fixed seeds, so a
 * failure repeats on every run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "model/project.h"
#include "support/project_dump.h"

namespace morl {
namespace {

using morl::testing::dumpProject;

class ProjectTreeTest : public ::testing::Test {
 protected:
  // Wraps addObject under one fixed step label and returns the new object's id; whatever name the
  // options already held is replaced by name.
  std::string add(const std::string& name, NewObject options = {}) {
    options.name = name;
    return project.addObject("New object", std::move(options));
  }
  // A row of cells along x at y = z = 0: "##.#" fills x = 0, 1 and 3.
  static std::vector<std::array<int, 4>> row(const std::string& drawing, int slot = 1) {
    // Each '#' becomes one cell in the given slot, so row("##") yields {0,0,0,1} and {1,0,0,1};
    // any other character leaves a gap.
    std::vector<std::array<int, 4>> cells;
    for (int x = 0; x < static_cast<int>(drawing.size()); ++x) {
      if (drawing[static_cast<std::size_t>(x)] == '#') cells.push_back({x, 0, 0, slot});
    }
    return cells;
  }
  // Reads only the cells at y = z = 0 for x in [0, width) and prints any non-zero slot as '#', so
  // "###..###" means x = 3 and 4 are empty.
  std::string rowOf(const Volume& volume, int width) {
    std::string out;
    for (int x = 0; x < width; ++x) out += volume.get(x, 0, 0) ? '#' : '.';
    return out;
  }

  FakeClock clock;
  Project project{clock};
};

// The eight-cell wall covers x 0..7; the two-cell hole at position 3 empties x 3 and 4 of the
// wall's evaluated volume while it is visible.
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
  // Undoing the hide brings the cutter back, and with it the carve.
  project.undo();
  EXPECT_EQ(rowOf(*project.evaluatedVolume(target), 8), "###..###");

  ObjectPatch move;
  move.position = Vec3{5, 0, 0};
  project.setProps("Move", cutter, move);
  // Moved to 5, the hole now empties x 5 and 6 instead.
  EXPECT_EQ(rowOf(*project.evaluatedVolume(target), 8), "#####..#");
  EXPECT_EQ(rowOf(*project.object(cutter)->volume, 2), "##");  // the cutter is drawn from its own cells

  // World cells skip the cutter and take the carved wall.
  EXPECT_EQ(project.worldCells().size(), 6u);  // the empty "Model" adds nothing
}

TEST_F(ProjectTreeTest, AnEditRecomputesOnlyTheChunksItTouched) {
  NewObject big;
  // Cells sit at x = 0, 4, ..., 124, thirty-two in all, at y = z = 40.
  for (int x = 0; x < 128; x += 4) big.cells.push_back({x, 40, 40, 2});  // four chunks along x
  const std::string target = add("Big", big);
  NewObject hole;
  hole.cells = {{0, 40, 40, 1}};
  hole.parent = target;
  hole.cut = true;
  add("Hole", hole);
  // Evaluating first makes the counter read below cover only the edit's re-evaluation.
  project.evaluatedVolume(target);
  const auto before = project.evaluatedChunksComputed();
  const std::vector<CellWrite> edit = {{70, 40, 40, 3}};  // inside chunk (2, 1, 1), away from its faces
  project.writeCells("Paint", edit, target);
  const Volume* evaluated = project.evaluatedVolume(target);
  // x = 70 lies at local x 6 and local y, z 8 of its chunk, so the paint dirties no neighbour and
  // exactly one chunk is recomputed.
  EXPECT_EQ(project.evaluatedChunksComputed() - before, 1u);
  EXPECT_EQ(evaluated->get(70, 40, 40), 3);
  // The untouched chunk keeps the carve at x = 0 and the plain cell at x = 4.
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
  // Only A shows, shifted by its position to x = 10; the hidden B and the group's own cell are
  // left out.
  EXPECT_EQ(project.worldCells(), (std::vector<std::array<int, 4>>{{10, 0, 0, 1}}));
  // Passing false includes hidden objects, giving A and B; the group's cell is still skipped.
  EXPECT_EQ(project.worldCells(false).size(), 2u);
  // snapshot returns an object's cells in its own frame, without the position offset.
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
    // A stored box is returned as stored by spaceBox, while boxOf widens it to cover the voxels.
    EXPECT_EQ(project.spaceBox(id), c.stored ? c.stored : c.expected);
  }
}

TEST_F(ProjectTreeTest, GroupingTakesThePlaceOfTheFirstAndKeepsChildrenWithParents) {
  const std::string model = project.activeId();
  NewObject withCells;
  // These cells bound x 0..3, y 0..2 and z 0..1; the group's pivot below comes out at (2, 0, 1),
  // on the lowest y.
  withCells.cells = {{0, 0, 0, 1}, {3, 2, 1, 1}};
  const std::string parent = add("Parent", withCells);
  NewObject childOptions;
  childOptions.parent = parent;
  const std::string child = add("Child", childOptions);
  const std::string other = add("Other");
  // Both the child and its parent are selected, yet only the parent moves under the group, since
  // the child's parent is also inside it.
  const auto group = project.groupObjects("Group 2 objects", {child, parent});
  ASSERT_TRUE(group);
  EXPECT_EQ(project.object(parent)->parent, group);
  EXPECT_EQ(project.object(child)->parent, parent);  // stays inside its parent
  // The list was Model, Parent, Child, Other; the group takes index 1, where Parent stood.
  EXPECT_EQ(project.order()[1], *group);
  EXPECT_EQ(project.object(*group)->pivot, (Vec3{2, 0, 1}));
  EXPECT_EQ(project.history().labels().back(), "Group 2 objects");

  // Objects under different parents: the group goes to the top level.
  const auto mixed = project.groupObjects("Group", {other, child});
  EXPECT_EQ(project.object(*mixed)->parent, std::nullopt);

  // Ungrouping both is undone in one step each; undo brings the groups back.
  const std::string before = dumpProject(project);
  // The transaction gathers both ungroups into a single step, so the one undo after it restores
  // both groups.
  project.transaction("Ungroup", [&] {
    project.ungroup("Ungroup a", *mixed);
    project.ungroup("Ungroup b", *group);
  });
  EXPECT_EQ(project.object(parent)->parent, std::nullopt);
  project.undo();
  EXPECT_EQ(dumpProject(project), before);
  // Model is not a group, so ungrouping it fails.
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
  // Deleting the group also deletes A inside it, leaving only Model.
  EXPECT_TRUE(project.deleteObjects("Delete 2 objects", {group}));
  EXPECT_EQ(project.objectCount(), 1u);
  EXPECT_EQ(project.activeId(), model);
  EXPECT_FALSE(project.deleteObjects("Delete", {model}));  // nothing with voxels would remain
  project.undo();
  // Undo restores A as the active object and puts it back under the group.
  EXPECT_EQ(project.activeId(), a);
  EXPECT_EQ(project.object(a)->parent, group);
}

TEST_F(ProjectTreeTest, LinkedCopiesShareUntilUnlinked) {
  NewObject cells;
  cells.cells = {{0, 0, 0, 1}};
  cells.name = "Tree copy copy";
  const std::string tree = project.addObject("New", cells);
  // These names occupy "Tree" and "Tree 2", so the copy below takes "Tree 3" rather than a name
  // built on "Tree copy copy".
  add("Tree");
  add("Tree 2");
  const auto copy = project.addLinkedCopy(tree);
  ASSERT_TRUE(copy);
  EXPECT_EQ(project.object(*copy)->name, "Tree 3");
  // The copy is offset by 2 along x and z from the original at the origin.
  EXPECT_EQ(project.object(*copy)->position, (Vec3{2, 0, 2}));
  EXPECT_TRUE(project.unlink("Unlink", *copy));
  const std::vector<CellWrite> paint = {{0, 0, 0, 7}};
  // After unlinking, painting the copy leaves the original's cell at slot 1.
  project.writeCells("Paint", paint, *copy);
  EXPECT_EQ(project.object(tree)->volume->get(0, 0, 0), 1);
  project.undo();
  // Two undos revert the paint and the unlink, so the pair is linked again.
  project.undo();
  EXPECT_EQ(project.linkedWith(tree), std::vector<std::string>{*copy});
  // The first object was never linked, so unlink refuses it.
  EXPECT_FALSE(project.unlink("Unlink", project.order().front()));
}

TEST_F(ProjectTreeTest, ReorderClampsAndSkipsNoMoves) {
  const std::string a = project.activeId();
  const std::string b = add("B");
  EXPECT_TRUE(project.reorder("Reorder", b, 0));
  EXPECT_EQ(project.order().front(), b);
  // B is already first, so this move is refused.
  EXPECT_FALSE(project.reorder("Reorder", b, 0));
  // Index 99 is past the end and is clamped to the last place.
  EXPECT_TRUE(project.reorder("Reorder", b, 99));
  EXPECT_EQ(project.order().back(), b);
  // Undo reverts the clamped move, putting B back first, so the refused move left no step.
  project.undo();
  EXPECT_EQ(project.order().front(), b);
  (void)a;
}

// The bounds of a list of world cells, as a reference for worldBounds.
std::optional<Box> boundsOf(const std::vector<std::array<int, 4>>& cells) {
  // Stays empty for an empty list, else starts at the first cell and widens per axis.
  std::optional<Box> box;
  for (const auto& c : cells) {
    if (!box) box = Box{{c[0], c[1], c[2]}, {c[0], c[1], c[2]}};
    for (std::size_t a = 0; a < 3; ++a) {
      box->min[a] = std::min(box->min[a], c[a]);
      box->max[a] = std::max(box->max[a], c[a]);
    }
  }
  return box;
}

// A cutter is an object with `cut` and a parent that exists; a `cut` object without one is an
// ordinary voxel object for every query.
TEST_F(ProjectTreeTest, TheCutterRuleIsTheSameForEveryQuery) {
  enum class Parent { None, Wall, Missing };
  struct Case {
    const char* name;
    bool cut;
    Parent parent;
    bool cutter;
    const char* wall;   // the wall's evaluated row
    std::size_t cells;  // world cells
  } cases[] = {
      {"cut under the wall", true, Parent::Wall, true, "###..###", 6},
      {"cut without a parent", true, Parent::None, false, "########", 10},
      {"cut under a parent that is gone", true, Parent::Missing, false, "########", 10},
      {"solid under the wall", false, Parent::Wall, false, "########", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from a capture keeps the rest of the document, and only objects and the active id
    // are replaced.
    DocumentData d = project.capture();
    SceneObject wall;
    wall.id = "wall";
    for (int x = 0; x < 8; ++x) wall.volume->set(x, 0, 0, 1);
    SceneObject piece;
    piece.id = "piece";
    piece.position = {3, 0, 0};
    piece.cut = c.cut;
    // "gone" names no object, which makes the Missing case a dangling parent.
    if (c.parent != Parent::None) piece.parent = c.parent == Parent::Wall ? "wall" : "gone";
    piece.volume->set(0, 0, 0, 2);
    piece.volume->set(1, 0, 0, 2);
    d.objects = {wall, piece};
    d.activeId = "wall";
    project.replaceDocument(std::move(d));

    EXPECT_EQ(project.isCutter("piece"), c.cutter);
    EXPECT_EQ(project.isCutter(*project.object("piece")), c.cutter);
    EXPECT_EQ(project.cuttersOf("wall"), c.cutter ? std::vector<std::string>{"piece"} : std::vector<std::string>{});
    EXPECT_EQ(rowOf(*project.evaluatedVolume("wall"), 8), c.wall);
    const auto cells = project.worldCells();
    // A cutter removes 2 of the wall's 8 cells, giving 6; otherwise the piece's 2 cells add to the
    // wall's 8, giving 10.
    EXPECT_EQ(cells.size(), c.cells);
    // Only the piece uses slot 2, so finding slot 2 shows the piece itself is listed.
    const bool pieceListed = std::any_of(cells.begin(), cells.end(), [](const auto& cell) { return cell[3] == 2; });
    EXPECT_EQ(pieceListed, !c.cutter);
    EXPECT_EQ(project.worldBounds(), boundsOf(cells));
  }
}

TEST_F(ProjectTreeTest, WorldBoundsAreTheBoundsOfTheWorldCells) {
  EXPECT_EQ(project.worldBounds(), std::nullopt);  // one empty object
  NewObject wall;
  wall.cells = row("######");
  wall.position = {-2, 3, 4};
  // The wall's six cells run from world x -2 to 3 at y 3, z 4.
  const std::string target = add("Wall", wall);
  NewObject edge;  // carves the wall's last cell: the bounds shrink
  edge.cells = row("#");
  edge.parent = target;
  edge.cut = true;
  // This is world x 3, the wall's last cell, so the bounds end at x 2.
  edge.position = {3, 3, 4};
  add("Edge", edge);
  NewObject far;
  far.cells = {{0, 40, 0, 3}};
  far.position = {0, 0, -9};
  const std::string hidden = add("Far", far);
  ObjectPatch hide;
  hide.visible = false;
  project.setProps("Hide", hidden, hide);
  NewObject group;
  group.group = true;
  group.cells = {{100, 100, 100, 1}};  // never shown
  add("Group", group);
  NewObject light;
  light.light = PointLight{};
  light.position = {50.5, 50.5, 50.5};
  add("Light", light);

  // The hidden far cell, the group's cell and the cell-less light all leave the bounds unchanged.
  EXPECT_EQ(project.worldBounds(), (Box{{-2, 3, 4}, {2, 3, 4}}));
  for (const bool visibleOnly : {true, false}) {
    SCOPED_TRACE(visibleOnly);
    EXPECT_EQ(project.worldBounds(visibleOnly), boundsOf(project.worldCells(visibleOnly)));
  }
}

// The tree the removal and addition cases share, in list order:
//   Model, G (group) { A, B { C } }, D
class SeveralAtOnceTest : public ProjectTreeTest {
 protected:
  // ids maps each name to its object id, seeded with the project's initial Model.
  SeveralAtOnceTest() {
    ids["Model"] = project.activeId();
    NewObject g;
    g.group = true;
    ids["G"] = add("G", g);
    ids["A"] = child("A", "G");
    ids["B"] = child("B", "G");
    ids["C"] = child("C", "B");
    ids["D"] = add("D");
  }
  // Each child gets one cell at the origin under the named parent, which must already be in ids.
  std::string child(const std::string& name, const std::string& parent) {
    NewObject options;
    options.parent = ids.at(parent);
    options.cells = {{0, 0, 0, 1}};
    return add(name, options);
  }
  // Returns "-" for no id and "?" for an id not in ids.
  std::string nameOf(const std::optional<std::string>& id) const {
    if (!id) return "-";
    for (const auto& [name, known] : ids) {
      if (known == *id) return name;
    }
    return "?";
  }
  // Lists each object in list order as name<parent, then the active object's name.
  std::string parentsAndActive() const {
    std::string out;
    for (const std::string& id : project.order()) out += nameOf(id) + "<" + nameOf(project.object(id)->parent) + " ";
    return out + "active " + nameOf(project.activeId());
  }
  std::map<std::string, std::string> ids;
};

TEST_F(SeveralAtOnceTest, RemovingMovesChildrenToTheNearestAncestorThatStays) {
  // D was added last and is active.
  ASSERT_EQ(parentsAndActive(), "Model<- G<- A<G B<G C<B D<- active D");
  struct Case {
    const char* name;
    std::vector<std::string> removed;  // names; "?" names no object
    const char* active;                // made active first
    // After a removal, children move up to the nearest ancestor that stays, and removal takes no
    // descendants: removing G alone keeps B and its child C.
    std::string after;
  } cases[] = {
      {"a middle object", {"B"}, "A", "Model<- G<- A<G C<G D<- active A"},
      {"a parent with its own parent", {"B", "G"}, "A", "Model<- A<- C<- D<- active A"},
      {"repeats and unknown ids", {"G", "?", "G"}, "C", "Model<- A<- B<- C<B D<- active C"},
      {"the active one: the one above it that stays", {"C", "D"}, "D", "Model<- G<- A<G B<G active B"},
      {"the first one active: the new first", {"Model"}, "Model", "G<- A<G B<G C<B D<- active G"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The active object is set before the removal, so the case controls where the active object
    // moves.
    project.setActive(ids.at(c.active));
    const std::string before = dumpProject(project);
    std::vector<std::string> removed;
    // "?" is mapped to an id that no object has.
    for (const std::string& name : c.removed) removed.push_back(ids.count(name) ? ids.at(name) : "obj_none");
    const std::size_t steps = project.history().undoEntries().size();
    ASSERT_TRUE(project.removeObjects("Remove", removed));
    // Each removal adds exactly one history step, whatever the count of ids.
    EXPECT_EQ(project.history().undoEntries().size(), steps + 1);
    EXPECT_EQ(parentsAndActive(), c.after);
    const std::string after = dumpProject(project);
    project.undo();
    EXPECT_EQ(dumpProject(project), before);
    project.redo();
    EXPECT_EQ(dumpProject(project), after);
    // The last undo returns the tree to its start for the next case.
    project.undo();
  }
  std::vector<std::string> all;
  for (const auto& entry : ids) all.push_back(entry.second);
  // Removing every object is refused.
  EXPECT_FALSE(project.removeObjects("Remove", all));  // the list is never empty
  // A list naming no existing object is refused.
  EXPECT_FALSE(project.removeObjects("Remove", {"obj_none"}));
}

TEST_F(SeveralAtOnceTest, AddingSeveralPutsThemAfterTheActiveInOneStep) {
  project.setActive(ids["A"]);
  const std::string before = dumpProject(project);
  std::vector<BatchObject> batch(3);
  batch[0].options.name = "P";
  batch[0].options.parent = ids["G"];
  batch[1].options.name = "Q";
  // parentEntry refers to an entry of this same batch, so Q goes under P, whose id is not known
  // until the add.
  batch[1].parentEntry = 0;  // under P
  batch[2].options.parent = "obj_none";  // no such parent: top level; no name: a unique "Object"
  // The last argument picks which new entry becomes active; the check below finds Q active.
  const auto made = project.addObjects("Add", std::move(batch), 1);
  ASSERT_EQ(made.size(), 3u);
  ids["P"] = made[0];
  ids["Q"] = made[1];
  ids["R"] = made[2];
  // The batch lands right after the active A, in batch order, and R sits at the top level.
  EXPECT_EQ(parentsAndActive(), "Model<- G<- A<G P<G Q<P R<- B<G C<B D<- active Q");
  EXPECT_EQ(project.object(made[2])->name, "Object");
  EXPECT_EQ(project.history().undoEntries().back().label, "Add");
  const std::string after = dumpProject(project);
  project.undo();
  EXPECT_EQ(dumpProject(project), before);
  project.redo();
  EXPECT_EQ(dumpProject(project), after);
}

// Deleting picks of a random forest takes exactly the picks and what lies below them (by the
// parent walk), keeps the list order of the rest, and undoes and redoes exactly.
TEST_F(ProjectTreeTest, DeletingAmongManyMatchesTheTree) {
  std::mt19937 random(3);
  std::vector<std::string> all = {project.activeId()};
  for (int i = 0; i < 300; ++i) {
    NewObject options;
    // About two in three objects get a random earlier object as parent, so trees of varied depth
    // form.
    if (random() % 3) options.parent = all[random() % all.size()];
    options.group = random() % 5 == 0;
    options.cells = {{i, 0, 0, 1}};
    // Moving the active object before each add scatters new objects through the list.
    project.setActive(all[random() % all.size()]);  // new ones land all over the list
    all.push_back(add("O" + std::to_string(i), options));
  }
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // The unknown id and any repeated picks must not change what is deleted.
    std::vector<std::string> picks = {"obj_none"};
    for (int k = 0; k < 12; ++k) picks.push_back(all[random() % all.size()]);
    std::vector<std::string> doomed, kept;
    for (const std::string& id : project.order()) {
      const bool below = std::any_of(picks.begin(), picks.end(), [&](const std::string& p) { return project.isDescendant(id, p); });
      (below ? doomed : kept).push_back(id);
    }
    // withDescendants answers in objects() order, which can differ from the list order used for
    // doomed.
    std::vector<std::string> expected;  // in objects order
    for (const SceneObject* o : project.objects()) {
      if (std::find(doomed.begin(), doomed.end(), o->id) != doomed.end()) expected.push_back(o->id);
    }
    EXPECT_EQ(project.withDescendants(picks), expected);
    const std::string before = dumpProject(project);
    ASSERT_TRUE(project.deleteObjects("Delete", picks));
    EXPECT_EQ(project.order(), kept);
    const std::string after = dumpProject(project);
    project.undo();
    EXPECT_EQ(dumpProject(project), before);
    project.redo();
    EXPECT_EQ(dumpProject(project), after);
    // Undoing after the redo restores the forest, so every round starts from the same tree.
    project.undo();
  }
}

}  // namespace
}  // namespace morl
