// chunk_meshing.h - Keeps every object's chunk meshes up to date with the document: decides which
// chunks to mesh after each change, meshes small edits at once on the editor thread and sends
// large ones to the mesh workers, and applies only the newest result for each chunk.
//
// Requests: each chunk request raises the chunk's serial; a result is applied only while its
// serial is the chunk's newest and the object's view is the one the job was made for (a view
// disposed by a full refresh or a deletion invalidates everything in flight for it). Holds keep
// an object's results back until every request the hold forced has answered (or 3 s pass), so a
// committed move swaps geometry and placement in one step. When a worker fails, the pool is
// dropped and everything outstanding is meshed on the editor thread. Editor thread.
//
// Big scenes never stall the editor thread: a refresh of many objects goes to the workers as a
// whole (however few chunks each object has), queued jobs leave nearest first (the priority the
// viewport gives) at most kSentPerTurn per loop turn, requests carry the jobs of every object
// that shares a palette, and results are applied at most kAppliedPerTurn per loop turn, so
// tasks posted meanwhile (tools, AI calls) run in between.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/editor_loop.h"
#include "model/project.h"
#include "render/chunk_mesh.h"
#include "render/mesh_workers.h"

namespace morl {

/// The two meshes of one chunk (either may be missing).
struct ChunkMeshes {
  std::shared_ptr<const CompactMesh> opaque;
  std::shared_ptr<const CompactMesh> clear;
};

/// Every object's chunk meshes, by object id and packed chunk coordinates.
using StoredMeshes = std::map<std::string, std::unordered_map<CellKey, ChunkMeshes>>;

/// Told whenever a chunk's meshes are replaced or an object's meshes all go (the viewport
/// uploads and frees GPU buffers from here).
class MeshSink {
 public:
  virtual ~MeshSink() = default;
  virtual void chunkApplied(const std::string& id, ChunkCoord chunk, const ChunkMeshes& meshes) = 0;
  virtual void viewDisposed(const std::string& id) = 0;
};

class ChunkMeshing {
 public:
  static constexpr std::size_t kSyncChunks = 8;
  static constexpr std::chrono::milliseconds kHoldTimeout{3000};
  static constexpr std::chrono::milliseconds kPoolGrowDelay{2000};
  static constexpr std::size_t kAppliedPerTurn = 512;
  static constexpr std::size_t kSentPerTurn = 2048;

  /// Workers to grow to: max(1, min(6, processors - 2)), with 4 processors when none are reported.
  static std::size_t poolSize(unsigned logicalProcessors);

  struct Services {
    Project& project;
    EditorLoop& loop;
    MeshWorkers* workers = nullptr;  // none: everything is meshed on the editor thread
    std::size_t poolTarget = 1;      // the size the pool grows to (poolSize of this machine)
    MeshSink* sink = nullptr;
    std::function<void(const std::string&)> warn;  // the log's warning line
    /// The order queued chunks are sent in, lowest first (the viewport: distance from the eye);
    /// none: the order they were asked for.
    std::function<double(const std::string& id, ChunkCoord chunk)> priority = {};
  };

  /// Creates a view for every object and meshes them; follows the document from then on.
  explicit ChunkMeshing(Services services);
  ~ChunkMeshing();
  ChunkMeshing(const ChunkMeshing&) = delete;
  ChunkMeshing& operator=(const ChunkMeshing&) = delete;

  // --- Requests -------------------------------------------------------------------------------
  void rebuildChunk(const std::string& id, ChunkCoord chunk, bool background);
  /// The volume's chunks, and the chunks that have meshes or may still get one from a request
  /// made earlier (so vanished ones lose theirs).
  void rebuildObject(const std::string& id);
  /// Sends the queued jobs to the workers (normally at the end of the loop turn that queued them).
  void flushMeshJobs();
  void applyChunk(const std::string& id, ChunkCoord chunk, std::optional<CompactMesh> opaque,
                  std::optional<CompactMesh> clear);
  /// While true (committing a move or rotation), every rebuild is done on the editor thread.
  void setSyncMeshing(bool on) { syncMeshing_ = on; }
  bool syncMeshing() const { return syncMeshing_; }

  // --- Holds ----------------------------------------------------------------------------------
  void hold(const std::string& id, std::function<void()> done);
  void releaseHold(const std::string& id);
  /// Releases each listed hold that is not waiting for anything.
  void settleHolds(const std::vector<std::string>& ids);
  bool held(const std::string& id) const { return holds_.count(id) != 0; }

