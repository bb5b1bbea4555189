// Benchmarks of the document panels: one frame of the palette panel, drawn into a Dear ImGui
// context with no window, over a 16.7-million-voxel document. Target: 0.5 ms of CPU a frame,
// nothing in it that walks the document's voxels.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <vector>

#include "core/clock.h"
#include "core/editor_loop.h"
#include "core/editor_state.h"
#include "core/toasts.h"
#include "model/palette_commands.h"
#include "model/project.h"
#include "ui/palette_panel.h"

namespace morl {
namespace {

class SilentToasts final : public Toasts {
 public:
  void toast(std::string) override {}
};

class NoMenus final : public PopupMenus {
 public:
  void showPopupMenu(float, float, std::vector<MenuItem>) override {}
};

void BM_PalettePanelFrame(benchmark::State& state) {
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
    // 256 x 256 x 256 cells, every one filled, in all 255 colours.
    std::vector<CellWrite> layer;
    layer.reserve(256 * 256);
    for (int y = 0; y < 256; ++y) {
      layer.clear();
      for (int x = 0; x < 256; ++x) {
        for (int z = 0; z < 256; ++z) layer.push_back({x, y, z, 1 + (x + y + z) % 255});
      }
      project.writeCells("Fill", layer);
    }
    SilentToasts toasts;
    PaletteCommands commands(project, toasts);
    EditorState editorState(loop, nullptr);
    NoMenus menus;
    ui::Tooltips tooltips;
    ui::PalettePanel panel({project, commands, editorState, menus, tooltips, {}});
    editorState.set("recentColors", EditorState::Json::array({3, 9, 27, 81}));
    for (auto _ : state) {
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(240, 1000));
      ImGui::Begin("column", nullptr, ImGuiWindowFlags_NoDecoration);
      panel.draw();
      ImGui::End();
      ImGui::Render();
    }
  }
  ImGui::DestroyContext();
}
BENCHMARK(BM_PalettePanelFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morl
