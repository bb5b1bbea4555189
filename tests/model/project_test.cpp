/*
 * Tests the document model: the objects and their hierarchy, cell writes, change events, the undo
 * history and its byte budget, and the delayed settling tick. A fixture builds a Project on a fake
 * clock and an editor loop, and records every ChangeEvent it emits. The tests edit through
 * addObject, removeObject, setProps, writeCells and transaction. They then check the objects,
 * volumes, event dirty sets and history entries, often by undoing and redoing. The last test
 * replays a seeded random edit sequence and compares full dumps before and after undoing and
 * redoing everything.
 */
#include "model/project.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "support/project_dump.h"

namespace morl {
namespace {

using morl::testing::dumpProject;
using namespace std::chrono_literals;

// Copies the dirty chunk keys into a sorted set, so comparisons ignore the order in which chunks
// were reported.
std::set<std::string> keysOf(const DirtyChunks& chunks) {
  const auto keys = chunks.keys();
  return {keys.begin(), keys.end()};
}

class ProjectTest : public ::testing::Test {
 protected:
  ProjectTest() {
    // Subscribed in the constructor, so events from every later edit are recorded. Tests clear
    // `events` when they want only the ones from a single step.
    project.onChange([this](const ChangeEvent& change) { events.push_back(change); });
  }
  // Every object added through this helper is recorded under the history label "New object".
  std::string add(const std::string& name, NewObject options = {}) {
    options.name = name;
    return project.addObject("New object", std::move(options));
  }
  // An empty id writes to the active object, which the default calls in these tests rely on.
  WriteCellsResult write(std::vector<CellWrite> cells, const std::string& label = "Paint", std::string_view id = {}) {
    return project.writeCells(label, cells, id);
  }

