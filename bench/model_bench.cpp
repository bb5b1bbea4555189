// Benchmarks of voxel storage: writing, reading, combining masks and outlining selections.
#include <benchmark/benchmark.h>

#include <random>

#include "model/cell_mask.h"
#include "model/cell_queries.h"
#include "model/volume.h"

namespace morl {
namespace {

Volume denseCube(int size) {
  Volume volume;
  for (int x = 0; x < size; ++x)
    for (int y = 0; y < size; ++y)
      for (int z = 0; z < size; ++z) volume.set(x, y, z, static_cast<std::uint8_t>(1 + (x ^ y ^ z) % 200));
  return volume;
}

// Filling a 128-cell cube in index order (z fastest), as a generator or an import writes.
void BM_VolumeSetSequential(benchmark::State& state) {
  constexpr int kSize = 128;
  for (auto _ : state) {
    Volume volume;
    for (int x = 0; x < kSize; ++x)
      for (int y = 0; y < kSize; ++y)
        for (int z = 0; z < kSize; ++z) volume.set(x, y, z, 7);
    benchmark::DoNotOptimize(volume.voxelCount());
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize * kSize);
}
BENCHMARK(BM_VolumeSetSequential)->Unit(benchmark::kMillisecond);

// The same writes, collecting the dirty chunks as recorded edits do.
void BM_VolumeSetSequentialWithDirtyChunks(benchmark::State& state) {
  constexpr int kSize = 128;
  for (auto _ : state) {
    Volume volume;
    DirtyChunks dirty;
    for (int x = 0; x < kSize; ++x)
      for (int y = 0; y < kSize; ++y)
        for (int z = 0; z < kSize; ++z) volume.set(x, y, z, 7, &dirty);
    benchmark::DoNotOptimize(dirty.size());
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize * kSize);
}
BENCHMARK(BM_VolumeSetSequentialWithDirtyChunks)->Unit(benchmark::kMillisecond);

// Reading cells at random places of a filled 128-cell cube (64 chunks, 2 MiB of cells).
void BM_VolumeGetRandom(benchmark::State& state) {
  const Volume volume = denseCube(128);
  std::mt19937 random(1);
  std::vector<Cell> cells(1 << 20);
  for (Cell& c : cells) c = {static_cast<int>(random() % 136) - 4, static_cast<int>(random() % 128), static_cast<int>(random() % 128)};
  for (auto _ : state) {
    unsigned sum = 0;
    for (const Cell& c : cells) sum += volume.get(c.x, c.y, c.z);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cells.size()));
}
BENCHMARK(BM_VolumeGetRandom)->Unit(benchmark::kMillisecond);

// Selecting every cell of one colour range over a dense 256-cell model (16.7 M voxels).
void BM_MaskApplyVolumeDense256(benchmark::State& state) {
  const Volume volume = denseCube(256);
  for (auto _ : state) {
    CellMask mask;
    mask.applyVolume(volume, MaskMode::Replace, [](std::uint8_t slot) { return slot < 100; });
    benchmark::DoNotOptimize(mask.size());
  }
  state.SetItemsProcessed(state.iterations() * 256 * 256 * 256);
}
BENCHMARK(BM_MaskApplyVolumeDense256)->Unit(benchmark::kMillisecond);

void outlineRepeatedly(benchmark::State& state, const CellMask& mask) {
  std::int64_t faces = 0;
  for (auto _ : state) {
    const OutlineMesh mesh = outlineMesh(mask);
    faces = mesh.faces;
    benchmark::DoNotOptimize(mesh.tri.data());
  }
  state.counters["faces"] = static_cast<double>(faces);
}

// The outline of a scattered 100,000-cell selection (most faces exposed).
void BM_OutlineMeshScattered100k(benchmark::State& state) {
  std::mt19937 random(5);
  CellMask mask;
  while (mask.size() < 100000) {
    mask.addCell(static_cast<int>(random() % 160), static_cast<int>(random() % 160), static_cast<int>(random() % 160));
  }
  outlineRepeatedly(state, mask);
}
BENCHMARK(BM_OutlineMeshScattered100k)->Unit(benchmark::kMillisecond);

// The outline of a solid 100 x 10 x 100 block of 100,000 cells (a typical box selection).
void BM_OutlineMeshSolidBlock100k(benchmark::State& state) {
  CellMask mask;
  for (int x = 0; x < 100; ++x)
    for (int y = 0; y < 10; ++y)
      for (int z = 0; z < 100; ++z) mask.addCell(x, y, z);
  outlineRepeatedly(state, mask);
}
BENCHMARK(BM_OutlineMeshSolidBlock100k)->Unit(benchmark::kMillisecond);

// Memory of a dense 256-cell model, in bytes per voxel.
void BM_VolumeDense256Memory(benchmark::State& state) {
  double bytesPerVoxel = 0;
  for (auto _ : state) {
    const Volume volume = denseCube(256);
    bytesPerVoxel = static_cast<double>(volume.memoryBytes()) / static_cast<double>(volume.voxelCount());
  }
  state.counters["bytes_per_voxel"] = bytesPerVoxel;
}
BENCHMARK(BM_VolumeDense256Memory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace morl
