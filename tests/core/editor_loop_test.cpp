/*
 * Tests EditorLoop, which runs posted tasks and due timers on the editor thread each time
 * runPending is called, with time taken from an injected clock. Tasks may be posted from any
 * thread, but they run only inside a pass. Exceptions thrown by tasks, and failed background jobs,
 * go to handlers that can be set on the loop. runInBackground runs a job on a WorkerPool and
 * delivers its result back through the loop.
 */
#include "core/editor_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/worker_pool.h"

namespace morl {
namespace {

using namespace std::chrono_literals;

// Every test gets a fresh fake clock, a loop bound to it, and a log of what ran. The clock is
// declared before the loop, so it is built first.
class EditorLoopTest : public ::testing::Test {
 protected:
  FakeClock clock;
  EditorLoop loop{clock};
  std::vector<std::string> ran;
};

TEST_F(EditorLoopTest, TasksPostedFromOtherThreadsRunOnTheEditorThreadInOrder) {
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) {
      loop.post([&, i] {
        EXPECT_TRUE(loop.isEditorThread());
        ran.push_back("task" + std::to_string(i));
      });
    }
  });
  poster.join();
  // Posting from the other thread only queues the tasks. They wait for runPending, which returns
  // the number of tasks run and keeps the order in which they were posted.
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(loop.runPending(), 3u);
  EXPECT_EQ(ran, (std::vector<std::string>{"task0", "task1", "task2"}));
}

// "b" and "c" share a 250 ms deadline, so the order in which they were set decides that "b" runs
// first. The timer cancelled at 200 ms must still be silent once the clock reaches 250 ms.
TEST_F(EditorLoopTest, TimersFireByDeadlineThenBySettingOrder) {
  loop.callAfter(250ms, [&] { ran.push_back("b"); });
  loop.callAfter(100ms, [&] { ran.push_back("a"); });
  loop.callAfter(250ms, [&] { ran.push_back("c"); });
  const auto cancelled = loop.callAfter(200ms, [&] { ran.push_back("cancelled"); });
  loop.cancel(cancelled);
  loop.cancel(cancelled);  // twice is harmless

  clock.advance(99ms);
  loop.runPending();
  EXPECT_TRUE(ran.empty());
  clock.advance(1ms);
  loop.runPending();
  EXPECT_EQ(ran, (std::vector<std::string>{"a"}));
  clock.advance(150ms);
  loop.runPending();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(loop.pendingTimers(), 0u);
}

// A pass runs only work that was already due or posted when it began. Work added during the pass,
// the re-armed 0 ms timer and the nested post, waits for the next pass. The second pass runs
// "inner" before "tick", so posted tasks run ahead of due timers.
TEST_F(EditorLoopTest, WorkAddedDuringAPassWaitsForTheNextPass) {
  std::function<void()> rearm = [&] {
    ran.push_back("tick");
    loop.callAfter(0ms, rearm);
  };
  loop.callAfter(0ms, rearm);
  loop.post([&] { loop.post([&] { ran.push_back("inner"); }); });
  loop.runPending();
  EXPECT_EQ(ran, (std::vector<std::string>{"tick"}));
  loop.runPending();
  EXPECT_EQ(ran, (std::vector<std::string>{"tick", "inner", "tick"}));
}

// Both the throwing task and the throwing timer reach the handler, and the task posted after them
// still runs in the same pass.
TEST_F(EditorLoopTest, AThrowingTaskGoesToTheUncaughtHandlerAndTheLoopGoesOn) {
  std::vector<std::string> caught;
  loop.setUncaughtHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      caught.push_back(ex.what());
    }
  });
  loop.post([] { throw std::runtime_error("boom"); });
  loop.callAfter(0ms, [] { throw std::logic_error("timer boom"); });
  loop.post([&] { ran.push_back("after"); });
  loop.runPending();
  EXPECT_EQ(caught, (std::vector<std::string>{"boom", "timer boom"}));
  EXPECT_EQ(ran, (std::vector<std::string>{"after"}));
}

// Uses the real clock, because run blocks waiting for work until requestStop is called from the
// other thread.
TEST_F(EditorLoopTest, RunReturnsWhenAnotherThreadRequestsStop) {
  SystemClock realClock;
  EditorLoop realLoop(realClock);
  std::atomic<bool> sawTask{false};
  std::thread other([&] {
    realLoop.post([&] { sawTask = true; });
    std::this_thread::sleep_for(20ms);
    realLoop.requestStop();
  });
  realLoop.run();  // would block forever without the stop
  other.join();
  EXPECT_TRUE(sawTask);
  EXPECT_TRUE(realLoop.stopRequested());
}

TEST_F(EditorLoopTest, BackgroundJobsAnswerOnTheEditorThread) {
  std::vector<std::string> rejections;
  // The rejection handler receives failures of background jobs that were given no error callback.
  loop.setRejectionHandler([&](std::exception_ptr) { rejections.push_back("rejected"); });
  WorkerPool pool(2);
  runInBackground<int>(pool, loop, [] { return 6 * 7; }, [&](int v) {
      EXPECT_TRUE(loop.isEditorThread());
      ran.push_back(std::to_string(v));
    });
  runInBackground<int>(pool, loop, []() -> int { throw std::runtime_error("handled"); }, [](int) {},
                       [&](std::exception_ptr) { ran.push_back("onError"); });
  runInBackground<int>(pool, loop, []() -> int { throw std::runtime_error("nobody"); }, [](int) {});
  // Polls for up to 2000 passes, about two seconds, until all three outcomes have arrived. Sorting
  // follows, because the two pool threads may finish in either order.
  for (int i = 0; i < 2000 && ran.size() + rejections.size() < 3; ++i) {
    loop.runPending();
    std::this_thread::sleep_for(1ms);
  }
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<std::string>{"42", "onError"}));
  EXPECT_EQ(rejections, (std::vector<std::string>{"rejected"}));
}

}  // namespace
}  // namespace morl
