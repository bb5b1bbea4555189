/*
 * Keeps each object's chunk meshes in step with document changes. onChange picks objects or
 * chunks, and rebuildChunk stamps each request with a per-chunk serial and the view's generation.
 * The chunk is then either meshed on the editor thread or queued for flushMeshJobs, which ranks
 * the jobs, batches them by palette and sends them round robin to the workers. Replies pass
 * through onReply into arrived_ or into a hold, and current() drops stale ones before applyChunk
 * stores the meshes and tells the sink. Posted callbacks capture alive_, so they do nothing after
 * destruction.
 */
#include "render/chunk_meshing.h"

#include <algorithm>
#include <set>

namespace morl {

std::size_t ChunkMeshing::poolSize(unsigned logicalProcessors) {
  const int processors = logicalProcessors == 0 ? 4 : static_cast<int>(logicalProcessors);
  // Two processors are left free and at most six workers are used: 8 give 6, 4 give 2, 2 give
  // max(1, 0) = 1, and 0 counts as 4, giving 2.
  return static_cast<std::size_t>(std::max(1, std::min(6, processors - 2)));
}

ChunkMeshing::ChunkMeshing(Services services)
    : project_(services.project),
      loop_(services.loop),
      workers_(services.workers),
      poolTarget_(std::max<std::size_t>(1, services.poolTarget)),
      sink_(services.sink),
      warn_(std::move(services.warn)),
      priority_(std::move(services.priority)) {
  // The lambda captures this, so the destructor must remove the listener.
  listener_ = project_.onChange([this](const ChangeEvent& change) { onChange(change); });
  Gathered whole;
  // Every object is gathered first, so the background decision counts all their chunks together.
  for (const SceneObject* o : project_.objects()) createView(o->id, whole);
  rebuildGathered(whole);
  // A pool smaller than the target is grown after kPoolGrowDelay; flushMeshJobs grows it sooner
  // when a flush carries more than 16 jobs.
  if (workers_ && workers_->size() < poolTarget_) {
    growTimer_ = loop_.callAfter(kPoolGrowDelay, [this] {
      growTimer_ = 0;
      if (workers_) workers_->grow(poolTarget_);
    });
  }
}

ChunkMeshing::~ChunkMeshing() {
  *alive_ = false;
  project_.removeListener(listener_);
  if (growTimer_) loop_.cancel(growTimer_);
  for (auto& [id, hold] : holds_) loop_.cancel(hold.timer);
}

// --- Views -----------------------------------------------------------------------------------

void ChunkMeshing::createView(const std::string& id, Gathered& whole) {
  const SceneObject* o = project_.object(id);
  if (!o) return;
  // A fresh generation makes every result still in flight for an earlier view of this id fail
  // current().
  views_[id] = View{nextGeneration_++, isCutter(*o), hasCutters(id)};
  whole.emplace_back(id, wholeChunks(id));
}

void ChunkMeshing::rebuildGathered(const Gathered& whole) {
  std::size_t total = 0;
  for (const auto& entry : whole) total += entry.second.size();
  // The count is taken over all gathered objects. Ten objects with one chunk each total 10 >
  // kSyncChunks = 8, so they all go to the workers; syncMeshing_ keeps everything on the editor
  // thread.
  const bool background = total > kSyncChunks && !syncMeshing_;
  for (const auto& [id, chunks] : whole) rebuildChunks(id, chunks, background);
}

void ChunkMeshing::disposeView(const std::string& id) {
  views_.erase(id);
  snapshots_.erase(id);
  live_.erase(id);
  if (stored_.erase(id) && sink_) sink_->viewDisposed(id);
}

const Volume* ChunkMeshing::meshedVolume(const SceneObject& o) const {
  if (isCutter(o)) return o.volume.get();
  return hasCutters(o.id) ? project_.evaluatedVolume(o.id) : o.volume.get();
}

bool ChunkMeshing::hasCutters(const std::string& id) const {
  // Known for every object in one pass per document revision: asking the document per object
  // would search all objects for each.
  if (cutParentsRevision_ != project_.revision() || !cutParentsKnown_) {
    cutParents_.clear();
    for (const SceneObject* o : project_.objects()) {
      if (isCutter(*o) && project_.isVisible(o->id)) cutParents_.insert(*o->parent);
    }
    cutParentsRevision_ = project_.revision();
    cutParentsKnown_ = true;
  }
  return cutParents_.count(id) != 0;
}

std::shared_ptr<const Volume> ChunkMeshing::snapshotOf(const std::string& id, const Volume& volume) {
  Snapshot& s = snapshots_[id];
  // One copy is taken per object per document revision, and later jobs in that revision share it.
  // A different volume pointer or a new revision takes a fresh copy.
  if (s.volume != &volume || s.revision != project_.revision() || !s.copy) {
    s = {&volume, project_.revision(), volume.snapshot()};
  }
  return s.copy;
}

SlotSet ChunkMeshing::clearSlots() const {
  SlotSet set{};
  for (const int slot : project_.clearSlots()) {
    if (slot >= 0 && slot < 256) set[static_cast<std::size_t>(slot)] = true;
  }
  return set;
}

// --- Requests --------------------------------------------------------------------------------

void ChunkMeshing::rebuildChunk(const std::string& id, ChunkCoord chunk, bool background) {
  const SceneObject* o = project_.object(id);
  const auto view = views_.find(id);
  if (!o || view == views_.end()) return;
  // Each request raises the chunk's serial, so only the newest result passes current(). Two quick
  // edits give serials 1 and 2, and the reply carrying 1 is dropped.
  const std::uint64_t serial = ++serials_[id][chunk.packed()];
  const std::uint64_t generation = view->second.generation;
  // The chunk is marked live before meshing, so a later whole rebuild still covers it if it
  // empties before the result arrives.
  live_[id].insert(chunk.packed());

  const Volume* volume = meshedVolume(*o);
  // With no volume or no such chunk there is nothing to mesh. An empty result is delivered at
  // once, and applying it removes the chunk's stored meshes.
  if (!volume || !volume->chunk(chunk.x, chunk.y, chunk.z)) {
    deliver(MeshResult{id, chunk, serial, generation, 0, std::nullopt, std::nullopt});
    return;
  }
  std::uint64_t holdToken = 0;
  // A held object's requests go to the workers and are counted in pending under the hold's token,
  // so the hold waits for them. Without workers, or while syncMeshing_ is on, they are meshed here
  // and collected by deliver.
  if (const auto hold = holds_.find(id); hold != holds_.end() && workers_ && !syncMeshing_) {
    ++hold->second.pending;
    holdToken = hold->second.token;
    background = true;
  }
  if (background && workers_) {
    // The job carries a snapshot, so the worker reads a copy rather than the volume the editor
    // goes on changing.
    queue_.push_back(MeshJob{id, chunk, serial, generation, holdToken, isCutter(*o), snapshotOf(id, *volume)});
    scheduleFlush();
    return;
  }
  // A borrowed pointer: the volume outlives this call, which is all the job needs.
  const MeshJob job{id, chunk, serial, generation, 0, isCutter(*o), std::shared_ptr<const Volume>(std::shared_ptr<const Volume>(), volume)};
  ++syncMeshed_;
  deliver(meshJob(job, project_.paletteFor(id), clearSlots()));
}

void ChunkMeshing::scheduleFlush() {
  // At most one flush is posted at a time; requests made before it runs join the same queue.
  if (flushScheduled_) return;
  flushScheduled_ = true;
  loop_.post([this, alive = alive_] {
    if (!*alive) return;
    flushScheduled_ = false;
    flushMeshJobs();
  });
}

void ChunkMeshing::rebuildChunks(const std::string& id, const std::vector<ChunkCoord>& chunks) {
  rebuildChunks(id, chunks, chunks.size() > kSyncChunks && !syncMeshing_);
}

void ChunkMeshing::rebuildChunks(const std::string& id, const std::vector<ChunkCoord>& chunks, bool background) {
  for (const ChunkCoord& chunk : chunks) rebuildChunk(id, chunk, background);
}

void ChunkMeshing::rebuildObject(const std::string& id) { rebuildChunks(id, wholeChunks(id)); }

std::vector<ChunkCoord> ChunkMeshing::wholeChunks(const std::string& id) const {
  std::vector<ChunkCoord> chunks;
  const SceneObject* o = project_.object(id);
  if (!o || !views_.count(id)) return chunks;
  std::set<CellKey> seen;
  if (const Volume* volume = meshedVolume(*o)) {
    volume->forEachChunk([&](const Chunk& c) {
      const ChunkCoord coord{c.cx, c.cy, c.cz};
      if (seen.insert(coord.packed()).second) chunks.push_back(coord);
    });
  }
  // Not only the chunks with meshes: a result still on its way (in flight, or kept by a hold)
  // for a chunk that has emptied since would otherwise be applied and show cells that are gone.
  if (const auto live = live_.find(id); live != live_.end()) {
    for (const CellKey key : live->second) {
      if (seen.insert(key).second) {
        const Cell cell = unpackCell(key);
        chunks.push_back({cell.x, cell.y, cell.z});
      }
    }
  }
  return chunks;
}

void ChunkMeshing::flushMeshJobs() {
  // The queue is moved out and then cleared, because a moved-from vector's contents are
  // unspecified; the leftover jobs can then be put back below.
  std::vector<MeshJob> jobs = std::move(queue_);
  queue_.clear();
  if (jobs.empty() || !workers_) return;
  // A large flush grows the pool now rather than waiting for the constructor's timer.
  if (jobs.size() > 16) workers_->grow(poolTarget_);
  if (priority_) {
    std::vector<std::pair<double, std::size_t>> ranked;
    ranked.reserve(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) ranked.emplace_back(priority_(jobs[i].id, jobs[i].chunk), i);
    // Lowest value first; the sort is stable, so jobs of equal priority keep the order in which
    // they were requested.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<MeshJob> sorted;
    sorted.reserve(jobs.size());
    for (const auto& [rank, index] : ranked) sorted.push_back(std::move(jobs[index]));
    jobs = std::move(sorted);
  }
  // The rest waits for the next turn (new requests made meanwhile join it, in priority order).
  if (jobs.size() > kSentPerTurn) {
    queue_.assign(std::make_move_iterator(jobs.begin() + static_cast<long>(kSentPerTurn)), std::make_move_iterator(jobs.end()));
    jobs.resize(kSentPerTurn);
    scheduleFlush();
  }

  // Grouped by palette (the object's, recolour applied), in order of first appearance: one
  // request never mixes palettes, but the many objects that share one share requests.
  std::vector<Colors> palettes;
  // paletteIndex maps each distinct palette to its group. objectPalette caches each object's
  // group, so paletteFor is asked once per object per flush.
  std::map<Colors, std::size_t> paletteIndex;
  std::unordered_map<std::string, std::size_t> objectPalette;
  std::vector<std::vector<MeshJob>> groups;
  for (MeshJob& job : jobs) {
    auto known = objectPalette.find(job.id);
    if (known == objectPalette.end()) {
      Colors palette = project_.paletteFor(job.id);
      auto [it, added] = paletteIndex.try_emplace(palette, palettes.size());
      if (added) {
        palettes.push_back(palette);
        groups.emplace_back();
      }
      known = objectPalette.emplace(job.id, it->second).first;
    }
    groups[known->second].push_back(std::move(job));
  }
  const std::size_t pool = std::max<std::size_t>(1, workers_->size());
  // This aims at about three batches per worker, with 2 ... 16 jobs each: 100 jobs and 4 workers
  // give ceil(100 / 12) = 9. jobs.size() still counts the moved-from entries.
  const std::size_t perBatch =
      std::max<std::size_t>(2, std::min<std::size_t>(16, (jobs.size() + pool * 3 - 1) / (pool * 3)));
  const SlotSet clear = clearSlots();
  for (std::size_t group = 0; group < groups.size(); ++group) {
    std::vector<MeshJob>& list = groups[group];
    for (std::size_t start = 0; start < list.size(); start += perBatch) {
      MeshRequest request;
      request.batch = nextBatch_++;
      request.palette = palettes[group];
      request.clear = clear;
      const std::size_t end = std::min(list.size(), start + perBatch);
      request.jobs.assign(std::make_move_iterator(list.begin() + static_cast<long>(start)),
                          std::make_move_iterator(list.begin() + static_cast<long>(end)));
      // A copy of the jobs is kept until the reply arrives, so a failed worker's batches can be
      // meshed again here.
      inflight_[request.batch] = request.jobs;
      const std::size_t worker = nextWorker_++ % pool;
      workers_->send(
          worker, std::move(request),
          [this, alive = alive_](std::uint64_t batch, std::vector<MeshResult> results) {
            if (*alive) onReply(batch, std::move(results));
          },
          [this, alive = alive_](std::uint64_t batch, std::string error) {
            if (*alive) onWorkerFailed(batch, error);
          });
    }
  }
}

// --- Results ---------------------------------------------------------------------------------

bool ChunkMeshing::current(const MeshResult& result) const {
  const auto view = views_.find(result.id);
  // A view replaced or disposed since the job was made fails here, whatever the serial.
  if (view == views_.end() || view->second.generation != result.generation) return false;
  const auto serials = serials_.find(result.id);
  if (serials == serials_.end()) return false;
  const auto serial = serials->second.find(result.chunk.packed());
  return serial != serials->second.end() && serial->second == result.serial;
}

void ChunkMeshing::deliver(MeshResult result) {
  // A held object collects every result, whether meshed here or by a worker; stale results are
  // filtered out only when the hold is released.
  if (const auto hold = holds_.find(result.id); hold != holds_.end()) {
    hold->second.results.push_back(std::move(result));
    return;
  }
  applyResult(std::move(result));
}

void ChunkMeshing::applyResult(MeshResult result) {
  if (!current(result)) return;
  applyChunk(result.id, result.chunk, std::move(result.opaque), std::move(result.clear));
}

void ChunkMeshing::applyChunk(const std::string& id, ChunkCoord chunk, std::optional<CompactMesh> opaque,
                              std::optional<CompactMesh> clear) {
  if (!project_.object(id) || !views_.count(id)) return;
  ChunkMeshes meshes;
  if (opaque) meshes.opaque = std::make_shared<const CompactMesh>(std::move(*opaque));
  if (clear) meshes.clear = std::make_shared<const CompactMesh>(std::move(*clear));
  auto& chunks = stored_[id];
  // An empty result removes the chunk from both stored_ and live_, and the sink is still told,
  // with both meshes missing.
  if (!meshes.opaque && !meshes.clear) {
    chunks.erase(chunk.packed());
    live_[id].erase(chunk.packed());
  } else {
    live_[id].insert(chunk.packed());
    chunks[chunk.packed()] = meshes;
  }
  if (sink_) sink_->chunkApplied(id, chunk, meshes);
}

void ChunkMeshing::onReply(std::uint64_t batch, std::vector<MeshResult> results) {
  // The reply is ignored when onWorkerFailed has already taken back the batch's jobs.
  if (!inflight_.erase(batch)) return;  // abandoned when a worker failed
  std::vector<std::string> finished;
  for (MeshResult& result : results) {
    const auto hold = holds_.find(result.id);
    if (hold == holds_.end()) {
      // Unheld results are queued for applyArrived, which applies them in slices over later loop
      // turns.
      arrived_.push_back(std::move(result));
      continue;
    }
    // Only the requests this hold forced count toward releasing it.
    if (result.hold == hold->second.token && --hold->second.pending <= 0) finished.push_back(result.id);
    hold->second.results.push_back(std::move(result));
  }
  for (const std::string& id : finished) {
    // The condition is checked again because releasing one hold runs its done callback, which can
    // change holds_.
    if (const auto hold = holds_.find(id); hold != holds_.end() && hold->second.pending <= 0) releaseHold(id);
  }
  if (!arrived_.empty() && !applyScheduled_) {
    applyScheduled_ = true;
    loop_.post([this, alive = alive_] {
      if (*alive) applyArrived();
    });
  }
}

void ChunkMeshing::applyArrived() {
  applyScheduled_ = false;
  // At most kAppliedPerTurn results are applied per call: 1200 arrived results are applied as 512,
  // 512 and 176 over three posted turns.
  for (std::size_t i = 0; i < kAppliedPerTurn && !arrived_.empty(); ++i) {
    MeshResult result = std::move(arrived_.front());
    arrived_.pop_front();
    deliver(std::move(result));
  }
  if (!arrived_.empty()) {
    // The rest after whatever was posted meanwhile.
    applyScheduled_ = true;
    loop_.post([this, alive = alive_] {
      if (*alive) applyArrived();
    });
  }
}

void ChunkMeshing::onWorkerFailed(std::uint64_t, const std::string& error) {
  if (!workers_) return;
  if (warn_) {
    warn_("Mesh worker failed; meshing on the main thread");
    warn_("mesh worker error: " + error);
  }
  // With workers_ gone, every later request runs on the editor thread, including the re-meshing
  // below.
  workers_ = nullptr;
  std::vector<MeshJob> outstanding = std::move(queue_);
  queue_.clear();
  for (auto& [batch, jobs] : inflight_) {
    for (MeshJob& job : jobs) outstanding.push_back(std::move(job));
  }
  inflight_.clear();
  // The forced requests will never answer: they stop counting, and are meshed here instead.
  for (const MeshJob& job : outstanding) {
    // Only jobs stamped with their hold's current token were counted in pending.
    if (const auto hold = holds_.find(job.id); hold != holds_.end() && job.hold == hold->second.token) {
      --hold->second.pending;
    }
  }
  for (const MeshJob& job : outstanding) {
    const MeshResult probe{job.id, job.chunk, job.serial, job.generation, 0, std::nullopt, std::nullopt};
    // Stale jobs are skipped. A current job is requested again, which raises its serial, and it is
    // meshed here.
    if (current(probe)) rebuildChunk(job.id, job.chunk, false);
  }
  std::vector<std::string> ready;
  for (const auto& [id, hold] : holds_) {
    if (hold.pending <= 0) ready.push_back(id);
  }
  for (const std::string& id : ready) releaseHold(id);
}

// --- Holds -----------------------------------------------------------------------------------

void ChunkMeshing::hold(const std::string& id, std::function<void()> done) {
  // An existing hold is released first, which applies its results and calls its done.
  if (holds_.count(id)) releaseHold(id);
  Hold& h = holds_[id];
  h.token = nextHold_++;
  h.done = std::move(done);
  // The timer checks the token, so it cannot release a later hold placed on the same id.
  h.timer = loop_.callAfter(kHoldTimeout, [this, id, token = h.token] {
    if (const auto hold = holds_.find(id); hold != holds_.end() && hold->second.token == token) {
      // The timer id is zeroed first so that releaseHold does not cancel the timer that is
      // running.
      hold->second.timer = 0;
      releaseHold(id);
    }
  });
}

void ChunkMeshing::releaseHold(const std::string& id) {
  const auto found = holds_.find(id);
  if (found == holds_.end()) return;
  // The hold is moved out and erased before its results are applied and done runs, so done may
  // place a new hold on the same id.
  Hold h = std::move(found->second);
  holds_.erase(found);
  if (h.timer) loop_.cancel(h.timer);
  // Each collected result still passes through current(), so results overtaken during the hold are
  // dropped.
  for (MeshResult& result : h.results) applyResult(std::move(result));
  if (h.done) h.done();
}

void ChunkMeshing::settleHolds(const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    if (const auto hold = holds_.find(id); hold != holds_.end() && hold->second.pending <= 0) releaseHold(id);
  }
}

