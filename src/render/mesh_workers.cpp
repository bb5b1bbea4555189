/*
 * Meshes volume snapshots chunk by chunk and runs that work on a pool of threads, each with its
 * own task queue. `send` appends a task to one worker's deque and wakes that worker. `run` takes
 * tasks in queue order, calls the work function, and posts either the reply or the failure to the
 * editor loop. The destructor clears the shared alive flag, so callbacks that run later do
 * nothing. It then stops and joins every thread, and any tasks still queued are dropped.
 */
#include "render/mesh_workers.h"

#include <exception>

#include "core/error_report.h"
#include "core/thread_start.h"

namespace morl {

// Cutter jobs mesh against an empty clear set, so every non-zero cell goes to the opaque pass. The
// clear mesh stays nullopt unless some slot is marked clear.
MeshResult meshJob(const MeshJob& job, const Colors& palette, const SlotSet& clear) {
  static const SlotSet kNone{};
  MeshResult result{job.id, job.chunk, job.serial, job.generation, job.hold, std::nullopt, std::nullopt};
  const SlotSet& clearSet = job.cut ? kNone : clear;
  const bool anyClear = std::find(clearSet.begin(), clearSet.end(), true) != clearSet.end();
  // Each thread keeps one padded buffer and reuses it for every job it meshes.
  thread_local std::vector<std::uint8_t> padded(kPaddedCells);
  buildPadded(*job.volume, job.chunk, padded.data());
  MeshOptions options;
  options.clear = &clearSet;
  if (anyClear) {
    options.pass = MeshPass::Clear;
    result.clear = meshChunkCompact(padded.data(), job.chunk, palette, options);
  }
  options.pass = MeshPass::Opaque;
  result.opaque = meshChunkCompact(padded.data(), job.chunk, palette, options);
  return result;
}

std::vector<MeshResult> runMeshRequest(const MeshRequest& request) {
  std::vector<MeshResult> results;
  results.reserve(request.jobs.size());
  for (const MeshJob& job : request.jobs) results.push_back(meshJob(job, request.palette, request.clear));
  return results;
}

ThreadMeshWorkers::ThreadMeshWorkers(EditorLoop& loop, std::size_t count,
                                     std::function<std::vector<MeshResult>(const MeshRequest&)> work)
    : loop_(loop), work_(std::move(work)), alive_(std::make_shared<bool>(true)) {
  grow(count);
}

ThreadMeshWorkers::~ThreadMeshWorkers() {
  *alive_ = false;
  for (auto& worker : workers_) {
    {
      std::lock_guard lock(worker->mutex);
      worker->stopping = true;
    }
    worker->wake.notify_one();
  }
  for (auto& worker : workers_) worker->thread.join();
}

void ThreadMeshWorkers::grow(std::size_t count) {
  while (workers_.size() < count) {
    auto worker = std::make_unique<Worker>();
    Worker& w = *worker;
    workers_.push_back(std::move(worker));
    // Each Worker lives behind a unique_ptr, so `w` stays valid when `workers_` reallocates during
    // later growth.
    w.thread = startThread([this, &w] { run(w); });
  }
}

void ThreadMeshWorkers::send(std::size_t worker, MeshRequest request, Reply reply, Failure failed) {
  // The index wraps modulo the pool size, so callers can pass any counter.
  Worker& w = *workers_.at(worker % workers_.size());
  {
    std::lock_guard lock(w.mutex);
    w.tasks.push_back({std::move(request), std::move(reply), std::move(failed)});
  }
  w.wake.notify_one();
}

void ThreadMeshWorkers::run(Worker& worker) {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(worker.mutex);
      worker.wake.wait(lock, [&] { return worker.stopping || !worker.tasks.empty(); });
      // Stopping is checked before the queue, so tasks still waiting at shutdown never run.
      if (worker.stopping) return;
      task = std::move(worker.tasks.front());
      worker.tasks.pop_front();
    }
    const std::uint64_t batch = task.request.batch;
    try {
      auto results = std::make_shared<std::vector<MeshResult>>(work_(task.request));
      // The alive flag is read on the editor thread, where the pool is also destroyed.
      loop_.post([alive = alive_, reply = std::move(task.reply), batch, results] {
        if (*alive) reply(batch, std::move(*results));
      });
    } catch (...) {
      // Any exception is turned into a message and reported through `failed` with the same batch
      // number.
      const std::string error = errorMessage(std::current_exception());
      loop_.post([alive = alive_, failed = std::move(task.failed), batch, error] {
        if (*alive) failed(batch, error);
      });
    }
  }
}

}  // namespace morl
