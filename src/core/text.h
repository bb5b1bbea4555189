// text.h - UTF-8 text helpers for text that comes from outside or goes into logs and reports.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morl {

/// The text with every invalid UTF-8 sequence (stray continuation bytes, truncated or overlong
/// sequences, surrogates, values past U+10FFFF) replaced by U+FFFD.
std::string toValidUtf8(std::string_view text);

/// The code point of a text holding exactly one valid UTF-8 character, else nothing.
std::optional<char32_t> singleCodePoint(std::string_view text);
/// One code point as UTF-8 (nothing for a surrogate or a value past U+10FFFF).
std::string encodeUtf8(char32_t codePoint);

/// The first `maxCodePoints` code points of valid UTF-8 text; never splits a character.
std::string_view firstCodePoints(std::string_view utf8, std::size_t maxCodePoints);

/// Valid UTF-8, cut to at most `maxCodePoints` code points.
std::string cleanAndCut(std::string_view text, std::size_t maxCodePoints);

/// CR and LF written as the two characters "\r" and "\n", so the text stays on one line.
std::string escapeLineBreaks(std::string_view text);

/// URL percent-encoding that keeps the characters a URI may hold as they are (the unreserved
/// and reserved sets, '/' and ':' among them) and encodes the rest as UTF-8 "%XX".
std::string percentEncodeUri(std::string_view text);

/// "1,234,567": a count with digit grouping, as toasts and the status bar write counts.
std::string groupDigits(long long value);

/// The text without leading and trailing spaces, tabs and line breaks.
std::string trimmed(std::string_view text);

/// ASCII lower case; other bytes unchanged.
std::string asciiLower(std::string_view text);

}  // namespace morl
