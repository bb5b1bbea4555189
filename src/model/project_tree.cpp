// The object tree of the Project: groups, deleting, linked copies, the list order, cutters and
// evaluated volumes, world cells and space boxes.
#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "model/project.h"

namespace morl {

// --- Order, groups, deleting ---------------------------------------------------------------

bool Project::reorder(const std::string& label, const std::string& id, std::size_t index) {
  // `index` is clamped to the last place. For example, with [a, b, c], moving b to 9 gives to = 2
  // and the order [a, c, b]. An unknown id, or a move to the same place, returns false and records
  // nothing.
  const auto at = std::find(order_.begin(), order_.end(), id);
  if (at == order_.end()) return false;
  const auto from = static_cast<std::size_t>(at - order_.begin());
  const std::size_t to = std::min(index, order_.size() - 1);
  if (from == to) return false;
  // Each step erases the id and then inserts it at the target, clamped to the shortened list. Undo
  // runs this with `from` and redo runs it with `to`.
  const auto move = [this, id](std::size_t target) {
    std::erase(order_, id);
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(std::min(target, order_.size())), id);
    return ChangeEvent::structural();
  };
  move(to);
  history_.push(label, [move, from] { return move(from); }, [move, to] { return move(to); }, ChangeEvent::structural(),
                UndoHistory::kStepBytes);
  return true;
}

void Project::recordActive(const std::string& label, const std::string& id) {
  // The call does nothing for an unknown id or the id that is already active. Undo and redo skip
  // the change if their target object has gone.
  if (!object(id) || id == activeId_) return;
  const std::string previous = activeId_;
  activeId_ = id;
  history_.push(
      label,
      [this, previous] {
        if (object(previous)) activeId_ = previous;
        return ChangeEvent::structural();
      },
      [this, id] {
        if (object(id)) activeId_ = id;
        return ChangeEvent::structural();
      },
      ChangeEvent::structural(), UndoHistory::kStepBytes);
}

std::optional<std::string> Project::groupObjects(const std::string& label, const std::vector<std::string>& ids,
                                                 std::optional<std::string> name) {
  std::vector<std::string> kept;
  std::unordered_set<std::string_view> given;
  for (const std::string& id : ids) {
    // Unknown ids and duplicates are dropped, keeping the order in which the ids were given.
    if (object(id) && given.insert(id).second) kept.push_back(id);
  }
  // Objects inside another grouped object go with it.
  std::erase_if(kept, [&](const std::string& id) {
    const SceneObject* o = object(id);
    // The parent walk stops after 1000 steps, so a parent cycle cannot loop forever.
    for (int walked = 0; o && o->parent && walked < 1000; ++walked) {
      if (given.count(*o->parent)) return true;
      o = object(*o->parent);
    }
    return false;
  });
  if (kept.empty()) return std::nullopt;

  // The group gets the common parent only when every kept object has the same one. Otherwise it
  // goes to the top level.
  std::optional<std::string> parent = object(kept.front())->parent;
  for (const std::string& id : kept) {
    if (object(id)->parent != parent) parent.reset();
  }
  // The bottom centre of everything grouped, in world cells.
  std::optional<Box> world;
  for (const std::string& id : withDescendants(kept)) {
    const SceneObject* o = object(id);
    if (const auto bounds = o->volume->bounds()) {
      widenBox(world, shiftedBox(*bounds, {toCell(o->position.x), toCell(o->position.y), toCell(o->position.z)}));
    }
  }
  Vec3 pivot;
  // For example, x cells 0..3 give (0 + 3 + 1) / 2 = 2.0, the middle of the span. The y value is
  // the lowest cell. With no voxels at all, the pivot keeps its default.
  if (world) pivot = {(world->min[0] + world->max[0] + 1) / 2.0, double(world->min[1]), (world->min[2] + world->max[2] + 1) / 2.0};

  const std::unordered_set<std::string_view> grouped(kept.begin(), kept.end());
  // The group takes the list place of the first grouped object in list order.
  std::size_t firstPlace = 0;
  while (firstPlace < order_.size() && !grouped.count(order_[firstPlace])) ++firstPlace;
  std::string group;
  transaction(label, [&] {
    NewObject options;
    options.name = name ? *name : uniqueName("Group");
    options.group = true;
    options.parent = parent;
    options.pivot = pivot;
    group = addObject("Add group", std::move(options));
    reorder("Order group", group, firstPlace);
    for (const std::string& id : kept) {
      ObjectPatch into;
      into.parent = group;
      setProps("Into group", id, std::move(into));
    }
  });
  return group;
}

