/*
 * Turns 0xRRGGBB colour tokens into ImGui colours and applies one fixed dark theme to the global
 * ImGui style. imguiColor does the channel split, and packColor and applyTheme build on it.
 * accentButton reads the dark theme to recolour a single button, for the span of one ImGui::Button
 * call only.
 */
#include "ui/theme.h"

#include <imgui.h>

namespace morl::ui {

// Each byte is shifted down, masked and divided by 255; for 0x336699 the channels are 51/255 =
// 0.2, 102/255 = 0.4 and 153/255 = 0.6, and alpha passes through as given.
ImVec4 imguiColor(std::uint32_t rgb, float alpha) {
  return ImVec4(static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                static_cast<float>(rgb & 0xFF) / 255.0f, alpha);
}

// A function-local static, built once on the first call; every caller gets a reference to the same
// object.
const ThemeColors& darkTheme() {
  static const ThemeColors theme{0x1b1c19, 0x252622, 0x2e2f2a, 0x1e1f1b, 0x363731, 0x4a4b44, 0xe7e4da, 0xb9b6ab,
                                 0x8a887e, 0xe9a53f, 0x231806, 0x4fc3dc, 0x3a3b35, 0x2a2b26, 0x1f201c};
  return theme;
}

// Goes through imguiColor, so a packed draw-list colour and the float colour of the same token
// always agree.
std::uint32_t packColor(std::uint32_t rgb, float alpha) { return ImGui::ColorConvertFloat4ToU32(imguiColor(rgb, alpha)); }

// Writes straight into the global style, so the ImGui context must already exist; every window
// drawn afterwards picks up these values.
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
  c[ImGuiCol_Text] = imguiColor(t.fg);
  c[ImGuiCol_TextDisabled] = imguiColor(t.muted);
  c[ImGuiCol_WindowBg] = imguiColor(t.panel);
  c[ImGuiCol_ChildBg] = imguiColor(t.panel);
  c[ImGuiCol_PopupBg] = imguiColor(t.raised);
  c[ImGuiCol_Border] = imguiColor(t.line);
  c[ImGuiCol_BorderShadow] = imguiColor(0, 0);
  c[ImGuiCol_FrameBg] = imguiColor(t.sunken);
  c[ImGuiCol_FrameBgHovered] = imguiColor(t.raised);
  c[ImGuiCol_FrameBgActive] = imguiColor(t.lineStrong);
  c[ImGuiCol_TitleBg] = imguiColor(t.bg);
  c[ImGuiCol_TitleBgActive] = imguiColor(t.bg);
  c[ImGuiCol_TitleBgCollapsed] = imguiColor(t.bg);
  c[ImGuiCol_MenuBarBg] = imguiColor(t.bg);
  c[ImGuiCol_ScrollbarBg] = imguiColor(t.sunken);
  c[ImGuiCol_ScrollbarGrab] = imguiColor(t.line);
  c[ImGuiCol_ScrollbarGrabHovered] = imguiColor(t.lineStrong);
  c[ImGuiCol_ScrollbarGrabActive] = imguiColor(t.muted);
  c[ImGuiCol_CheckMark] = imguiColor(t.accent);
  c[ImGuiCol_SliderGrab] = imguiColor(t.accent);
  c[ImGuiCol_SliderGrabActive] = imguiColor(t.accent);
  c[ImGuiCol_Button] = imguiColor(t.raised);
  c[ImGuiCol_ButtonHovered] = imguiColor(t.lineStrong);
  c[ImGuiCol_ButtonActive] = imguiColor(t.line);
  // Header rows reuse the accent at rising opacity: 0.15 at rest, 0.25 hovered, 0.35 active.
  c[ImGuiCol_Header] = imguiColor(t.accent, 0.15f);
  c[ImGuiCol_HeaderHovered] = imguiColor(t.accent, 0.25f);
  c[ImGuiCol_HeaderActive] = imguiColor(t.accent, 0.35f);
  c[ImGuiCol_Separator] = imguiColor(t.line);
  c[ImGuiCol_SeparatorHovered] = imguiColor(t.lineStrong);
  c[ImGuiCol_SeparatorActive] = imguiColor(t.accent);
  c[ImGuiCol_NavHighlight] = imguiColor(t.accent);
  c[ImGuiCol_ModalWindowDimBg] = imguiColor(0x000000, 0.45f);
  c[ImGuiCol_TextSelectedBg] = imguiColor(t.accent, 0.35f);
}

bool accentButton(const char* label, bool on, const ImVec2& size) {
  const ThemeColors& theme = darkTheme();
  // The three colours are pushed only when on, and the PopStyleColor(3) below is guarded by the
  // same flag, so the style stack stays balanced on both paths.
  if (on) {
    ImGui::PushStyleColor(ImGuiCol_Button, packColor(theme.accent));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, packColor(theme.accent, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Text, packColor(theme.accentInk));
  }
  const bool pressed = ImGui::Button(label, size);
  if (on) ImGui::PopStyleColor(3);
  return pressed;
}

bool accentButton(const char* label, bool on) { return accentButton(label, on, ImVec2(0, 0)); }

}  // namespace morl::ui