  // --- State ----------------------------------------------------------------------------------
  /// Every object's chunk meshes, by object id and packed chunk coordinates.
  const StoredMeshes& meshes() const { return stored_; }
  /// Nothing queued, in flight, waiting to be applied or held.
  bool idle() const { return queue_.empty() && inflight_.empty() && arrived_.empty() && holds_.empty(); }
  std::size_t inflightBatches() const { return inflight_.size(); }
  bool hasWorkers() const { return workers_ != nullptr; }
  /// How many chunks have been meshed on the editor thread (for tests and statistics).
  std::uint64_t syncMeshed() const { return syncMeshed_; }

 private:
  struct View {
    std::uint64_t generation = 0;
    bool cutter = false;
    bool hasCutters = false;
  };
  struct Hold {
    std::uint64_t token = 0;
    int pending = 0;
    std::vector<MeshResult> results;
    std::function<void()> done;
    EditorLoop::TimerId timer = 0;
  };

  void onChange(const ChangeEvent& change);
  /// Objects to rebuild whole, with their chunks, gathered over one event.
  using Gathered = std::vector<std::pair<std::string, std::vector<ChunkCoord>>>;
  /// Makes the object's view and adds its chunks to `whole`, to be rebuilt.
  void createView(const std::string& id, Gathered& whole);
  /// The chunks a whole rebuild covers.
  std::vector<ChunkCoord> wholeChunks(const std::string& id) const;
  /// Rebuilds the gathered objects, in the background when they have more than kSyncChunks
  /// chunks together.
  void rebuildGathered(const Gathered& whole);
  void applyArrived();
  void scheduleFlush();
  void disposeView(const std::string& id);
  bool isCutter(const SceneObject& o) const { return project_.isCutter(o); }
  /// The volume meshed for an object: its own for a cutter, else the evaluated one.
  const Volume* meshedVolume(const SceneObject& o) const;
  /// Whether visible cutters cut the object.
  bool hasCutters(const std::string& id) const;
  std::shared_ptr<const Volume> snapshotOf(const std::string& id, const Volume& volume);
  SlotSet clearSlots() const;
  void deliver(MeshResult result);
  void applyResult(MeshResult result);
  bool current(const MeshResult& result) const;
  void onReply(std::uint64_t batch, std::vector<MeshResult> results);
  void onWorkerFailed(std::uint64_t batch, const std::string& error);
  void rebuildChunks(const std::string& id, const std::vector<ChunkCoord>& chunks);
  void rebuildChunks(const std::string& id, const std::vector<ChunkCoord>& chunks, bool background);

  Project& project_;
  EditorLoop& loop_;
  MeshWorkers* workers_;
  std::size_t poolTarget_;
  MeshSink* sink_;
  std::function<void(const std::string&)> warn_;
  std::function<double(const std::string&, ChunkCoord)> priority_;
  std::size_t listener_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  std::map<std::string, View> views_;
  StoredMeshes stored_;
  std::unordered_map<std::string, std::unordered_map<CellKey, std::uint64_t>> serials_;
  // Per object: the chunks that show meshes or have a request whose result is not in yet.
  std::unordered_map<std::string, std::set<CellKey>> live_;
  std::uint64_t nextGeneration_ = 1;
  std::uint64_t nextHold_ = 1;
  std::uint64_t nextBatch_ = 1;
  std::size_t nextWorker_ = 0;
  bool syncMeshing_ = false;
  bool flushScheduled_ = false;
  bool applyScheduled_ = false;
  std::vector<MeshJob> queue_;
  std::deque<MeshResult> arrived_;  // worker results not applied yet
  std::map<std::uint64_t, std::vector<MeshJob>> inflight_;
  std::map<std::string, Hold> holds_;
  struct Snapshot {
    const Volume* volume = nullptr;
    std::uint64_t revision = 0;  // the document's revision it was taken at
    std::shared_ptr<const Volume> copy;
  };
  std::unordered_map<std::string, Snapshot> snapshots_;
  std::uint64_t syncMeshed_ = 0;
  EditorLoop::TimerId growTimer_ = 0;
  mutable std::unordered_set<std::string> cutParents_;  // objects with visible cutters
  mutable std::uint64_t cutParentsRevision_ = 0;
  mutable bool cutParentsKnown_ = false;
};

}  // namespace morl
