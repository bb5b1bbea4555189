// theme.h - The colour tokens of the interface and their use in the Dear ImGui style.
#pragma once

#include <cstdint>

struct ImVec2;
struct ImVec4;

namespace morl::ui {

/// Colours as 0xRRGGBB, named as the style sheet names them.
struct ThemeColors {
  std::uint32_t bg, panel, raised, sunken, line, lineStrong, fg, dim, muted, accent, accentInk;
  std::uint32_t select, vpA, vpB, vpC;
};

/// The default theme ("dark").
const ThemeColors& darkTheme();

/// An opaque ImGui colour from 0xRRGGBB (packed ABGR, as ImGui draw lists take it).
std::uint32_t packColor(std::uint32_t rgb, float alpha = 1.0f);

/// An ImGui colour (linear floats as ImGui takes them) from 0xRRGGBB.
ImVec4 imguiColor(std::uint32_t rgb, float alpha = 1.0f);

/// A button drawn in the accent colour while `on` (a chosen option, the main action); answers
/// whether it was pressed.
bool accentButton(const char* label, bool on, const ImVec2& size);
bool accentButton(const char* label, bool on);

/// Sets the ImGui style's colours, radii (2, 3 and 5 pixels) and spacing from the theme.
void applyTheme(const ThemeColors& theme);

}  // namespace morl::ui
