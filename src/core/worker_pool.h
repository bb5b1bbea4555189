// worker_pool.h - A fixed set of background threads, and jobs whose results come back to the
// editor thread.
//
// Jobs run in submission order across the pool's threads. Destroying the pool drops jobs that
// have not started and waits for the running ones. A job must not touch the document: it gets
// copies of what it needs and hands its result back through runInBackground's callbacks.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/editor_loop.h"

namespace morl {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Any thread. The job runs on one of the pool's threads; it must not throw. After shutdown
  /// jobs are dropped.
  void submit(std::function<void()> job);
  /// Drops the jobs that have not started and waits for the running ones. The destructor does
  /// the same; call it earlier where the jobs use objects that go before the pool.
  void shutdown();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

/// Runs `work` on the pool and delivers its value to `onValue` on the editor thread. When `work`
/// throws, the exception goes to `onError` on the editor thread; without an `onError` it is an
/// unhandled rejection of the loop (recorded as "Unhandled promise rejection").
template <class T>
void runInBackground(WorkerPool& pool, EditorLoop& loop, std::function<T()> work,
                     std::function<void(T)> onValue,
                     std::function<void(std::exception_ptr)> onError = {}) {
  pool.submit([&loop, work = std::move(work), onValue = std::move(onValue),
               onError = std::move(onError)]() mutable {
    std::optional<T> value;
    std::exception_ptr error;
    try {
      value.emplace(work());
    } catch (...) {
      error = std::current_exception();
    }
    if (error && !onError) {
      loop.reportUnhandledRejection(error);
      return;
    }
    loop.post([value = std::move(value), error, onValue = std::move(onValue),
               onError = std::move(onError)]() mutable {
      if (error) {
        onError(error);
      } else if (onValue) {
        onValue(std::move(*value));
      }
    });
  });
}

}  // namespace morl