bool Project::ungroup(const std::string& label, const std::string& id, const std::string& outLabel,
                      const std::string& removeLabel) {
  // Only groups can be ungrouped. Direct children move up to the group's own parent, and then the
  // group is removed within the same transaction.
  const SceneObject* g = object(id);
  if (!g || !g->group) return false;
  const std::optional<std::string> up = g->parent;
  std::vector<std::string> children;
  for (const auto& o : objects_) {
    if (o->parent == id) children.push_back(o->id);
  }
  transaction(label, [&] {
    for (const std::string& child : children) {
      ObjectPatch out;
      out.parent = up;
      setProps(outLabel, child, std::move(out));
    }
    removeObject(removeLabel, id);
  });
  return true;
}

bool Project::deleteObjects(const std::string& label, const std::vector<std::string>& ids, const std::string& eachLabel) {
  // All of them go at once: the objects and the list are walked once, however many there are.
  const std::vector<std::string> doomed = withDescendants(ids);
  const std::unordered_set<std::string_view> gone(doomed.begin(), doomed.end());
  std::optional<std::string> firstKept;
  for (const std::string& id : order_) {
    // A deletion that would leave no non-group object is refused, so the last plain object cannot
    // be deleted.
    if (!gone.count(id) && !object(id)->group) {
      firstKept = id;
      break;
    }
  }
  if (doomed.empty() || !firstKept) return false;
  transaction(label, [&] {
    // If the active object is being deleted, the first surviving non-group object becomes active
    // before the removal.
    if (gone.count(activeId_)) recordActive("Active", *firstKept);
    removeObjects(eachLabel, doomed);
  });
  return true;
}

// --- Linked copies ---------------------------------------------------------------------------

std::optional<std::string> Project::addLinkedCopy(const std::string& id, Vec3 offset) {
  const SceneObject* o = object(id);
  // Groups cannot be linked. The copy shares the source's volume through `shareWith` and keeps its
  // pivot and parent, shifted by `offset`.
  if (!o || o->group) return std::nullopt;
  NewObject options;
  options.name = uniqueName(baseName(o->name));
  options.position = {o->position.x + offset.x, o->position.y + offset.y, o->position.z + offset.z};
  options.pivot = o->pivot;
  options.parent = o->parent;
  options.shareWith = id;
  return addObject("Linked copy", std::move(options));
}

bool Project::unlink(const std::string& label, const std::string& id) {
  SceneObject* o = find(id);
  // Only an object linked with others can be unlinked. It gets a clone of the shared volume, and
  // undo puts the shared one back.
  if (!o || linkedWith(id).empty()) return false;
  std::shared_ptr<Volume> shared = o->volume;
  auto own = std::make_shared<Volume>(shared->clone());
  const auto use = [this, id](const std::shared_ptr<Volume>& volume) {
    if (SceneObject* target = find(id)) target->volume = volume;
    ChangeEvent change = ChangeEvent::forObject("!" + id);
    change.structure = true;
    return change;
  };
  const ChangeEvent change = use(own);
  history_.push(label, [use, shared] { return use(shared); }, [use, own] { return use(own); }, change,
                UndoHistory::kStepBytes + own->memoryBytes());
  return true;
}

// --- Cutters and evaluated volumes -----------------------------------------------------------

bool Project::isCutter(const SceneObject& o) const { return o.cut && o.parent && object(*o.parent); }

// An object is a cutter only when it is flagged `cut` and its parent exists. An unknown id is not
// a cutter.
bool Project::isCutter(std::string_view id) const {
  const SceneObject* o = object(id);
  return o && isCutter(*o);
}

// Only direct, visible, cutter children are returned.
std::vector<std::string> Project::cuttersOf(std::string_view id) const {
  std::vector<std::string> out;
  for (const auto& o : objects_) {
    if (o->parent == id && isCutter(*o) && isVisible(o->id)) out.push_back(o->id);
  }
  return out;
}

// The key is built from the target's volume pointer and cell position, plus each cutter's id,
// volume pointer, volume version and cell position. Any change to these forces a full rebuild. The
// target's own volume version is not part of it.
std::string Project::cutterSignature(const SceneObject& target, const std::vector<std::string>& cutters) const {
  std::string signature = fmt::format("{}@{},{},{}", fmt::ptr(target.volume.get()), toCell(target.position.x),
                                      toCell(target.position.y), toCell(target.position.z));
  for (const std::string& id : cutters) {
    const SceneObject& c = *object(id);
    signature += fmt::format("|{}:{}v{}@{},{},{}", id, fmt::ptr(c.volume.get()), c.volume->version(), toCell(c.position.x),
                             toCell(c.position.y), toCell(c.position.z));
  }
  return signature;
}

