// Benchmark of the history section: one frame of it, drawn into a Dear ImGui context with no
// window, over a full history (500 steps: 400 to undo and 100 to redo). Target: 0.5 ms of CPU a
// frame, whatever the number of steps.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <span>
#include <string>

#include "imgui_bench.h"
#include "core/clock.h"
#include "core/editor_loop.h"
#include "model/project.h"
#include "ui/history_panel.h"

namespace morl {
namespace {

void BM_HistoryPanelFrame(benchmark::State& state) {
  ImGuiContextForBench imgui;
  {
    FakeClock clock;
    EditorLoop loop{clock};
    Project project{clock, &loop};
    for (int i = 0; i < static_cast<int>(UndoHistory::kMaxSteps); ++i) {
      const CellWrite cell{i, 0, 0, 1 + i % 255};
      project.writeCells("Voxel attach " + std::to_string(i + 1), std::span(&cell, 1));
    }
    project.history().jumpTo(400);
    ui::HistoryPanel panel(project.history());
    for (auto _ : state) panelFrame(272, [&panel] { panel.draw(); });
    state.counters["rows"] = static_cast<double>(project.history().undoEntries().size() + project.history().redoEntries().size());
  }
}
BENCHMARK(BM_HistoryPanelFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morl
