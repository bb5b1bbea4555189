/*
 * Holds the open document: objects_ owns every SceneObject in the order it was added, byId_
 * indexes them by id, and order_ keeps the list order that the outliner and capture follow. Each
 * recorded operation applies its change at once and pushes revert and apply closures, the event of
 * that first application and a byte charge to history_; history_ is built with a callback that
 * forwards each ChangeEvent to emit. emit copies dirty chunks to linked copies, marks evaluated
 * caches stale, bumps the revision, keeps the picked list in step with the active object, calls
 * the listeners and restarts the settle timer. takeObjects and putBack move object records out of
 * the lists and back again, so that an undo step can keep them alive while they are out of the
 * document. Every loading path ends in finishLoading, which clears the history and emits one full
 * change.
 */
#include "model/project.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "model/cell_diff.h"
#include "model/cell_mask.h"

namespace morl {
namespace {

// Bounds the parent walks of isVisible and isLocked: depth runs from 0 to 256, so a parent cycle
// ends after 257 objects rather than looping forever.
constexpr int kAncestorWalk = 256;
// Bounds isDescendant, the depth that withDescendants expands and removeObjects' walk up through
// removed ancestors.
constexpr int kDescendantWalk = 1000;

// The first of `base`, "base 2", "base 3", ... that is not taken.
std::string firstFreeName(std::string_view base, const std::unordered_set<std::string_view>& taken) {
  // taken holds views, so each candidate is tested by content. Example: base "Object" with
  // {"Object", "Object 2"} taken answers "Object 3".
  if (!taken.count(base)) return std::string(base);
  for (int n = 2;; ++n) {
    std::string name = std::string(base) + " " + std::to_string(n);
    if (!taken.count(name)) return name;
  }
}

}  // namespace

// history_ captures this only to forward events to emit. The new document holds one object "Model"
// and one palette "Default". Model starts active, announced and picked, so the first emit does not
// reset picked_.
Project::Project(const Clock& clock, EditorLoop* loop)
    : loop_(loop), clock_(clock), ids_(clock), history_([this](const ChangeEvent& change) { emit(change); }) {
  auto model = std::make_unique<SceneObject>();
  model->id = ids_.next("obj_");
  model->name = "Model";
  const std::string id = model->id;
  byId_[id] = model.get();
  order_.push_back(id);
  objects_.push_back(std::move(model));
  Palette palette;
  palette.id = ids_.next("pal_");
  palette.name = "Default";
  palette.colors = defaultColors();
  activePaletteId_ = palette.id;
  palettes_.push_back(std::move(palette));
  activeId_ = id;
  lastAnnouncedActive_ = id;
  picked_ = {id};
}

// The settle callback captures this, so a pending timer is cancelled before the Project goes.
Project::~Project() {
  if (loop_ && settleTimer_) loop_->cancel(settleTimer_);
}

// --- Queries -------------------------------------------------------------------------------

const SceneObject* Project::object(std::string_view id) const {
  // byId_ is keyed by std::string, so the view is copied for the lookup; an unknown id answers
  // null.
  const auto found = byId_.find(std::string(id));
  return found == byId_.end() ? nullptr : found->second;
}

SceneObject* Project::find(std::string_view id) {
  const auto found = byId_.find(std::string(id));
  return found == byId_.end() ? nullptr : found->second;
}

// Follows objects_ (the order of adding), not order_.
std::vector<const SceneObject*> Project::objects() const {
  std::vector<const SceneObject*> out;
  out.reserve(objects_.size());
  for (const auto& o : objects_) out.push_back(o.get());
  return out;
}

// Linked means the same Volume pointer; the object itself is skipped, and an unknown id answers an
// empty list.
std::vector<std::string> Project::linkedWith(std::string_view id) const {
  std::vector<std::string> out;
  const SceneObject* o = object(id);
  if (!o) return out;
  for (const auto& other : objects_) {
    if (other.get() != o && other->volume == o->volume) out.push_back(other->id);
  }
  return out;
}

bool Project::isVisible(std::string_view id) const {
  const SceneObject* o = object(id);
  // Checks the object itself and then each parent; a parent id that names no object ends the walk,
  // and the answer is visible.
  for (int depth = 0; o && depth <= kAncestorWalk; ++depth) {
    if (!o->visible) return false;
    o = o->parent ? object(*o->parent) : nullptr;
  }
  return true;
}

// Same walk as isVisible: any locked object on the chain makes the answer true, and a missing
// parent ends the walk as unlocked.
bool Project::isLocked(std::string_view id) const {
  const SceneObject* o = object(id);
  for (int depth = 0; o && depth <= kAncestorWalk; ++depth) {
    if (o->locked) return true;
    o = o->parent ? object(*o->parent) : nullptr;
  }
  return false;
}

// Walks up from a, counting a itself, so isDescendant(x, x) is true; setProps relies on this to
// refuse a parent that is the object itself or lies below it.
bool Project::isDescendant(std::string_view a, std::string_view b) const {
  const SceneObject* o = object(a);
  for (int walked = 0; o && walked <= kDescendantWalk; ++walked) {
    if (o->id == b) return true;
    o = o->parent ? object(*o->parent) : nullptr;
  }
  return false;
}

std::vector<std::string> Project::descendants(std::string_view id) const {
  const std::string self(id);
  // Reuses the one-pass gathering for a single id, then removes the id itself from the result.
  std::vector<std::string> out = withDescendants(std::span<const std::string>(&self, 1));
  std::erase(out, self);
  return out;
}

std::vector<std::string> Project::withDescendants(std::span<const std::string> ids) const {
  std::vector<std::string> out;
  std::unordered_set<const SceneObject*> found;
  // A stack with each object's depth below the starting one; found keeps each object to one visit,
  // so cycles and repeated ids end.
  std::vector<std::pair<const SceneObject*, int>> pending;  // object, levels below a given one
  for (const std::string& id : ids) {
    const SceneObject* o = object(id);
    if (o && found.insert(o).second) pending.emplace_back(o, 0);
  }
  // When nothing given exists, the answer is empty and the children map is never built.
  if (found.empty()) return out;
  // Each object's children, gathered in one pass.
  std::unordered_map<std::string_view, std::vector<const SceneObject*>> children;
  for (const auto& o : objects_) {
    // Keys are views into the children's parent strings, which live as long as the objects.
    if (o->parent) children[*o->parent].push_back(o.get());
  }
  while (!pending.empty()) {
    const auto [o, depth] = pending.back();
    pending.pop_back();
    const auto below = children.find(o->id);
    // An object at depth 1000 is listed, but its children are not expanded.
    if (below == children.end() || depth >= kDescendantWalk) continue;
    for (const SceneObject* child : below->second) {
      if (found.insert(child).second) pending.emplace_back(child, depth + 1);
    }
  }
  // The output follows objects_ whatever order the ids came in.
  for (const auto& o : objects_) {
    if (found.count(o.get())) out.push_back(o->id);
  }
  return out;
}

std::string Project::uniqueName(std::string_view base) const {
  std::unordered_set<std::string_view> taken;
  taken.reserve(objects_.size());
  // Every object's name counts as taken, including names of groups.
  for (const auto& o : objects_) taken.insert(o->name);
  return firstFreeName(base, taken);
}

// Answers the stored position field as it is; an unknown id answers none.
std::optional<Vec3> Project::worldPosition(std::string_view id) const {
  const SceneObject* o = object(id);
  if (!o) return std::nullopt;
  return o->position;
}

void Project::setPicked(std::vector<std::string> ids) {
  // Drops ids that name no object; duplicates and order are kept.
  std::erase_if(ids, [&](const std::string& id) { return !object(id); });
  picked_ = std::move(ids);
}

// --- Object records ------------------------------------------------------------------------

Project::TakenObjects Project::takeObjects(const std::vector<std::string>& ids) {
  // Stable compaction of objects_, then of order_, recording each removed entry with its index in
  // the list before removal, ascending. Example: objects_ [A, B, C, D] without B and D leaves [A,
  // C] and taken.objects [(1, B), (3, D)].
  TakenObjects taken;
  std::unordered_set<const SceneObject*> gone;
  for (const std::string& id : ids) {
    if (const SceneObject* o = object(id)) gone.insert(o);
  }
  // Nothing named exists: an empty result, and both lists stay untouched.
  if (gone.empty()) return taken;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    if (gone.count(objects_[i].get())) {
      // The id is read before the record moves out, after which objects_[i] is null.
      byId_.erase(objects_[i]->id);
      taken.objects.emplace_back(i, std::move(objects_[i]));
    } else {
      // Skips moving an element onto itself while nothing has been removed yet.
      if (kept != i) objects_[kept] = std::move(objects_[i]);
      ++kept;
    }
  }
  // Drops the moved-from slots left at the tail.
  objects_.resize(kept);
  // The taken records live on in `taken`, so views of their ids stay valid.
  std::unordered_set<std::string_view> names;
  for (const auto& entry : taken.objects) names.insert(entry.second->id);
  kept = 0;
  for (std::size_t i = 0; i < order_.size(); ++i) {
    // Order entries of taken objects keep their original index in order_, for mergeAt.
    if (names.count(order_[i])) {
      taken.order.emplace_back(i, std::move(order_[i]));
    } else {
      if (kept != i) order_[kept] = std::move(order_[i]);
      ++kept;
    }
  }
  order_.resize(kept);
  return taken;
}

