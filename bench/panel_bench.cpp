// Benchmarks of the document panels, each frame drawn into a Dear ImGui context with no window.
// Targets: the palette panel over a 16.7-million-voxel document within 0.5 ms of CPU a frame,
// nothing in it walking the document's voxels; the object list of 10,000 objects within 2 ms.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <vector>

#include "imgui_bench.h"
#include "core/clock.h"
#include "core/editor_loop.h"
#include "core/editor_state.h"
#include "core/toasts.h"
#include "model/palette_commands.h"
#include "model/project.h"
#include "model/object_commands.h"
#include "ui/object_list.h"
#include "ui/palette_panel.h"
#include "workspace/registry.h"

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
  ImGuiContextForBench imgui;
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
    for (auto _ : state) panelFrame(240, [&panel] { panel.draw(); });
  }
}
BENCHMARK(BM_PalettePanelFrame)->Unit(benchmark::kMicrosecond);

void BM_ObjectListFrame(benchmark::State& state) {
  ImGuiContextForBench imgui;
  FakeClock clock;
  EditorLoop loop{clock};
  Project project{clock, &loop};
  // 10,000 objects: 100 groups of 99 objects each, with a voxel apiece.
  std::vector<BatchObject> batch;
  for (int g = 0; g < 100; ++g) {
    BatchObject group;
    group.options.name = "Group " + std::to_string(g);
    group.options.group = true;
    batch.push_back(std::move(group));
    const std::size_t parent = batch.size() - 1;
    for (int i = 0; i < 99; ++i) {
      BatchObject part;
      part.options.name = "Part " + std::to_string(g) + "." + std::to_string(i);
      part.options.cells = {{i, 0, g, 1 + i % 200}};
      part.parentEntry = parent;
      batch.push_back(std::move(part));
    }
  }
  project.addObjects("Add", std::move(batch));
  SilentToasts toasts;
  ObjectCommands commands(project, toasts);
  EventBus bus;
  CommandRegistry registry({bus, toasts, {}});
  NoMenus menus;
  ui::Tooltips tooltips;
  ui::ObjectList list({project, commands, registry, menus, tooltips});
  for (auto _ : state) panelFrame(268, [&list] { list.draw(); });
}
BENCHMARK(BM_ObjectListFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morl
