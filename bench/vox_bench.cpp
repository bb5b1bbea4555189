// Benchmarks of .vox files: importing a dense 256³ model (16.7 million voxels) into the
// document, and exporting it.
#include <benchmark/benchmark.h>

#include "core/clock.h"
#include "formats/vox.h"
#include "formats/voxel_files.h"
#include "model/project.h"

namespace morl {
namespace {

Colors benchColours() {
  Colors palette{};
  for (std::size_t i = 1; i < 256; ++i) palette[i] = static_cast<std::uint32_t>(i * 0x030507u) & 0xFFFFFF;
  return palette;
}

void denseCells(const std::function<void(int, int, int, int)>& visit) {
  for (int x = 0; x < 256; ++x)
    for (int y = 0; y < 256; ++y)
      for (int z = 0; z < 256; ++z) visit(x, y, z, 1 + (x ^ y ^ z) % 255);
}

const std::vector<std::uint8_t>& denseFile() {
  static const std::vector<std::uint8_t> bytes = writeVox(denseCells, benchColours())->bytes;
  return bytes;
}

// Read, build the objects and load them into the document: what an import does end to end.
void BM_VoxImportDense256(benchmark::State& state) {
  const auto& bytes = denseFile();
  SystemClock clock;
  Project project(clock);
  for (auto _ : state) {
    auto read = readVox(bytes);
    ImportedDocument imported = buildImport(*read);
    project.loadImported(std::move(imported.objects), imported.palette);
    benchmark::DoNotOptimize(project.volume().voxelCount());
  }
  state.counters["voxels"] = static_cast<double>(project.volume().voxelCount());
  state.counters["MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
}
BENCHMARK(BM_VoxImportDense256)->Unit(benchmark::kMillisecond)->Iterations(3);

// Writing the loaded model back out as one .vox.
void BM_VoxExportDense256(benchmark::State& state) {
  SystemClock clock;
  Project project(clock);
  {
    auto read = readVox(denseFile());
    ImportedDocument imported = buildImport(*read);
    project.loadImported(std::move(imported.objects), imported.palette);
  }
  const Volume& volume = project.volume();
  for (auto _ : state) {
    auto written = writeVox(
        [&](const std::function<void(int, int, int, int)>& visit) {
          volume.forEach([&](int x, int y, int z, std::uint8_t slot) { visit(x, y, z, slot); });
        },
        project.palette());
    benchmark::DoNotOptimize(written->bytes.data());
  }
}
BENCHMARK(BM_VoxExportDense256)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace morl
