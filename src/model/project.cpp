#include "model/project.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "model/cell_diff.h"
#include "model/cell_mask.h"

namespace morl {
namespace {

constexpr int kAncestorWalk = 256;
constexpr int kDescendantWalk = 1000;


// An object record kept alive by undo entries while it is out of the document.
struct HeldObject {
  std::unique_ptr<SceneObject> object;
};

}  // namespace

Project::Project(const Clock& clock, EditorLoop* loop)
    : loop_(loop), clock_(clock), ids_(clock), history_([this](const ChangeEvent& change) { emit(change); }) {
  auto model = std::make_unique<SceneObject>();
  model->id = ids_.next("obj_");
  model->name = "Model";
  const std::string id = model->id;
  insertObject(std::move(model), 0, 0);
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

Project::~Project() {
  if (loop_ && settleTimer_) loop_->cancel(settleTimer_);
}

// --- Queries -------------------------------------------------------------------------------

const SceneObject* Project::object(std::string_view id) const {
  const auto found = byId_.find(std::string(id));
  return found == byId_.end() ? nullptr : found->second;
}

SceneObject* Project::find(std::string_view id) {
  const auto found = byId_.find(std::string(id));
  return found == byId_.end() ? nullptr : found->second;
}

std::vector<const SceneObject*> Project::objects() const {
  std::vector<const SceneObject*> out;
  out.reserve(objects_.size());
  for (const auto& o : objects_) out.push_back(o.get());
  return out;
}

std::size_t Project::objectIndex(std::string_view id) const {
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    if (objects_[i]->id == id) return i;
  }
  return objects_.size();
}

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
  for (int depth = 0; o && depth <= kAncestorWalk; ++depth) {
    if (!o->visible) return false;
    o = o->parent ? object(*o->parent) : nullptr;
  }
  return true;
}

bool Project::isLocked(std::string_view id) const {
  const SceneObject* o = object(id);
  for (int depth = 0; o && depth <= kAncestorWalk; ++depth) {
    if (o->locked) return true;
    o = o->parent ? object(*o->parent) : nullptr;
  }
  return false;
}

bool Project::isDescendant(std::string_view a, std::string_view b) const {
  const SceneObject* o = object(a);
  for (int walked = 0; o && walked <= kDescendantWalk; ++walked) {
    if (o->id == b) return true;
    o = o->parent ? object(*o->parent) : nullptr;
  }
  return false;
}

std::vector<std::string> Project::descendants(std::string_view id) const {
  std::vector<std::string> out;
  for (const auto& o : objects_) {
    if (o->id != id && isDescendant(o->id, id)) out.push_back(o->id);
  }
  return out;
}

std::string Project::uniqueName(std::string_view base) const {
  const auto taken = [&](const std::string& name) {
    return std::any_of(objects_.begin(), objects_.end(), [&](const auto& o) { return o->name == name; });
  };
  std::string name(base);
  for (int n = 2; taken(name); ++n) name = std::string(base) + " " + std::to_string(n);
  return name;
}

std::optional<Vec3> Project::worldPosition(std::string_view id) const {
  const SceneObject* o = object(id);
  if (!o) return std::nullopt;
  return o->position;
}

void Project::setPicked(std::vector<std::string> ids) {
  std::erase_if(ids, [&](const std::string& id) { return !object(id); });
  picked_ = std::move(ids);
}

// --- Object records ------------------------------------------------------------------------

void Project::insertObject(std::unique_ptr<SceneObject> object, std::size_t objectIndex, std::size_t orderIndex) {
  const std::string id = object->id;
  byId_[id] = object.get();
  objects_.insert(objects_.begin() + static_cast<std::ptrdiff_t>(std::min(objectIndex, objects_.size())), std::move(object));
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(std::min(orderIndex, order_.size())), id);
}

std::unique_ptr<SceneObject> Project::takeObject(std::string_view id) {
  const std::size_t index = objectIndex(id);
  if (index == objects_.size()) return nullptr;
  std::unique_ptr<SceneObject> object = std::move(objects_[index]);
  objects_.erase(objects_.begin() + static_cast<std::ptrdiff_t>(index));
  byId_.erase(object->id);
  std::erase(order_, object->id);
  return object;
}

// --- Recorded operations -------------------------------------------------------------------