void Project::recomputeChunk(const SceneObject& target, const std::vector<std::string>& cutters, Volume& result,
                             ChunkCoord chunk) const {
  // Each chunk index i maps to local cells as x = i >> 10, y = (i >> 5) masked, and z = i masked,
  // with both masks taken by `kChunkMask`.
  const int bx = chunk.x * kChunkSize, by = chunk.y * kChunkSize, bz = chunk.z * kChunkSize;
  const Chunk* own = target.volume->chunk(chunk.x, chunk.y, chunk.z);
  for (int i = 0; i < kChunkCells; ++i) {
    // The chunk is first reset from the target, with 0 where the target has no chunk, so earlier
    // cuts do not linger.
    result.set(bx + (i >> 10), by + ((i >> 5) & kChunkMask), bz + (i & kChunkMask), own ? own->data[static_cast<std::size_t>(i)] : 0);
  }
  for (const std::string& id : cutters) {
    const SceneObject& cutter = *object(id);
    // `dx`, `dy` and `dz` are the cutter's offset in the target's cells. For example, a target at
    // cell 10 and a cutter at 12 give dx = 2, so cutter cell 0 clears target cell 2.
    const int dx = toCell(cutter.position.x) - toCell(target.position.x);
    const int dy = toCell(cutter.position.y) - toCell(target.position.y);
    const int dz = toCell(cutter.position.z) - toCell(target.position.z);
    // The cutter chunks that can land in this chunk: the chunk's box in the cutter's cells.
    const ChunkCoord low = chunkOf(bx - dx, by - dy, bz - dz);
    const ChunkCoord high = chunkOf(bx + kChunkMask - dx, by + kChunkMask - dy, bz + kChunkMask - dz);
    for (int cx = low.x; cx <= high.x; ++cx)
      for (int cy = low.y; cy <= high.y; ++cy)
        for (int cz = low.z; cz <= high.z; ++cz) {
          const Chunk* c = cutter.volume->chunk(cx, cy, cz);
          if (!c) continue;
          for (int i = 0; i < kChunkCells; ++i) {
            if (c->data[static_cast<std::size_t>(i)] == 0) continue;
            const int x = cx * kChunkSize + (i >> 10) + dx, y = cy * kChunkSize + ((i >> 5) & kChunkMask) + dy,
                      z = cz * kChunkSize + (i & kChunkMask) + dz;
            // Only cells that land inside this chunk are cleared. The other chunks are left for
            // their own recompute.
            if (chunkOf(x, y, z) == chunk) result.set(x, y, z, 0);
          }
        }
  }
}

const Volume* Project::evaluatedVolume(std::string_view id) const {
  const SceneObject* o = object(id);
  if (!o) return nullptr;
  const std::vector<std::string> cutters = cuttersOf(id);
  // With no cutters, the cache entry is dropped and the object's own volume is returned.
  if (cutters.empty()) {
    evaluated_.erase(std::string(id));
    return o->volume.get();
  }
  const std::string signature = cutterSignature(*o, cutters);
  EvaluatedCache& cache = evaluated_[std::string(id)];
  if (!cache.volume || cache.signature != signature) {
    // New or moved cutters: start again from the whole Volume.
    cache.volume = std::make_shared<Volume>(o->volume->clone());
    cache.signature = signature;
    cache.stale.clear();
    const int px = toCell(o->position.x), py = toCell(o->position.y), pz = toCell(o->position.z);
    for (const std::string& cutterId : cutters) {
      const SceneObject& cutter = *object(cutterId);
      const int dx = toCell(cutter.position.x) - px, dy = toCell(cutter.position.y) - py, dz = toCell(cutter.position.z) - pz;
      cutter.volume->forEach([&](int x, int y, int z, std::uint8_t) { cache.volume->set(x + dx, y + dy, z + dz, 0); });
    }
    // A full rebuild counts every chunk of the target's volume.
    evaluatedChunksComputed_ += o->volume->chunkCount();
    return cache.volume.get();
  }
  std::set<CellKey> done;
  for (const ChunkCoord& chunk : cache.stale) {
    // The same chunk listed twice is recomputed only once, through its packed key.
    if (!done.insert(chunk.packed()).second) continue;
    recomputeChunk(*o, cutters, *cache.volume, chunk);
    ++evaluatedChunksComputed_;
  }
  cache.stale.clear();
  return cache.volume.get();
}

