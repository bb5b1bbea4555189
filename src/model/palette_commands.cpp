/*
 * Turns the palette panel's requests into project edits: changes to the palette list and to
 * materials go through project_.editPalettes with an undo label, whole-colour changes through
 * project_.setPalette, and voxel recolours through project_.writeCells. Most commands first pass
 * their slots through ascending, so they work on distinct slots 1 ... 255 in slot order. Callbacks
 * find the active palette again by the id read just before the edit and change the list they are
 * handed. Refusals and outcomes are reported through toasts_, and copied colours stay in
 * clipboard_ between copyColours and pasteColours.
 */
#include "model/palette_commands.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/text.h"

namespace morl {
namespace {

// Filters, sorts and removes repeats, so {5, 0, 3, 5, 300} becomes {3, 5}.
std::vector<int> ascending(std::vector<int> slots) {
  std::erase_if(slots, [](int s) { return s < 1 || s > 255; });
  std::sort(slots.begin(), slots.end());
  slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
  return slots;
}

// The word used in "Make ..." undo labels; Emissive reads "glowing", and Solid leaves the switch
// to reach the final return.
std::string kindWord(MaterialKind kind) {
  switch (kind) {
    case MaterialKind::Glass: return "glass";
    case MaterialKind::Water: return "water";
    case MaterialKind::Metal: return "metal";
    case MaterialKind::Emissive: return "glowing";
    case MaterialKind::Cutout: return "cut-out";
    case MaterialKind::Solid: break;
  }
  return "solid";
}

// Weighted sum of the 8-bit channels with Rec. 709 weights, so the result lies in 0 ... 255: white
// gives 255 and pure green 0x00FF00 gives about 182.4.
double luminance(std::uint32_t c) {
  return 0.2126 * ((c >> 16) & 0xFF) + 0.7152 * ((c >> 8) & 0xFF) + 0.0722 * (c & 0xFF);
}

// Linear search by id that returns nullptr when no palette matches; the callers pass the active
// palette's id and dereference the result.
Palette* findPalette(std::vector<Palette>& list, const std::string& id) {
  for (Palette& p : list) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

}  // namespace

// Counting starts at 2; with "Palette" and "Palette 2" taken, the base "Palette" gives "Palette
// 3".
std::string PaletteCommands::uniquePaletteName(const std::string& base) const {
  const auto taken = [&](const std::string& name) {
    return std::any_of(project_.palettes().begin(), project_.palettes().end(), [&](const Palette& p) { return p.name == name; });
  };
  std::string name = base;
  for (int n = 2; taken(name); ++n) name = base + " " + std::to_string(n);
  return name;
}

// --- Palettes --------------------------------------------------------------------------------

bool PaletteCommands::usePalette(const std::string& id) {
  // Choosing the palette that is already active makes no undo step and answers false.
  if (id == project_.activePalette().id) return false;
  const auto& list = project_.palettes();
  const auto found = std::find_if(list.begin(), list.end(), [&](const Palette& p) { return p.id == id; });
  if (found == list.end()) return false;
  // The callback changes nothing, so the only effect of this step is the id passed last, the
  // palette to switch to.
  return project_.editPalettes("Use palette \"" + found->name + "\"", [](std::vector<Palette>&) {}, id);
}

bool PaletteCommands::useBuiltInPalette(const std::string& name) {
  // A project palette with the same name is reused, so choosing a built-in palette twice adds it
  // only once.
  for (const Palette& p : project_.palettes()) {
    if (p.name == name) return usePalette(p.id);
  }
  const auto& builtIns = builtInPalettes();
  const auto builtIn = std::find_if(builtIns.begin(), builtIns.end(), [&](const BuiltInPalette& b) { return b.name == name; });
  if (builtIn == builtIns.end()) return false;
  // Built-in palettes carry colours only, so the added palette starts with no materials and no
  // overrides.
  Palette added{project_.newPaletteId(), name, builtIn->colors, {}, {}};
  const std::string id = added.id;
  return project_.editPalettes("Use palette \"" + name + "\"", [&](std::vector<Palette>& list) { list.push_back(added); }, id);
}

bool PaletteCommands::newPalette() {
  // New palettes start from the default colours under the first free name in the sequence
  // "Palette", "Palette 2", ...
  Palette added{project_.newPaletteId(), uniquePaletteName("Palette"), defaultColors(), {}, {}};
  const std::string id = added.id;
  return project_.editPalettes("New palette", [&](std::vector<Palette>& list) { list.push_back(added); }, id);
}

bool PaletteCommands::duplicatePalette() {
  const Palette& active = project_.activePalette();
  // Only the colours are copied; the two empty braces give the copy no materials and no overrides.
  Palette added{project_.newPaletteId(), uniquePaletteName(active.name + " copy"), active.colors, {}, {}};
  const std::string id = added.id;
  return project_.editPalettes("Duplicate palette", [&](std::vector<Palette>& list) { list.push_back(added); }, id);
}

bool PaletteCommands::renamePalette(const std::string& text) {
  // The name is trimmed, and an empty result is refused without a toast; unlike new palettes, the
  // name is not checked against the others.
  const std::string name = trimmed(text);
  if (name.empty()) return false;
  const std::string id = project_.activePalette().id;
  return project_.editPalettes("Rename palette", [&](std::vector<Palette>& list) { findPalette(list, id)->name = name; });
}

bool PaletteCommands::deletePalette() {
  // The last palette cannot be deleted.
  if (project_.palettes().size() <= 1) {
    toasts_.toast("A project needs at least one palette");
    return false;
  }
  const Palette& active = project_.activePalette();
  const std::string id = active.id;
  std::string first;
  // The first palette in list order other than the active one becomes active after the deletion.
  for (const Palette& p : project_.palettes()) {
    if (p.id != id && first.empty()) first = p.id;
  }
  return project_.editPalettes("Delete palette \"" + active.name + "\"",
                               [&](std::vector<Palette>& list) { std::erase_if(list, [&](const Palette& p) { return p.id == id; }); },
                               first);
}

bool PaletteCommands::newGreyscalePalette() {
  // Always named "Greyscale", without uniquePaletteName, so two palettes can share this name.
  Palette added{project_.newPaletteId(), "Greyscale", greyscaleColors(), {}, {}};
  const std::string id = added.id;
  return project_.editPalettes("New greyscale palette", [&](std::vector<Palette>& list) { list.push_back(added); }, id);
}

// --- Materials ---------------------------------------------------------------------------------

bool PaletteCommands::setMaterialKind(const std::vector<int>& slots, MaterialKind kind) {
  // Solid erases the slot's entry because solid is never stored; the slot's overrides in matProps
  // are left as they are.
  const std::vector<int> targets = ascending(slots);
  if (targets.empty()) return false;
  const std::string id = project_.activePalette().id;
  return project_.editPalettes(kind == MaterialKind::Solid ? "Make solid" : "Make " + kindWord(kind), [&](std::vector<Palette>& list) {
    Palette& p = *findPalette(list, id);
    for (const int slot : targets) {
      if (kind == MaterialKind::Solid) {
        p.materials.erase(slot);
      } else {
        p.materials[slot] = kind;
      }
    }
  });
}

bool PaletteCommands::setMaterialProp(const std::vector<int>& slots, MaterialProp prop, std::optional<double> value) {
  const std::vector<int> targets = ascending(slots);
  // A value that is not finite is refused; no value at all means the override for prop is removed.
  if (targets.empty() || (value && !std::isfinite(*value))) return false;
  const std::string id = project_.activePalette().id;
  return project_.editPalettes("Material setting", [&](std::vector<Palette>& list) {
    Palette& p = *findPalette(list, id);
    for (const int slot : targets) {
      if (value) {
        // Clamped to the property's range from propInfo, so a value of 5 for a property whose
        // range is 0 ... 1 is stored as 1.
        p.matProps[slot][prop] = std::clamp(*value, propInfo(prop).min, propInfo(prop).max);
      } else if (const auto found = p.matProps.find(slot); found != p.matProps.end()) {
        found->second.erase(prop);
        // Erasing a slot's last override removes the slot's entry too, which keeps the rule of no
        // empty entries in matProps.
        if (found->second.empty()) p.matProps.erase(found);
      }
    }
  });
}

// Answers the lowest slot whose material is water. Otherwise it takes the highest slot no voxel
// uses, gives it a blue colour and the water kind, overwriting what was there, and toasts which
// slot it chose.
std::optional<int> PaletteCommands::waterSlot() {
  for (int slot = 1; slot <= 255; ++slot) {
    if (project_.materialOf(slot) == MaterialKind::Water) return slot;
  }
  // A slot nothing uses, from the top; none when every slot is taken.
  const std::array<bool, 256> used = project_.usedSlots();
  int slot = 255;
  while (slot >= 1 && used[static_cast<std::size_t>(slot)]) --slot;
  if (slot < 1) return std::nullopt;
  const std::string id = project_.activePalette().id;
  project_.editPalettes("Add water colour", [&](std::vector<Palette>& list) {
    Palette& p = *findPalette(list, id);
    p.colors[static_cast<std::size_t>(slot)] = 0x3F8FD6;
    p.materials[slot] = MaterialKind::Water;
  });
  toasts_.toast("Water uses colour " + std::to_string(slot) + ". Change its colour in the palette to tint all water.");
  return slot;
}

// --- The panel's flows ----------------------------------------------------------------------------

int PaletteCommands::editColour(int current, std::uint32_t colour, bool keepModelColours) {
  // A current slot outside 1 ... 255 and a colour equal to the stored one both return without an
  // undo step. Only bits 0 ... 23 count, so 0xFF123456 is treated as 0x123456.
  if (current < 1 || current > 255) return current;
  colour &= 0xFFFFFF;
  Colors colors = project_.palette();
  if (colors[static_cast<std::size_t>(current)] == colour) return current;
  int target = current;
  const std::array<bool, 256> used = project_.usedSlots();
  // When voxels use the current slot and keepModelColours is set, the colour goes to a slot no
  // voxel uses and the model keeps its look. Only that slot's colour changes; its material stays.
  if (keepModelColours && used[static_cast<std::size_t>(current)]) {
    std::optional<int> free;
    // The search runs after the current slot first and then wraps from slot 1: with current 200
    // used, 201 ... 255 used and slot 3 free, the colour goes to slot 3.
    for (int s = current + 1; s <= 255 && !free; ++s) {
      if (!used[static_cast<std::size_t>(s)]) free = s;
    }
    for (int s = 1; s <= 255 && !free; ++s) {
      if (!used[static_cast<std::size_t>(s)]) free = s;
    }
    if (!free) {
      toasts_.toast("Every palette slot is in use. Turn off \"Keep model colours\" to edit this one in place.");
      return current;
    }
    target = *free;
  }
  colors[static_cast<std::size_t>(target)] = colour;
  project_.setPalette(target == current ? "Edit colour " + std::to_string(target) : "New colour in slot " + std::to_string(target),
                      colors);
  if (target != current) toasts_.toast("Model colours kept. Your new colour is in slot " + std::to_string(target) + ".");
  return target;
}

int PaletteCommands::chooseMaterialKind(const std::vector<int>& picked, int current, MaterialKind kind, bool keepModelColours) {
  const std::array<bool, 256> used = project_.usedSlots();
  // The kind is set in place when several slots are picked, the kind is Solid or Cutout,
  // keepModelColours is off, the current slot is out of range, or no voxel uses the current slot.
  const bool inPlace = picked.size() > 1 || kind == MaterialKind::Solid || kind == MaterialKind::Cutout || !keepModelColours ||
                       current < 1 || current > 255 || !used[static_cast<std::size_t>(current)];
  if (inPlace) {
    // An empty pick means the current slot.
    setMaterialKind(picked.empty() ? std::vector<int>{current} : picked, kind);
    return current;
  }
  // A fresh slot must be unused by voxels and still solid, so an existing material colour is never
  // taken over.
  const auto freeSlot = [&](int s) { return !used[static_cast<std::size_t>(s)] && project_.materialOf(s) == MaterialKind::Solid; };
  std::optional<int> fresh;
  for (int s = current + 1; s <= 255 && !fresh; ++s) {
    if (freeSlot(s)) fresh = s;
  }
  for (int s = 1; s <= 255 && !fresh; ++s) {
    if (freeSlot(s)) fresh = s;
  }
  // When no fresh slot exists, the current slot's kind changes in place, which changes the look of
  // the voxels that use it.
  if (!fresh) {
    setMaterialKind({current}, kind);
    return current;
  }
  // A starting colour and label word for each kind; glass's values serve for any other kind that
  // reaches here.
  std::uint32_t starter = 0xCFEEF5;
  std::string word = "glass";
  if (kind == MaterialKind::Water) starter = 0x3F8FD6, word = "water";
  if (kind == MaterialKind::Metal) starter = 0xB9BEC7, word = "metal";
  if (kind == MaterialKind::Emissive) starter = 0xFFD27A, word = "glow";
  const std::string id = project_.activePalette().id;
  const int slot = *fresh;
  project_.editPalettes("New " + word + " colour", [&](std::vector<Palette>& list) {
    Palette& p = *findPalette(list, id);
    p.colors[static_cast<std::size_t>(slot)] = starter;
    p.materials[slot] = kind;
  });
  return slot;
}

// --- Actions on picked slots ------------------------------------------------------------------

std::vector<std::array<int, 4>> PaletteCommands::targetCells(const CellMask* selection) const {
  // Collects each cell that project_.volume() visits as {x, y, z, slot}; a null or empty selection
  // means no restriction.
  std::vector<std::array<int, 4>> cells;
  const bool restrict = selection && !selection->empty();
  project_.volume().forEach([&](int x, int y, int z, std::uint8_t slot) {
    if (!restrict || selection->hasCell(x, y, z)) cells.push_back({x, y, z, slot});
  });
  return cells;
}

bool PaletteCommands::writeTargets(const std::string& label, std::vector<CellWrite> cells) {
  // An empty write list is refused with one shared toast; gradient calls this with no cells to
  // reuse the message.
  if (cells.empty()) {
    toasts_.toast("Nothing to recolour");
    return false;
  }
  project_.writeCells(label, cells);
  return true;
}

CellMask PaletteCommands::selectWithColours(const std::vector<int>& picked) {
  // The picked slots are used as given, not through ascending.
  const std::set<int> slots(picked.begin(), picked.end());
  CellMask selected;
  project_.volume().forEach([&](int x, int y, int z, std::uint8_t slot) {
    if (slots.count(slot)) selected.addCell(x, y, z);
  });
  toasts_.toast(selected.empty() ? "No voxels in this object use those colours"
                                 : "Selected " + groupDigits(selected.size()) + " voxels");
  return selected;
}

// Splits the height of the target cells into as many equal bands as there are slots, with the
// lowest slot at the bottom. Every target cell is rewritten, whatever its slot was.
bool PaletteCommands::gradient(const std::vector<int>& picked, const CellMask* selection) {
  const std::vector<int> slots = ascending(picked);
  if (slots.size() < 2) {
    toasts_.toast("Pick at least 2 colours for a gradient");
    return false;
  }
  const auto cells = targetCells(selection);
  if (cells.empty()) return writeTargets("", {});
  int ymin = cells[0][1], ymax = cells[0][1];
  for (const auto& c : cells) {
    ymin = std::min(ymin, c[1]);
    ymax = std::max(ymax, c[1]);
  }
  // h is at least 1. With ymin 0, ymax 9 and 3 slots, rows 0 ... 3 get the first slot, rows 4 ...
  // 6 the second and rows 7 ... 9 the third; the min keeps the index within the slots.
  const int h = std::max(1, ymax - ymin + 1);
  const int n = static_cast<int>(slots.size());
  std::vector<CellWrite> writes;
  for (const auto& c : cells) {
    const int index = std::min(n - 1, static_cast<int>(std::floor(static_cast<double>(c[1] - ymin) / h * n)));
    writes.push_back({c[0], c[1], c[2], slots[static_cast<std::size_t>(index)]});
  }
  return writeTargets("Gradient with " + std::to_string(n) + " colours", std::move(writes));
}

// The result depends only on the cell and the seed, so the same seed repeats the same scatter, and
// dividing a 32-bit value by 2^32 keeps it below 1.
double PaletteCommands::scatterHash(int x, int y, int z, std::uint32_t seed) {
  // Exact sum wrapped to a signed 32-bit integer, then 32-bit mixing with wrapping multiplies.
  const long long exact = static_cast<long long>(x) * 374761393LL + static_cast<long long>(y) * 668265263LL +
                          static_cast<long long>(z) * 2147483647LL + static_cast<long long>(seed);
  // Converting to unsigned keeps the low 32 bits, which for a negative sum gives the same bits as
  // two's-complement wrapping.
  std::uint32_t a = static_cast<std::uint32_t>(static_cast<unsigned long long>(exact));
  a = (a ^ (a >> 13)) * 1274126177u;
  const std::uint32_t r = a ^ (a >> 16);
  return static_cast<double>(r) / 4294967296.0;
}

// picked is used as given, so a slot listed twice gets about twice the share of cells. Fewer than
// 2 entries is refused without a toast, and every target cell is rewritten.
bool PaletteCommands::scatter(const std::vector<int>& picked, const CellMask* selection, std::uint32_t seed) {
  if (picked.size() < 2) return false;
  std::vector<CellWrite> writes;
  const std::size_t n = picked.size();
  for (const auto& c : targetCells(selection)) {
    // For example, a hash of 0.7 with 3 slots gives floor(2.1) = 2; the min guards the last index.
    const auto index = static_cast<std::size_t>(std::floor(scatterHash(c[0], c[1], c[2], seed) * static_cast<double>(n)));
    writes.push_back({c[0], c[1], c[2], picked[std::min(index, n - 1)]});
  }
  return writeTargets("Scatter " + std::to_string(n) + " colours", std::move(writes));
}

bool PaletteCommands::turnIntoCurrent(const std::vector<int>& picked, int current, const CellMask* selection) {
  // Only cells whose slot is picked and is not the current slot are rewritten; the label counts
  // those distinct slots.
  std::set<int> others(picked.begin(), picked.end());
  others.erase(current);
  std::vector<CellWrite> writes;
  for (const auto& c : targetCells(selection)) {
    if (others.count(c[3])) writes.push_back({c[0], c[1], c[2], current});
  }
  if (writes.empty()) {
    toasts_.toast("No voxels use those colours");
    return false;
  }
  project_.writeCells("Merge " + std::to_string(others.size()) + " colours into " + std::to_string(current), writes);
  return true;
}

void PaletteCommands::copyColours(const std::vector<int>& picked) {
  // The clipboard is replaced each time and holds the colours in slot order; an empty pick copies
  // nothing and toasts "Copied 0 colours".
  clipboard_.clear();
  for (const int slot : ascending(picked)) clipboard_.push_back(project_.palette()[static_cast<std::size_t>(slot)]);
  toasts_.toast("Copied " + std::to_string(clipboard_.size()) + " colour" + (clipboard_.size() == 1 ? "" : "s"));
}

bool PaletteCommands::pasteColours(const std::vector<int>& picked) {
  if (clipboard_.empty()) {
    toasts_.toast("Copy some colours first");
    return false;
  }
  const std::vector<int> slots = ascending(picked);
  if (slots.empty()) return false;
  Colors colors = project_.palette();
  // The clipboard repeats in a cycle: 2 copied colours A and B pasted into 5 slots give A B A B A,
  // and extra copied colours are left unused.
  for (std::size_t i = 0; i < slots.size(); ++i) colors[static_cast<std::size_t>(slots[i])] = clipboard_[i % clipboard_.size()];
  project_.setPalette("Paste " + std::to_string(slots.size()) + " colours", colors);
  return true;
}

int PaletteCommands::sortLightToDark(const std::vector<int>& picked, int current) {
  const std::vector<int> slots = ascending(picked);
  if (slots.size() < 2) return current;
  // A copy of the palette before the edit; every colour, material and override is read from it
  // while the live palette changes.
  const Palette before = project_.activePalette();
  std::vector<int> byLight = slots;  // ties keep slot order
  std::stable_sort(byLight.begin(), byLight.end(), [&](int a, int b) {
    return luminance(before.colors[static_cast<std::size_t>(a)]) > luminance(before.colors[static_cast<std::size_t>(b)]);
  });
  // The colour (with its material) that was at byLight[i] moves to slots[i].
  std::array<int, 256> map{};
  for (int s = 0; s < 256; ++s) map[static_cast<std::size_t>(s)] = s;
  for (std::size_t i = 0; i < slots.size(); ++i) map[static_cast<std::size_t>(byLight[i])] = slots[i];
  const auto movedTo = [&](int s) { return map[static_cast<std::size_t>(s)]; };

  const std::string id = before.id;
  // One transaction, so the palette edit, each object's voxel remap and the slot references form a
  // single undo step.
  project_.transaction("Sort " + std::to_string(slots.size()) + " colours", [&] {
    project_.editPalettes("Reorder colours", [&](std::vector<Palette>& list) {
      Palette& p = *findPalette(list, id);
      // The first pass writes the colours and clears the materials and overrides at each
      // destination; the second copies the entries from the snapshot, so a destination whose
      // source was solid ends up with no entry.
      for (const int from : byLight) {
        const int to = movedTo(from);
        p.colors[static_cast<std::size_t>(to)] = before.colors[static_cast<std::size_t>(from)];
        p.materials.erase(to);
        p.matProps.erase(to);
      }
      for (const int from : byLight) {
        const int to = movedTo(from);
        if (const auto kind = before.materials.find(from); kind != before.materials.end()) p.materials[to] = kind->second;
        if (const auto props = before.matProps.find(from); props != before.matProps.end()) p.matProps[to] = props->second;
      }
    });
    // Objects that share a volume are remapped once; remapping the same volume twice would apply
    // the map twice (7 to 3, then 3 to 9).
    std::set<const Volume*> remapped;
    for (const std::string& objectId : project_.order()) {
      const SceneObject& o = *project_.object(objectId);
      if (!remapped.insert(o.volume.get()).second) continue;
      std::vector<CellWrite> writes;
      // Only cells whose slot moves are written, and each object's writes go to that object.
      o.volume->forEach([&](int x, int y, int z, std::uint8_t slot) {
        if (movedTo(slot) != slot) writes.push_back({x, y, z, movedTo(slot)});
      });
      project_.writeCells("Remap voxels", writes, objectId);
    }
    // The same map is passed on so that the slot references the project keeps elsewhere follow the
    // move.
    project_.remapSlotReferences("Remap paint", map);
  });
  // The current slot follows its colour; a value outside 0 ... 255 is returned as it is.
  return current >= 0 && current <= 255 ? movedTo(current) : current;
}

// Keeps the colours at the lowest and highest picked slots and blends each channel linearly across
// the slots between them in slot order, rounding half up. Materials are not touched.
bool PaletteCommands::blend(const std::vector<int>& picked) {
  const std::vector<int> slots = ascending(picked);
  if (slots.size() < 3) {
    toasts_.toast("Pick at least 3 colours: the two ends set the blend");
    return false;
  }
  Colors colors = project_.palette();
  const std::uint32_t first = colors[static_cast<std::size_t>(slots.front())];
  const std::uint32_t last = colors[static_cast<std::size_t>(slots.back())];
  const double n = static_cast<double>(slots.size());
  for (std::size_t k = 0; k < slots.size(); ++k) {
    std::uint32_t mixed = 0;
    for (const int shift : {16, 8, 0}) {
      const double a = (first >> shift) & 0xFF, b = (last >> shift) & 0xFF;
      // With 3 slots from black to 0xFF0000, the middle red is floor(0 + 255 * 0.5 + 0.5) = 128,
      // so the middle slot becomes 0x800000.
      mixed |= static_cast<std::uint32_t>(std::floor(a + (b - a) * static_cast<double>(k) / (n - 1) + 0.5)) << shift;
    }
    colors[static_cast<std::size_t>(slots[k])] = mixed;
  }
  project_.setPalette("Blend " + std::to_string(slots.size()) + " palette colours", colors);
  return true;
}

}  // namespace morl
