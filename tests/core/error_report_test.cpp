/*
 * Tests ErrorReporter and the text helpers it uses. stripPersonal replaces the home folder and
 * other user names in any text. The reporter drops duplicates, caps its list and the length of
 * messages, forwards entries to the host log, and takes records from other threads through the
 * editor loop. Once installed, it also records uncaught task errors and unhandled rejections, and
 * it can show them as toasts. problemReport and composeProblemReport turn the errors and the
 * host's recent log lines into a plain-text report.
 */
#include "core/error_report.h"

#include <gtest/gtest.h>

#include "support/recording.h"

#include <stdexcept>
#include <thread>

#include "support/fake_host.h"

namespace morl {
namespace {

using namespace std::chrono_literals;

// The home folder becomes "~" in every written form: as given, with doubled backslashes, with
// forward slashes, in any case on Windows, and percent-encoded in a URI. It matches only at a
// whole path component, so "/home/alice" and "/home/al.bak" are not the home. Other names under
// Users or /home become "<user>"; "/HOME" is case-sensitive and is left alone. A home of "/" or
// "C:\" replaces nothing, and a trailing slash on the home is ignored.
TEST(StripPersonalTest, ReplacesHomeAndUserNames) {
  struct Case {
    const char* name;
    std::string home;
    std::string text;
    std::string expected;
  } cases[] = {
      {"windows home doubled", R"(C:\Users\someone)", R"(C:\\Users\\someone\\x.vox)", R"(~\\x.vox)"},
      {"windows home as given", R"(C:\Users\someone)", R"(open C:\Users\someone\a b.vox)", R"(open ~\a b.vox)"},
      {"windows home with slashes", R"(C:\Users\someone)", "C:/Users/someone/x", "~/x"},
      {"windows home lower case", R"(C:\Users\someone)", R"(c:\users\someone\x)", R"(~\x)"},
      {"windows home percent-encoded", R"(C:\Users\some one)", "file:///C:/Users/some%20one/x", "file:///~/x"},
      {"other windows user", R"(C:\Users\someone)", "c:/users/other/y", "c:/users/<user>/y"},
      {"other windows user, backslashes", "", R"(D:\\USERS\\bob\\z)", R"(D:\\USERS\\<user>\\z)"},
      {"linux home", "/home/al", "at /home/al/x.vox: bad", "at ~/x.vox: bad"},
      {"home is a prefix of a longer name", "/home/al", "/home/alice/x", "/home/<user>/x"},
      {"home followed by a dot name", "/home/al", "/home/al.bak/x", "/home/<user>/x"},
      {"home inside a longer path", "/home/al", "/mnt/x/home/al/y", "/mnt/x/home/<user>/y"},
      {"home with trailing slash", "/home/al/", "/home/al/x and /home/al", "~/x and ~"},
      {"root home replaces nothing", "/", "/usr/lib/x", "/usr/lib/x"},
      {"drive root home replaces nothing", "C:\\", R"(C:\data\x)", R"(C:\data\x)"},
      {"mac user", "", "/Users/carol/Documents", "/Users/<user>/Documents"},
      {"case matters for /home", "", "/HOME/dave/x", "/HOME/dave/x"},
      {"name ends at a quote", "", "\"/home/erin\" failed", "\"/home/<user>\" failed"},
      {"no home given", "", "/home/al/x", "/home/<user>/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stripPersonal(c.text, c.home), c.expected);
  }
}

// Replies at once with a fixed home and platform, keeps every logged message, and returns whatever
// log lines the test sets.
class RecordingHost final : public morl::testing::FakeHostCommands {
 public:
  void appInfo(Reply<AppInfo> reply) override {
    AppInfo info;
    info.home = home;
    info.platform = "Linux";
    reply(info);
  }
  void logError(std::string message, Reply<void> reply) override {
    logged.push_back(std::move(message));
    reply(Result<void>());
  }
  void recentLogErrors(Reply<std::vector<std::string>> reply) override { reply(logLines); }

  std::string home = "/home/al";
  std::vector<std::string> logged;
  std::vector<std::string> logLines;
};

class ErrorReporterTest : public ::testing::Test {
 protected:
  // A fixed start time makes the session timestamps in the report exact.
  FakeClock clock{1'765'000'000'000};
  EditorLoop loop{clock};
  RecordingHost host;
  ErrorReporter reporter{loop, clock, &host};
};

// An equal context and message within two seconds is dropped: at 1999 ms it is dropped, and at
// 4999 ms it is kept. A dropped entry is not logged either, so the host sees only two.
TEST_F(ErrorReporterTest, DuplicatesWithinTwoSecondsAreDropped) {
  reporter.recordError("Save", "disk full");
  clock.advance(1999ms);
  reporter.recordError("Save", "disk full");
  EXPECT_EQ(reporter.errors().size(), 1u);
  clock.advance(3000ms);
  reporter.recordError("Save", "disk full");
  ASSERT_EQ(reporter.errors().size(), 2u);
  EXPECT_EQ(reporter.errors()[1].timeMs - reporter.errors()[0].timeMs, 4999);
  EXPECT_EQ(host.logged, (std::vector<std::string>{"Save: disk full", "Save: disk full"}));
}

// After 51 records only the newest 50 remain, so "Step: 1" is gone. A 10000-character message is
// cut to 4000 both in the list and in the host log.
TEST_F(ErrorReporterTest, KeepsTheNewestFiftyAndCutsLongMessages) {
  for (int i = 1; i <= 51; ++i) reporter.recordError("Step", std::to_string(i));
  ASSERT_EQ(reporter.errors().size(), 50u);
  EXPECT_EQ(reporter.errors().front().message, "Step: 2");
  EXPECT_EQ(reporter.errors().back().message, "Step: 51");

  reporter.recordError("Long", std::string(10000, 'x'));
  EXPECT_EQ(reporter.errors().back().message.size(), 4000u);
  EXPECT_EQ(host.logged.back().size(), 4000u);
}

TEST_F(ErrorReporterTest, CaptureLearnsHomeAndRecordsLoopFailures) {
  // Installing asks the host for its home, which the fake gives at once, and takes over the loop's
  // uncaught and rejection handlers.
  reporter.installErrorCapture();
  EXPECT_EQ(reporter.home(), "/home/al");
  loop.post([] { throw std::runtime_error("failed in /home/al/model.vox"); });
  // A rejection whose payload is a std::string, not an exception, still records that text.
  loop.reportUnhandledRejection(std::make_exception_ptr(std::string("late reply")));
  loop.runPending();
  ASSERT_EQ(reporter.errors().size(), 2u);
  EXPECT_EQ(reporter.errors()[0].message, "Uncaught error: std::runtime_error: failed in ~/model.vox");
  EXPECT_EQ(reporter.errors()[1].message, "Unhandled promise rejection: late reply");
}

TEST_F(ErrorReporterTest, UncaughtTaskErrorsAreShownOnceThereIsAToastLineAndTheLoopGoesOn) {
  morl::testing::RecordingToasts toasts;
  reporter.installErrorCapture();
  // Toasts start only after this call. Passing nullptr below stops them, but errors are still
  // recorded, including a thrown int.
  reporter.showUncaughtErrors(&toasts);
  bool after = false;
  loop.post([] { throw std::runtime_error("the mesh went wrong"); });
  loop.post([&] { after = true; });
  loop.runPending();
  EXPECT_TRUE(after);
  EXPECT_EQ(toasts.shown, std::vector<std::string>{"Something went wrong: the mesh went wrong"});
  ASSERT_EQ(reporter.errors().size(), 1u);
  reporter.showUncaughtErrors(nullptr);
  loop.post([] { throw 7; });
  loop.runPending();
  EXPECT_EQ(toasts.shown.size(), 1u);
  EXPECT_EQ(reporter.errors().size(), 2u);
}

// A record made on another thread is posted to the loop and appears only after the next pass.
TEST_F(ErrorReporterTest, OtherThreadsRecordThroughTheEditorThread) {
  std::thread worker([&] { reporter.recordError("Worker", "failed"); });
  worker.join();
  EXPECT_TRUE(reporter.errors().empty());
  loop.runPending();
  ASSERT_EQ(reporter.errors().size(), 1u);
  EXPECT_EQ(reporter.errors()[0].message, "Worker: failed");
}

// The error was recorded before any home was learned, so its path got the generic "<user>" form,
// while the log line in the finished report shows "~". The middle dot is written as its UTF-8
// bytes.
TEST_F(ErrorReporterTest, ProblemReportText) {
  reporter.recordError("Open launch file", "/home/al/a.vox: not a VOX file");
  clock.advance(1500ms);
  reporter.recordError("Update install", "no network");
  host.logLines = {"[2026-11-30T10:00:00.000Z][WARN][morl_lib] slow save of /home/al/b.morl"};
  std::string text;
  reporter.problemReport([&](ProblemReport report) { text = report.text; });
  EXPECT_EQ(text,
            "Morl 0.1.0 (built 2026-11-24)\n"
            "Desktop \xC2\xB7 Linux\n"
            "\n"
            "Errors this session (2):\n"
            "[2025-12-06T05:46:40.000Z] Open launch file: /home/<user>/a.vox: not a VOX file\n"
            "[2025-12-06T05:46:41.500Z] Update install: no network\n"
            "\n"
            "Recent log warnings/errors (1):\n"
            "[2026-11-30T10:00:00.000Z][WARN][morl_lib] slow save of ~/b.morl");
}

// Empty inputs give "unknown OS" and "(none)" in both sections.
TEST(ProblemReportTest, EmptyLogAndNoErrors) {
  ProblemReportInputs inputs;
  EXPECT_EQ(composeProblemReport(inputs),
            "Morl 0.1.0 (built 2026-11-24)\n"
            "Desktop \xC2\xB7 unknown OS\n"
            "\n"
            "Errors this session (0):\n"
            "(none)\n"
            "\n"
            "Recent log warnings/errors (0):\n"
            "(none)");
}

}  // namespace
}  // namespace morl
