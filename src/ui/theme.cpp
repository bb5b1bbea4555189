#include "ui/theme.h"

#include <imgui.h>

namespace morl::ui {
namespace {

ImVec4 color(std::uint32_t rgb, float alpha = 1.0f) {
  return ImVec4(static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                static_cast<float>(rgb & 0xFF) / 255.0f, alpha);
}

}  // namespace

const ThemeColors& darkTheme() {
  static const ThemeColors theme{0x1b1c19, 0x252622, 0x2e2f2a, 0x1e1f1b, 0x363731, 0x4a4b44, 0xe7e4da, 0xb9b6ab,
                                 0x8a887e, 0xe9a53f, 0x231806, 0x4fc3dc, 0x3a3b35, 0x2a2b26, 0x1f201c};
  return theme;
}

std::uint32_t packColor(std::uint32_t rgb, float alpha) { return ImGui::ColorConvertFloat4ToU32(color(rgb, alpha)); }

void applyTheme(const ThemeColors& t) {
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 5;
  style.ChildRounding = 3;
  style.FrameRounding = 3;
  style.PopupRounding = 5;
  style.GrabRounding = 2;
  style.ScrollbarRounding = 3;
  style.TabRounding = 3;
  style.WindowBorderSize = 1;
  style.PopupBorderSize = 1;
  style.FramePadding = ImVec2(8, 5);
  style.ItemSpacing = ImVec2(8, 6);

  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = color(t.fg);
  c[ImGuiCol_TextDisabled] = color(t.muted);
  c[ImGuiCol_WindowBg] = color(t.panel);
  c[ImGuiCol_ChildBg] = color(t.panel);
  c[ImGuiCol_PopupBg] = color(t.raised);
  c[ImGuiCol_Border] = color(t.line);
  c[ImGuiCol_BorderShadow] = color(0, 0);
  c[ImGuiCol_FrameBg] = color(t.sunken);
  c[ImGuiCol_FrameBgHovered] = color(t.raised);
  c[ImGuiCol_FrameBgActive] = color(t.lineStrong);
  c[ImGuiCol_TitleBg] = color(t.bg);
  c[ImGuiCol_TitleBgActive] = color(t.bg);
  c[ImGuiCol_TitleBgCollapsed] = color(t.bg);
  c[ImGuiCol_MenuBarBg] = color(t.bg);
  c[ImGuiCol_ScrollbarBg] = color(t.sunken);
  c[ImGuiCol_ScrollbarGrab] = color(t.line);
  c[ImGuiCol_ScrollbarGrabHovered] = color(t.lineStrong);
  c[ImGuiCol_ScrollbarGrabActive] = color(t.muted);
  c[ImGuiCol_CheckMark] = color(t.accent);
  c[ImGuiCol_SliderGrab] = color(t.accent);
  c[ImGuiCol_SliderGrabActive] = color(t.accent);
  c[ImGuiCol_Button] = color(t.raised);
  c[ImGuiCol_ButtonHovered] = color(t.lineStrong);
  c[ImGuiCol_ButtonActive] = color(t.line);
  c[ImGuiCol_Header] = color(t.accent, 0.15f);
  c[ImGuiCol_HeaderHovered] = color(t.accent, 0.25f);
  c[ImGuiCol_HeaderActive] = color(t.accent, 0.35f);
  c[ImGuiCol_Separator] = color(t.line);
  c[ImGuiCol_SeparatorHovered] = color(t.lineStrong);
  c[ImGuiCol_SeparatorActive] = color(t.accent);
  c[ImGuiCol_NavHighlight] = color(t.accent);
  c[ImGuiCol_ModalWindowDimBg] = color(0x000000, 0.45f);
  c[ImGuiCol_TextSelectedBg] = color(t.accent, 0.35f);
}

}  // namespace morl::ui
