/*
 * Starts each pool thread through startThread into work. Each thread waits on wake_ until a job or
 * stopping_ appears, then pops the oldest job under mutex_ and runs it unlocked.
 */
#include "core/worker_pool.h"

#include "core/thread_start.h"

namespace morl {

WorkerPool::WorkerPool(unsigned threads) {
  // Zero is raised to one, so submitted jobs still get a thread.
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.push_back(startThread([this] { work(); }));
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Queued jobs are dropped here; a job a thread has already popped still finishes before the
    // join.
    jobs_.clear();
  }
  wake_.notify_all();
  for (std::thread& t : threads_) {
    // The joinable check lets the destructor call this again after an explicit shutdown.
    if (t.joinable()) t.join();
  }
}

void WorkerPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void WorkerPool::work() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Stopping wins over a non-empty queue, so nothing new starts once shutdown begins.
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace morl