namespace {

// The Volume worldCells and worldBounds take for each object they list, in list order: its
// evaluated volume, or its own when nothing cuts it (known for all objects in one pass, so that
// a scene of many objects is not searched for cutters once per object).
template <class Visit>
void forEachWorldVolume(const Project& project, bool visibleOnly, Visit&& visit) {
  std::unordered_set<std::string_view> cut;  // objects with a cutter (visible or not)
  for (const SceneObject* o : project.objects()) {
    // Parents are collected even when their cutters are hidden. `evaluatedVolume` then ignores
    // hidden cutters.
    if (project.isCutter(*o)) cut.insert(*o->parent);
  }
  for (const std::string& id : project.order()) {
    const SceneObject& o = *project.object(id);
    // Cutters and groups are never listed, and hidden objects are skipped only when `visibleOnly`
    // is set.
    if ((visibleOnly && !project.isVisible(id)) || project.isCutter(o) || o.group) continue;
    visit(o, cut.count(id) ? *project.evaluatedVolume(id) : *o.volume);
  }
}

}  // namespace

std::vector<std::array<int, 4>> Project::worldCells(bool visibleOnly) const {
  std::vector<std::array<int, 4>> cells;
  forEachWorldVolume(*this, visibleOnly, [&](const SceneObject& o, const Volume& volume) {
    const int px = toCell(o.position.x), py = toCell(o.position.y), pz = toCell(o.position.z);
    // Each entry holds world x, y and z (local cell plus the object's cell position) and then the
    // slot.
    volume.forEach([&](int x, int y, int z, std::uint8_t slot) { cells.push_back({x + px, y + py, z + pz, slot}); });
  });
  return cells;
}

std::optional<Box> Project::worldBounds(bool visibleOnly) const {
  std::optional<Box> world;
  forEachWorldVolume(*this, visibleOnly, [&](const SceneObject& o, const Volume& volume) {
    if (const std::optional<Box> own = volume.bounds()) {
      widenBox(world, shiftedBox(*own, {toCell(o.position.x), toCell(o.position.y), toCell(o.position.z)}));
    }
  });
  // With no voxels in any listed object, there are no bounds.
  return world;
}

std::vector<std::array<int, 4>> Project::snapshot(std::string_view id) const {
  std::vector<std::array<int, 4>> cells;
  // An empty id means the active object. Cells are local and come from the object's own volume, so
  // cutters do not apply.
  const SceneObject* o = object(id.empty() ? std::string_view(activeId_) : id);
  if (o) o->volume->forEach([&](int x, int y, int z, std::uint8_t slot) { cells.push_back({x, y, z, slot}); });
  return cells;
}

// --- Space boxes ------------------------------------------------------------------------------

std::optional<SpaceBox> Project::boxOf(std::string_view id) const {
  const SceneObject* o = object(id);
  if (!o) return std::nullopt;
  const std::optional<Box> bounds = o->volume->bounds();
  // This is the fallback for an object with no stored box and no voxels.
  SpaceBox box{{-16, 0, -16}, {15, 31, 15}};
  if (o->box) {
    box = *o->box;
  } else if (bounds) {
    // At least 32 on each axis and at least the voxels' extent; y starts at min(0, ymin), x and z
    // are centred on the voxels.
    for (std::size_t a = 0; a < 3; ++a) {
      if (a == 1) {
        const int start = std::min(0, bounds->min[1]);
        box.min[1] = start;
        // For example, y from -3 to 40 gives start -3 and size max(32, 44) = 44, so the box runs
        // from -3 to 40.
        box.max[1] = start + std::max(32, bounds->max[1] - start + 1) - 1;
        continue;
      }
      const int size = std::max(32, bounds->max[a] - bounds->min[a] + 1);
      // For example, voxels at x 0..9 give size 32, min floorHalf(-22) = -11 and max 20. The box
      // centre is 4.5, the same as the centre of the voxels.
      box.min[a] = floorHalf(bounds->min[a] + bounds->max[a] + 1 - size);
      box.max[a] = box.min[a] + size - 1;
    }
  }
  // Even a stored box is widened to hold every voxel.
  if (bounds) {
    for (std::size_t a = 0; a < 3; ++a) {
      box.min[a] = std::min(box.min[a], bounds->min[a]);
      box.max[a] = std::max(box.max[a], bounds->max[a]);
    }
  }
  return box;
}

std::optional<SpaceBox> Project::spaceBox(std::string_view id) const {
  const SceneObject* o = object(id);
  if (!o) return std::nullopt;
  // Unlike `boxOf`, a stored box is returned as it is, without being widened to the voxels.
  if (o->box) return o->box;
  return boxOf(id);
}

}  // namespace morl
