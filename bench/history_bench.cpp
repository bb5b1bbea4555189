// Benchmarks of recorded cell writes: writing a million cells, and undoing and redoing them.
#include <benchmark/benchmark.h>

#include "model/cell_diff.h"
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

}  // namespace
}  // namespace morl
