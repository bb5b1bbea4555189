/*
 * Tests the UTF-8 helpers: repairing invalid input, cutting by code points, decoding and encoding
 * a single character, escaping line breaks, and percent-encoding paths for URIs.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace morl {
namespace {

// Every byte that cannot start or continue a valid sequence becomes U+FFFD, written as EF BF BD.
// An overlong form, a surrogate or a value past U+10FFFF gives one replacement per byte. A
// truncated sequence at the end gives one per leftover byte, and a lead byte followed by ASCII
// keeps the ASCII.
TEST(TextTest, InvalidUtf8BecomesReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"ascii", "plain", "plain"},
      {"two-byte", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"stray continuation", "a\x80" "b", "a" + r + "b"},
      {"truncated at end", "ab\xE2\x82", "ab" + r + r},
      {"overlong slash", "\xC0\xAF", r + r},
      {"overlong three-byte", "\xE0\x80\xAF", r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"lead then ascii", "\xC3" "A", r + "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toValidUtf8(c.input), c.expected);
  }
}

// Cutting counts code points: 4000 two-byte "é" are 8000 bytes, and no sequence is split. A limit
// larger than the text returns it whole, and a limit of 0 returns nothing.
TEST(TextTest, CuttingCountsCodePointsAndNeverSplitsOne) {
  std::string tenThousand;
  for (int i = 0; i < 10000; ++i) tenThousand += "\xC3\xA9";  // é
  const std::string cut = cleanAndCut(tenThousand, 4000);
  EXPECT_EQ(cut.size(), 8000u);
  EXPECT_EQ(toValidUtf8(cut), cut);

  EXPECT_EQ(firstCodePoints("a\xC3\xA9" "b", 2), "a\xC3\xA9");
  EXPECT_EQ(firstCodePoints("ab", 5), "ab");
  EXPECT_EQ(firstCodePoints("ab", 0), "");
}

// Only exactly one valid character decodes. Empty text, two characters, a cut sequence, a
// surrogate or an overlong form give nullopt. Each decoded point must encode back to the same
// bytes.
TEST(TextTest, OneCharacterDecodesAndEncodesBack) {
  struct Case {
    const char* text;
    std::optional<char32_t> point;
  };
  const Case cases[] = {{"a", U'a'},
                        {"\xC3\x9F", U'\u00DF'},          // ß
                        {"\xD0\xAF", U'\u042F'},          // Я
                        {"\xE2\x82\xAC", U'\u20AC'},      // €
                        {"\xF0\x9F\x99\x82", U'\U0001F642'},
                        {"", std::nullopt},
                        {"ab", std::nullopt},              // two characters
                        {"\xC3", std::nullopt},             // cut short
                        {"\xED\xA0\x80", std::nullopt},     // a surrogate
                        {"\xC0\xAF", std::nullopt}};         // overlong
  for (const Case& c : cases) {
    EXPECT_EQ(singleCodePoint(c.text), c.point) << c.text;
    if (c.point) {
      EXPECT_EQ(encodeUtf8(*c.point), c.text);
    }
  }
  // Encoding refuses a surrogate or a value past U+10FFFF and returns an empty string.
  EXPECT_EQ(encodeUtf8(0xD800), "");
  EXPECT_EQ(encodeUtf8(0x110000), "");
}

TEST(TextTest, LineBreaksAreWrittenAsEscapes) {
  // CR and LF become the two-character escapes "\r" and "\n".
  EXPECT_EQ(escapeLineBreaks("one\r\ntwo\nthree"), "one\\r\\ntwo\\nthree");
}

TEST(TextTest, PercentEncodingKeepsUriCharacters) {
  // Slashes and the drive colon stay as they are, while a space and the bytes of "é" become
  // percent escapes.
  EXPECT_EQ(percentEncodeUri("C:/Users/some one/\xC3\xA9"), "C:/Users/some%20one/%C3%A9");
}

}  // namespace
}  // namespace morl