namespace {

// Merges `taken` (place in the merged list, ascending) into `list`.
template <class T>
void mergeAt(std::vector<T>& list, std::vector<std::pair<std::size_t, T>>& taken) {
  // Each taken index is a place in the merged list: an entry goes in as soon as merged reaches its
  // index. Example: list [A, C] with taken [(1, B), (3, D)] gives A, then B at 1, then C, then D
  // at 3, which is [A, B, C, D]. Entries whose index lies past the list's end are appended once
  // the list runs out.
  std::vector<T> merged;
  merged.reserve(list.size() + taken.size());
  std::size_t from = 0;
  auto next = taken.begin();
  while (from < list.size() || next != taken.end()) {
    if (next != taken.end() && (next->first <= merged.size() || from == list.size())) {
      merged.push_back(std::move(next->second));
      ++next;
    } else {
      merged.push_back(std::move(list[from++]));
    }
  }
  // The taken entries are left moved-from; the caller discards them.
  list = std::move(merged);
}

}  // namespace

void Project::putBack(TakenObjects taken) {
  // Moving a unique_ptr keeps its object in place, so the raw pointers put into byId_ stay valid
  // through mergeAt.
  for (const auto& entry : taken.objects) byId_[entry.second->id] = entry.second.get();
  mergeAt(objects_, taken.objects);
  mergeAt(order_, taken.order);
}

