// Benchmarks of recorded edits: writing a million cells and undoing and redoing them; deleting,
// duplicating and undoing many objects among many.
#include <benchmark/benchmark.h>

#include "model/cell_diff.h"
#include "model/object_commands.h"
#include "model/project.h"

namespace morl {
namespace {

std::vector<CellWrite> millionCells() {
  std::vector<CellWrite> cells;
  cells.reserve(1'000'000);
  for (int x = 0; x < 100; ++x)
    for (int y = 0; y < 100; ++y)
      for (int z = 0; z < 100; ++z) cells.push_back({x, y, z, 1 + (x + y + z) % 9});
  return cells;
}

void BM_WriteCellsMillion(benchmark::State& state) {
  const std::vector<CellWrite> cells = millionCells();
  FakeClock clock;
  for (auto _ : state) {
    state.PauseTiming();
    Project project(clock);
    state.ResumeTiming();
    benchmark::DoNotOptimize(project.writeCells("Fill", cells).changed);
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_WriteCellsMillion)->Unit(benchmark::kMillisecond);

void BM_UndoThenRedoWriteCellsMillion(benchmark::State& state) {
  const std::vector<CellWrite> cells = millionCells();
  FakeClock clock;
  Project project(clock);
  project.writeCells("Fill", cells);
  for (auto _ : state) {
    project.undo();
    project.redo();
  }
  state.SetItemsProcessed(state.iterations() * 2'000'000);
}
BENCHMARK(BM_UndoThenRedoWriteCellsMillion)->Unit(benchmark::kMillisecond);

// The undo record's size, in bytes per changed cell.
void BM_CellDiffBytesPerCell(benchmark::State& state) {
  double perCell = 0;
  for (auto _ : state) {
    CellDiff diff;
    for (int x = 0; x < 100; ++x)
      for (int y = 0; y < 100; ++y)
        for (int z = 0; z < 100; ++z) diff.add(x, y, z, 0, 1);
    diff.finish();
    perCell = static_cast<double>(diff.bytes()) / static_cast<double>(diff.cells());
  }
  state.counters["bytes_per_cell"] = perCell;
}
BENCHMARK(BM_CellDiffBytesPerCell)->Unit(benchmark::kMillisecond)->Iterations(1);

struct NoToasts final : Toasts {
  void toast(std::string) override {}
};

// `n` empty objects at the top level, loaded (no history); every tenth one is a group holding
// the nine after it when `grouped`.
void loadObjects(Project& project, int n, bool grouped) {
  std::vector<std::unique_ptr<SceneObject>> objects;
  std::vector<std::string> order;
  for (int i = 0; i < n; ++i) {
    auto o = std::make_unique<SceneObject>();
    o->id = "obj_" + std::to_string(i);
    o->name = "Part " + std::to_string(i);
    if (grouped && i % 10 == 0) o->group = true;
    if (grouped && i % 10 != 0) o->parent = "obj_" + std::to_string(i - i % 10);
    order.push_back(o->id);
    objects.push_back(std::move(o));
  }
  project.load(std::move(objects), std::move(order), "obj_1");
}

// Deleting half of n objects (every other group with its members, picked in the list) and undoing
// it: the cost per deleted object must not grow with n.
void BM_DeletePickedThenUndo(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  FakeClock clock;
  NoToasts toasts;
  Project project(clock);
  loadObjects(project, n, true);
  ObjectCommands commands(project, toasts);
  std::vector<std::string> picked;
  for (int i = 0; i < n; i += 20) picked.push_back("obj_" + std::to_string(i));
  for (auto _ : state) {
    project.setPicked(picked);
    commands.deletePicked();
    project.undo();
  }
  if (project.objectCount() != static_cast<std::size_t>(n)) state.SkipWithError("the undo did not bring every object back");
  state.counters["per_item"] = benchmark::Counter(n / 2.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DeletePickedThenUndo)->Arg(2'000)->Arg(8'000)->Arg(32'000)->Unit(benchmark::kMillisecond);

// Duplicating a group that holds half of n objects, and undoing it.
void BM_DuplicateGroupThenUndo(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  FakeClock clock;
  NoToasts toasts;
  Project project(clock);
  loadObjects(project, n, false);
  ObjectCommands commands(project, toasts);
  std::vector<std::string> members;
  for (int i = 0; i < n / 2; ++i) members.push_back("obj_" + std::to_string(i));
  const std::string group = *project.groupObjects("Group", members);
  for (auto _ : state) {
    project.setActive(group);
    commands.duplicate();
    project.undo();
  }
  if (project.objectCount() != static_cast<std::size_t>(n) + 1) state.SkipWithError("the undo did not take every copy out");
  state.counters["per_item"] = benchmark::Counter(n / 2.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DuplicateGroupThenUndo)->Arg(2'000)->Arg(8'000)->Arg(32'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morl