// --- Following the document --------------------------------------------------------------------

void ChunkMeshing::onChange(const ChangeEvent& change) {
  // A full change disposes every view and recreates it with a new generation, so nothing in flight
  // from before is applied.
  if (change.full) {
    std::vector<std::string> ids;
    for (const auto& [id, view] : views_) ids.push_back(id);
    for (const std::string& id : ids) disposeView(id);
    Gathered gathered;
    for (const SceneObject* o : project_.objects()) createView(o->id, gathered);
    rebuildGathered(gathered);
    return;
  }
  std::set<std::string> whole;  // rebuilt whole in this event already
  const auto rebuildWhole = [&](const std::string& id) {
    if (whole.insert(id).second) rebuildObject(id);
  };
  if (change.structure) {
    std::vector<std::string> gone;
    for (const auto& [id, view] : views_) {
      if (!project_.object(id)) gone.push_back(id);
    }
    for (const std::string& id : gone) disposeView(id);
    Gathered created;
    for (const SceneObject* o : project_.objects()) {
      const auto view = views_.find(o->id);
      if (view == views_.end()) {
        // New objects are marked whole, so their dirty chunks below are not requested a second
        // time.
        whole.insert(o->id);
        createView(o->id, created);
        continue;
      }
      const bool cutter = isCutter(*o), cut = hasCutters(o->id);
      const bool before = view->second.cutter || view->second.hasCutters;
      view->second.cutter = cutter;
      view->second.hasCutters = cut;
      // An object that is or was a cutter, or that is or was cut, is rebuilt whole, because the
      // volume it meshes may have changed.
      if (cutter || cut || before) rebuildWhole(o->id);
    }
    rebuildGathered(created);
  }
  for (const auto& [id, chunks] : change.dirty) {
    const SceneObject* o = project_.object(id);
    if (!o || !views_.count(id) || chunks.empty()) continue;
    if (isCutter(*o)) {
      // A cutter's edit rebuilds both the cutter and its parent.
      rebuildWhole(id);
      if (o->parent) rebuildWhole(*o->parent);
    } else if (hasCutters(id)) {
      // A cut object meshes the evaluated volume, so it is rebuilt whole rather than chunk by
      // chunk.
      rebuildWhole(id);
    } else if (!whole.count(id)) {
      // Otherwise only the dirty chunks are rebuilt, unless this event has already rebuilt the
      // object whole.
      rebuildChunks(id, chunks.chunks());
    }
  }
}

}  // namespace morl