// --- Recorded operations -------------------------------------------------------------------

std::string Project::addObject(const std::string& label, NewObject options, bool makeActive) {
  std::vector<BatchObject> one;
  one.push_back({std::move(options), std::nullopt});
  // front() always has an id here, because the batch holds exactly one entry.
  return addObjects(label, std::move(one), makeActive ? std::optional<std::size_t>(0) : std::nullopt).front();
}

std::vector<std::string> Project::addObjects(const std::string& label, std::vector<BatchObject> batch,
                                             std::optional<std::size_t> activate) {
  std::vector<std::string> ids;
  // An empty batch makes no object and records no step.
  if (batch.empty()) return ids;
  std::vector<std::unique_ptr<SceneObject>> made;
  ids.reserve(batch.size());
  made.reserve(batch.size());
  // Built only when an entry has no name, from all existing names and those of objects made
  // earlier in the batch; from then on every later name joins it at 259, so two unnamed entries
  // become "Object" and "Object 2".
  std::optional<std::unordered_set<std::string_view>> names;  // gathered once, if a name is to be made
  // The step is charged a base size plus the records of the objects it keeps.
  std::size_t bytes = UndoHistory::kStepBytes;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    NewObject& options = batch[i].options;
    auto created = std::make_unique<SceneObject>();
    SceneObject& o = *created;
    o.id = ids_.next("obj_");
    if (options.name) {
      o.name = *options.name;
    } else {
      if (!names) {
        names.emplace();
        for (const auto& other : objects_) names->insert(other->name);
        for (const auto& other : made) names->insert(other->name);
      }
      o.name = firstFreeName("Object", *names);
    }
    if (names) names->insert(o.name);
    o.position = options.position;
    o.pivot = options.pivot;
    const std::optional<std::size_t> parentEntry = batch[i].parentEntry;
    // parentEntry counts only when it names an earlier entry; otherwise options.parent is used
    // when that object exists, and if neither holds the object has no parent.
    if (parentEntry && *parentEntry < i) {
      o.parent = ids[*parentEntry];
    } else if (options.parent && object(*options.parent)) {
      o.parent = options.parent;
    }
    o.cut = options.cut;
    o.group = options.group;
    o.flipOf = std::move(options.flipOf);
    o.tip = std::move(options.tip);
    o.light = std::move(options.light);
    o.socket = std::move(options.socket);
    o.collision = options.collision;
    o.link = std::move(options.link);
    o.variantOf = std::move(options.variantOf);
    // Positions are rounded to whole cells when isVoxelObject holds.
    if (o.isVoxelObject()) o.position = {roundHalfUp(o.position.x), roundHalfUp(o.position.y), roundHalfUp(o.position.z)};
    // With an existing shareWith object the Volume pointer is shared (a linked copy) and
    // options.cells is ignored; otherwise cells with slots outside 0 ... 255 are skipped.
    const SceneObject* shared = options.shareWith ? object(*options.shareWith) : nullptr;
    if (shared) {
      o.volume = shared->volume;
    } else {
      for (const auto& c : options.cells) {
        if (c[3] >= 0 && c[3] <= 255) o.volume->set(c[0], c[1], c[2], static_cast<std::uint8_t>(c[3]));
      }
    }
    // While the step can be undone the objects (and their cells) are the document's; the step
    // is charged for their records.
    bytes += heldBytes(o);
    ids.push_back(o.id);
    made.push_back(std::move(created));
  }

  // In place right after the active object; the objects list takes them at its end.
  const std::string previousActive = activeId_;
  const auto activeAt = std::find(order_.begin(), order_.end(), activeId_);
  // Example: order [A, B, C] with B active gives index 2, so the block goes between B and C; an
  // active id missing from order_ gives the end.
  const std::size_t orderIndex = activeAt == order_.end() ? order_.size() : static_cast<std::size_t>(activeAt - order_.begin()) + 1;
  // byId_ takes the raw pointers before the unique_ptrs move into objects_; the objects do not
  // move.
  for (auto& o : made) byId_[o->id] = o.get();
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(orderIndex), ids.begin(), ids.end());
  for (auto& o : made) objects_.push_back(std::move(o));
  // An activate index past the batch is ignored.
  if (activate && *activate < ids.size()) activeId_ = ids[*activate];

  // Shared by both closures: revert fills it with the taken records, apply moves them back and
  // empties it, so the objects outlive their removal.
  auto held = std::make_shared<TakenObjects>();
  const auto revert = [this, held, ids, previousActive] {
    *held = takeObjects(ids);
    // When undo took out the active object, the one active before the add returns if it exists,
    // else the first in the list.
    if (!object(activeId_)) activeId_ = object(previousActive) ? previousActive : order_.front();
    return ChangeEvent::structural(true);
  };
  const auto apply = [this, held, ids, activate] {
    putBack(std::move(*held));
    *held = {};
    if (activate && *activate < ids.size()) activeId_ = ids[*activate];
    return ChangeEvent::structural(true);
  };
  // The objects are already in; push receives the event of this application along with the
  // closures and the byte charge.
  history_.push(label, revert, apply, ChangeEvent::structural(true), bytes);
  return ids;
}

