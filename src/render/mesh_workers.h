// mesh_workers.h - Background mesh workers: what a job and a reply carry, the work a worker does
// on them, and a pool of threads doing it.
//
// A job carries a copy-on-write snapshot of the volume it meshes, so a worker never touches the
// document; all jobs of one request belong to one object, whose palette and clear slots travel
// with the request. Replies come back on the editor thread, in any order across workers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/editor_loop.h"
#include "model/volume.h"
#include "render/chunk_mesh.h"
#include "render/mesher.h"

namespace morl {

struct MeshJob {
  std::string id;  // object
  ChunkCoord chunk;
  std::uint64_t serial = 0;      // the chunk's request number when the job was made
  std::uint64_t generation = 0;  // the object's view when the job was made
  std::uint64_t hold = 0;        // the hold that forced the job to the background, or 0
  bool cut = false;              // a cutter: every cell is opaque
  std::shared_ptr<const Volume> volume;
};

struct MeshRequest {
  std::uint64_t batch = 0;
  std::vector<MeshJob> jobs;
  Colors palette{};
  SlotSet clear{};
};

struct MeshResult {
  std::string id;
  ChunkCoord chunk;
  std::uint64_t serial = 0;
  std::uint64_t generation = 0;
  std::uint64_t hold = 0;
  std::optional<CompactMesh> opaque;
  std::optional<CompactMesh> clear;
};

/// Meshes one job (both passes; the clear pass only with a non-empty clear set).
MeshResult meshJob(const MeshJob& job, const Colors& palette, const SlotSet& clear);
/// What a worker does with a request: one result per job, in job order.
std::vector<MeshResult> runMeshRequest(const MeshRequest& request);

class MeshWorkers {
 public:
  using Reply = std::function<void(std::uint64_t batch, std::vector<MeshResult>)>;
  using Failure = std::function<void(std::uint64_t batch, std::string error)>;

  virtual ~MeshWorkers() = default;
  virtual std::size_t size() const = 0;
  /// Grows the pool to `count` workers (never shrinks it).
  virtual void grow(std::size_t count) = 0;
  /// Sends a request to one worker; `reply` or `failed` runs later on the editor thread.
  virtual void send(std::size_t worker, MeshRequest request, Reply reply, Failure failed) = 0;
};

/// Workers on threads of their own.
class ThreadMeshWorkers final : public MeshWorkers {
 public:
  /// `work` is the function a worker runs (runMeshRequest; tests may put a failing one in).
  ThreadMeshWorkers(EditorLoop& loop, std::size_t count,
                    std::function<std::vector<MeshResult>(const MeshRequest&)> work = runMeshRequest);
  ~ThreadMeshWorkers() override;

  std::size_t size() const override { return workers_.size(); }
  void grow(std::size_t count) override;
  void send(std::size_t worker, MeshRequest request, Reply reply, Failure failed) override;

 private:
  struct Task {
    MeshRequest request;
    Reply reply;
    Failure failed;
  };
  struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    bool stopping = false;
    std::thread thread;
  };
  void run(Worker& worker);

  EditorLoop& loop_;
  std::function<std::vector<MeshResult>(const MeshRequest&)> work_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::shared_ptr<bool> alive_;  // replies posted after the pool went are dropped
};

}  // namespace morl
