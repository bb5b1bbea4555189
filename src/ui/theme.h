// theme.h - The colour tokens of the interface and their use in the Dear ImGui style.
#pragma once

#include <cstdint>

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

/// Sets the ImGui style's colours, radii (2, 3 and 5 pixels) and spacing from the theme.
void applyTheme(const ThemeColors& theme);

}  // namespace morl::ui