bool Project::removeObject(const std::string& label, const std::string& id) {
  // Refuses an unknown id or the only object.
  if (!object(id) || objects_.size() <= 1) return false;
  return removeObjects(label, {id});
}

bool Project::removeObjects(const std::string& label, const std::vector<std::string>& ids) {
  std::unordered_set<const SceneObject*> gone;
  std::vector<std::string> goneIds;
  // gone drops repeated ids; goneIds keeps the order in which ids were first seen.
  for (const std::string& id : ids) {
    const SceneObject* o = object(id);
    if (o && gone.insert(o).second) goneIds.push_back(o->id);
  }
  // Refused, with nothing recorded, when nothing named exists or no object would remain.
  if (gone.empty() || gone.size() >= objects_.size()) return false;

  // Children that stay move to their nearest ancestor that stays, as removing the objects one by
  // one would leave them.
  struct Moved {
    std::string id;
    std::optional<std::string> before, after;
  };
  auto moved = std::make_shared<std::vector<Moved>>();
  std::unordered_set<const Volume*> keptVolumes;
  // For each staying child of a removed object, walks up through removed ancestors to the first
  // one that stays. Example: with C under B under A, removing B moves C to A; removing A and B
  // moves C to A's parent, or to none.
  for (const auto& o : objects_) {
    if (gone.count(o.get())) continue;
    keptVolumes.insert(o->volume.get());
    const SceneObject* parent = o->parent ? object(*o->parent) : nullptr;
    if (!parent || !gone.count(parent)) continue;
    std::optional<std::string> up = parent->parent;
    for (int walked = 0; up && walked < kDescendantWalk; ++walked) {
      const SceneObject* above = object(*up);
      if (!above || !gone.count(above)) break;
      up = above->parent;
    }
    // When the walk stopped on a removed object because the cap was reached, the child becomes a
    // root.
    if (up && object(*up) && gone.count(object(*up))) up.reset();
    moved->push_back({o->id, o->parent, up});
  }
  // The active object's successor: the object that stays just above its place, else the first.
  const std::string previousActive = activeId_;
  std::optional<std::string> nextActive;
  // An active id that names no object gives null, which gone never holds, so the active object
  // stays.
  if (gone.count(object(activeId_))) {
    std::optional<std::string> above, first;
    bool passed = false;
    // above ends as the last staying id before the active one, first as the first staying id; the
    // scan stops at the first staying id after it. Example: order [A, B, C], A active, removing A
    // and B: no above, so C becomes active.
    for (const std::string& id : order_) {
      if (id == activeId_) {
        passed = true;
        continue;
      }
      if (gone.count(object(id))) continue;
      if (!first) first = id;
      if (!passed) above = id;
      if (passed) break;
    }
    nextActive = above ? above : first;
  }
  // Out of the document, the step keeps the objects and any Volume no object left shares.
  std::size_t bytes = UndoHistory::kStepBytes + moved->size() * sizeof(Moved);
  std::unordered_set<const Volume*> charged;
  for (const SceneObject* o : gone) {
    bytes += heldBytes(*o);
    if (!keptVolumes.count(o->volume.get()) && charged.insert(o->volume.get()).second) bytes += o->volume->memoryBytes();
  }

  auto held = std::make_shared<TakenObjects>();
  // Children are reparented before their old parents leave the lists; nextActive is set only when
  // the active object goes.
  const auto apply = [this, held, goneIds, moved, nextActive] {
    for (const Moved& m : *moved) {
      if (SceneObject* c = find(m.id)) c->parent = m.after;
    }
    *held = takeObjects(goneIds);
    if (nextActive) activeId_ = *nextActive;
    return ChangeEvent::structural(true);
  };
  const auto revert = [this, held, moved, previousActive, nextActive] {
    // Objects come back first, then the children return to their former parents.
    putBack(std::move(*held));
    *held = {};
    for (const Moved& m : *moved) {
      if (SceneObject* c = find(m.id)) c->parent = m.before;
    }
    if (nextActive) activeId_ = previousActive;
    return ChangeEvent::structural(true);
  };
  // Applied once now; the same closure redoes the step later.
  const ChangeEvent change = apply();
  history_.push(label, revert, apply, change, bytes);
  return true;
}

