/*
 * Turns the editor's object commands into Project calls. Each command checks its input, builds an
 * ObjectPatch, a cell list or a batch of new objects, and hands it to project_ with an undo label;
 * edits that touch several objects are wrapped in project_.transaction under one label. A refusal
 * ends in a toast from toasts_ and a false or empty result. Most commands act on pickedOrActive(),
 * often together with descendants, and every copy command goes through copyObject.
 */
#include "model/object_commands.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "core/text.h"

namespace morl {
namespace {

// plural(3, "object") gives "3 objects"; plural(1, "object") gives "1 object".
std::string plural(std::size_t n, const std::string& what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}
// Returns ids in project_.objects() order, for the commands that name every object.
std::vector<std::string> allIds(const Project& project) {
  std::vector<std::string> ids;
  for (const SceneObject* o : project.objects()) ids.push_back(o->id);
  return ids;
}

}  // namespace

// Wraps a name in double quotes for labels and toasts; any quotes inside the name are left as they
// are.
std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// Picked ids that no longer name an object are dropped; if none are left, the active id is used,
// so the result always has a first element.
std::vector<std::string> ObjectCommands::pickedOrActive() const {
  std::vector<std::string> ids;
  for (const std::string& id : project_.picked()) {
    if (project_.object(id)) ids.push_back(id);
  }
  if (ids.empty()) ids.push_back(project_.activeId());
  return ids;
}

// --- Making objects --------------------------------------------------------------------------

std::string ObjectCommands::newObject() {
  NewObject options;
  options.name = project_.uniqueName("Object");
  return project_.addObject("New object", std::move(options));
}

std::string ObjectCommands::addLight() {
  // Above the visible model: the bounds of its world cells, taken from the objects' bounds.
  Vec3 at{0.5, 6.5, 0.5};
  if (const auto bounds = project_.worldBounds(true)) {
    const auto& low = bounds->min;
    const auto& high = bounds->max;
    at = {roundHalfUp((low[0] + high[0]) / 2.0) + 0.5, high[1] + 4.5, roundHalfUp((low[2] + high[2]) / 2.0) + 0.5};
  }
  std::size_t lights = 0;
  // Counts the existing lights, so with two already present the name starts from "Light 3".
  for (const SceneObject* o : project_.objects()) lights += o->isLight();
  NewObject options;
  options.name = project_.uniqueName("Light " + std::to_string(lights + 1));
  options.position = at;
  options.light = PointLight{};
  return project_.addObject("Add light", std::move(options));
}

std::string ObjectCommands::copyObject(const SceneObject& source, const std::string& name, Vec3 offset, bool makeActive,
                                       const std::string& eachLabel, std::optional<std::string> variantOf,
                                       bool withDescendants) {
  // Builds one batch entry: every listed property is copied, the position is shifted by offset,
  // and each cell of the volume is listed with its slot.
  const auto copyOf = [&](const SceneObject& o, const std::string& newName, std::optional<std::string> variant) {
    BatchObject copy;
    NewObject& options = copy.options;
    options.name = newName;
    options.position = {o.position.x + offset.x, o.position.y + offset.y, o.position.z + offset.z};
    options.pivot = o.pivot;
    options.parent = o.parent;
    options.group = o.group;
    options.cut = o.cut;
    options.tip = o.tip;
    options.light = o.light;
    options.socket = o.socket;
    options.collision = o.collision;
    options.variantOf = std::move(variant);
    o.volume->forEach([&](int x, int y, int z, std::uint8_t slot) { options.cells.push_back({x, y, z, slot}); });
    return copy;
  };
  // Descendants come along when the source is a group or withDescendants is set; otherwise only
  // the source is copied.
  const std::vector<std::string> below = source.group || withDescendants ? project_.descendants(source.id) : std::vector<std::string>{};
  std::vector<BatchObject> copies;
  copies.reserve(below.size() + 1);
  copies.push_back(copyOf(source, name, std::move(variantOf)));
  if (!below.empty()) {
    // Each copy hangs under the copy of its parent when that one came earlier.
    std::unordered_map<std::string, std::size_t> entryOf{{source.id, 0}};
    for (const std::string& id : below) {
      const SceneObject& o = *project_.object(id);
      // Only the first copy takes the new name and variantOf; descendants keep their own names.
      BatchObject copy = copyOf(o, o.name, std::nullopt);
      if (const auto parentCopy = o.parent ? entryOf.find(*o.parent) : entryOf.end(); parentCopy != entryOf.end()) {
        copy.parentEntry = parentCopy->second;
      }
      entryOf[id] = copies.size();
      copies.push_back(std::move(copy));
    }
  }
  // makeActive names entry 0, the source's copy; the first id that addObjects reports is returned.
  return project_.addObjects(eachLabel, std::move(copies), makeActive ? std::optional<std::size_t>(0) : std::nullopt).front();
}

MadeObject ObjectCommands::duplicate() {
  const SceneObject& o = project_.active();
  std::string id;
  // The copy lands 2 cells over in x and z, is named from the source's base name, and becomes
  // active.
  project_.transaction("Duplicate object", [&] { id = copyObject(o, project_.uniqueName(baseName(o.name)), {2, 0, 2}, true); });
  return {id, true};
}

std::optional<std::string> ObjectCommands::copyWhileMoving(const std::string& id, Vec3 offset) {
  // An unknown id gives nullopt; the copy is named "<name> copy" and does not become active.
  const SceneObject* o = project_.object(id);
  if (!o) return std::nullopt;
  std::string copy;
  project_.transaction("Copy " + quoted(o->name),
                       [&] { copy = copyObject(*o, project_.uniqueName(o->name + " copy"), offset, false); });
  return copy;
}

MadeObject ObjectCommands::linkedCopy() {
  const SceneObject& o = project_.active();
  // Only voxel objects can be linked; other objects get a toast and an empty result.
  if (!o.isVoxelObject()) {
    toasts_.toast("Pick a part with voxels to make a linked copy");
    return {};
  }
  const auto id = project_.addLinkedCopy(o.id);
  if (!id) return {};
  // The +1 counts the new copy together with the objects linkedWith reports for it.
  toasts_.toast("Linked copy made. Editing any of the " + groupDigits(static_cast<long long>(project_.linkedWith(*id).size() + 1)) +
                " copies changes all of them.");
  return {id, true};
}

bool ObjectCommands::unlink() {
  const SceneObject& o = project_.active();
  if (project_.linkedWith(o.id).empty()) {
    toasts_.toast("This part isn't linked to anything");
    return false;
  }
  return project_.unlink("Unlink " + quoted(o.name), o.id);
}

std::optional<VariantMade> ObjectCommands::makeVariant() {
  const SceneObject& active = project_.active();
  // The root is the object the active one is a variant of, when that object still exists;
  // otherwise it is the active object itself.
  const SceneObject* root = active.variantOf ? project_.object(*active.variantOf) : nullptr;
  if (!root) root = &active;
  std::size_t k = 2;
  // k is 2 plus the root's existing variants, so the first variant is named "<root> Variant 2".
  for (const SceneObject* o : project_.objects()) k += o->variantOf == root->id;

  std::vector<std::string> set = {active.id};
  for (std::string& id : project_.descendants(active.id)) set.push_back(std::move(id));
  // The copy is shifted in x past the widest non-group member: at least 8, otherwise the x extent
  // plus 3, so bounds x 0..9 give 12.
  int shift = 8;
  for (const std::string& id : set) {
    const SceneObject& o = *project_.object(id);
    if (o.group) continue;
    if (const auto bounds = project_.evaluatedVolume(id)->bounds()) shift = std::max(shift, bounds->max[0] - bounds->min[0] + 3);
  }
  // The name and id are held as copies across the transaction, which adds objects.
  const std::string rootName = root->name;
  const std::string rootId = root->id;
  VariantMade made;
  project_.transaction("Make variant of " + rootName, [&] {
    made.id = copyObject(active, project_.uniqueName(rootName + " Variant " + std::to_string(k)), {double(shift), 0, 0},
                         false, "Make variant", rootId, true);
    project_.recordActive("Make variant", made.id);
  });
  // Collects the distinct slots of the variant and its descendants in ascending order, keeping at
  // most the first 24.
  std::set<int> colours;
  std::vector<std::string> variantSet = {made.id};
  for (std::string& d : project_.descendants(made.id)) variantSet.push_back(std::move(d));
  for (const std::string& id : variantSet) {
    project_.object(id)->volume->forEach([&](int, int, int, std::uint8_t slot) { colours.insert(slot); });
  }
  for (const int c : colours) {
    if (made.colours.size() == 24) break;
    made.colours.push_back(c);
  }
  return made;
}

bool ObjectCommands::swapVariantColour(int slot, int paintSlot) {
  // Source slots run 1..255 and target slots 0..255; anything outside these ranges is refused with
  // no change.
  if (slot < 1 || slot > 255 || paintSlot < 0 || paintSlot > 255) return false;
  std::vector<std::string> set = {project_.activeId()};
  for (std::string& id : project_.descendants(project_.activeId())) set.push_back(std::move(id));
  bool changed = false;
  project_.transaction("Swap variant colour", [&] {
    for (const std::string& id : set) {
      std::vector<CellWrite> cells;
      // For the active object and each of its descendants, one writeCells repaints every cell
      // holding slot to paintSlot; changed becomes true if any write reports a change.
      project_.object(id)->volume->forEach([&](int x, int y, int z, std::uint8_t s) {
        if (s == slot) cells.push_back({x, y, z, paintSlot});
      });
      changed |= project_.writeCells("Swap colour", cells, id).changed > 0;
    }
  });
  return changed;
}

// --- Removing and combining ------------------------------------------------------------------

void ObjectCommands::clearScene(const std::vector<std::string>& ids) {
  project_.transaction("Clear the scene", [&] {
    // The fresh object is added before the deletion, so the scene holds an object throughout, and
    // it is made active last; all three edits share one transaction.
    NewObject fresh;
    fresh.name = "Object";
    const std::string kept = project_.addObject("New object", std::move(fresh));
    project_.deleteObjects("Delete", ids);
    project_.recordActive("Active", kept);
  });
  toasts_.toast("Scene cleared. Ctrl+Z brings it back.");
}

bool ObjectCommands::deleteActive() {
  const SceneObject& o = project_.active();
  // The last object is not removed on its own: clearScene replaces it with a fresh one.
  if (project_.objectCount() == 1) {
    clearScene({o.id});
    return true;
  }
  return project_.removeObject("Delete " + quoted(o.name), o.id);
}

bool ObjectCommands::deletePicked() {
  const std::vector<std::string> ids = pickedOrActive();
  // The label counts the descendants that go with the picked ids. When deleteObjects returns
  // false, clearScene deletes them instead.
  const std::size_t counted = project_.withDescendants(ids).size();
  if (!project_.deleteObjects("Delete " + plural(counted, "object"), ids)) clearScene(ids);
  return true;
}

bool ObjectCommands::mergeIntoParent() {
  const SceneObject& o = project_.active();
  // The target is the parent, or else the object just before this one in project order; the first
  // top-level object has no target.
  const SceneObject* target = o.parent ? project_.object(*o.parent) : nullptr;
  if (!target) {
    const auto at = std::find(project_.order().begin(), project_.order().end(), o.id);
    if (at != project_.order().begin()) target = project_.object(*(at - 1));
  }
  if (!target) {
    toasts_.toast("Nothing to merge into");
    return false;
  }
  if (!target->isVoxelObject()) {
    toasts_.toast("Pick a part with voxels to merge into");
    return false;
  }
  if (project_.isLocked(target->id)) {
    toasts_.toast(quoted(target->name) + " is locked");
    return false;
  }
  // A cutter's cells are the hole it makes: merging it erases them from the target.
  const bool cutter = project_.isCutter(o);
  // Cells move by the difference of the positions in cells: when toCell gives 5 for o and 2 for
  // the target, cell x 1 lands at 4.
  const int dx = toCell(o.position.x) - toCell(target->position.x);
  const int dy = toCell(o.position.y) - toCell(target->position.y);
  const int dz = toCell(o.position.z) - toCell(target->position.z);
  std::vector<CellWrite> cells;
  o.volume->forEach([&](int x, int y, int z, std::uint8_t slot) { cells.push_back({x + dx, y + dy, z + dz, cutter ? 0 : slot}); });
  // The ids are copied out before the transaction, because o is removed inside it.
  const std::string id = o.id, targetId = target->id;
  project_.transaction("Merge " + quoted(o.name) + " into " + quoted(target->name), [&] {
    // The write comes before the removal, and both form one step.
    project_.writeCells("Merge voxels", cells, targetId);
    project_.removeObject("Remove merged", id);
  });
  return true;
}

std::optional<std::string> ObjectCommands::group() {
  const std::vector<std::string> ids = pickedOrActive();
  const auto made = project_.groupObjects("Group " + plural(ids.size(), "object"), ids);
  // On success, the picked list is set to just the new group.
  if (made) project_.setPicked({*made});
  return made;
}

bool ObjectCommands::ungroup() {
  std::vector<std::string> groups;
  // Only groups among the picked ids are ungrouped; other picked objects are ignored.
  for (const std::string& id : pickedOrActive()) {
    if (project_.object(id)->group) groups.push_back(id);
  }
  if (groups.empty()) {
    toasts_.toast("Pick a group to ungroup");
    return false;
  }
  project_.transaction("Ungroup", [&] {
    for (const std::string& id : groups) project_.ungroup("Ungroup " + quoted(project_.object(id)->name), id);
  });
  return true;
}

// --- Visibility, locks, tags, names ----------------------------------------------------------

bool ObjectCommands::setVisibility(const std::string& label, const std::string& eachLabel,
                                   const std::vector<std::string>& visible, bool onlyThese) {
  const std::set<std::string> shown(visible.begin(), visible.end());
  bool changed = false;
  project_.transaction(label, [&] {
    for (const SceneObject* o : project_.objects()) {
      // With onlyThese set, exactly the shown ids end up visible; without it, the shown ids are
      // made visible and the rest keep their state. Only objects whose state changes get a patch.
      const bool want = shown.count(o->id) || (!onlyThese && o->visible);
      if (want == o->visible) continue;
      ObjectPatch patch;
      patch.visible = want;
      changed |= project_.setProps(eachLabel, o->id, std::move(patch));
    }
  });
  return changed;
}

bool ObjectCommands::toggleVisibilityOfPicked() {
  const std::vector<std::string> ids = pickedOrActive();
  // The label comes from the first id, but each object flips its own state, so a mixed selection
  // swaps both ways.
  const bool hide = project_.object(ids.front())->visible;
  project_.transaction(hide ? "Hide" : "Show", [&] {
    for (const std::string& id : ids) {
      ObjectPatch patch;
      patch.visible = !project_.object(id)->visible;
      project_.setProps("Visibility", id, std::move(patch));
    }
  });
  return true;
}

bool ObjectCommands::showOnlyThis(const std::string& id) {
  if (!project_.object(id)) return false;
  std::vector<std::string> keep = {id};
  for (std::string& d : project_.descendants(id)) keep.push_back(std::move(d));
  // Ancestors join the kept set, walking up the parents until there are none left or keep holds
  // 2000 ids.
  for (const SceneObject* o = project_.object(id); o && o->parent && keep.size() < 2000; o = project_.object(*o->parent)) {
    keep.push_back(*o->parent);
  }
  const std::set<std::string> kept(keep.begin(), keep.end());
  const auto objects = project_.objects();
  const bool already =
      std::all_of(objects.begin(), objects.end(), [&](const SceneObject* o) { return o->visible == (kept.count(o->id) > 0); });
  // When exactly the kept set is already visible, a second call shows every object again.
  if (already) return setVisibility("Show all", "Visibility", allIds(project_), true);
  return setVisibility("Show only this", "Visibility", keep, true);
}

// showEverything and showAllObjects differ only in their labels; neither one hides anything.
bool ObjectCommands::showEverything() { return setVisibility("Show everything", "Show", allIds(project_), false); }

bool ObjectCommands::showAllObjects() { return setVisibility("Show all", "Show", allIds(project_), false); }

bool ObjectCommands::hideOthers() {
  const std::string& id = project_.activeId();
  std::vector<std::string> keep = {id};
  for (std::string& d : project_.descendants(id)) keep.push_back(std::move(d));
  for (const SceneObject* o = project_.object(id); o && o->parent && keep.size() < 2000; o = project_.object(*o->parent)) {
    keep.push_back(*o->parent);
  }
  // Works like showOnlyThis, but without the toggle back.
  return setVisibility("Hide others", "Visibility", keep, true);
}

bool ObjectCommands::toggleActiveVisibility() {
  const SceneObject& o = project_.active();
  ObjectPatch patch;
  patch.visible = !o.visible;
  // The label is chosen from the state before the flip.
  return project_.setProps(o.visible ? "Hide object" : "Show object", o.id, std::move(patch));
}

bool ObjectCommands::toggleActiveLock() {
  const SceneObject& o = project_.active();
  ObjectPatch patch;
  patch.locked = !o.locked;
  return project_.setProps(o.locked ? "Unlock object" : "Lock object", o.id, std::move(patch));
}

bool ObjectCommands::setLockOfPicked(bool locked) {
  project_.transaction(locked ? "Lock" : "Unlock", [&] {
    for (const std::string& id : pickedOrActive()) {
      // Objects already in the wanted state are skipped; true is returned even when none changed.
      if (project_.object(id)->locked == locked) continue;
      ObjectPatch patch;
      patch.locked = locked;
      project_.setProps(locked ? "Lock" : "Unlock", id, std::move(patch));
    }
  });
  return true;
}

bool ObjectCommands::rename(const std::string& id, const std::string& name) {
  const SceneObject* o = project_.object(id);
  // Names are trimmed first; an empty or unchanged name, or an unknown id, returns false.
  const std::string newName = trimmed(name);
  if (!o || newName.empty() || newName == o->name) return false;
  ObjectPatch patch;
  patch.name = newName;
  return project_.setProps("Rename object", id, std::move(patch));
}

bool ObjectCommands::setColourTag(int tag) {
  // tag indexes kColourTags, whose name goes into the label; objects that already carry the tag
  // are left alone.
  if (tag < 0 || tag >= static_cast<int>(kColourTags.size())) return false;
  project_.transaction(std::string("Colour tag: ") + kColourTags[static_cast<std::size_t>(tag)].name, [&] {
    for (const std::string& id : pickedOrActive()) {
      ObjectPatch patch;
      patch.tag = tag;
      if (project_.object(id)->tag != tag) project_.setProps("Tag", id, std::move(patch));
    }
  });
  return true;
}

// --- Tree and placement ----------------------------------------------------------------------

bool ObjectCommands::reparent(const std::vector<std::string>& ids, const std::optional<std::string>& target) {
  const SceneObject* parent = target ? project_.object(*target) : nullptr;
  if (target && !parent) return false;
  if (parent) {
    for (const std::string& id : ids) {
      // Refused with a toast when isDescendant(target, id) holds for any moved id, as the toast
      // describes.
      if (project_.isDescendant(*target, id)) {
        toasts_.toast("Can\xE2\x80\x99t put an object inside its own child");
        return false;
      }
    }
  }
  // With no target, the objects move to the top level; unknown ids are skipped.
  project_.transaction(parent ? "Move into " + quoted(parent->name) : "Move to top level", [&] {
    for (const std::string& id : ids) {
      if (!project_.object(id)) continue;
      ObjectPatch patch;
      patch.parent = target;
      project_.setProps("Parent", id, std::move(patch));
    }
  });
  return true;
}

bool ObjectCommands::moveObject(const std::string& id, Vec3 position) {
  // Rounds to whole cells and clamps to ±kPanelRange, so 3.5 becomes 4. An unknown id or an
  // unchanged position returns false before setProps runs.
  const auto field = [](double v) { return std::clamp(roundHalfUp(v), -kPanelRange, kPanelRange); };
  ObjectPatch patch;
  patch.position = Vec3{field(position.x), field(position.y), field(position.z)};
  return project_.object(id) && project_.object(id)->position != *patch.position &&
         project_.setProps("Move object", id, std::move(patch));
}

bool ObjectCommands::movePivot(const std::string& id, Vec3 pivot) {
  // Rounds to halves: 1.26 doubles to 2.52, rounds to 3 and halves to 1.5.
  const auto field = [](double v) { return std::clamp(roundHalfUp(v * 2) / 2, -kPanelRange, kPanelRange); };
  ObjectPatch patch;
  patch.pivot = Vec3{field(pivot.x), field(pivot.y), field(pivot.z)};
  return project_.object(id) && project_.object(id)->pivot != *patch.pivot &&
         project_.setProps("Move pivot", id, std::move(patch));
}

bool ObjectCommands::moveByTool(const std::string& id, Vec3 offset) {
  const SceneObject* o = project_.object(id);
  if (!o) return false;
  const auto shifted = [&](const SceneObject& target) {
    ObjectPatch patch;
    patch.position = Vec3{target.position.x + offset.x, target.position.y + offset.y, target.position.z + offset.z};
    return patch;
  };
  // A plain object moves by one patch; for a group, each descendant moves instead and the group's
  // own position is left untouched.
  if (!o->group) return project_.setProps("Move " + quoted(o->name), id, shifted(*o));
  project_.transaction("Move " + quoted(o->name), [&] {
    for (const std::string& d : project_.descendants(id)) project_.setProps("Move", d, shifted(*project_.object(d)));
  });
  return true;
}

bool ObjectCommands::setCutter(const std::string& id, bool cut, bool fromPanel) {
  const SceneObject* o = project_.object(id);
  if (!o || o->cut == cut) return false;
  // Turning an object into a cutter needs a parent; turning one solid does not.
  if (cut && !o->parent) {
    toasts_.toast("A cutter needs a parent: drag this object onto the one it should cut, in the list above.");
    return false;
  }
  ObjectPatch patch;
  patch.cut = cut;
  // Labels from the panel name the object; the others are short.
  const std::string label = fromPanel ? "Make " + quoted(o->name) + (cut ? " a cutter" : " solid") : (cut ? "Make cutter" : "Make solid");
  return project_.setProps(label, id, std::move(patch));
}

bool ObjectCommands::pivotToBaseCentre(const std::string& id, bool fromContextMenu) {
  const SceneObject* o = project_.object(id);
  if (!o) return false;
  const auto bounds = o->volume->bounds();
  if (!bounds) {
    // Only a call from the context menu reports an empty object.
    if (fromContextMenu) toasts_.toast("This object has no voxels");
    return false;
  }
  ObjectPatch patch;
  // Bounds are inclusive cells, so the centre is (min + max + 1) / 2, and x 0..9 gives 5; y is the
  // bottom, the bounds' minimum.
  patch.pivot = Vec3{(bounds->min[0] + bounds->max[0] + 1) / 2.0, double(bounds->min[1]), (bounds->min[2] + bounds->max[2] + 1) / 2.0};
  return project_.setProps("Pivot to base centre", id, std::move(patch));
}

bool ObjectCommands::pivotToCentre(const std::string& id) {
  const SceneObject* o = project_.object(id);
  if (!o) return false;
  const auto bounds = o->volume->bounds();
  if (!bounds) return false;
  ObjectPatch patch;
  // Uses the same centring on all three axes and returns false silently when the object is empty.
  patch.pivot = Vec3{(bounds->min[0] + bounds->max[0] + 1) / 2.0, (bounds->min[1] + bounds->max[1] + 1) / 2.0,
                     (bounds->min[2] + bounds->max[2] + 1) / 2.0};
  return project_.setProps("Pivot to centre", id, std::move(patch));
}

// --- Lights, collision -------------------------------------------------------------------------

bool ObjectCommands::setLightColour(const std::string& id, const std::string& colour) {
  const SceneObject* o = project_.object(id);
  if (!o || !o->light) return false;
  // The light is copied, changed, and then set whole through the patch.
  PointLight light = *o->light;
  light.color = colour;
  ObjectPatch patch;
  patch.light = light;
  return project_.setProps("Light colour", id, std::move(patch));
}

bool ObjectCommands::setLightPower(const std::string& id, double percent) {
  const SceneObject* o = project_.object(id);
  if (!o || !o->light) return false;
  PointLight light = *o->light;
  // Power snaps to steps of 5 within 0..1000: 37 gives 7.4, then 7, then 35.
  light.power = std::clamp(roundHalfUp(percent / 5) * 5, 0.0, 1000.0);
  ObjectPatch patch;
  patch.light = light;
  return project_.setProps("Light power", id, std::move(patch));
}

bool ObjectCommands::setCollision(const std::string& id, Collision collision) {
  const SceneObject* o = project_.object(id);
  // An unchanged collision returns false without calling setProps.
  if (!o || o->collision == collision) return false;
  ObjectPatch patch;
  patch.collision = collision;
  return project_.setProps("Collision", id, std::move(patch));
}

// --- Space boxes -------------------------------------------------------------------------------

bool ObjectCommands::refuseSpace(const SceneObject& o) {
  // True means refused, with a toast; only groups are refused.
  if (!o.group) return false;
  toasts_.toast("Pick an object (not a group) to size its space");
  return true;
}

bool ObjectCommands::resizeSpace(const std::string& id, int axis, int size) {
  const SceneObject* o = project_.object(id);
  if (!o || axis < 0 || axis > 2 || refuseSpace(*o)) return false;
  // Size clamps to 1..512. x and z keep the box's centre, while y keeps its minimum and grows
  // upward: x -16..15 resized to 10 has centre 0 and becomes -5..4.
  size = std::clamp(size, 1, 512);
  SpaceBox box = *project_.spaceBox(id);
  const auto a = static_cast<std::size_t>(axis);
  if (axis != 1) {
    const double centre = (box.min[a] + box.max[a] + 1) / 2.0;
    box.min[a] = static_cast<int>(std::floor(centre - size / 2.0));
  }
  box.max[a] = box.min[a] + size - 1;
  ObjectPatch patch;
  patch.box = box;
  return project_.setProps("Resize space", id, std::move(patch));
}

bool ObjectCommands::fitSpace(const std::string& id) {
  const SceneObject* o = project_.object(id);
  if (!o || refuseSpace(*o)) return false;
  const auto bounds = o->volume->bounds();
  if (!bounds) {
    toasts_.toast("This object has no voxels yet");
    return false;
  }
  ObjectPatch patch;
  // The box becomes exactly the voxels' bounds.
  patch.box = SpaceBox{bounds->min, bounds->max};
  return project_.setProps("Fit space", id, std::move(patch));
}

bool ObjectCommands::resetSpace(const std::string& id) {
  const SceneObject* o = project_.object(id);
  if (!o || refuseSpace(*o)) return false;
  // Without voxels, the box is the 32-cell cube at x and z -16..15 and y 0..31. With voxels, it
  // centres on them in x and z and starts at their lowest y, so x 0..9 gives -11..20.
  SpaceBox box{{-16, 0, -16}, {15, 31, 15}};
  if (const auto b = o->volume->bounds()) {
    const int x = static_cast<int>(std::floor((b->min[0] + b->max[0] + 1) / 2.0)) - 16;
    const int z = static_cast<int>(std::floor((b->min[2] + b->max[2] + 1) / 2.0)) - 16;
    box = {{x, b->min[1], z}, {x + 31, b->min[1] + 31, z + 31}};
  }
  ObjectPatch patch;
  patch.box = box;
  return project_.setProps("Reset space", id, std::move(patch));
}

bool ObjectCommands::setSpaceSize(const std::string& id, int size) {
  const SceneObject* o = project_.object(id);
  if (!o || size < 1 || refuseSpace(*o)) return false;
  const SpaceBox current = *project_.boxOf(id);
  SpaceBox box = current;
  // x and z are resized about the current box's centre and y upward from its minimum, so size 8 on
  // x -16..15 gives -4..3.
  for (const std::size_t a : {std::size_t(0), std::size_t(2)}) {
    const double centre = (current.min[a] + current.max[a] + 1) / 2.0;
    box.min[a] = static_cast<int>(std::floor(centre - size / 2.0));
    box.max[a] = box.min[a] + size - 1;
  }
  box.max[1] = box.min[1] + size - 1;
  bool widened = false;
  // The box then widens to hold every voxel; widened chooses which toast is shown, and a toast
  // appears either way.
  if (const auto bounds = o->volume->bounds()) {
    for (std::size_t a = 0; a < 3; ++a) {
      if (bounds->min[a] < box.min[a] || bounds->max[a] > box.max[a]) widened = true;
      box.min[a] = std::min(box.min[a], bounds->min[a]);
      box.max[a] = std::max(box.max[a], bounds->max[a]);
    }
  }
  ObjectPatch patch;
  patch.box = box;
  const bool done = project_.setProps("Space " + std::to_string(size) + "\xC2\xB3", id, std::move(patch));
  const std::string n = std::to_string(size);
  toasts_.toast(widened ? "Your voxels are bigger than " + n + ", so the box was kept large enough to hold them."
                        : "Space is now " + n + " \xC3\x97 " + n + " \xC3\x97 " + n);
  return done;
}

}  // namespace morl
