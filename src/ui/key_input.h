// key_input.h - Turns SDL keyboard events into key presses.
//
// SDL reports a press as a key-down (physical key, layout key code, modifiers) and, when the
// press typed something, a text-input event right after it with the character. The translator
// holds a key-down until it knows whether text follows: the next event, or the end of the
// event batch (finish()), completes it. The character typed names the key when there is one,
// so Shift+ß on a German keyboard is "?" and AltGr+8 is "[".
#pragma once

#include <optional>
#include <vector>

#include <SDL.h>

#include "workspace/keys.h"

namespace morl::ui {

class KeyTranslator {
 public:
  /// Feeds one event and appends the presses it completes. Events other than key-down, key-up
  /// and text input change nothing.
  void feed(const SDL_Event& event, std::vector<KeyPress>& completed);
  /// The end of an event batch: completes a key-down still waiting for its text.
  void finish(std::vector<KeyPress>& completed);

 private:
  std::optional<KeyPress> pending_;
  Uint16 pendingMod_ = 0;
};

/// A key-down on its own, named from its key code (the translator adds the text).
std::optional<KeyPress> keyPressOf(const SDL_KeyboardEvent& event);

}  // namespace morl::ui
