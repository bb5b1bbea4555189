// editor_loop.h - The editor thread's task queue and timers.
//
// The editor thread owns the document, the undo history and the interface. Other threads never
// touch those: they post() a task, which runs on the editor thread in posting order. The window
// drains the queue once per frame with runPending(); headless mode sleeps in run() until work
// or a stop request arrives. Timers (callAfter) fire on the editor thread when the injected
// clock reaches their deadline, in deadline order, ties in the order they were set.
//
// An exception escaping a task or timer is handed to the uncaught-error handler (error capture
// records it as "Uncaught error"); the loop itself keeps going. A background job that failed with
// nobody to handle its failure arrives through reportUnhandledRejection().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/clock.h"

namespace morl {

class EditorLoop {
 public:
  using Task = std::function<void()>;
  using TimerId = std::uint64_t;
  using ErrorHandler = std::function<void(std::exception_ptr)>;

  /// The thread that constructs the loop becomes its editor thread.
  explicit EditorLoop(const Clock& clock);
  EditorLoop(const EditorLoop&) = delete;
  EditorLoop& operator=(const EditorLoop&) = delete;

  // --- Any thread -------------------------------------------------------------------------
  void post(Task task);        // queue a task and wake the loop
  void requestStop();          // run() returns after the task it is running, if any
  bool stopRequested() const;
  bool isEditorThread() const { return std::this_thread::get_id() == editorThread_; }
  void reportUnhandledRejection(std::exception_ptr error);  // delivered on the editor thread

  // --- Editor thread ----------------------------------------------------------------------
  TimerId callAfter(std::chrono::milliseconds delay, Task task);
  void cancel(TimerId id);  // a timer that already ran or was cancelled is ignored
  std::size_t pendingTimers() const { return timers_.size(); }

  /// Runs every task posted before the call and every timer due by now; work that these add is
  /// left for the next call. Returns how many tasks and timers ran.
  std::size_t runPending();
  /// Waits until a task is posted, the next timer falls due, a stop is requested, or maxWait
  /// passes, whichever comes first.
  void waitForWork(std::chrono::milliseconds maxWait);
  /// Runs tasks and timers until requestStop().
  void run();

  /// How long until the next timer falls due (zero when one is due), or nothing without timers.
  std::optional<std::chrono::milliseconds> nextTimerIn() const;

  /// Called on the posting thread after every post() and requestStop(), so a window that sleeps
  /// in its own event wait can be woken. Must be safe to call from any thread.
  void setWakeHandler(Task wake);

  void setUncaughtHandler(ErrorHandler handler) { uncaught_ = std::move(handler); }
  void setRejectionHandler(ErrorHandler handler) { rejection_ = std::move(handler); }

 private:
  void runGuarded(Task& task);

  const Clock& clock_;
  const std::thread::id editorThread_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool stop_ = false;
  Task wakeHandler_;

  // Editor-thread state.
  std::map<std::pair<Clock::TimePoint, TimerId>, Task> timers_;
  std::unordered_map<TimerId, Clock::TimePoint> timerDeadlines_;
  TimerId nextTimer_ = 1;
  ErrorHandler uncaught_;
  ErrorHandler rejection_;
};

}  // namespace morl