bool Project::setProps(const std::string& label, const std::string& id, ObjectPatch patch) {
  SceneObject* o = find(id);
  // An unknown object or an empty patch records nothing.
  if (!o || patch.empty()) return false;
  // A parent that is set to none clears the parent without checks; a named parent must exist and
  // must not be the object or below it.
  if (patch.parent && *patch.parent) {
    const std::string& parent = **patch.parent;
    if (!object(parent) || isDescendant(parent, id)) return false;  // missing, itself or below it
  }
  // Voxel objects (as the patch leaves them) sit on whole cells.
  if (patch.position) {
    // Voxel-ness is judged as the patch leaves the object: no group, no light and no socket.
    // Example: (1.5, 2.4, 3) becomes (2, 2, 3).
    const bool group = patch.group.value_or(o->group);
    const bool light = patch.light ? patch.light->has_value() : o->light.has_value();
    const bool socket = patch.socket ? patch.socket->has_value() : o->socket.has_value();
    if (!group && !light && !socket) {
      Vec3& p = *patch.position;
      p = {roundHalfUp(p.x), roundHalfUp(p.y), roundHalfUp(p.z)};
    }
  }
  // applyTo changes the object now and answers the patch that undoes it.
  auto inverse = std::make_shared<ObjectPatch>(patch.applyTo(*o));
  auto forward = std::make_shared<ObjectPatch>(std::move(patch));
  const std::size_t bytes = UndoHistory::kStepBytes + inverse->bytes() + forward->bytes();
  const auto changeOf = [id] {
    // The "!" key keeps the event with this object alone; emit does not copy it to linked copies.
    ChangeEvent change = ChangeEvent::forObject("!" + id);
    change.structure = true;
    return change;
  };
  history_.push(
      label,
      [this, id, inverse, changeOf] {
        // The object is looked up each time; when it is gone, the step changes nothing but still
        // reports.
        if (SceneObject* target = find(id)) inverse->applyTo(*target);
        return changeOf();
      },
      [this, id, forward, changeOf] {
        if (SceneObject* target = find(id)) forward->applyTo(*target);
        return changeOf();
      },
      changeOf(), bytes);
  return true;
}

void Project::setActive(const std::string& id) {
  // An unknown id or the current active one does nothing and emits nothing.
  if (!object(id) || id == activeId_) return;
  activeId_ = id;
  emit(ChangeEvent::structural());
}

