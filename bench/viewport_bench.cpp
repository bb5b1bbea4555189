// Frame time of the viewport: the 256³ mixed model (terrain, solid, glass and water balls,
// scattered cells) drawn at 1280 x 720 in the offscreen context, with the options the editor
// picks for this machine's driver. And a sparse scene of 27,000 chunks opened while the editor
// loop turns as the window turns it: the longest turn, the time to a complete picture and the
// draw calls per frame. And the same mixed model in four panes.
#include <benchmark/benchmark.h>

#include <glad/gl.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "bench_models.h"
#include "core/clock.h"
#include "core/editor_loop.h"
#include "core/toasts.h"
#include "model/palette_commands.h"
#include "model/project.h"
#include "model/project_file.h"
#include "render_gl/gl_context.h"
#include "render_gl/viewport.h"

namespace morl {
namespace {

// Swallows every toast, so the palette commands can report without a window to show them in.
class SilentToasts final : public Toasts {
 public:
  void toast(std::string) override {}
};

// Shared body of the four frame benchmarks. It builds the mixed model with slots 9 and 10 made
// glass and water through the palette commands, then opens a 1280 x 720 viewport with the given
// options and layout. Each iteration times one orbit step and a full draw. If there is no
// offscreen context, or the viewport cannot start or resize, the benchmark is skipped with an
// error.
void drawMixedModel(benchmark::State& state, bool shadowMapEveryFrame, const RendererOptions& options = {},
                    PaneSplit layout = PaneSplit::Single) {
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
  // Runs the tasks queued by the cell write and palette edits, then draws once before timing
  // starts; glFinish waits for the device, so none of that first work spills into the first timed
  // frame.
  loop.runPending();
  (*viewport)->setLayout(layout);
  (*viewport)->draw();
  glFinish();
  for (auto _ : state) {
    (*viewport)->rig().orbitBy(1, 0);
    // Only the shadow-map variant wakes the viewport before each draw; the others just orbit.
    if (shadowMapEveryFrame) (*viewport)->wake(std::chrono::milliseconds(400), true);
    (*viewport)->draw();
    // Waiting for the device makes each iteration's real time include the device's work, not only
    // the submission of commands.
    glFinish();
  }
  // These counters are read after the loop, so they describe the last frame drawn.
  const SceneRenderer& renderer = (*viewport)->renderer();
  state.counters["drawCalls"] = static_cast<double>(renderer.counters().drawCalls);
  state.counters["triangles"] = static_cast<double>(renderer.counters().triangles);
  state.counters["samples"] = renderer.samples();
  state.counters["shadowMap"] = renderer.shadowMapSize();
  state.SetLabel(glRendererName());
}

void BM_ViewportFrameOrbiting(benchmark::State& state) { drawMixedModel(state, false); }
void BM_ViewportFrameWithShadowMap(benchmark::State& state) { drawMixedModel(state, true); }
// Passes 0 as the first renderer option; the samples counter shows what the renderer actually
// used.
void BM_ViewportFrameNoMultisampling(benchmark::State& state) { drawMixedModel(state, false, RendererOptions{0, {}}); }
// Four panes (main, top, front, right) over the same 1280 x 720: the chunks are drawn four times
// into smaller rectangles, from meshes uploaded once.
void BM_ViewportFrameFourPanes(benchmark::State& state) { drawMixedModel(state, false, {}, PaneSplit::Quad); }
// Real time is used because the frame cost is mostly on the device, and each variant runs for at
// least 3 seconds.
BENCHMARK(BM_ViewportFrameOrbiting)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_ViewportFrameWithShadowMap)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_ViewportFrameNoMultisampling)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_ViewportFrameFourPanes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// 27,000 cells 32 apart, a chunk each: in one object, or one object each.
std::string sparseProject(bool objectEach) {
  // Builds the text of a version-2 project with 30 x 30 x 30 = 27,000 cells at x * 32 + 5 on each
  // axis, so that no two cells share a chunk. Slots cycle through 1 to 20: n = 0 gives [5,5,5,1],
  // and n = 21 (x 0, y 0, z 21) gives [5,5,677,2].
  std::string objects;
  std::string cells;
  int n = 0;
  for (int x = 0; x < 30; ++x) {
    for (int y = 0; y < 30; ++y) {
      for (int z = 0; z < 30; ++z, ++n) {
        const std::string cell = fmt::format("[{},{},{},{}]", x * 32 + 5, y * 32 + 5, z * 32 + 5, 1 + n % 20);
        if (objectEach) {
          // One object per cell, with ids o0 to o26999; the doubled braces are literal braces in
          // the fmt pattern, and the comma is left off the first object.
          objects += fmt::format(R"({}{{"id":"o{}","name":"Part {}","cells":[{}]}})", n ? "," : "", n, n, cell);
        } else {
          cells += (n ? "," : "") + cell;
        }
      }
    }
  }
  // The single-object form wraps the comma-joined cells in one object, "a".
  if (!objectEach) objects = R"({"id":"a","name":"Spread","cells":[)" + cells + "]}";
  return R"({"format":"morl","version":2,"objects":[)" + objects + "]}";
}

