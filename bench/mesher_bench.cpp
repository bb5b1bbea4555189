// Benchmarks of chunk meshing: one 32³ chunk on one thread (padded neighbourhood, the opaque
// pass and the compact form together), and a whole 256³ model through the scheduler and its
// workers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <thread>

#include "core/clock.h"
#include "core/editor_loop.h"
#include "model/project.h"
#include "render/chunk_meshing.h"
#include "render/mesher.h"
#include "bench_models.h"

namespace morl {
namespace {

Colors benchPalette() {
  Colors palette{};
  std::mt19937 random(3);
  for (auto& colour : palette) colour = random() & 0xFFFFFF;
  return palette;
}

// A ball of radius 15.5 filling the chunk, coloured by octant.
void sphere(Volume& v) {
  for (int x = 0; x < 32; ++x) {
    for (int y = 0; y < 32; ++y) {
      for (int z = 0; z < 32; ++z) {
        const double dx = x + 0.5 - 16, dy = y + 0.5 - 16, dz = z + 0.5 - 16;
        if (dx * dx + dy * dy + dz * dz <= 15.5 * 15.5) {
          v.set(x, y, z, static_cast<std::uint8_t>(1 + (dx > 0) + 2 * (dy > 0) + 4 * (dz > 0)));
        }
      }
    }
  }
}

// A blocky figure: legs, body, arms, head, with a belt, eyes and a few stray details.
void character(Volume& v) {
  const auto box = [&](int x0, int y0, int z0, int x1, int y1, int z1, int slot) {
    for (int x = x0; x <= x1; ++x)
      for (int y = y0; y <= y1; ++y)
        for (int z = z0; z <= z1; ++z) v.set(x, y, z, static_cast<std::uint8_t>(slot));
  };
  box(10, 0, 12, 14, 11, 17, 5);   // left leg
  box(17, 0, 12, 21, 11, 17, 5);   // right leg
  box(9, 12, 11, 22, 23, 18, 6);   // body
  box(9, 12, 11, 22, 13, 18, 7);   // belt
  box(4, 13, 13, 8, 23, 16, 8);    // arms
  box(23, 13, 13, 27, 23, 16, 8);
  box(11, 24, 11, 20, 31, 19, 9);  // head
  v.set(13, 28, 19, 10);           // eyes
  v.set(18, 28, 19, 10);
  std::mt19937 random(5);
  for (int i = 0; i < 60; ++i) v.set(9 + random() % 14, 12 + random() % 12, 18, static_cast<std::uint8_t>(11 + random() % 3));
}

// Filled and empty cells alternating in every direction, in two colours: the worst case.
void checkerboard(Volume& v) {
  for (int x = 0; x < 32; ++x)
    for (int y = 0; y < 32; ++y)
      for (int z = 0; z < 32; ++z) {
        if ((x + y + z) % 2 == 0) v.set(x, y, z, static_cast<std::uint8_t>(1 + x % 2));
      }
}

void meshOneChunk(benchmark::State& state, void (*fill)(Volume&)) {
  Volume volume;
  fill(volume);
  const Colors palette = benchPalette();
  std::size_t quads = 0;
  std::vector<std::uint8_t> padded(kPaddedCells);
  for (auto _ : state) {
    buildPadded(volume, {0, 0, 0}, padded.data());
    const auto mesh = meshChunkCompact(padded.data(), {0, 0, 0}, palette, {});
    quads = mesh ? mesh->count / 4 : 0;
    benchmark::DoNotOptimize(mesh);
  }
  state.counters["quads"] = static_cast<double>(quads);
}

void BM_MeshHeightfield(benchmark::State& state) {
  meshOneChunk(state, [](Volume& v) { fillHeightfield(v, 0, 0, 32); });
}
void BM_MeshSphere(benchmark::State& state) { meshOneChunk(state, sphere); }
void BM_MeshCharacter(benchmark::State& state) { meshOneChunk(state, character); }
void BM_MeshCheckerboard(benchmark::State& state) { meshOneChunk(state, checkerboard); }
BENCHMARK(BM_MeshHeightfield)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshSphere)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshCharacter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshCheckerboard)->Unit(benchmark::kMicrosecond);

// A 256³ model (512 chunks): terrain, with balls, towers and scattered cells, meshed whole by
// the scheduler with the worker pool this machine gets.
void BM_MeshWholeModelWithPool(benchmark::State& state) {
  SystemClock clock;
  EditorLoop loop(clock);
  Project project(clock, &loop);
  project.writeCells("Model", mixedModelCells());
  const unsigned processors = std::thread::hardware_concurrency();
  ThreadMeshWorkers workers(loop, ChunkMeshing::poolSize(processors));
  for (auto _ : state) {
    ChunkMeshing meshing({project, loop, &workers, ChunkMeshing::poolSize(processors), nullptr, {}});
    while (!meshing.idle()) {
      loop.runPending();
      loop.waitForWork(std::chrono::milliseconds(1));
    }
    state.counters["chunks"] = static_cast<double>(meshing.meshes().begin()->second.size());
  }
  state.counters["workers"] = static_cast<double>(workers.size());
}
BENCHMARK(BM_MeshWholeModelWithPool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace morl
