/*
 * Shows a toast by replacing the text, raising the serial and re-arming a single hide timer.
 */
#include "core/toasts.h"

namespace morl {

ToastLine::~ToastLine() {
  // Cancels a pending hide so its callback never runs on a destroyed line.
  if (timer_) loop_.cancel(timer_);
}

void ToastLine::toast(std::string text) {
  if (timer_) loop_.cancel(timer_);
  text_ = std::move(text);
  visible_ = true;
  ++serial_;
  timer_ = loop_.callAfter(kShownFor, [this] {
    visible_ = false;
    timer_ = 0;
  });
}

}  // namespace morl
