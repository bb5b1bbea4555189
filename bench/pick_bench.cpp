// Picking: pickCell per camera ray on the 256³ mixed model (terrain, solid, glass and water
// balls, scattered cells in every chunk), rays from random points around it aimed at random
// points inside it. And the same rays through a sparse model whose chunks are mostly empty.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include <glm/geometric.hpp>

#include "bench_models.h"
#include "core/clock.h"
#include "core/editor_loop.h"
#include "model/project.h"
#include "render/picking.h"

namespace morl {
namespace {

struct Ray {
  glm::dvec3 origin{0.0}, direction{0.0};
};

// Eyes on a sphere of radius 400 around the model's centre, looking at points inside it.
std::vector<Ray> cameraRays(std::size_t count) {
  std::mt19937 random(17);
  std::normal_distribution<double> gauss;
  std::uniform_real_distribution<double> inside(0, 256);
  std::vector<Ray> rays(count);
  for (Ray& ray : rays) {
    const glm::dvec3 centre(128, 128, 128);
    ray.origin = centre + 400.0 * glm::normalize(glm::dvec3(gauss(random), gauss(random), gauss(random)));
    ray.direction = glm::dvec3(inside(random), inside(random), inside(random)) - ray.origin;
  }
  return rays;
}

void pickRays(benchmark::State& state, Project& project) {
  const std::vector<Ray> rays = cameraRays(4096);
  DisplaySettings display;
  const ViewMode world{Workspace::Model, true};
  const SectionCut cut;
  pickCell(project, display, world, cut, rays[0].origin, rays[0].direction);  // evaluated volumes and bounds
  std::size_t next = 0, voxels = 0;
  for (auto _ : state) {
    const Ray& ray = rays[next++ % rays.size()];
    const auto hit = pickCell(project, display, world, cut, ray.origin, ray.direction);
    voxels += hit && !hit->ground;
    benchmark::DoNotOptimize(hit);
  }
  state.counters["voxel hits %"] = 100.0 * static_cast<double>(voxels) / static_cast<double>(state.iterations());
}

void BM_PickMixedModel(benchmark::State& state) {
  FakeClock clock;
  EditorLoop loop(clock);
  Project project(clock, &loop);
  project.editPalettes("Materials", [](std::vector<Palette>& palettes) {
    for (Palette& palette : palettes) {
      palette.materials[9] = MaterialKind::Glass;
      palette.materials[10] = MaterialKind::Water;
    }
  });
  project.writeCells("Model", mixedModelCells());
  pickRays(state, project);
}
BENCHMARK(BM_PickMixedModel)->Unit(benchmark::kMicrosecond);

// Eight small clumps at the corners of the same 256³ space: nearly every chunk is empty.
void BM_PickSparseModel(benchmark::State& state) {
  FakeClock clock;
  EditorLoop loop(clock);
  Project project(clock, &loop);
  std::vector<CellWrite> cells;
  for (int corner = 0; corner < 8; ++corner) {
    const int bx = corner & 1 ? 248 : 0, by = corner & 2 ? 248 : 0, bz = corner & 4 ? 248 : 0;
    for (int i = 0; i < 8; ++i) cells.push_back({bx + i, by + i, bz + i, 1});
  }
  project.writeCells("Model", cells);
  pickRays(state, project);
}
BENCHMARK(BM_PickSparseModel)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morl
