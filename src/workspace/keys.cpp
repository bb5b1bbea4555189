#include "workspace/keys.h"

#include <optional>

#include "core/text.h"

namespace morl {
namespace {

char32_t upperCodePoint(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;   // Latin-1: à ... þ
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;  // Greek α ... ω (not final sigma)
  if (c >= 0x430 && c <= 0x44F) return c - 32;               // Cyrillic а ... я
  if (c >= 0x450 && c <= 0x45F) return c - 80;               // Cyrillic ѐ ... џ
  return c;
}

// "KeyA" -> "A", "Digit3" -> "3": the physical letter or top-row digit, or nothing.
std::optional<std::string> letterOrDigitOf(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') return std::string(1, code[3]);
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') return std::string(1, code[5]);
  return std::nullopt;
}

std::optional<std::string> keypadName(std::string_view code) {
  if (!code.starts_with("Numpad") || code.size() == 6) return std::nullopt;
  const std::string_view suffix = code.substr(6);
  if (suffix == "Decimal") return "Num.";
  if (suffix == "Add") return "Num+";
  if (suffix == "Subtract") return "Num-";
  if (suffix == "Multiply") return "Num*";
  if (suffix == "Divide") return "Num/";
  return "Num" + std::string(suffix);  // "Num5", "NumEnter"
}

}  // namespace

std::string upperCharacter(std::string_view character) {
  const auto point = singleCodePoint(character);
  if (!point) return std::string(character);
  return encodeUtf8(upperCodePoint(*point));
}

std::string comboOf(const KeyPress& press) {
  bool ctrl = press.ctrl || press.meta;
  bool alt = press.alt;
  const auto point = singleCodePoint(press.key);
  std::string name;

  if (auto keypad = keypadName(press.code)) {
    name = *keypad;
  } else if (press.altGraph && point) {
    // The character AltGr made is the whole point of the press; the Ctrl+Alt it arrives as is not.
    name = upperCharacter(press.key);
    ctrl = false;
    alt = false;
  } else if (auto physical = letterOrDigitOf(press.code); physical && (alt || (point && *point >= 0x80))) {
    name = *physical;
  } else if (point) {
    name = upperCharacter(press.key);
  } else {
    name = press.key;
  }

  std::string combo;
  if (ctrl) combo += "Ctrl+";
  if (alt) combo += "Alt+";
  if (press.shift) combo += "Shift+";
  return combo + name;
}

std::vector<std::string> keyLabel(std::string_view combo) {
  // A "+" joins two caps unless it is the last character, where it is (part of) the key itself.
  std::vector<std::string> caps;
  std::string cap;
  for (std::size_t i = 0; i < combo.size(); ++i) {
    if (combo[i] == '+' && !cap.empty() && i + 1 < combo.size()) {
      caps.push_back(std::move(cap));
      cap.clear();
    } else {
      cap += combo[i];
    }
  }
  if (!cap.empty()) caps.push_back(std::move(cap));
  return caps;
}

}  // namespace morl
