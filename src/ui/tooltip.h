// tooltip.h - The editor's own tooltips: a delay before showing, a key hint split off the text,
// and dismissal on any press.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ImVec2;

namespace morl::ui {

struct TooltipText {
  std::string text;
  std::string keyHint;  // empty when the text names no key
  bool operator==(const TooltipText&) const = default;
};

/// "Frame model (F)" becomes {"Frame model", "F"}: a text ending in parentheses that hold 1 to
/// 24 characters without parentheses (white space around allowed) gives a key hint when that
/// part is at most 14 characters and begins with a letter, a digit, ',', '.' or '['. Any other
/// text is kept whole.
TooltipText splitKeyHint(std::string_view text);

/// When a tooltip shows. Fed once per frame with the element under the pointer (0 for none):
/// a tooltip shows 250 ms after the pointer arrives, or at once when another one was hidden
/// less than 600 ms earlier. A press, the wheel or losing focus hides it until the pointer
/// moves to another element.
class TooltipTimer {
 public:
  static constexpr double kDelayMs = 250;
  static constexpr double kQuickReshowMs = 600;

  void frame(std::uint64_t hovered, double nowMs, bool dismissed);
  bool showing(std::uint64_t element) const { return element != 0 && element == current_ && shown_; }

 private:
  std::uint64_t current_ = 0;
  double since_ = 0;
  double lastHidden_ = -1e12;
  bool shown_ = false;
  bool quick_ = false;
  bool suppressed_ = false;
};

/// The tooltips of one window. After an ImGui item, item("Frame model (F)") marks it as having
/// that tooltip and draws the tooltip when its time has come; endFrame() is called once per
/// frame after everything is drawn. Editor thread.
class Tooltips {
 public:
  void item(const char* text);
  /// The same for a part of the window that is no ImGui item (drawn shapes): from `min` to `max`
  /// in window coordinates, hovered when `hovered` says so.
  void area(const char* text, const ImVec2& min, const ImVec2& max, bool hovered);
  void endFrame();

 private:
  void show(const char* text, const ImVec2& min, const ImVec2& max);

  TooltipTimer timer_;
  std::uint64_t hovered_ = 0;
};

}  // namespace morl::ui
