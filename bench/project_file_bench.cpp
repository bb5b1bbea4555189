// Benchmarks of the project file: saving and loading 4,000,000 voxels in 20 objects.
#include <benchmark/benchmark.h>

#include "model/project.h"
#include "model/project_file.h"

namespace morl {
namespace {

// 20 objects of 200,000 voxels each (100 x 20 x 100, a few colours).
DocumentData bigDocument(const Clock& clock) {
  Project project(clock);
  for (int n = 0; n < 20; ++n) {
    NewObject options;
    options.name = "Part " + std::to_string(n);
    for (int x = 0; x < 100; ++x)
      for (int y = 0; y < 20; ++y)
        for (int z = 0; z < 100; ++z) options.cells.push_back({x - 50, y + n * 20, z - 50, 1 + (x + y + z) % 7});
    project.addObject("Add", std::move(options));
  }
  return project.capture();
}

void BM_SaveProject4MVoxels(benchmark::State& state) {
  FakeClock clock;
  const DocumentData document = bigDocument(clock);
  std::size_t bytes = 0, capacity = 0;
  for (auto _ : state) {
    const Bytes file = serializeProject(document);
    bytes = file.size();
    capacity = file.capacity();
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["buffer_per_file"] = static_cast<double>(capacity) / static_cast<double>(bytes);
}
BENCHMARK(BM_SaveProject4MVoxels)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadProject4MVoxels(benchmark::State& state) {
  FakeClock clock;
  const Bytes file = serializeProject(bigDocument(clock));
  const std::string text = toText(file);
  for (auto _ : state) {
    IdMaker ids(clock);
    auto loaded = deserializeProject(text, ids, {});
    benchmark::DoNotOptimize(loaded.ok());
  }
}
BENCHMARK(BM_LoadProject4MVoxels)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace morl