std::string Project::addObject(const std::string& label, NewObject options, bool makeActive) {
  auto created = std::make_unique<SceneObject>();
  SceneObject& o = *created;
  o.id = ids_.next("obj_");
  o.name = options.name ? *options.name : uniqueName("Object");
  o.position = options.position;
  o.pivot = options.pivot;
  if (options.parent && object(*options.parent)) o.parent = options.parent;
  o.cut = options.cut;
  o.group = options.group;
  o.flipOf = std::move(options.flipOf);
  o.tip = std::move(options.tip);
  o.light = std::move(options.light);
  o.socket = std::move(options.socket);
  o.collision = options.collision;
  o.link = std::move(options.link);
  o.variantOf = std::move(options.variantOf);
  if (o.isVoxelObject()) o.position = {roundHalfUp(o.position.x), roundHalfUp(o.position.y), roundHalfUp(o.position.z)};
  const SceneObject* shared = options.shareWith ? object(*options.shareWith) : nullptr;
  if (shared) {
    o.volume = shared->volume;
  } else {
    for (const auto& c : options.cells) {
      if (c[3] >= 0 && c[3] <= 255) o.volume->set(c[0], c[1], c[2], static_cast<std::uint8_t>(c[3]));
    }
  }

  const std::string id = o.id;
  const std::string previousActive = activeId_;
  const auto activeAt = std::find(order_.begin(), order_.end(), activeId_);
  const std::size_t orderIndex = activeAt == order_.end() ? order_.size() : static_cast<std::size_t>(activeAt - order_.begin()) + 1;
  const std::size_t objectsIndex = objects_.size();
  auto held = std::make_shared<HeldObject>();

  const auto apply = [this, held, id, objectsIndex, orderIndex, makeActive] {
    insertObject(std::move(held->object), objectsIndex, orderIndex);
    if (makeActive) activeId_ = id;
    return ChangeEvent::structural(true);
  };
  const auto revert = [this, held, id, previousActive] {
    held->object = takeObject(id);
    if (activeId_ == id || !object(activeId_)) activeId_ = object(previousActive) ? previousActive : order_.front();
    return ChangeEvent::structural(true);
  };
  held->object = std::move(created);
  const ChangeEvent change = apply();
  history_.push(label, revert, apply, change);
  return id;
}

bool Project::removeObject(const std::string& label, const std::string& id) {
  if (!object(id) || objects_.size() <= 1) return false;
  const SceneObject& gone = *object(id);
  const std::optional<std::string> newParent = gone.parent;
  std::vector<std::string> children;
  for (const auto& o : objects_) {
    if (o->parent && *o->parent == id) children.push_back(o->id);
  }
  const std::size_t objectsIndex = objectIndex(id);
  const std::size_t orderIndex = static_cast<std::size_t>(std::find(order_.begin(), order_.end(), id) - order_.begin());
  const bool wasActive = activeId_ == id;
  auto held = std::make_shared<HeldObject>();

  const auto apply = [this, held, id, children, newParent, orderIndex, wasActive] {
    for (const std::string& child : children) {
      if (SceneObject* c = find(child)) c->parent = newParent;
    }
    held->object = takeObject(id);
    if (wasActive) activeId_ = order_[orderIndex > 0 ? std::min(orderIndex - 1, order_.size() - 1) : 0];
    return ChangeEvent::structural(true);
  };
  const auto revert = [this, held, id, children, objectsIndex, orderIndex, wasActive] {
    insertObject(std::move(held->object), objectsIndex, orderIndex);
    for (const std::string& child : children) {
      if (SceneObject* c = find(child)) c->parent = id;
    }
    if (wasActive) activeId_ = id;
    return ChangeEvent::structural(true);
  };
  const ChangeEvent change = apply();
  history_.push(label, revert, apply, change);
  return true;
}

bool Project::setProps(const std::string& label, const std::string& id, ObjectPatch patch) {
  SceneObject* o = find(id);
  if (!o || patch.empty()) return false;
  if (patch.parent && *patch.parent) {
    const std::string& parent = **patch.parent;
    if (!object(parent) || isDescendant(parent, id)) return false;  // missing, itself or below it
  }
  // Voxel objects sit on whole cells.
  if (patch.position) {
    SceneObject after = *o;
    patch.applyTo(after);
    if (after.isVoxelObject()) {
      Vec3& p = *patch.position;
      p = {roundHalfUp(p.x), roundHalfUp(p.y), roundHalfUp(p.z)};
    }
  }
  auto inverse = std::make_shared<ObjectPatch>(patch.applyTo(*o));
  auto forward = std::make_shared<ObjectPatch>(std::move(patch));
  const auto changeOf = [id] {
    ChangeEvent change = ChangeEvent::forObject("!" + id);
    change.structure = true;
    return change;
  };
  history_.push(
      label,
      [this, id, inverse, changeOf] {
        if (SceneObject* target = find(id)) inverse->applyTo(*target);
        return changeOf();
      },
      [this, id, forward, changeOf] {
        if (SceneObject* target = find(id)) forward->applyTo(*target);
        return changeOf();
      },
      changeOf());
  return true;
}

void Project::setActive(const std::string& id) {
  if (!object(id) || id == activeId_) return;
  activeId_ = id;
  emit(ChangeEvent::structural());
}

