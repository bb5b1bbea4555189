// Benchmarks of the viewport's overlays: one build after the tool preview or the selection
// changed, so the expensive item is made again (the cheap items of the frame come with it).
// Targets: a 30,000-cell preview within 15 ms, a 120,000-face selection shell within 60 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/clock.h"
#include "core/editor_loop.h"
#include "editing/preview_sink.h"
#include "model/cell_mask.h"
#include "model/project.h"
#include "render/overlays.h"

namespace morl {
namespace {

struct Scene {
  FakeClock clock;
  EditorLoop loop{clock};
  Project project{clock, &loop};
  OverlayBuilder builder{project};
};

/// A block of 30 x 30 x 34 cells (its first 30,000 are drawn): a brush stroke's worth of cells
/// with few faces.
std::vector<CellKey> blockCells() {
  std::vector<CellKey> cells;
  for (int x = 0; x < 30; ++x) {
    for (int y = 0; y < 34; ++y) {
      for (int z = 0; z < 30; ++z) cells.push_back(packCell(x, y, z));
    }
  }
  return cells;
}

/// 30,000 cells none of which touch: 180,000 faces, the most the preview draws (no edges: above
/// the outline's line-face limit).
std::vector<CellKey> scatteredCells() {
  std::vector<CellKey> cells;
  for (int i = 0; i < 30000; ++i) cells.push_back(packCell(2 * (i % 100), 2 * (i / 10000), 2 * ((i / 100) % 100)));
  return cells;
}

void previewRebuilt(benchmark::State& state, std::vector<CellKey> cells) {
  Scene scene;
  ToolPreview preview{std::move(cells), PreviewMode::Attach, 0};
  OverlayInputs inputs;
  inputs.preview = &preview;
  for (auto _ : state) {
    ++preview.revision;
    benchmark::DoNotOptimize(scene.builder.build(inputs));
  }
}

void BM_OverlayPreviewBlock(benchmark::State& state) { previewRebuilt(state, blockCells()); }
void BM_OverlayPreviewScattered(benchmark::State& state) { previewRebuilt(state, scatteredCells()); }

// 20,000 cells on a three-dimensional checkerboard: 120,000 faces, each with its four edges.
void BM_OverlaySelectionShell(benchmark::State& state) {
  Scene scene;
  CellMask selection;
  for (int x = 0; x < 40; ++x) {
    for (int y = 0; y < 25; ++y) {
      for (int z = 0; z < 40; ++z) {
        if ((x + y + z) % 2 == 0) selection.addCell(x, y, z);
      }
    }
  }
  OverlayInputs inputs;
  inputs.selection = &selection;
  for (auto _ : state) {
    ++inputs.selectionRevision;
    benchmark::DoNotOptimize(scene.builder.build(inputs));
  }
}

BENCHMARK(BM_OverlayPreviewBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayPreviewScattered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlaySelectionShell)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morl
