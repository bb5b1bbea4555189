#include "host/host.h"

#include <gtest/gtest.h>

#include "host/logging.h"
#include "support/temp_dir.h"

namespace morl {
namespace {

using morl::testing::TempDir;
using namespace std::chrono_literals;

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.vars = {{"HOME", (tmp / "home").string()}, {"XDG_STATE_HOME", (tmp / "state").string()}};
    LogOptions options;
    options.folder = *logFolder(env, Os::Linux);
    options.console = LogConsole::None;
    ASSERT_TRUE(startLogging(options).ok());
  }
  void TearDown() override { stopLogging(); }

  // Runs the loop until `done` holds or five seconds pass.
  void runUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
      loop.runPending();
      loop.waitForWork(1ms);
    }
    ASSERT_TRUE(done());
  }

  TempDir tmp;
  Environment env;
  SystemClock clock;
  EditorLoop loop{clock};
  WorkerPool pool{2};
  Host host{loop, pool, [this] { return env; }, Os::Linux, "Linux"};
};

TEST_F(HostTest, AppInfoResolvesFoldersAtEachCall) {
  std::optional<Result<AppInfo>> info;
  host.appInfo([&](Result<AppInfo> r) {
    EXPECT_TRUE(loop.isEditorThread());
    info = std::move(r);
  });
  runUntil([&] { return info.has_value(); });
  ASSERT_TRUE(info->ok());
  EXPECT_EQ((*info)->version, "0.1.0");
  EXPECT_EQ((*info)->home, (tmp / "home").string());
  EXPECT_EQ((*info)->logDir, (tmp / "state" / "com.morl.app" / "logs").string());
  EXPECT_EQ((*info)->platform, "Linux");
  EXPECT_FALSE((*info)->updaterConfigured);

  env.vars.erase("HOME");
  info.reset();
  host.appInfo([&](Result<AppInfo> r) { info = std::move(r); });
  runUntil([&] { return info.has_value(); });
  EXPECT_EQ((*info)->home, "");
}

TEST_F(HostTest, LoggedErrorsAreCutAndComeBackAsRecentErrors) {
  std::string message = "Open: ";
  for (int i = 0; i < 10000; ++i) message += "\xC3\xA9";
  bool logged = false;
  host.logError(message, [&](Result<void> r) { logged = r.ok(); });
  runUntil([&] { return logged; });

  std::optional<std::vector<std::string>> recent;
  host.recentLogErrors([&](Result<std::vector<std::string>> r) { recent = *r; });
  runUntil([&] { return recent.has_value(); });
  ASSERT_EQ(recent->size(), 1u);
  const std::string& line = recent->front();
  const std::string expectedTail = "[ERROR][morl::frontend] " + message.substr(0, 6 + 2 * 3994);
  ASSERT_GE(line.size(), expectedTail.size());
  EXPECT_EQ(line.substr(line.size() - expectedTail.size()), expectedTail);
}

}  // namespace
}  // namespace morl