WriteCellsResult Project::writeCells(const std::string& label, std::span<const CellWrite> cells, std::string_view id) {
  WriteCellsResult result;
  SceneObject* o = find(id.empty() ? std::string_view(activeId_) : id);
  if (!o) return result;
  Volume& volume = *o->volume;
  auto diff = std::make_shared<CellDiff>();
  CellMask seen;  // the first occurrence of a cell wins
  DirtyChunks dirty;
  for (const CellWrite& c : cells) {
    if (c.slot < 0 || c.slot > 255 || !inCellRange(c.x, c.y, c.z)) {
      ++result.skipped;
      continue;
    }
    if (!seen.addCell(c.x, c.y, c.z)) continue;
    const auto slot = static_cast<std::uint8_t>(c.slot);
    const std::uint8_t old = volume.set(c.x, c.y, c.z, slot, &dirty);
    if (old != slot) diff->add(c.x, c.y, c.z, old, slot);
  }
  diff->finish();
  result.changed = static_cast<std::int64_t>(diff->cells());
  if (diff->empty()) return result;

  const std::string stepLabel =
      objects_.size() > 1 && label.find(o->name) == std::string::npos ? label + " \xC2\xB7 " + o->name : label;
  const std::string objectId = o->id;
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
      ChangeEvent::forObject(objectId, std::move(dirty)));
  return result;
}

// --- Events --------------------------------------------------------------------------------

void Project::emit(ChangeEvent change) {
  std::vector<std::string> keys;
  for (const auto& entry : change.dirty) keys.push_back(entry.first);
  for (const std::string& key : keys) {
    if (key.starts_with("!")) {
      DirtyChunks chunks = std::move(change.dirty[key]);
      change.dirty.erase(key);
      DirtyChunks& plain = change.dirty[key.substr(1)];
      for (const ChunkCoord& c : chunks.chunks()) plain.add(c);
      continue;
    }
    for (const std::string& linked : linkedWith(key)) {
      if (!change.dirty.count(linked)) change.dirty.emplace(linked, change.dirty.at(key));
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
  if (activeId_ != lastAnnouncedActive_) {
    lastAnnouncedActive_ = activeId_;
    picked_ = {activeId_};
  }
  std::erase_if(picked_, [&](const std::string& id) { return !object(id); });
  callListeners(change);
  settleSoon();
}

void Project::callListeners(const ChangeEvent& change) {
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
  if (!loop_) return;
  if (settleTimer_) loop_->cancel(settleTimer_);
  settleTimer_ = loop_->callAfter(kSettleDelay, [this] {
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
  return nextListener_++;
}

void Project::removeListener(std::size_t id) {
  std::erase_if(listeners_, [&](const auto& entry) { return entry.first == id; });
}

void Project::load(std::vector<std::unique_ptr<SceneObject>> objects, std::vector<std::string> order, std::string activeId) {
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
  paintTiles_.clear();
  textureSheet_.reset();
  clips_.clear();
  activeClipId_.clear();
  poses_.clear();
  finishLoading(ChangeEvent::structural(true));
}

void Project::finishLoading(ChangeEvent change) {
  ++loads_;
  history_.clear();
  savedEditRevision_ = 0;
  changedOutsideHistory_ = false;
  emit(std::move(change));  // a full change also drops the evaluated volumes
}

DocumentData Project::capture() const {
  DocumentData d;
  std::map<const Volume*, std::shared_ptr<Volume>> snapshots;  // linked copies share theirs
  for (const std::string& id : order_) {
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
  d.editRevision = history_.editRevision();
  return d;
}

void Project::replaceDocument(DocumentData d) {
  if (d.objects.empty() || d.palettes.empty()) return;
  objects_.clear();
  byId_.clear();
  order_.clear();
  for (SceneObject& o : d.objects) {
    auto owned = std::make_unique<SceneObject>(std::move(o));
    byId_[owned->id] = owned.get();
    order_.push_back(owned->id);
    objects_.push_back(std::move(owned));
  }
  activeId_ = byId_.count(d.activeId) ? d.activeId : order_.front();
  palettes_ = std::move(d.palettes);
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
  for (const auto& callback : referenceListeners_) callback();
}

void Project::loadNewProject() {
  auto model = std::make_unique<SceneObject>();
  model->id = ids_.next("obj_");
  model->name = "Model";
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
  markChanged();
}

// --- Reference pictures --------------------------------------------------------------------

void Project::referencesChanged() {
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
  picture.name = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
  picture.image = imageDataUrl(fileName, bytes);
  picture.side = !taken("front") ? "front" : !taken("side") ? "side" : "top";
  references_.push_back(picture);
  referencesChanged();
  return "Added reference \"" + file + "\" (" + picture.side + "). Adjust it in World view \xE2\x86\x92 References.";
}

bool Project::updateReference(std::string_view id, const ReferencePatch& patch) {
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
  std::erase_if(references_, [&](const ReferencePicture& r) { return r.id == id; });
  if (references_.size() == before) return false;
  referencesChanged();
  return true;
}

void Project::setReferences(std::vector<ReferencePicture> references) {
  references_ = std::move(references);
  for (const auto& callback : referenceListeners_) callback();
}

}  // namespace morl
