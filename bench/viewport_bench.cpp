// Frame time of the viewport: the 256³ mixed model (terrain, solid, glass and water balls,
// scattered cells) drawn at 1280 x 720 in the offscreen context, with the options the editor
// picks for this machine's driver.
#include <benchmark/benchmark.h>

#include <glad/gl.h>

#include "bench_models.h"
#include "core/clock.h"
#include "core/editor_loop.h"
#include "core/toasts.h"
#include "model/palette_commands.h"
#include "model/project.h"
#include "render_gl/gl_context.h"
#include "render_gl/viewport.h"

namespace morl {
namespace {

class SilentToasts final : public Toasts {
 public:
  void toast(std::string) override {}
};

void drawMixedModel(benchmark::State& state, bool shadowMapEveryFrame, const RendererOptions& options = {}) {
  auto context = OffscreenContext::create();
  if (!context) {
    state.SkipWithError(("no offscreen context: " + context.error()).c_str());
    return;
  }
  SystemClock clock;
  EditorLoop loop(clock);
  Project project(clock, &loop);
  SilentToasts toasts;
  PaletteCommands palettes(project, toasts);
  palettes.setMaterialKind({9}, MaterialKind::Glass);
  palettes.setMaterialKind({10}, MaterialKind::Water);
  project.writeCells("Model", mixedModelCells());
  auto viewport = Viewport::create({project, loop, clock, {}, false}, options);
  if (!viewport || !(*viewport)->resize(1280, 720)) {
    state.SkipWithError("the viewport could not start");
    return;
  }
  loop.runPending();
  (*viewport)->draw();
  glFinish();
  for (auto _ : state) {
    (*viewport)->orbit(1, 0);
    if (shadowMapEveryFrame) (*viewport)->wake(std::chrono::milliseconds(400), true);
    (*viewport)->draw();
    glFinish();
  }
  const SceneRenderer& renderer = (*viewport)->renderer();
  state.counters["drawCalls"] = static_cast<double>(renderer.counters().drawCalls);
  state.counters["triangles"] = static_cast<double>(renderer.counters().triangles);
  state.counters["samples"] = renderer.samples();
  state.counters["shadowMap"] = renderer.shadowMapSize();
  state.SetLabel(glRendererName());
}

void BM_ViewportFrameOrbiting(benchmark::State& state) { drawMixedModel(state, false); }
void BM_ViewportFrameWithShadowMap(benchmark::State& state) { drawMixedModel(state, true); }
void BM_ViewportFrameNoMultisampling(benchmark::State& state) { drawMixedModel(state, false, RendererOptions{0, {}}); }
BENCHMARK(BM_ViewportFrameOrbiting)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_ViewportFrameWithShadowMap)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_ViewportFrameNoMultisampling)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
}  // namespace morl
