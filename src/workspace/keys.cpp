#include "workspace/keys.h"

#include <cstdint>
#include <optional>

namespace morl {
namespace {

// The one code point of a text holding exactly one UTF-8 character, else nothing.
std::optional<std::uint32_t> singleCodePoint(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  std::uint32_t point = 0;
  if (lead < 0x80) {
    length = 1;
    point = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    point = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    point = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    point = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (text.size() != length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    point = (point << 6) | (next & 0x3F);
  }
  return point;
}

std::string utf8(std::uint32_t point) {
  std::string out;
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
  return out;
}

std::uint32_t upperCodePoint(std::uint32_t c) {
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
  return utf8(upperCodePoint(*point));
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

}  // namespace morl