  // A fixed start time. Object ids are built from it, so the expected id in the first test can be
  // computed.
  FakeClock clock{1'765'000'000'000};
  EditorLoop loop{clock};
  Project project{clock, &loop};
  std::vector<ChangeEvent> events;
};

TEST_F(ProjectTest, StartsWithOneEmptyModelAndIds) {
  EXPECT_EQ(project.objectCount(), 1u);
  EXPECT_EQ(project.active().name, "Model");
  EXPECT_TRUE(project.active().id.starts_with("obj_"));
  const std::string id = add("Tree");
  // The id is "obj_", then the clock in base 36, then a counter. The model took 0 and the palette
  // 1, so the first added object gets 2.
  EXPECT_EQ(id, "obj_" + toBase36(1'765'000'000'000) + "_2");  // _0 the model, _1 the palette
  EXPECT_EQ(project.uniqueName("Tree"), "Tree 2");
  EXPECT_EQ(project.uniqueName("Rock"), "Rock");
}

TEST_F(ProjectTest, NewProjectIsABasePlateWithAnEmptyHistory) {
  write({{0, 5, 0, 1}});
  project.addReference("ref.png", toBytes("png"));
  project.loadNewProject();
  EXPECT_EQ(project.objectCount(), 1u);
  EXPECT_EQ(project.active().name, "Model");
  EXPECT_EQ(project.volume().voxelCount(), 256);
  // The base plate is one layer at y = 0 running from -8 to 7 on x and z: 16 × 16 = 256 voxels.
  EXPECT_EQ(project.volume().bounds(), (Box{{-8, 0, -8}, {7, 0, 7}}));
  EXPECT_TRUE(project.history().undoEntries().empty());
  EXPECT_FALSE(project.hasUnsavedChanges());
  // Loading a new project keeps the references added earlier.
  EXPECT_EQ(project.references().size(), 1u);
  EXPECT_TRUE(events.back().full);
}

TEST_F(ProjectTest, AddingGoesAfterTheActiveAndUndoRestoresIt) {
  std::vector<std::string> ids = {project.activeId()};
  for (int i = 0; i < 4; ++i) ids.push_back(add("O" + std::to_string(i)));
  // The ids are [Model, O0, O1, O2, O3], so ids[2] is O1 at index 2, and the new object must be
  // inserted at index 3.
  project.setActive(ids[2]);
  const std::string added = add("New");
  EXPECT_EQ(project.order()[3], added);
  EXPECT_EQ(project.activeId(), added);
  // A new object becomes both the active object and the only picked one.
  EXPECT_EQ(project.picked(), std::vector<std::string>{added});
  project.undo();
  EXPECT_EQ(project.activeId(), ids[2]);
  EXPECT_EQ(project.object(added), nullptr);
  project.redo();
  EXPECT_EQ(project.order()[3], added);
}

TEST_F(ProjectTest, RemovingMovesChildrenUpAndPicksTheNextActive) {
  const std::string first = project.activeId();
  const std::string group = add("Group");
  NewObject child;
  child.parent = group;
  const std::string a = add("A", child);
  project.setActive(first);
  EXPECT_TRUE(project.removeObject("Delete", first));
  // When the removed object was active and first in order, the object now first in order becomes
  // active.
  EXPECT_EQ(project.activeId(), project.order().front());  // the first was active: the new first
  EXPECT_TRUE(project.removeObject("Delete", group));
  // The group had no parent, so its child moves up to the top level.
  EXPECT_EQ(project.object(a)->parent, std::nullopt);
  EXPECT_FALSE(project.removeObject("Delete", a));  // the last object stays
  EXPECT_FALSE(project.removeObject("Delete", "obj_missing"));
  project.undo();
  EXPECT_EQ(project.object(a)->parent, group);
  project.undo();
  EXPECT_EQ(project.order().front(), first);
  EXPECT_EQ(project.activeId(), first);
}

// Covers parent changes that would form a cycle, point to the object itself or name a missing
// object. Each is refused with false.
TEST_F(ProjectTest, PatchesRefuseCyclesAndRoundVoxelPositions) {
  const std::string parent = add("Parent");
  NewObject childOptions;
  childOptions.parent = parent;
  const std::string child = add("Child", childOptions);
  ObjectPatch cycle;
  cycle.parent = child;
  EXPECT_FALSE(project.setProps("Reparent", parent, cycle));
  ObjectPatch self;
  self.parent = parent;
  EXPECT_FALSE(project.setProps("Reparent", parent, self));
  ObjectPatch missing;
  missing.parent = std::string("obj_nope");
  EXPECT_FALSE(project.setProps("Reparent", child, missing));

  ObjectPatch move;
  move.position = Vec3{1.5, -2.5, 0.4};
  move.name = "Moved";
  EXPECT_TRUE(project.setProps("Move", child, move));
  // Rounding takes halves upward: 1.5 becomes 2, -2.5 becomes -2 (not -3), and 0.4 becomes 0.
  EXPECT_EQ(project.object(child)->position, (Vec3{2, -2, 0}));
  ObjectPatch lamp;
  lamp.light = PointLight{};
  lamp.position = Vec3{0.5, 1.5, 0};
  project.setProps("Light", child, lamp);
  EXPECT_EQ(project.object(child)->position, (Vec3{0.5, 1.5, 0}));  // lights may sit on half cells
  // Two undos take back the light patch and then the move, restoring both the name and the origin
  // position.
  project.undo();
  project.undo();
  EXPECT_EQ(project.object(child)->name, "Child");
  EXPECT_EQ(project.object(child)->position, (Vec3{}));
}

TEST_F(ProjectTest, VisibilityAndLocksFollowAncestors) {
  const std::string top = add("Top");
  NewObject below;
  below.parent = top;
  const std::string mid = add("Mid", below);
  below.parent = mid;
  const std::string leaf = add("Leaf", below);
  ObjectPatch hide;
  hide.visible = false;
  hide.locked = true;
  // Hiding and locking only the top object must carry down to the grandchild through the parent
  // chain.
  project.setProps("Hide", top, hide);
  EXPECT_FALSE(project.isVisible(leaf));
  EXPECT_TRUE(project.isLocked(leaf));
  EXPECT_TRUE(project.isDescendant(leaf, top));
  EXPECT_FALSE(project.isDescendant(top, leaf));
  EXPECT_EQ(project.descendants(top), (std::vector<std::string>{mid, leaf}));
}

TEST_F(ProjectTest, WritingCellsRecordsOnlyChangesAndLabelsByObject) {
  // Of six writes, only one changes a cell and three are counted as skipped. The other two change
  // nothing: a second value for an already-written cell and a 0 on an empty cell.
  const auto first = write({{0, 0, 0, 3}, {0, 0, 0, 5}, {1, 0, 0, 0}, {2, 0, 0, 256}, {70000, 0, 0, 1}, {3, 0, 0, -1}});
  EXPECT_EQ(first.changed, 1);
  EXPECT_EQ(first.skipped, 3);
  EXPECT_EQ(project.volume().get(0, 0, 0), 3);  // the first value of a cell given twice
  EXPECT_EQ(project.history().labels().back(), "Paint");
  // A write that changes nothing adds no history step.
  EXPECT_EQ(write({{0, 0, 0, 3}}).changed, 0);
  EXPECT_EQ(project.history().labels().size(), 1u);

  const std::string tree = add("Tree");
  write({{5, 5, 5, 1}}, "Paint", tree);
  // Writing to an object that is not the model adds the object's name to the label.
  EXPECT_EQ(project.history().labels().back(), "Paint \xC2\xB7 Tree");
  // A label that already reads "Paint Tree" is kept exactly as given.
  write({{5, 5, 6, 1}}, "Paint Tree", tree);
  EXPECT_EQ(project.history().labels().back(), "Paint Tree");
}

TEST_F(ProjectTest, UniqueNamesTakeTheFirstFreeNumber) {
  struct Case {
    std::vector<std::string> names;  // beside the "Model" the project starts with
    const char* base;
    const char* expected;
  } cases[] = {
      {{}, "Tree", "Tree"},
      {{"Tree", "Tree 2"}, "Tree", "Tree 3"},
      {{"Tree", "Tree 3"}, "Tree", "Tree 2"},
      {{"Tree 2"}, "Tree", "Tree"},
      {{"Model 2"}, "Model", "Model 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    project.loadNewProject();
    for (const std::string& name : c.names) add(name);
    EXPECT_EQ(project.uniqueName(c.base), c.expected);
  }
  // Objects 2 ... 2000 taken: the next free number.
  std::vector<std::unique_ptr<SceneObject>> many;
  std::vector<std::string> order;
  for (int n = 1; n <= 2000; ++n) {
    many.push_back(std::make_unique<SceneObject>());
    many.back()->id = "o" + std::to_string(n);
    many.back()->name = n == 1 ? "Object" : "Object " + std::to_string(n);
    order.push_back(many.back()->id);
  }
  // Loads the 2000 objects directly with their order and active id, without going through
  // addObject. "Object" and "Object 2" to "Object 2000" are all taken, so the next free name is
  // "Object 2001".
  project.load(std::move(many), order, "o1");
  EXPECT_EQ(project.uniqueName("Object"), "Object 2001");
}

// What the history keeps alive is charged to its budget: a cell write its diff, a removed object
// its Volume. Over the budget the oldest steps go, the newest stays.
TEST_F(ProjectTest, CellWritesAndRemovedObjectsAreChargedToTheHistory) {
  const std::string model = project.activeId();
  std::vector<CellWrite> block;
  // A 10 × 10 × 100 block gives 10,000 newly filled cells in a single step.
  for (int x = 0; x < 10; ++x)
    for (int y = 0; y < 10; ++y)
      for (int z = 0; z < 100; ++z) block.push_back({x, y, z, 1});
  write(block, "Fill");
  const std::size_t fill = project.history().undoBytes();
  EXPECT_GE(fill, 10'000u * 4);  // place and both slots of every changed cell
  EXPECT_LT(fill, 10'000u * 8 + 1024);  // ...and no more than the room its lists grew
  write({{0, 0, 0, 2}}, "Dot");
  const std::size_t dot = project.history().undoBytes() - fill;
  // A one-cell write must cost far less than the block, so charges grow with what each step
  // actually changes.
  EXPECT_LT(dot, 1000u);

  const std::string rock = add("Rock", [] {
    NewObject o;
    o.cells = {{0, 0, 0, 1}, {100, 0, 0, 1}};  // two chunks
    return o;
  }());
  const std::size_t beforeRemoving = project.history().undoBytes();
  project.removeObject("Delete", rock);
  // The two chunks removed with the object are charged at least 2 × 32 × 32 × 32 = 65,536 bytes.
  EXPECT_GE(project.history().undoBytes() - beforeRemoving, 2u * 32 * 32 * 32);

  // Shrinking the budget to fill + dot drops steps from the oldest end. The Delete step is kept
  // although it costs more than the whole budget, because it is the newest.
  project.history().setByteBudget(fill + dot);
  EXPECT_EQ(project.history().undoEntries().size(), 1u);
  EXPECT_EQ(project.history().undoMenuLabel(), "Undo Delete");
  project.undo();
  EXPECT_FALSE(project.undo());
  // Dropping history steps does not undo them: the 10,000 filled cells stay.
  EXPECT_EQ(project.object(model)->volume->voxelCount(), 10'000);  // the dropped writes stay done
}

TEST_F(ProjectTest, ATransactionOfThreeWritesIsOneStepAndOneEvent) {
  events.clear();
  project.transaction("Stamp", [&] {
    write({{0, 0, 0, 1}});
    write({{40, 0, 0, 1}});
    write({{0, 0, 0, 2}});
  });
  // All three writes inside the transaction produce one event and one history step.
  ASSERT_EQ(events.size(), 1u);
  // The cell (0, 0, 0) is on the low face of its chunk on all three axes, so seven neighbouring
  // chunks below are marked too: 8 keys. The cell (40, 0, 0) is in chunk 1 on x, away from that
  // chunk's faces, but it lies on the y and z faces: 4 more keys.
  EXPECT_EQ(keysOf(events[0].dirty.at(project.activeId())),
            (std::set<std::string>{"0,0,0", "-1,0,0", "0,-1,0", "0,0,-1", "-1,-1,0", "-1,0,-1", "0,-1,-1", "-1,-1,-1",
                                   "1,0,0", "1,-1,0", "1,0,-1", "1,-1,-1"}));
  EXPECT_EQ(project.history().labels(), std::vector<std::string>{"Stamp"});
  events.clear();
  project.undo();
  EXPECT_EQ(project.volume().voxelCount(), 0);
  ASSERT_EQ(events.size(), 1u);
  const std::set<std::string> undone = keysOf(events[0].dirty.at(project.activeId()));
  events.clear();
  project.redo();
  // Redo must mark the same chunks that undo marked.
  EXPECT_EQ(keysOf(events[0].dirty.at(project.activeId())), undone);
  EXPECT_EQ(project.volume().get(0, 0, 0), 2);
}

TEST_F(ProjectTest, LinkedCopiesAreReportedTogetherUnlessMarked) {
  const std::string original = project.activeId();
  NewObject copy;
  copy.shareWith = original;
  copy.position = {10, 0, 0};
  const std::string linked = add("Copy", copy);
  // An object created with `shareWith` is listed as linked to the original.
  EXPECT_EQ(project.linkedWith(original), std::vector<std::string>{linked});
  events.clear();
  write({{1, 1, 1, 4}}, "Paint", linked);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].dirty.size(), 2u);
  EXPECT_EQ(keysOf(events[0].dirty.at(original)), keysOf(events[0].dirty.at(linked)));
  // A write through the copy shows up in the original's volume, and both objects are reported with
  // the same dirty chunks.
  EXPECT_EQ(project.object(original)->volume->get(1, 1, 1), 4);

  events.clear();
  // An object id prefixed with "!" reports only that object, leaving its linked copy out of the
  // event.
  ChangeEvent recolour = ChangeEvent::forObject("!" + linked);
  project.emit(recolour);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].dirty.size(), 1u);
  EXPECT_TRUE(events[0].dirty.count(linked));
}

TEST_F(ProjectTest, AThrowingListenerDoesNotStopTheOthers) {
  std::vector<std::string> recorded;
  // Failures in listeners go to this sink with a context string instead of stopping the emit.
  project.setErrorSink([&](std::string_view context, std::exception_ptr) { recorded.emplace_back(context); });
  project.onChange([](const ChangeEvent&) { throw std::runtime_error("broken panel"); });
  int after = 0;
  project.onChange([&](const ChangeEvent&) { ++after; });
  write({{0, 0, 0, 1}});
  EXPECT_EQ(after, 1);
  EXPECT_EQ(recorded, std::vector<std::string>{"Change listener"});
}

TEST_F(ProjectTest, UnsavedChangesAndTheSettlingTick) {
  EXPECT_FALSE(project.hasUnsavedChanges());
  write({{0, 0, 0, 1}});
  project.markSaved();
  write({{1, 0, 0, 1}});
  project.undo();
  // Returning to the saved step by undo still counts as unsaved, as the test's own comment states.
  EXPECT_TRUE(project.hasUnsavedChanges());  // undoing back to the saved state still counts

  const auto settled = project.settledCount();
  clock.advance(200ms);
  loop.runPending();
  // A new write 200 ms in resets the countdown. 200 ms after it, the tick has still not come, but
  // it has come 250 ms after it, so the delay is over 200 ms and at most 250 ms.
  write({{2, 0, 0, 1}});  // restarts the wait
  clock.advance(200ms);
  loop.runPending();
  EXPECT_EQ(project.settledCount(), settled);
  clock.advance(50ms);
  loop.runPending();
  EXPECT_EQ(project.settledCount(), settled + 1);
}

TEST_F(ProjectTest, LargeWritesKeepCompactUndoRecords) {
  std::vector<CellWrite> cells;
  for (int x = 0; x < 100; ++x)
    for (int y = 0; y < 100; ++y)
      for (int z = 0; z < 100; ++z) cells.push_back({x, y, z, 1 + (x + y + z) % 9});
  EXPECT_EQ(write(cells).changed, 1'000'000);
  EXPECT_EQ(project.volume().voxelCount(), 1'000'000);
  project.undo();
  EXPECT_EQ(project.volume().voxelCount(), 0);
  project.redo();
  // At (99, 99, 99) the sum is 297, 297 % 9 = 0, so redo must restore the value 1.
  EXPECT_EQ(project.volume().get(99, 99, 99), 1 + (297 % 9));
}

// Random edits, transactions, strokes squashed at a full history and two asynchronous AI calls
// whose late steps interleave: undoing everything gives back the state before the oldest kept
// step, redoing everything the final state.
TEST_F(ProjectTest, RandomHistoryUndoesAndRedoesExactly) {
  // A fixed seed makes the random sequence, and so any failure, repeatable.
  std::mt19937 random(314);
  // Gives coordinates from -35 to 34.
  const auto coordinate = [&] { return static_cast<int>(random() % 70) - 35; };
  const auto someCells = [&](int n) {
    std::vector<CellWrite> cells;
    for (int i = 0; i < n; ++i) cells.push_back({coordinate(), coordinate(), coordinate(), static_cast<int>(random() % 4)});
    return cells;
  };
  const auto someObject = [&] { return project.order()[random() % project.order().size()]; };
  // Keyed by the serial the next step will get. A step that records nothing leaves nextSerial
  // unchanged, so the next `before` call overwrites the same key with the same state.
  std::map<std::uint64_t, std::string> stateBefore;  // dump before the step with that serial
  const auto before = [&] { stateBefore[project.history().nextSerial()] = dumpProject(project); };

  const auto randomStep = [&] {
    before();
    // Cases 0 to 3 add, remove, patch or run a two-write transaction. The remaining four values
    // all paint, so about half the steps are writes.
    switch (random() % 8) {
      case 0: {
        NewObject options;
        if (random() % 2) options.shareWith = someObject();
        options.position = {double(coordinate()), 0, double(coordinate())};
        options.cells = {{{coordinate(), coordinate(), coordinate(), 2}}};
        project.addObject("Add", options, random() % 2 == 0);
        break;
      }
      case 1:
        project.removeObject("Delete", someObject());
        break;
      case 2: {
        ObjectPatch patch;
        patch.name = "N" + std::to_string(random() % 100);
        patch.visible = random() % 2 == 0;
        patch.position = Vec3{double(coordinate()), double(coordinate()), 0};
        if (random() % 3 == 0) patch.parent = someObject();
        project.setProps("Props", someObject(), patch);
        break;
      }
      case 3:
        project.transaction("Batch", [&] {
          project.writeCells("W", someCells(5), someObject());
          project.writeCells("W", someCells(5), someObject());
        });
        break;
      default:
        project.writeCells("Paint", someCells(1 + static_cast<int>(random() % 20)), someObject());
    }
  };

  // 520 steps go past the history's 500-entry limit, so the oldest steps are dropped.
  for (int i = 0; i < 520; ++i) randomStep();  // past the cap
  ASSERT_EQ(project.history().undoEntries().size(), 500u);

  // A stroke at a full history, squashed into one step.
  before();
  // Every write after the mark is squashed into one entry labelled "Terrain", even though the
  // history is full.
  const auto mark = project.history().mark();
  for (int i = 0; i < 40; ++i) project.writeCells("Terrain", someCells(3));
  project.history().squash(mark, "Terrain");
  EXPECT_EQ(project.history().undoEntries().back().label, "Terrain");

  // Two AI calls whose late steps interleave with each other and with the user's.
  before();
  // Each transaction is tagged with a call id. `withCall` later adds more writes under that call,
  // mixed with each other and with an ordinary random step. `foldCall` then closes each call.
  project.transaction("AI: Set voxels", [&] { project.writeCells("W", someCells(4)); }, "call-1");
  before();
  project.transaction("AI: Paint", [&] { project.writeCells("W", someCells(4)); }, "call-2");
  before();
  project.history().withCall("call-1", [&] { project.writeCells("W", someCells(4)); });
  randomStep();
  before();
  project.history().withCall("call-2", [&] { project.writeCells("W", someCells(4)); });
  before();
  project.history().withCall("call-2", [&] { project.writeCells("W", someCells(4)); });
  project.history().foldCall("call-1");
  project.history().foldCall("call-2");
  for (int i = 0; i < 30; ++i) randomStep();

  const std::string finalState = dumpProject(project);
  // Only states from the oldest kept entry onward can be restored, so undoing everything must give
  // the dump recorded before that entry's first serial.
  const std::uint64_t oldest = project.history().undoEntries().front().firstSerial;
  // Undo returns false once nothing is left to undo, which ends the loop.
  while (project.undo()) {
  }
  ASSERT_TRUE(stateBefore.count(oldest));
  EXPECT_EQ(dumpProject(project), stateBefore[oldest]);
  while (project.redo()) {
  }
  EXPECT_EQ(dumpProject(project), finalState);
}

}  // namespace
}  // namespace morl