WriteCellsResult Project::writeCells(const std::string& label, std::span<const CellWrite> cells, std::string_view id) {
  WriteCellsResult result;
  // An empty id writes into the active object.
  SceneObject* o = find(id.empty() ? std::string_view(activeId_) : id);
  if (!o) return result;
  Volume& volume = *o->volume;
  auto diff = std::make_shared<CellDiff>();
  CellMask seen;  // the first occurrence of a cell wins
  DirtyChunks dirty;
  for (const CellWrite& c : cells) {
    // Bad slots and coordinates out of range are counted as skipped; a repeated cell is ignored
    // and not counted.
    if (c.slot < 0 || c.slot > 255 || !inCellRange(c.x, c.y, c.z)) {
      ++result.skipped;
      continue;
    }
    if (!seen.addCell(c.x, c.y, c.z)) continue;
    const auto slot = static_cast<std::uint8_t>(c.slot);
    // set answers the old slot and marks dirty chunks; only cells whose slot differs enter the
    // diff. Example: writing slot 3 to (0, 0, 0) twice, where it held 0, records one change.
    const std::uint8_t old = volume.set(c.x, c.y, c.z, slot, &dirty);
    if (old != slot) diff->add(c.x, c.y, c.z, old, slot);
  }
  diff->finish();
  result.changed = static_cast<std::int64_t>(diff->cells());
  // Nothing changed: no step, result.changed stays 0.
  if (diff->empty()) return result;

  const std::string stepLabel =
      objects_.size() > 1 && label.find(o->name) == std::string::npos ? label + " \xC2\xB7 " + o->name : label;
  const std::string objectId = o->id;
  // The closures hold the Volume itself, so undo reaches the cells even if the object later gets
  // another Volume or leaves the document.
  std::shared_ptr<Volume> target = o->volume;
  history_.push(
      stepLabel,
      [diff, target, objectId] {
        DirtyChunks touched;
        diff->applyBefore(*target, touched);
        return ChangeEvent::forObject(objectId, std::move(touched));
      },
      [diff, target, objectId] {
        DirtyChunks touched;
        diff->applyAfter(*target, touched);
        return ChangeEvent::forObject(objectId, std::move(touched));
      },
      ChangeEvent::forObject(objectId, std::move(dirty)), UndoHistory::kStepBytes + sizeof(CellDiff) + diff->bytes());
  return result;
}

// --- Events --------------------------------------------------------------------------------

void Project::emit(ChangeEvent change) {
  // The keys are copied first, because the loop below adds and erases entries of change.dirty.
  std::vector<std::string> keys;
  for (const auto& entry : change.dirty) keys.push_back(entry.first);
  // The objects of each Volume an unmarked entry names, gathered in one pass for the whole event.
  std::unordered_map<const Volume*, std::vector<const SceneObject*>> sharing;
  for (const std::string& key : keys) {
    // Marked keys are skipped here; an unmarked key that names an existing object puts that
    // object's Volume into sharing.
    if (const SceneObject* o = key.starts_with("!") ? nullptr : object(key)) sharing.try_emplace(o->volume.get());
  }
  if (!sharing.empty()) {
    for (const auto& o : objects_) {
      if (const auto users = sharing.find(o->volume.get()); users != sharing.end()) users->second.push_back(o.get());
    }
  }
  for (const std::string& key : keys) {
    // A "!" entry is folded into the plain entry for its id, which it creates when needed, and
    // leaves no "!" key behind.
    if (key.starts_with("!")) {
      DirtyChunks chunks = std::move(change.dirty[key]);
      change.dirty.erase(key);
      DirtyChunks& plain = change.dirty[key.substr(1)];
      for (const ChunkCoord& c : chunks.chunks()) plain.add(c);
      continue;
    }
    const SceneObject* o = object(key);
    if (!o) continue;
    // at() cannot fail here: every existing object under a plain key put its Volume in at 498.
    // Sharers without their own entry get a copy of this entry; those already listed keep theirs.
    for (const SceneObject* linked : sharing.at(o->volume.get())) {
      if (linked != o && !change.dirty.count(linked->id)) change.dirty.emplace(linked->id, change.dirty.at(key));
    }
  }
  // Evaluated volumes bring only the changed chunks up to date.
  if (change.full) evaluated_.clear();
  for (const auto& [id, chunks] : change.dirty) {
    const auto cache = evaluated_.find(id);
    if (cache == evaluated_.end()) continue;
    cache->second.stale.insert(cache->second.stale.end(), chunks.chunks().begin(), chunks.chunks().end());
  }
  ++revision_;
  // When the active object has changed since the last event, it becomes the only picked object;
  // picked ids that no longer exist are dropped after that.
  if (activeId_ != lastAnnouncedActive_) {
    lastAnnouncedActive_ = activeId_;
    picked_ = {activeId_};
  }
  std::erase_if(picked_, [&](const std::string& id) { return !object(id); });
  callListeners(change);
  settleSoon();
}