// Each iteration makes a fresh clock, loop, project and viewport, so nothing is meshed or uploaded
// before timing starts. The benchmark runs once per argument: 0 loads one object, 1 loads one
// object per cell.
void BM_SparseSceneOpenedWhileTheLoopTurns(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  auto context = OffscreenContext::create();
  if (!context) {
    state.SkipWithError(("no offscreen context: " + context.error()).c_str());
    return;
  }
  const std::string text = sparseProject(state.range(0) != 0);
  for (auto _ : state) {
    SystemClock clock;
    EditorLoop loop(clock);
    Project project(clock, &loop);
    auto viewport = Viewport::create({project, loop, clock, {}, true});
    if (!viewport || !(*viewport)->resize(1280, 720)) {
      state.SkipWithError("the viewport could not start");
      return;
    }
    IdMaker ids(clock);
    // Parsing happens before the clock starts; only replacing the document and the turns after it
    // are timed.
    auto loaded = deserializeProject(text, ids, project.palettes());
    if (!loaded) {
      state.SkipWithError(loaded.error().c_str());
      return;
    }
    // The turn that loads the document, then turns as the window makes them until the whole scene
    // is on the device and drawn.
    const auto start = Clock::now();
    project.replaceDocument(std::move(loaded->data));
    const double loadTurn = ms(Clock::now() - start);
    double longest = 0, longestTasks = 0, longestPass = 0;
    int turns = 0;
    bool complete = false;
    // Turns until the scene is complete, or for at most 600,000 ms.
    while (!complete && ms(Clock::now() - start) < 600000) {
      const auto turn = Clock::now();
      // Completeness is checked at the start of a turn, before the tasks and the pass run. So the
      // turn that sees it still runs both, and ends with the whole scene drawn.
      complete = (*viewport)->meshing().idle() && !(*viewport)->renderer().uploadsPending() &&
                 !(*viewport)->renderer().drawing();
      loop.runPending();
      const auto ran = Clock::now();
      (*viewport)->pass(true);
      const auto passed = Clock::now();
      glFinish();
      // Keeps three maxima per run: the whole turn, its tasks alone, and its pass alone.
      longest = std::max(longest, ms(Clock::now() - turn));
      longestTasks = std::max(longestTasks, ms(ran - turn));
      longestPass = std::max(longestPass, ms(passed - ran));
      ++turns;
      // When the viewport wants no frames, the loop waits up to 5 ms for work instead of spinning.
      if (!(*viewport)->wantsFrames()) loop.waitForWork(std::chrono::milliseconds(5));
    }
    // Once complete, three single frames are timed: an orbit with a wake, a plain orbit, and a
    // frame with shadows switched off.
    const double toComplete = ms(Clock::now() - start);
    (*viewport)->rig().orbitBy(1, 0);
    (*viewport)->wake(std::chrono::milliseconds(400), true);
    const auto frame = Clock::now();
    (*viewport)->draw();
    glFinish();
    const double frameMs = ms(Clock::now() - frame);
    (*viewport)->rig().orbitBy(1, 0);
    const auto orbitFrame = Clock::now();
    (*viewport)->draw();
    glFinish();
    state.counters["orbitMs"] = ms(Clock::now() - orbitFrame);
    // The settings are copied, changed and set back, so only shadows differ from the frame before.
    DisplaySettings display = (*viewport)->display();
    display.shadows = false;
    (*viewport)->setDisplay(display);
    const auto plainFrame = Clock::now();
    (*viewport)->draw();
    glFinish();
    state.counters["noShadowsMs"] = ms(Clock::now() - plainFrame);
    state.counters["loadTurnMs"] = loadTurn;
    state.counters["longestTurnMs"] = longest;
    state.counters["longestTasksMs"] = longestTasks;
    state.counters["longestPassMs"] = longestPass;
    state.counters["completeMs"] = toComplete;
    state.counters["turns"] = turns;
    state.counters["frameMs"] = frameMs;
    state.counters["drawCalls"] = static_cast<double>((*viewport)->renderer().counters().drawCalls);
    state.counters["pages"] = static_cast<double>((*viewport)->renderer().counters().pages);
  }
  state.SetLabel(state.range(0) ? "27,000 objects of one cell" : "one object, 27,000 chunks");
}
BENCHMARK(BM_SparseSceneOpenedWhileTheLoopTurns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace morl
