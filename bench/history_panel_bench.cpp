// Benchmark of the history section: one frame of it, drawn into a Dear ImGui context with no
// window, over a full history (500 steps: 400 to undo and 100 to redo). Target: 0.5 ms of CPU a
// frame, whatever the number of steps.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <span>
#include <string>

#include "core/clock.h"
#include "core/editor_loop.h"
#include "model/project.h"
#include "ui/history_panel.h"

namespace morl {
namespace {

void BM_HistoryPanelFrame(benchmark::State& state) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1600, 1000);
  io.DeltaTime = 1.0f / 60;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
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
    for (auto _ : state) {
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(1328, 40));
      ImGui::SetNextWindowSize(ImVec2(272, 900));
      ImGui::Begin("column", nullptr, ImGuiWindowFlags_NoDecoration);
      panel.draw();
      ImGui::End();
      ImGui::Render();
    }
    state.counters["rows"] = static_cast<double>(project.history().undoEntries().size() + project.history().redoEntries().size());
  }
  ImGui::DestroyContext();
}
BENCHMARK(BM_HistoryPanelFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morl
