/*
 * Checks parseCommandLine and launchFiles. A mode flag counts only as an exact lowercase argument
 * in any position, and --mcp-stdio beats --headless. The other arguments are kept in order, and
 * launchFiles keeps only existing regular files ending in .vox or .morl in any case.
 */
#include "host/process_mode.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace morl {
namespace {

// Capitals, a value or a trailing space make the flag an ordinary argument, so those rows stay in
// Gui mode.
TEST(ProcessModeTest, ModeSwitches) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    ProcessMode mode;
  } cases[] = {
      {"no arguments", {}, ProcessMode::Gui},
      {"files only", {"a.vox", "b.morl"}, ProcessMode::Gui},
      {"stdio alone", {"--mcp-stdio"}, ProcessMode::McpStdio},
      {"stdio first", {"--mcp-stdio", "a.vox"}, ProcessMode::McpStdio},
      {"stdio last", {"a.vox", "--mcp-stdio"}, ProcessMode::McpStdio},
      {"stdio among files", {"a.vox", "--mcp-stdio", "b.vox"}, ProcessMode::McpStdio},
      {"stdio wins over headless", {"--headless", "--mcp-stdio"}, ProcessMode::McpStdio},
      {"capitals", {"--MCP-STDIO"}, ProcessMode::Gui},
      {"with a value", {"--mcp-stdio=1"}, ProcessMode::Gui},
      {"with a space", {"--mcp-stdio "}, ProcessMode::Gui},
      {"headless", {"--headless", "a.vox"}, ProcessMode::Headless},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseCommandLine(c.args).mode, c.mode);
  }
}

TEST(ProcessModeTest, OtherArgumentsAreKeptInOrder) {
  const std::vector<std::string> args = {"a.vox", "--headless", "-x", "b.morl"};
  // Only the mode flag is taken out; unknown dash options like -x stay, in their original order.
  EXPECT_EQ(parseCommandLine(args).arguments, (std::vector<std::string>{"a.vox", "-x", "b.morl"}));
}

TEST(ProcessModeTest, OnlyExistingVoxelAndProjectFilesAreLaunchFiles) {
  testing::TempDir tmp;
  for (const char* name : {"good.vox", "Good.MORL", "notes.txt", "-dash.vox"}) testing::writeText(tmp / name, "x");
  std::filesystem::create_directory(tmp / "folder.vox");
  const std::vector<std::string> args = {(tmp / "good.vox").string(),  (tmp / "notes.txt").string(),
                                         (tmp / "missing.vox").string(), (tmp / "folder.vox").string(),
                                         (tmp / "Good.MORL").string(),  "-dash.vox",
                                         "--headless"};
  // Only good.vox and Good.MORL remain. notes.txt has another extension, missing.vox is not there,
  // folder.vox is a directory, and "-dash.vox" and "--headless" are dropped as well.
  EXPECT_EQ(launchFiles(parseCommandLine(args)),
            (std::vector<std::filesystem::path>{tmp / "good.vox", tmp / "Good.MORL"}));
}

}  // namespace
}  // namespace morl
