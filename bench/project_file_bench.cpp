// Benchmarks of the project file: saving and loading 4,000,000 voxels in 20 objects, and
// opening files whose cost grows with the number of records (many objects, many UV placements).
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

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

// The start of a version-2 file, up to the object list.
std::string fileHead() {
  std::string text = R"({"format":"morl","version":2,"palette":[)";
  for (int s = 0; s < 256; ++s) text += (s ? "," : "") + std::to_string(s * 65793);
  return text + R"(],"activeId":"obj_0","objects":[)";
}

// A file of `n` objects holding one cell each, written as the editor writes them.
std::string singleCellObjectsFile(int n) {
  std::string text = fileHead();
  for (int i = 0; i < n; ++i) {
    text += (i ? "," : "") + std::string(R"({"id":"obj_)") + std::to_string(i) + R"(","name":"Part )" + std::to_string(i) +
            R"(","position":[)" + std::to_string(i % 1000) + ",0," + std::to_string(i / 1000) +
            R"(],"pivot":[0,0,0],"visible":true,"locked":false,"parent":null,"cells":[[0,0,0,)" +
            std::to_string(1 + i % 9) + "]]}";
  }
  return text + "]}";
}

// A file of one object with `n` UV placements: isolated cells with all six faces placed.
std::string uvPlacementsFile(int n) {
  std::string cells, uv;
  for (int i = 0; i < n; ++i) {
    const int cell = i / 6, x = 2 * (cell % 256), z = 2 * (cell / 256);
    if (i % 6 == 0) cells += (cell ? "," : "") + fmt::format("[{},0,{},1]", x, z);
    uv += (i ? "," : "") + fmt::format(R"("{},0,{},{}":[{},{},1,1,0,0])", x, z, i % 6, i % 64, i / 64 % 64);
  }
  return fileHead() + R"({"id":"obj_0","name":"Sheet","position":[0,0,0],"pivot":[0,0,0],"visible":true,"locked":false,)" +
         R"("parent":null,"uv":{)" + uv + R"(},"cells":[)" + cells + "]}]}";
}

// Opening must cost the same per record for 10,000 records as for 100,000.
void openFile(benchmark::State& state, const std::string& text, std::int64_t records) {
  FakeClock clock;
  for (auto _ : state) {
    IdMaker ids(clock);
    auto loaded = deserializeProject(text, ids, {});
    if (!loaded.ok()) state.SkipWithError(loaded.error().c_str());
    benchmark::DoNotOptimize(loaded.ok());
  }
  state.counters["per_item"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_OpenSingleCellObjects(benchmark::State& state) {
  openFile(state, singleCellObjectsFile(static_cast<int>(state.range(0))), state.range(0));
}
BENCHMARK(BM_OpenSingleCellObjects)->Arg(10'000)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_OpenUvPlacements(benchmark::State& state) {
  openFile(state, uvPlacementsFile(static_cast<int>(state.range(0))), state.range(0));
}
BENCHMARK(BM_OpenUvPlacements)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morl