void Project::callListeners(const ChangeEvent& change) {
  // Iterates over a copy, so listeners added or removed during the call do not disturb the loop; a
  // removed one still receives this event. Without an error sink, exceptions are swallowed.
  const auto listeners = listeners_;  // a listener may add or remove listeners
  for (const auto& [id, listener] : listeners) {
    try {
      listener(change);
    } catch (...) {
      if (errorSink_) errorSink_("Change listener", std::current_exception());
    }
  }
}

void Project::settleSoon() {
  // Without a loop, the project never settles.
  if (!loop_) return;
  if (settleTimer_) loop_->cancel(settleTimer_);
  settleTimer_ = loop_->callAfter(kSettleDelay, [this] {
    // Zeroed before the callbacks, so an event they emit starts a fresh timer without cancelling
    // this finished one.
    settleTimer_ = 0;
    ++settled_;
    for (const auto& callback : settleListeners_) {
      try {
        callback();
      } catch (...) {
        if (errorSink_) errorSink_("Settled change listener", std::current_exception());
      }
    }
  });
}

std::size_t Project::onChange(Listener listener) {
  listeners_.emplace_back(nextListener_, std::move(listener));
  // Ids start at 1 and only increase, so an id is never reused.
  return nextListener_++;
}

void Project::removeListener(std::size_t id) {
  // An unknown id removes nothing.
  std::erase_if(listeners_, [&](const auto& entry) { return entry.first == id; });
}

void Project::load(std::vector<std::unique_ptr<SceneObject>> objects, std::vector<std::string> order, std::string activeId) {
  // An empty list is ignored: nothing changes and nothing is emitted.
  if (objects.empty()) return;
  objects_ = std::move(objects);
  byId_.clear();
  for (const auto& o : objects_) byId_[o->id] = o.get();
  // The list order holds exactly the objects' ids: unknown ids go, missing ones join at the end.
  std::set<std::string> listed;
  order_.clear();
  for (std::string& id : order) {
    if (byId_.count(id) && listed.insert(id).second) order_.push_back(std::move(id));
  }
  for (const auto& o : objects_) {
    if (listed.insert(o->id).second) order_.push_back(o->id);
  }
  activeId_ = byId_.count(activeId) ? activeId : order_.front();
  // Tiles, sheet, clips and poses are cleared; palettes and references stay.
  paintTiles_.clear();
  textureSheet_.reset();
  clips_.clear();
  activeClipId_.clear();
  poses_.clear();
  finishLoading(ChangeEvent::structural(true));
}

void Project::finishLoading(ChangeEvent change) {
  // Raised before emit, so listeners of the load already see the new count.
  ++loads_;
  history_.clear();
  savedEditRevision_ = 0;
  changedOutsideHistory_ = false;
  emit(std::move(change));  // a full change also drops the evaluated volumes
}

// Objects are copied in list order, so the snapshot list follows order_; each distinct Volume is
// snapshotted once, and linked copies keep sharing theirs.
DocumentData Project::capture() const {
  DocumentData d;
  std::map<const Volume*, std::shared_ptr<Volume>> snapshots;  // linked copies share theirs
  for (const std::string& id : order_) {
    // Dereferences without a check: every id in order_ names an existing object.
    SceneObject copy = *object(id);
    std::shared_ptr<Volume>& snapshot = snapshots[copy.volume.get()];
    if (!snapshot) snapshot = std::const_pointer_cast<Volume>(copy.volume->snapshot());
    copy.volume = snapshot;
    d.objects.push_back(std::move(copy));
  }
  d.activeId = activeId_;
  d.palettes = palettes_;
  d.activePaletteId = activePalette().id;
  d.clips = clips_;
  d.activeClipId = activeClipId_;
  d.poses = poses_;
  d.references = references_;
  d.paintTiles = paintTiles_;
  d.textureSheet = textureSheet_;
  // Captured so that a save can call markSavedAt with it.
  d.editRevision = history_.editRevision();
  return d;
}

