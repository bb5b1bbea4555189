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
      {"nul.txt", "nul.txt_"},
      {"com7", "com7_"},
      {"LPT1", "LPT1_"},
      {"COM0", "COM0"},
      {"console", "console"},
      {"???", "object"},
      {"", "object"},
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(safeFileName(name, "object"), safe) << name;
}

}  // namespace
}  // namespace morl
