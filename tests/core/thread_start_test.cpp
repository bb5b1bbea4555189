/*
 * Tests that startThread runs the hook set by setThreadStartHook on each new thread before that
 * thread's body, and that setting a null hook turns this off.
 */
#include "core/thread_start.h"

#include <gtest/gtest.h>

#include <atomic>

namespace morl {
namespace {

std::atomic<int> gHookRuns{0};
// Thread-local, so only the thread that ran the hook sees it set.
thread_local bool tPrepared = false;

void countingHook() {
  ++gHookRuns;
  tPrepared = true;
}

TEST(ThreadStartTest, EveryStartedThreadRunsTheHookBeforeItsBody) {
  setThreadStartHook(countingHook);
  bool preparedInBody = false;
  startThread([&] { preparedInBody = tPrepared; }).join();
  EXPECT_TRUE(preparedInBody);
  EXPECT_EQ(gHookRuns.load(), 1);
  // The hook ran only on the new thread, so the test thread's copy is still false.
  EXPECT_FALSE(tPrepared) << "the starting thread is not touched";

  // With the hook cleared, a new thread leaves the count at 1.
  setThreadStartHook(nullptr);
  startThread([] {}).join();
  EXPECT_EQ(gHookRuns.load(), 1);
}

}  // namespace
}  // namespace morl
