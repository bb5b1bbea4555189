// keys.h - Key presses and the text of their key combinations ("Ctrl+Shift+S", "Alt+3", "Num5").
//
// A KeyPress is what the window system reported, in neutral terms: the character the press
// produced (or the key's name), the physical key, and the modifiers held. comboOf turns it into
// the combination text the command table uses:
//
// 1. The key name: one character is upper-cased; other keys keep their names ("Escape", "F2").
// 2. With Alt held on a letter or a top-row digit key, the physical key names it, so Alt
//    combinations do not depend on the layout or on the character Alt produces.
// 3. Keypad keys are "Num" and the key: "Num5", "Num.", "Num+", "Num-", "Num*", "Num/", "NumEnter".
// 4. A character typed with AltGr is named by that character, without Ctrl or Alt (AltGr
//    reaches programs as Ctrl+Alt, and "[" on a German keyboard must not become "Ctrl+Alt+8").
// 5. A non-ASCII character on a letter or digit key is named by the physical key, so that a
//    Cyrillic layout's Ctrl+Я is still "Ctrl+Z".
// 6. The modifiers come first, in the order Ctrl (Ctrl or Cmd), Alt, Shift, joined with "+".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morl {

struct KeyPress {
  /// The character produced ("a", "?", "[", "я") or the key's name: "Enter", "Escape", "Tab",
  /// "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown", "ArrowUp", "F1", "Space".
  std::string key;
  /// The physical key: "KeyA" ... "KeyZ", "Digit0" ... "Digit9", "Numpad0" ... "Numpad9",
  /// "NumpadDecimal", "NumpadAdd", "NumpadSubtract", "NumpadMultiply", "NumpadDivide",
  /// "NumpadEnter"; empty for other keys.
  std::string code;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;      // Cmd or the Windows key; counts as Ctrl
  bool altGraph = false;  // the character was produced with AltGr
};

std::string comboOf(const KeyPress& press);

/// The key caps a combination is drawn as: "Ctrl+Shift+S" gives Ctrl, Shift, S; "Ctrl++" gives
/// Ctrl, +; "Num+" stays one cap. Menus, the palette, the shortcut list, pop-up menus and
/// tooltip key hints all draw combinations from this.
std::vector<std::string> keyLabel(std::string_view combo);

/// The upper-case form of one character (ASCII, Latin-1, Greek and Cyrillic letters); other
/// text is returned unchanged.
std::string upperCharacter(std::string_view character);

}  // namespace morl
