/*
 * Runs posted tasks and timers on the thread that built the loop. post and requestStop touch only
 * the queue and stop flag, which the mutex guards, then wake both the condition variable and an
 * optional wake handler. Timers live in editor-thread maps keyed by deadline and id. runPending
 * drains a snapshot of the queue and then the due timers; run alternates it with waitForWork until
 * a stop is requested.
 */
#include "core/editor_loop.h"

#include <cstdio>
#include <vector>

namespace morl {

EditorLoop::EditorLoop(const Clock& clock) : clock_(clock), editorThread_(std::this_thread::get_id()) {}

void EditorLoop::post(Task task) {
  Task wake;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // The handler is copied under the lock and called after the lock is released, so it may itself
    // post without deadlocking on the non-recursive mutex.
    wake = wakeHandler_;
  }
  wake_.notify_all();
  if (wake) wake();
}

void EditorLoop::requestStop() {
  Task wake;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    wake = wakeHandler_;
  }
  wake_.notify_all();
  if (wake) wake();
}

void EditorLoop::setWakeHandler(Task wake) {
  std::lock_guard lock(mutex_);
  wakeHandler_ = std::move(wake);
}

std::optional<std::chrono::milliseconds> EditorLoop::nextTimerIn() const {
  if (timers_.empty()) return std::nullopt;
  // Rounded up, so a timer 0.4 ms away reports 1 ms rather than a zero wait that would spin; an
  // overdue timer reports 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(timers_.begin()->first.first - clock_.steadyNow());
  return std::max(std::chrono::milliseconds(0), left);
}

bool EditorLoop::stopRequested() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

void EditorLoop::reportUnhandledRejection(std::exception_ptr error) {
  // Posted so the handler runs on the editor thread; the task captures this, so the loop must
  // outlive it.
  post([this, error] {
    if (rejection_) {
      rejection_(error);
    } else {
      std::fputs("Morl: a background job failed and nothing handled it\n", stderr);
    }
  });
}

EditorLoop::TimerId EditorLoop::callAfter(std::chrono::milliseconds delay, Task task) {
  const TimerId id = nextTimer_++;
  const Clock::TimePoint deadline = clock_.steadyNow() + delay;
  timers_.emplace(std::make_pair(deadline, id), std::move(task));
  // The second map finds a timer's key by its id, which cancel needs in order to erase it from the
  // ordered map.
  timerDeadlines_.emplace(id, deadline);
  return id;
}

void EditorLoop::cancel(TimerId id) {
  const auto found = timerDeadlines_.find(id);
  if (found == timerDeadlines_.end()) return;
  timers_.erase({found->second, id});
  timerDeadlines_.erase(found);
}

void EditorLoop::runGuarded(Task& task) {
  try {
    task();
  } catch (...) {
    if (uncaught_) {
      uncaught_(std::current_exception());
    } else {
      std::fputs("Morl: a task failed and no error capture is installed\n", stderr);
    }
  }
}

std::size_t EditorLoop::runPending() {
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    // Swapping takes only the tasks posted so far; tasks posted while these run wait for the next
    // pass.
    batch.swap(queue_);
  }
  std::size_t ran = 0;
  for (Task& task : batch) {
    runGuarded(task);
    ++ran;
  }

  // Timers set while this pass runs get higher ids and wait for the next pass, so a timer that
  // re-arms itself with no delay cannot starve the queue.
  const TimerId lastExisting = nextTimer_ - 1;
  const Clock::TimePoint now = clock_.steadyNow();
  while (true) {
    // Rescanned from the start each time, because a timer's task may add or cancel timers and so
    // invalidate iterators.
    auto it = timers_.begin();
    while (it != timers_.end() && it->first.second > lastExisting) ++it;
    if (it == timers_.end() || it->first.first > now) break;
    Task task = std::move(it->second);
    timerDeadlines_.erase(it->first.second);
    timers_.erase(it);
    runGuarded(task);
    ++ran;
  }
  return ran;
}

void EditorLoop::waitForWork(std::chrono::milliseconds maxWait) {
  auto wait = maxWait;
  if (const auto untilTimer = nextTimerIn()) wait = std::min(wait, *untilTimer);
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, wait, [this] { return stop_ || !queue_.empty(); });
}

void EditorLoop::run() {
  while (!stopRequested()) {
    runPending();
    if (stopRequested()) break;
    waitForWork(std::chrono::milliseconds(1000));
  }
}

}  // namespace morl
