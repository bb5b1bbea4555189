// The real executable, started with a temporary home.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include <sstream>

#include "e2e/process.h"
#include "support/temp_dir.h"
#include "support/vox_bytes.h"

namespace fs = std::filesystem;

namespace morl {
namespace {

using namespace std::chrono_literals;
using morl::testing::Process;
using morl::testing::listTree;
using morl::testing::readText;
using morl::testing::TempDir;
using morl::testing::writeText;

// Rereads the whole file every 20 ms. It answers true as soon as the text appears, and false once
// the timeout has passed without it.
bool waitForText(const fs::path& file, const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (readText(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The parameter is the signal sent to stop the program, SIGTERM or SIGINT, as instantiated below.
class HeadlessTest : public ::testing::TestWithParam<int> {
 protected:
  HeadlessTest() {
    env = {{"HOME", (tmp / "home").string()},
           {"XDG_CONFIG_HOME", (tmp / "config").string()},
           {"XDG_DATA_HOME", (tmp / "data").string()},
           {"XDG_STATE_HOME", (tmp / "state").string()},
           {"XDG_DOCUMENTS_DIR", (tmp / "docs").string()},
           {"PATH", "/usr/bin:/bin"}};
    // Files under the older folder name com.semlo.editor, which the program is expected to migrate
    // into com.morl.app at start.
    const fs::path legacy = tmp / "config" / "com.semlo.editor";
    writeText(legacy / "ai-connection.json", R"({"enabled":true,"port":47332})");
    writeText(legacy / "shots" / "a" / "one.png", "png bytes");
    // The link points two levels up, back to the legacy folder itself. The migrated tree is
    // expected to leave it out.
    fs::create_directory_symlink("../..", legacy / "shots" / "a" / "loop");
    logFile = tmp / "state" / "com.morl.app" / "logs" / "morl.log";
  }

  TempDir tmp;
  std::map<std::string, std::string> env;
  fs::path logFile;
};

TEST_P(HeadlessTest, MigratesLogsAndStopsCleanlyOnRequest) {
  Process morl(MORL_EXECUTABLE, {"--headless"}, env, tmp / "out.txt", tmp / "err.txt");
  // The signal is sent only once the start line shows the program is running.
  ASSERT_TRUE(waitForText(logFile, "Morl 0.1.0 started", 20s)) << readText(tmp / "err.txt");

  morl.signal(GetParam());
  const auto status = morl.wait(20s);
  ASSERT_TRUE(status.has_value()) << "still running after the stop request";
  // If the signal killed the program instead of letting it exit, this fails and names the signal.
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0) << readText(tmp / "err.txt");

  const std::string log = readText(logFile);
  EXPECT_NE(log.find("][INFO][morl_lib] Morl 0.1.0 started\n"), std::string::npos) << log;
  // The stop line must be in the file, which shows the log was flushed before the program exited.
  EXPECT_NE(log.find("][INFO][morl_lib] Morl stopped\n"), std::string::npos) << "log not flushed at exit:\n" << log;
  EXPECT_NE(readText(tmp / "out.txt").find("Morl 0.1.0 started"), std::string::npos);

  auto old = listTree(tmp / "config" / "com.semlo.editor");
  // listTree marks the symlink as "shots/a/loop@". With that entry removed, the rest must match
  // the migrated tree exactly.
  old.erase(std::remove(old.begin(), old.end(), "shots/a/loop@"), old.end());
  EXPECT_EQ(listTree(tmp / "config" / "com.morl.app"), old);
  EXPECT_EQ(readText(tmp / "config" / "com.morl.app" / "shots" / "a" / "one.png"), "png bytes");
}

TEST_P(HeadlessTest, OpensAVoxFileNamedAtLaunch) {
  const fs::path robo = fs::path(MORL_FIXTURES_DIR) / "vox" / "robo.vox";
  // Skipped when the fixtures are not present.
  if (!fs::exists(robo)) GTEST_SKIP() << "no fixtures";
  Process morl(MORL_EXECUTABLE, {"--headless", robo.string()}, env, tmp / "out.txt", tmp / "err.txt");
  EXPECT_TRUE(waitForText(logFile, "message: Imported robo.vox", 20s)) << readText(logFile) << readText(tmp / "err.txt");
  morl.signal(GetParam());
  const auto status = morl.wait(20s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readText(tmp / "err.txt");
}

// Names each instance after its signal.
INSTANTIATE_TEST_SUITE_P(Signals, HeadlessTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

// The peak memory of a running process, from the system.
std::optional<std::size_t> peakBytesOf(pid_t pid) {
  // Reads the Linux /proc status of the process while it runs.
  std::istringstream status(readText(fs::path("/proc") / std::to_string(pid) / "status"));
  for (std::string line; std::getline(status, line);) {
    // VmHWM is given in kB: "VmHWM:   204800 kB" gives 204800 × 1024 bytes. stoul skips the
    // leading spaces and stops at " kB".
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return std::nullopt;
}

// Files made to exhaust memory or to misplace objects, opened at launch with a 2 GB budget.
TEST(HostileFilesTest, OpenedWithinAMemoryBudget) {
  TempDir tmp;
  const std::map<std::string, std::string> env = {{"HOME", (tmp / "home").string()},
                                                  {"XDG_CONFIG_HOME", (tmp / "config").string()},
                                                  {"XDG_DATA_HOME", (tmp / "data").string()},
                                                  {"XDG_STATE_HOME", (tmp / "state").string()},
                                                  {"PATH", "/usr/bin:/bin"},
                                                  {"MORL_MEMORY_BUDGET_MB", "2048"}};
  const fs::path logFile = tmp / "state" / "com.morl.app" / "logs" / "morl.log";
  const auto bytesOf = [](const morl::testing::VoxBytes& file) { return std::string(file.bytes.begin(), file.bytes.end()); };
  // 27,000 cells 32 apart: a chunk each, 0.9 GB once built, within the budget.
  std::string cells;
  for (int x = 0; x < 30; ++x) {
    for (int y = 0; y < 30; ++y) {
      for (int z = 0; z < 30; ++z) cells += (cells.empty() ? "" : ",") + fmt::format("[{},{},{},1]", x * 32, y * 32, z * 32);
    }
  }
  writeText(tmp / "spread.morl", R"({"format":"morl","version":2,"objects":[{"id":"a","cells":[)" + cells + "]}]}");
  writeText(tmp / "bomb.vox", bytesOf(morl::testing::instancingBomb()));
  writeText(tmp / "far.vox", bytesOf(morl::testing::farTranslations()));

  struct Case {
    const char* file;
    std::string message;
    // A peakLimit of 0 means memory is not checked for that case.
    std::size_t peakLimit;  // bytes; 0: not checked
  };
  const Case cases[] = {
      {"spread.morl", "message: Opened spread", 0},
      {"bomb.vox", "GB of memory to open (limit 2 GB)", 200u << 20},
      {"far.vox", "message: Imported far.vox", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The log is removed before each run, so a line from the previous case cannot satisfy the
    // wait.
    fs::remove(logFile);
    Process morl(MORL_EXECUTABLE, {"--headless", (tmp / c.file).string()}, env, tmp / "out.txt", tmp / "err.txt");
    EXPECT_TRUE(waitForText(logFile, c.message, 60s)) << readText(logFile) << readText(tmp / "err.txt");
    if (c.peakLimit) {
      // The peak is read while the program is still running, after the expected message has been
      // logged.
      const auto peak = peakBytesOf(morl.pid());
      ASSERT_TRUE(peak.has_value());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // their shadow memory counts too
      EXPECT_LT(*peak, c.peakLimit) << "the file was built before it was refused";
#endif
      EXPECT_NE(readText(logFile).find("Could not open bomb.vox: bomb.vox would need "), std::string::npos) << readText(logFile);
    }
    morl.signal(SIGTERM);
    const auto status = morl.wait(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readText(tmp / "err.txt");
  }
}

TEST(StdioModeTest, MigratesThenEndsWithTheInputWritingNothingOnStdout) {
  TempDir tmp;
  // A file under the older data folder name, which this mode is expected to migrate before
  // relaying.
  writeText(tmp / "data" / "com.semlo.editor" / "x.txt", "x");
  const std::map<std::string, std::string> env = {{"HOME", (tmp / "home").string()},
                                                  {"XDG_DATA_HOME", (tmp / "data").string()}};
  // A file name is passed along with --mcp-stdio. The run must still end cleanly and write nothing
  // to standard output.
  Process morl(MORL_EXECUTABLE, {"a.vox", "--mcp-stdio"}, env, tmp / "out.txt", tmp / "err.txt");
  const auto status = morl.wait(20s);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0) << readText(tmp / "err.txt");
  EXPECT_EQ(readText(tmp / "out.txt"), "") << "standard output carries only relayed lines";
  EXPECT_NE(readText(tmp / "err.txt").find("relaying standard input to 127.0.0.1:47332"), std::string::npos);
  // The file from the older data folder must now be present under com.morl.app.
  EXPECT_EQ(readText(tmp / "data" / "com.morl.app" / "x.txt"), "x");
}

}  // namespace
}  // namespace morl
