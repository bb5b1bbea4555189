/*
 * Decides when and where the editor's own tooltips appear. Callers report the hovered element
 * through item() or area(); show() records its id and draws only if the timer already says it
 * shows. endFrame() then feeds that id, with any press, wheel or focus loss, to the timer once per
 * frame. A trailing parenthesised key is split off and drawn as key caps.
 */
#include "ui/tooltip.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

#include "ui/key_caps.h"

namespace morl::ui {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimRight(std::string_view text) {
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim(std::string_view text) {
  text = trimRight(text);
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace

// Trace for "Frame model (F)": 15 characters, the last '(' is at 12, so the inside is the one
// character at 13, "F"; it passes both length checks and starts with a letter, and the text before
// '(' trims to "Frame model".
TooltipText splitKeyHint(std::string_view text) {
  const TooltipText whole{std::string(text), {}};
  const std::string_view body = trimRight(text);
  if (body.empty() || body.back() != ')') return whole;
  const std::size_t open = body.rfind('(');
  if (open == std::string_view::npos) return whole;
  const std::string_view inside = body.substr(open + 1, body.size() - open - 2);
  // rfind takes the last '(', so a ')' can still sit inside, as in "a (b) c)"; that text is kept
  // whole.
  if (inside.empty() || inside.size() > 24 || inside.find(')') != std::string_view::npos) return whole;
  const std::string_view hint = trim(inside);
  if (hint.empty() || hint.size() > 14) return whole;
  const char first = hint.front();
  const bool startsWell = std::isalnum(static_cast<unsigned char>(first)) || first == ',' || first == '.' || first == '[';
  if (!startsWell) return whole;
  return {std::string(trimRight(body.substr(0, open))), std::string(hint)};
}

void TooltipTimer::frame(std::uint64_t hovered, double nowMs, bool dismissed) {
  // Any change of element, including to 0, restarts the delay; quick_ is set when the last tooltip
  // was hidden under 600 ms before, e.g. hidden at 1000 and the next element reached at 1400.
  if (hovered != current_) {
    if (shown_) lastHidden_ = nowMs;
    shown_ = false;
    suppressed_ = false;
    current_ = hovered;
    since_ = nowMs;
    quick_ = nowMs - lastHidden_ < kQuickReshowMs;
  }
  // suppressed_ lasts until hovered changes, so after a press the tooltip stays away while the
  // pointer rests on the same element.
  if (dismissed) {
    if (shown_) lastHidden_ = nowMs;
    shown_ = false;
    suppressed_ = true;
    return;
  }
  if (current_ != 0 && !shown_ && !suppressed_ && (quick_ || nowMs - since_ >= kDelayMs)) shown_ = true;
}

}  // namespace morl::ui

namespace morl::ui {

void Tooltips::item(const char* text) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  show(text, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

void Tooltips::area(const char* text, const ImVec2& min, const ImVec2& max, bool hovered) {
  if (hovered) show(text, min, max);
}

void Tooltips::show(const char* text, const ImVec2& min, const ImVec2& max) {
  // Elements are told apart by their place and text: stable from frame to frame.
  const ImVec2 at = min;
  // OR-ing in 1 keeps the id from ever being 0, which the timer reads as nothing hovered.
  const std::uint64_t id = (std::hash<std::string_view>{}(text) * 31 + static_cast<std::uint64_t>(at.x) * 7919 +
                            static_cast<std::uint64_t>(at.y)) | 1;
  hovered_ = id;
  // showing() reflects the timer as of the last endFrame(), so a tooltip appears at the earliest
  // one frame after the timer turns it on.
  if (!timer_.showing(id)) return;

  const TooltipText split = splitKeyHint(text);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const ImVec2 textSize = ImGui::CalcTextSize(split.text.c_str());
  const float hintWidth = keyCapsWidth(split.keyHint);
  const ImVec2 pad = ImGui::GetStyle().WindowPadding;
  const float width = textSize.x + (split.keyHint.empty() ? 0 : hintWidth + 14) + 2 * pad.x;
  const float height = textSize.y + 2 * pad.y;
  // Centred under the element, 6 pixels below; above it when that would not fit.
  float y = max.y + 6;
  // Goes above when the bottom plus a 10-pixel margin would leave the display: with display height
  // 768 and height 40, max.y 700 stays below (750) and max.y 730 goes above (780).
  if (max.y + height + 10 > display.y) y = min.y - 6 - height;
  float x = (min.x + max.x) / 2 - width / 2;
  // std::max is applied last, so a tooltip wider than the display keeps its left edge at 8.
  x = std::max(8.0f, std::min(x, display.x - 8 - width));
  ImGui::SetNextWindowPos(ImVec2(x, y));
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(split.text.c_str());
  if (!split.keyHint.empty()) {
    ImGui::SameLine(0, 14);
    keyCaps(split.keyHint);
  }
  ImGui::EndTooltip();
}

void Tooltips::endFrame() {
  const ImGuiIO& io = ImGui::GetIO();
  const bool pressed = std::any_of(std::begin(io.MouseClicked), std::end(io.MouseClicked), [](bool b) { return b; });
  const bool dismissed = pressed || io.MouseWheel != 0 || io.MouseWheelH != 0 || io.AppFocusLost;
  timer_.frame(hovered_, ImGui::GetTime() * 1000.0, dismissed);
  // Cleared after feeding the timer, so a frame in which no item() or area() call reports a hover
  // counts as nothing hovered.
  hovered_ = 0;
}

}  // namespace morl::ui
