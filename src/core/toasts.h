// toasts.h - The editor's one-line messages.
//
// A toast shows for 3.5 s and is replaced at once by any newer one. Counts inside toasts are
// written with digit grouping (groupDigits in text.h). Outcomes and refusals of every action are
// reported this way.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/editor_loop.h"

namespace morl {

class Toasts {
 public:
  virtual ~Toasts() = default;
  virtual void toast(std::string text) = 0;
};

/// The toast line the window draws. Editor thread.
class ToastLine final : public Toasts {
 public:
  static constexpr std::chrono::milliseconds kShownFor{3500};

  explicit ToastLine(EditorLoop& loop) : loop_(loop) {}
  ~ToastLine() override;
  ToastLine(const ToastLine&) = delete;
  ToastLine& operator=(const ToastLine&) = delete;

  void toast(std::string text) override;
  bool visible() const { return visible_; }
  const std::string& text() const { return text_; }
  /// Goes up with every toast, so the window can restart its fade for a new text.
  std::uint64_t serial() const { return serial_; }

 private:
  EditorLoop& loop_;
  std::string text_;
  bool visible_ = false;
  std::uint64_t serial_ = 0;
  EditorLoop::TimerId timer_ = 0;
};

}  // namespace morl
