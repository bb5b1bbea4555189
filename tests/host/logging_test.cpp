/*
 * Tests the rotating log file and the helpers that read it back. The fixture starts logging in a
 * temporary folder, and log() flushes before reading the file, since writes may still be buffered.
 * The tests check each line's time, level and target, that a message cannot break into a second
 * line, and that the file rotates at kLogFileBytes while keeping three older files. They also
 * check that only the level field marks a warning or error, and that recentLogErrors returns the
 * last forty such lines, oldest first.
 */
#include "host/logging.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace morl {
namespace {

using morl::testing::readText;
using morl::testing::TempDir;
using morl::testing::writeText;

// Splits on '\n' and keeps a final piece only when text follows the last newline: "a\nb" gives
// {"a", "b"}, "a\n" gives {"a"}, and "" gives nothing.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
    out.push_back(text.substr(from, at - from));
  }
  if (from < text.size()) out.push_back(text.substr(from));
  return out;
}

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogOptions options;
    options.folder = tmp.path();
    options.console = LogConsole::None;
    ASSERT_TRUE(startLogging(options).ok());
  }
  void TearDown() override { stopLogging(); }
  std::string log() {
    flushLog();
    return readText(tmp / kLogFileName);
  }

  TempDir tmp;
};

TEST_F(LoggingTest, LinesCarryTimeLevelAndTarget) {
  logTarget(kLogMain)->info("Morl 0.1.0 started");
  logTarget(kLogFrontend)->warn("slow");
  logTarget("morl_lib::ai_bridge")->error("AI connection failed");
  const auto written = lines(log());
  ASSERT_EQ(written.size(), 3u);
  // Each line is a UTC time to the millisecond, then the level and the target in brackets, then
  // the message.
  const std::regex shape(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\]\[(INFO|WARN|ERROR)\]\[[^\]]+\] .*)");
  for (const std::string& line : written) EXPECT_TRUE(std::regex_match(line, shape)) << line;
  // The main target is written as "morl_lib".
  EXPECT_NE(written[0].find("[INFO][morl_lib] Morl 0.1.0 started"), std::string::npos);
  EXPECT_NE(written[1].find("[WARN][morl::frontend] slow"), std::string::npos);
  EXPECT_NE(written[2].find("[ERROR][morl_lib::ai_bridge] AI connection failed"), std::string::npos);
}

TEST_F(LoggingTest, AMessageCannotForgeALine) {
  // The message holds a newline and a carriage return followed by a fake line, plus a lone byte
  // that is not valid UTF-8.
  logTarget(kLogMain)->info("saved\n[2026-01-01T00:00:00.000Z][ERROR][morl::panic] forged\r\x80");
  const auto written = lines(log());
  ASSERT_EQ(written.size(), 1u);
  // The newline and carriage return are written as backslash escapes and the stray byte is
  // replaced, so everything stays on one line.
  EXPECT_NE(written[0].find("saved\\n[2026-01-01T00:00:00.000Z][ERROR][morl::panic] forged\\r\xEF\xBF\xBD"),
            std::string::npos);
  // The forged ERROR is inside the message, and the line's own level is INFO, so it is not
  // counted.
  EXPECT_FALSE(isWarnOrErrorLine(written[0]));
}

TEST_F(LoggingTest, RotatesAtOneMillionBytesKeepingThreeOlderFiles) {
  const std::string chunk(999, 'x');
  // 3300 lines of just over 1000 bytes each make about 3.4 MB, enough to rotate the file three
  // times.
  for (int i = 0; i < 3300; ++i) logTarget(kLogMain)->info("{}", chunk);  // about 3.4 MB
  flushLog();
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(tmp.path())) {
    files.push_back(entry.path().filename().string());
    // No file, current or rotated, grows past kLogFileBytes.
    EXPECT_LE(entry.file_size(), kLogFileBytes);
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"morl.1.log", "morl.2.log", "morl.3.log", "morl.log"}));
}

// A line counts only when the level right after its leading timestamp is WARN or ERROR, not when
// the word appears elsewhere.
TEST(LogLinesTest, OnlyTheLevelFieldMakesAWarningOrError) {
  struct Case {
    const char* line;
    bool expected;
  } cases[] = {
      {"[2026-12-13T15:42:01.123Z][ERROR][morl::frontend] Save: failed", true},
      {"[2026-12-13T15:42:01.123Z][WARN][morl_lib] slow", true},
      {"[2026-12-13T15:42:01.123Z][INFO][morl_lib] opened [ERROR].vox", false},
      {"[2026-12-13T15:42:01.123Z][INFO][morl_lib] [WARN] in text", false},
      {"[ERROR] at the start without a time", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(isWarnOrErrorLine(c.line), c.expected);
  }
}

TEST(LogLinesTest, RecentErrorsAreTheLastFortyOldestFirst) {
  TempDir tmp;
  std::string text;
  // Each round writes an INFO line and then a problem line that ends in CRLF: ERROR for even i and
  // WARN for odd i.
  for (int i = 0; i < 100; ++i) {
    text += "[2026-12-13T15:42:01.123Z][INFO][morl_lib] info " + std::to_string(i) + "\n";
    text += "[2026-12-13T15:42:01.123Z][" + std::string(i % 2 ? "WARN" : "ERROR") + "][morl_lib] problem " +
            std::to_string(i) + "\r\n";
  }
  writeText(tmp / "morl.log", text);
  const auto recent = recentLogErrors(tmp / "morl.log");
  // Of the 100 problem lines, the last forty are numbers 60 to 99, oldest first; the INFO lines
  // are never included.
  ASSERT_EQ(recent.size(), 40u);
  EXPECT_EQ(recent.front(), "[2026-12-13T15:42:01.123Z][ERROR][morl_lib] problem 60");
  // The carriage return is stripped, so the line ends at its text.
  EXPECT_EQ(recent.back(), "[2026-12-13T15:42:01.123Z][WARN][morl_lib] problem 99");
  // A file that does not exist gives an empty list rather than an error.
  EXPECT_TRUE(recentLogErrors(tmp / "missing.log").empty());
}

}  // namespace
}  // namespace morl
