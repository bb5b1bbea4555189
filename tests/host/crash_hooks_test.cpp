#include "host/crash_hooks.h"

#include <gtest/gtest.h>

#include <csignal>

#include "core/thread_start.h"
#include "host/logging.h"
#include "support/temp_dir.h"

namespace morl {
namespace {

using morl::testing::readText;
using morl::testing::TempDir;

void startFileLog(const TempDir& tmp) {
  LogOptions options;
  options.folder = tmp.path();
  options.console = LogConsole::None;
  (void)startLogging(options);
  installCrashHooks(tmp / kLogFileName);
}

TEST(CrashHooksDeathTest, AnUncaughtExceptionLeavesAFlushedPanicLine) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must share this test's folder
  TempDir tmp;
  EXPECT_DEATH(
      {
        startFileLog(tmp);
        try {
          throw Panic("the model store is broken");
        } catch (...) {
          std::terminate();
        }
      },
      "");
  const std::string log = readText(tmp / kLogFileName);
  EXPECT_NE(log.find("[ERROR][morl::panic] Host panic: the model store is broken at "), std::string::npos) << log;
  EXPECT_NE(log.find("crash_hooks_test.cpp:"), std::string::npos) << log;
}

TEST(CrashHooksDeathTest, AFatalSignalWritesAFixedLineAndStillKills) {
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir tmp;
  EXPECT_EXIT(
      {
        startFileLog(tmp);
        std::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "\\]\\[ERROR\\]\\[morl::panic\\] Host panic: fatal signal 11");
  const std::string log = readText(tmp / kLogFileName);
  EXPECT_TRUE(isWarnOrErrorLine(log.substr(0, log.find('\n')))) << log;
  EXPECT_NE(log.find("Host panic: fatal signal 11\n"), std::string::npos) << log;
}

volatile bool gStop = false;

// Recurses until the stack runs out.
[[gnu::noinline]] int exhaustStack(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (gStop) return frame[0];
  return exhaustStack(depth + 1) + frame[0];
}

TEST(CrashHooksDeathTest, AStackOverflowOnAnotherThreadStillLeavesItsLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reports stack overflows itself";
#endif
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir tmp;
  EXPECT_EXIT(
      {
        startFileLog(tmp);
        startThread([] { exhaustStack(0); }).join();
      },
      ::testing::KilledBySignal(SIGSEGV), "Host panic: fatal signal 11");
  EXPECT_NE(readText(tmp / kLogFileName).find("Host panic: fatal signal 11\n"), std::string::npos);
}

TEST(CrashHooksTest, PanicMessages) {
  EXPECT_EQ(panicMessage(nullptr), "Host panic: unknown panic");
  EXPECT_EQ(panicMessage(std::make_exception_ptr(std::runtime_error("bad"))), "Host panic: bad");
  EXPECT_EQ(panicMessage(std::make_exception_ptr(42)), "Host panic: unknown panic");
}

}  // namespace
}  // namespace morl