void Project::replaceDocument(DocumentData d) {
  // A document with no objects or no palettes is ignored.
  if (d.objects.empty() || d.palettes.empty()) return;
  objects_.clear();
  byId_.clear();
  order_.clear();
  // objects_ and order_ both take the order of d.objects.
  for (SceneObject& o : d.objects) {
    auto owned = std::make_unique<SceneObject>(std::move(o));
    byId_[owned->id] = owned.get();
    order_.push_back(owned->id);
    objects_.push_back(std::move(owned));
  }
  activeId_ = byId_.count(d.activeId) ? d.activeId : order_.front();
  palettes_ = std::move(d.palettes);
  // Taken as given; activePalette falls back to the first palette.
  activePaletteId_ = d.activePaletteId;
  clips_ = std::move(d.clips);
  activeClipId_ = d.activeClipId;
  poses_ = std::move(d.poses);
  references_ = std::move(d.references);
  paintTiles_ = std::move(d.paintTiles);
  textureSheet_ = std::move(d.textureSheet);
  ChangeEvent change = ChangeEvent::structural(true);
  change.anim = true;
  finishLoading(std::move(change));
  // References were replaced, so their listeners run, without marking the project changed.
  for (const auto& callback : referenceListeners_) callback();
}

void Project::loadNewProject() {
  auto model = std::make_unique<SceneObject>();
  model->id = ids_.next("obj_");
  model->name = "Model";
  // 16 by 16 cells of slot 1 at y = 0: x and z from -8 to 7, 256 cells.
  for (int x = -8; x < 8; ++x)
    for (int z = -8; z < 8; ++z) model->volume->set(x, 0, z, 1);
  const std::string id = model->id;
  std::vector<std::unique_ptr<SceneObject>> objects;
  objects.push_back(std::move(model));
  load(std::move(objects), {id}, id);
}

void Project::loadImported(std::vector<std::unique_ptr<SceneObject>> objects, std::optional<Colors> palette) {
  if (objects.empty()) {
    objects.push_back(std::make_unique<SceneObject>());
    objects.back()->name = "Model";
  }
  std::vector<std::string> order;
  for (auto& o : objects) {
    // Fresh ids replace any ids the objects came with.
    o->id = ids_.next("obj_");
    order.push_back(o->id);
  }
  if (palette) {
    Palette imported;
    imported.id = newPaletteId();
    imported.name = "Default";
    imported.colors = *palette;
    palettes_ = {std::move(imported)};
    activePaletteId_ = palettes_.front().id;
  }
  const std::string first = order.front();
  load(std::move(objects), std::move(order), first);
  // After load, because finishLoading cleared the changed flag.
  markChanged();
}

// --- Reference pictures --------------------------------------------------------------------

void Project::referencesChanged() {
  // Reference pictures are not undoable, so every change of them marks the project changed.
  markChanged();
  for (const auto& callback : referenceListeners_) callback();
}

std::string Project::addReference(std::string_view fileName, std::span<const std::byte> bytes) {
  const auto taken = [&](std::string_view side) {
    return std::any_of(references_.begin(), references_.end(), [&](const ReferencePicture& r) { return r.side == side; });
  };
  ReferencePicture picture;
  picture.id = "ref" + toBase36(static_cast<std::uint64_t>(std::max<std::int64_t>(0, clock_.epochMs())));
  const std::string file(fileName);
  const std::size_t dot = file.rfind('.');
  // Drops the last extension; a name that starts with its only dot is kept whole. Example:
  // "front.view.png" gives "front.view".
  picture.name = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
  picture.image = imageDataUrl(fileName, bytes);
  // front, then side, then top; when all three are taken, top again.
  picture.side = !taken("front") ? "front" : !taken("side") ? "side" : "top";
  references_.push_back(picture);
  referencesChanged();
  return "Added reference \"" + file + "\" (" + picture.side + "). Adjust it in World view \xE2\x86\x92 References.";
}

bool Project::updateReference(std::string_view id, const ReferencePatch& patch) {
  // Only the first picture with this id is patched.
  for (ReferencePicture& r : references_) {
    if (r.id != id) continue;
    applyReferencePatch(r, patch);
    referencesChanged();
    return true;
  }
  return false;
}

bool Project::removeReference(std::string_view id) {
  const auto before = references_.size();
  // Removes every picture with the id; false when there is none.
  std::erase_if(references_, [&](const ReferencePicture& r) { return r.id == id; });
  if (references_.size() == before) return false;
  referencesChanged();
  return true;
}

void Project::setReferences(std::vector<ReferencePicture> references) {
  // Replaces the list and notifies without marking the project changed.
  references_ = std::move(references);
  for (const auto& callback : referenceListeners_) callback();
}

}  // namespace morl
