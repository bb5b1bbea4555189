/*
 * Checks, repairs and cuts UTF-8 text, and formats small pieces of text. validSequenceLength is
 * the single decoding rule behind both toValidUtf8 and singleCodePoint. firstCodePoints only
 * counts lead bytes, so cleanAndCut repairs the text before cutting it.
 */
#include "core/text.h"

#include <cstdint>

namespace morl {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at text[i], or 0 when it is not valid.
std::size_t validSequenceLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t length;
  std::uint32_t codePoint;
  // Lead bytes C0 and C1 could only start overlong two-byte forms, and F5 and up only values past
  // U+10FFFF, so both are refused here. Overlong three- and four-byte forms need the decoded
  // value, which is checked below.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    codePoint = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    codePoint = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    codePoint = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const std::uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (b & 0x3F);
  }
  const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  // For example, E0 80 80 decodes to 0, an overlong form, and ED A0 80 decodes to the surrogate
  // U+D800; both give 0.
  if (overlong || surrogate || codePoint > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::optional<char32_t> singleCodePoint(std::string_view text) {
  if (text.empty() || validSequenceLength(text, 0) != text.size()) return std::nullopt;
  const auto lead = static_cast<std::uint8_t>(text[0]);
  // The whole text was just validated as one sequence, so its length picks the lead mask. For
  // example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  char32_t point = text.size() == 1 ? lead : text.size() == 2 ? (lead & 0x1F) : text.size() == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t k = 1; k < text.size(); ++k) point = (point << 6) | (static_cast<std::uint8_t>(text[k]) & 0x3F);
  return point;
}

std::string encodeUtf8(char32_t point) {
  std::string out;
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    if (point >= 0xD800 && point <= 0xDFFF) return {};
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point <= 0x10FFFF) {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
  return out;
}

std::string toValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = validSequenceLength(text, i);
    if (length == 0) {
      out += kReplacement;
      // Only one byte is replaced and skipped, so a truncated E2 82 at the end becomes two U+FFFD,
      // one for each byte.
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string_view firstCodePoints(std::string_view utf8, std::size_t maxCodePoints) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const bool startsCharacter = (static_cast<std::uint8_t>(utf8[i]) & 0xC0) != 0x80;
    // Counts bytes that are not 10xxxxxx and cuts before the lead byte of the first code point
    // past the limit. For example, "añb" with a limit of 2 gives "añ", and a limit of 0 gives an
    // empty view.
    if (startsCharacter && count++ == maxCodePoints) return utf8.substr(0, i);
  }
  return utf8;
}

std::string cleanAndCut(std::string_view text, std::size_t maxCodePoints) {
  const std::string valid = toValidUtf8(text);
  // The view points into `valid`, so it is copied before `valid` goes away.
  return std::string(firstCodePoints(valid, maxCodePoints));
}

std::string escapeLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string percentEncodeUri(std::string_view text) {
  static constexpr std::string_view kKept = "-_.!~*'();/?:@&=+$,#";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    const bool alnum = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
    // Each byte of a multi-byte character is encoded on its own: "é" gives "%C3%A9", and a space
    // gives "%20".
    if (alnum || (b < 0x80 && kKept.find(c) != std::string_view::npos)) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

std::string groupDigits(long long value) {
  const bool negative = value < 0;
  // Work in unsigned so the most negative value has a magnitude too.
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  std::string digits = std::to_string(magnitude);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit from which the number of remaining digits, itself included,
    // is a multiple of three. For example, 1234567 has 7 digits, so commas go before indexes 1 and
    // 4, giving "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

std::string trimmed(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  // All-white-space text has already returned, so a last non-space position exists here.
  return std::string(text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1));
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace morl
