// panel_rig.h - What the panel tests share: pop-up menus that keep what they were asked to show,
// and one frame of a panel drawn in a column of the window.
#pragma once

#include <imgui.h>

#include <utility>
#include <vector>

#include "core/popup_menu.h"

namespace morl::ui::testing {

/// Keeps the last pop-up menu asked for.
class KeptMenus final : public PopupMenus {
 public:
  void showPopupMenu(float, float, std::vector<MenuItem> items) override { this->items = std::move(items); }
  std::vector<MenuItem> items;
};

/// One frame with `draw` inside a borderless column at `at`, `size` big: the pointer at
/// `pointer`, the left and right buttons held as given.
template <class Draw>
void columnFrame(ImVec2 at, ImVec2 size, ImVec2 pointer, bool left, bool right, const Draw& draw) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = pointer;
  io.MouseDown[0] = left;
  io.MouseDown[1] = right;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(at);
  ImGui::SetNextWindowSize(size);
  ImGui::Begin("column", nullptr, ImGuiWindowFlags_NoDecoration);
  draw();
  ImGui::End();
  ImGui::Render();
}

}  // namespace morl::ui::testing
