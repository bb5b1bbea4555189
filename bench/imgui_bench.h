// imgui_bench.h - A Dear ImGui context with no window for the panel benchmarks, and one frame of a
// panel drawn in a column.
#pragma once

#include <imgui.h>

namespace morl {

/// A context for the length of a benchmark: a 1600 x 1000 display and the font atlas built.
class ImGuiContextForBench {
 public:
  ImGuiContextForBench() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1600, 1000);
    io.DeltaTime = 1.0f / 60;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~ImGuiContextForBench() { ImGui::DestroyContext(); }
  ImGuiContextForBench(const ImGuiContextForBench&) = delete;
  ImGuiContextForBench& operator=(const ImGuiContextForBench&) = delete;
};

/// One frame of a panel in a column `width` pixels wide at the display's left edge.
template <class Draw>
void panelFrame(float width, const Draw& draw) {
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(width, 1000));
  ImGui::Begin("column", nullptr, ImGuiWindowFlags_NoDecoration);
  draw();
  ImGui::End();
  ImGui::Render();
}

}  // namespace morl
