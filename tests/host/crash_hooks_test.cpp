#include "host/crash_hooks.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <csignal>
#include <cstdint>
#include <optional>

#include "core/thread_start.h"
#include "host/logging.h"
#include "support/temp_dir.h"

namespace morl {
namespace {

using morl::testing::readText;
using morl::testing::TempDir;

// The folder a death test's child logs to: the parent's own. On Linux the "fast" style forks,
// so the child shares the parent's TempDir. On Windows gtest starts the test program again and
// the child runs the test from its start, so the parent names its folder in the environment.
class SharedFolder {
 public:
  SharedFolder() {
#ifdef _WIN32
    wchar_t parents[32768];
    const DWORD length = ::GetEnvironmentVariableW(kVariable, parents, 32768);
    if (length > 0 && length < 32768) {
      path_ = parents;
      return;
    }
    tmp_.emplace();
    ::SetEnvironmentVariableW(kVariable, tmp_->path().c_str());
#else
    tmp_.emplace();
#endif
    path_ = tmp_->path();
  }
  ~SharedFolder() {
#ifdef _WIN32
    if (tmp_) ::SetEnvironmentVariableW(kVariable, nullptr);
#endif
  }
  SharedFolder(const SharedFolder&) = delete;
  SharedFolder& operator=(const SharedFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
#ifdef _WIN32
  static constexpr const wchar_t* kVariable = L"MORL_CRASH_TEST_FOLDER";
#endif
  std::optional<TempDir> tmp_;  // the parent's
  std::filesystem::path path_;
};

void startFileLog(const SharedFolder& folder) {
  LogOptions options;
  options.folder = folder.path();
  options.console = LogConsole::None;
  (void)startLogging(options);
  installCrashHooks(folder / kLogFileName);
}

// A bad pointer ends the process: SIGSEGV on Linux; on Windows, where raise() only calls the C
// runtime's handler, a real access violation, which ends it with that exception's status.
void dieOfABadPointer() {
#ifdef _WIN32
  volatile std::uintptr_t nowhere = 0;
  *reinterpret_cast<volatile int*>(nowhere) = 1;
#else
  std::raise(SIGSEGV);
#endif
}

#ifdef _WIN32
const auto kDiedOfABadPointer = ::testing::ExitedWithCode(static_cast<int>(0xC0000005));  // access violation
const auto kDiedOfAStackOverflow = ::testing::ExitedWithCode(static_cast<int>(0xC00000FD));
#else
const auto kDiedOfABadPointer = ::testing::KilledBySignal(SIGSEGV);
const auto kDiedOfAStackOverflow = ::testing::KilledBySignal(SIGSEGV);
#endif

// Wine ignores stack guarantees: a thread whose stack overflows just ends, the exception
// filter never runs.
bool underWine() {
#ifdef _WIN32
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

TEST(CrashHooksDeathTest, AnUncaughtExceptionLeavesAFlushedPanicLine) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must share this test's folder
  SharedFolder tmp;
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
  SharedFolder tmp;
  EXPECT_EXIT(
      {
        startFileLog(tmp);
        dieOfABadPointer();
      },
      kDiedOfABadPointer, "\\]\\[ERROR\\]\\[morl::panic\\] Host panic: fatal signal 11");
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
  if (underWine()) GTEST_SKIP() << "wine ends the thread without running the exception filter";
  GTEST_FLAG_SET(death_test_style, "fast");
  SharedFolder tmp;
  EXPECT_EXIT(
      {
        startFileLog(tmp);
        startThread([] { exhaustStack(0); }).join();
      },
      kDiedOfAStackOverflow, "Host panic: fatal signal 11");
  EXPECT_NE(readText(tmp / kLogFileName).find("Host panic: fatal signal 11\n"), std::string::npos);
}

TEST(CrashHooksTest, PanicMessages) {
  EXPECT_EQ(panicMessage(nullptr), "Host panic: unknown panic");
  EXPECT_EQ(panicMessage(std::make_exception_ptr(std::runtime_error("bad"))), "Host panic: bad");
  EXPECT_EQ(panicMessage(std::make_exception_ptr(42)), "Host panic: unknown panic");
}

}  // namespace
}  // namespace morl
