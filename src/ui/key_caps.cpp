/*
 * Measures and draws key combinations as small rounded caps on an ImGui draw list, one cap per
 * label that keyLabel gives for the combination. Measuring and drawing both go through capWidth,
 * so a width found by keyCapsWidth matches what drawKeyCaps later draws. The cursor-based variants
 * draw at the window cursor and then reserve the same size with a Dummy item, so ImGui layout
 * moves past the caps.
 */
#include "ui/key_caps.h"

#include <imgui.h>

#include <string>

#include "ui/theme.h"
#include "workspace/keys.h"

namespace morl::ui {
namespace {

constexpr float kPadX = 4;     // inside a cap, left and right of its text
constexpr float kGap = 3;      // between caps
constexpr float kRounding = 3;

// The text's width plus kPadX on each side, so every cap is at least 2 × kPadX wide, even with
// empty text.
float capWidth(std::string_view cap) { return ImGui::CalcTextSize(cap.data(), cap.data() + cap.size()).x + 2 * kPadX; }

// One cap with its top-left corner at `at`; answers its width.
float drawCap(ImDrawList* list, const ImVec2& at, std::string_view cap) {
  const ThemeColors& theme = darkTheme();
  const float width = capWidth(cap);
  // The box reaches one pixel above and below a line of the current font's height, so the border
  // clears the text.
  const ImVec2 min(at.x, at.y - 1), max(at.x + width, at.y + ImGui::GetFontSize() + 1);
  list->AddRectFilled(min, max, packColor(theme.sunken), kRounding);
  list->AddRect(min, max, packColor(theme.lineStrong), kRounding);
  list->AddText(ImVec2(at.x + kPadX, at.y), packColor(theme.dim), cap.data(), cap.data() + cap.size());
  return width;
}

}  // namespace

float keyCapsWidth(std::string_view combo) {
  float width = 0;
  // The gap is added only after a first cap, so an empty combination measures 0. For example, caps
  // of 20 and 30 give 20 + 3 + 30 = 53.
  for (const std::string& cap : keyLabel(combo)) width += (width > 0 ? kGap : 0) + capWidth(cap);
  return width;
}

float drawKeyCaps(ImDrawList* list, const ImVec2& at, std::string_view combo) {
  float x = at.x;
  for (const std::string& cap : keyLabel(combo)) {
    // Every cap adds a positive width, so x > at.x means a cap has already been drawn and this one
    // needs the gap.
    if (x > at.x) x += kGap;
    x += drawCap(list, ImVec2(x, at.y), cap);
  }
  return x - at.x;
}

float keyCapWidth(std::string_view text) { return capWidth(text); }

void keyCap(std::string_view text) {
  const float width = drawCap(ImGui::GetWindowDrawList(), ImGui::GetCursorScreenPos(), text);
  // Dummy makes the drawn cap one layout item, which advances the cursor and lets SameLine follow.
  ImGui::Dummy(ImVec2(width, ImGui::GetFontSize()));
}

void keyCaps(std::string_view combo) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = drawKeyCaps(ImGui::GetWindowDrawList(), at, combo);
  ImGui::Dummy(ImVec2(width, ImGui::GetFontSize()));
}

}  // namespace morl::ui
