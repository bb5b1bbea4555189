/*
 * Checks safeFileName, which turns an object name into a file name. It strips reserved and control
 * characters, trims surrounding spaces and trailing dots, and appends an underscore to device
 * names such as CON, nul, aux, com7 and LPT1, before any extension. It falls back to the given
 * default when nothing is left, and it shortens long names without splitting a UTF-8 character.
 */
#include "formats/file_names.h"

#include <gtest/gtest.h>

namespace morl {
namespace {

TEST(SafeFileName, RemovesWhatSomeSystemRefuses) {
  const std::pair<const char*, const char*> cases[] = {
      {"Tree", "Tree"},
      {"  a<b>c:d\"e/f\\g|h?i*j  ", "abcdefghij"},
      {"line\nbreak\ttab", "linebreaktab"},
      {"trailing...", "trailing"},
      {"dots . . ", "dots"},
      {"CON", "CON_"},
      {"nul.txt", "nul_.txt"},
      {"aux .vox", "aux_ .vox"},
      {"com7", "com7_"},
      {"LPT1", "LPT1_"},
      {"COM0", "COM0"},
      {"console", "console"},
      {"???", "object"},
      {"", "object"},
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},
  };
  // COM0 and console are kept, while com7 and nul are changed, so only the exact device names are
  // altered.
  for (const auto& [name, safe] : cases) EXPECT_EQ(safeFileName(name, "object"), safe) << name;
}

TEST(SafeFileName, LongNamesLeaveRoomForAnExtensionAndATemporarySuffix) {
  // Plain ASCII is cut to 120 characters. The two-byte é run stops at 180 bytes, with no character
  // split.
  EXPECT_EQ(safeFileName(std::string(300, 'a'), "object"), std::string(120, 'a'));
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";  // two bytes each
  const std::string cut = safeFileName(accents, "object");
  EXPECT_EQ(cut.size(), 180u) << "90 characters, none split";
  // 119 a's plus ". . .b" is cut to 119 a's and a dot, and the trailing-dot rule then removes that
  // dot.
  EXPECT_EQ(safeFileName(std::string(119, 'a') + ". . .b", "object"), std::string(119, 'a')) << "no trailing dot after the cut";
}

}  // namespace
}  // namespace morl
