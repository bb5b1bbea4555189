// The Project's palettes: accessors, palette edits, per-object recolouring and moving slot
// references.
#include <algorithm>

#include "model/project.h"

namespace morl {
namespace {

// Roughly the memory a copy of the palette list holds.
std::size_t paletteBytes(const std::vector<Palette>& palettes) {
  // Each material counts a flat 64 bytes, and each matProps entry 64 bytes plus its overrides.
  std::size_t bytes = palettes.capacity() * sizeof(Palette);
  for (const Palette& p : palettes) {
    bytes += p.id.capacity() + p.name.capacity() + p.materials.size() * 64;
    for (const auto& [slot, overrides] : p.matProps) bytes += 64 + sizeof(overrides) + overrides.size() * 64;
  }
  return bytes;
}

}  // namespace

const Palette& Project::activePalette() const {
  for (const Palette& p : palettes_) {
    if (p.id == activePaletteId_) return p;
  }
  // When the active id matches no palette the first one is used; editPalettes refuses to store an
  // empty list.
  return palettes_.front();
}

// Collects the active palette's slots whose material kind is any of the given kinds.
std::set<int> Project::slotsWith(std::initializer_list<MaterialKind> kinds) const {
  std::set<int> slots;
  for (const auto& [slot, kind] : activePalette().materials) {
    if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) slots.insert(slot);
  }
  return slots;
}

Colors Project::paletteFor(std::string_view id) const {
  Colors colors = palette();
  const SceneObject* o = object(id);
  if (!o || !o->recolor) return colors;
  // Every target slot holds a colour, black (0x000000) included.
  const Colors active = palette();
  // Lookups read the unmodified active copy, so mappings never chain: with 1→2 and 2→3, slot 1
  // shows the original colour of slot 2, not that of slot 3.
  for (const auto& [from, to] : *o->recolor) {
    // Pairs outside 1 to 255 are ignored.
    if (from < 1 || from > 255 || to < 1 || to > 255) continue;
    colors[static_cast<std::size_t>(from)] = active[static_cast<std::size_t>(to)];
  }
  return colors;
}

std::array<bool, 256> Project::usedSlots() const {
  // Slot 0 is never marked.
  std::array<bool, 256> used{};
  const auto mark = [&](int slot) {
    if (slot >= 1 && slot <= 255) used[static_cast<std::size_t>(slot)] = true;
  };
  // Objects sharing one Volume have its chunks scanned only once.
  std::set<const Volume*> counted;
  const auto markMap = [&](const SurfaceMap& map) {
    for (const auto& [key, texels] : map) {
      for (const std::uint8_t t : texels) mark(t);
    }
  };
  for (const auto& o : objects_) {
    if (counted.insert(o->volume.get()).second) {
      o->volume->forEachChunk([&](const Chunk& chunk) {
        for (int slot = 1; slot < 256; ++slot) {
          // Uses each chunk's slotCounts instead of visiting every cell.
          if (chunk.slotCounts[static_cast<std::size_t>(slot)]) mark(slot);
        }
      });
    }
    markMap(o->surface);
    if (o->paintLayers) {
      for (const PaintLayer& layer : *o->paintLayers) markMap(layer.map);
    }
    if (o->recolor) {
      // Only recolour targets are marked; a source slot counts as used only if it appears
      // somewhere else.
      for (const auto& [from, to] : *o->recolor) mark(to);
    }
  }
  for (const auto& [slot, tile] : paintTiles_) {
    // The tile's own slot counts as used, as do the slots its pixels hold.
    mark(slot);
    for (const std::uint8_t t : tile.px) mark(t);
  }
  if (textureSheet_) {
    for (const std::uint8_t t : textureSheet_->px) mark(t);
  }
  return used;
}

void Project::setPalette(const std::string& label, const Colors& colors) {
  editPalettes(label, [&](std::vector<Palette>& list) {
    for (Palette& p : list) {
      // Goes through editPalettes, so the change becomes an undo step; activePalette() still reads
      // the live list while the copy is being changed.
      if (p.id == activePalette().id) p.colors = colors;
    }
  });
}

// The change runs on a copy, and an empty result is refused without a step. The active id becomes
// newActive if the copy holds it, otherwise the current id if it survived, otherwise the first
// palette's id.
bool Project::editPalettes(const std::string& label, const std::function<void(std::vector<Palette>&)>& change,
                           std::optional<std::string> newActive) {
  std::vector<Palette> copy = palettes_;
  change(copy);
  if (copy.empty()) return false;
  const auto holds = [&](const std::string& id) {
    return std::any_of(copy.begin(), copy.end(), [&](const Palette& p) { return p.id == id; });
  };
  const std::string active = newActive && holds(*newActive) ? *newActive
                             : holds(activePaletteId_)       ? activePaletteId_
                                                             : copy.front().id;
  // Both closures hold shared pointers, so each snapshot is stored once rather than copied into
  // every closure.
  const auto before = std::make_shared<std::pair<std::vector<Palette>, std::string>>(palettes_, activePaletteId_);
  const auto after = std::make_shared<std::pair<std::vector<Palette>, std::string>>(std::move(copy), active);
  const auto use = [this](const std::pair<std::vector<Palette>, std::string>& state) {
    palettes_ = state.first;
    activePaletteId_ = state.second;
    return ChangeEvent::structural(true);
  };
  history_.push(label, [use, before] { return use(*before); }, [use, after] { return use(*after); }, use(*after),
                UndoHistory::kStepBytes + paletteBytes(before->first) + paletteBytes(after->first));
  return true;
}

bool Project::setRecolor(const std::string& id, int from, std::optional<int> to) {
  SceneObject* o = find(id);
  if (!o || from < 1 || from > 255) return false;
  std::map<int, int> map = o->recolor.value_or(std::map<int, int>{});
  // No target, or a target equal to the source, removes the mapping.
  if (!to || *to == from) {
    map.erase(from);
  } else {
    map[from] = *to;
  }
  // An emptied map is stored as no recolouring at all, so the comparison below treats both forms
  // as equal.
  std::optional<std::map<int, int>> next = map.empty() ? std::nullopt : std::optional(map);
  if (next == o->recolor) return false;
  const std::optional<std::map<int, int>> previous = o->recolor;
  const auto use = [this, id](const std::optional<std::map<int, int>>& value) {
    ChangeEvent change;
    DirtyChunks chunks;
    if (SceneObject* target = find(id)) {
      target->recolor = value;
      // Every chunk of the object's volume is marked dirty, since recolouring touches all of its
      // cells.
      target->volume->forEachChunk([&](const Chunk& c) { chunks.add({c.cx, c.cy, c.cz}); });
    }
    change.dirty.emplace("!" + id, std::move(chunks));
    return change;
  };
  // Each recolour entry is costed at a flat 64 bytes.
  const std::size_t bytes = UndoHistory::kStepBytes + ((previous ? previous->size() : 0) + (next ? next->size() : 0)) * 64;
  history_.push("Recolour \"" + o->name + "\"", [use, previous] { return use(previous); }, [use, next] { return use(next); },
                use(next), bytes);
  return true;
}

void Project::remapSlotReferences(const std::string& label, const std::array<int, 256>& map) {
  // map gives the new slot for each old one; values outside 0 to 255, possible only for recolour
  // entries, pass through unchanged.
  const auto moved = [&](int slot) { return slot >= 0 && slot <= 255 ? map[static_cast<std::size_t>(slot)] : slot; };
  // Takes the texels by value and returns the remapped copy.
  const auto remapTexels = [&](Texels texels) {
    for (std::uint8_t& t : texels) t = static_cast<std::uint8_t>(moved(t));
    return texels;
  };
  const auto remapMap = [&](const SurfaceMap& in) {
    SurfaceMap out;
    for (const auto& [key, texels] : in) out.set(key, remapTexels(texels));
    return out;
  };
  struct ObjectRefs {
    std::string id;
    std::optional<std::map<int, int>> recolor;
    SurfaceMap surface;
    std::optional<std::vector<PaintLayer>> layers;
  };
  struct State {
    std::vector<ObjectRefs> objects;
    std::map<int, PaintTile> tiles;
    std::optional<TextureSheet> sheet;
  };
  auto before = std::make_shared<State>();
  auto after = std::make_shared<State>();
  for (const auto& o : objects_) {
    before->objects.push_back({o->id, o->recolor, o->surface, o->paintLayers});
    // Voxels are not in the snapshot; only the surface, layers, recolour entries, tiles and sheet
    // are remapped.
    ObjectRefs next{o->id, std::nullopt, remapMap(o->surface), o->paintLayers};
    if (o->recolor) {
      std::map<int, int> recolor;
      // If two sources move to the same slot, the later one in map order overwrites the earlier.
      for (const auto& [from, to] : *o->recolor) recolor[moved(from)] = moved(to);
      next.recolor = recolor;
    }
    if (next.layers) {
      for (PaintLayer& layer : *next.layers) layer.map = remapMap(layer.map);
    }
    after->objects.push_back(std::move(next));
  }
  before->tiles = paintTiles_;
  // Tiles whose slots move to the same new slot collide the same way, and the later one wins.
  for (const auto& [slot, tile] : paintTiles_) after->tiles[moved(slot)] = PaintTile{tile.side, remapTexels(tile.px)};
  before->sheet = textureSheet_;
  after->sheet = textureSheet_;
  if (after->sheet) after->sheet->px = remapTexels(after->sheet->px);

  // Objects no longer found by id are skipped; each object still present gets its revision bumped
  // and all its chunks marked dirty.
  const auto use = [this](const State& state) {
    ChangeEvent change;
    for (const ObjectRefs& refs : state.objects) {
      SceneObject* o = find(refs.id);
      if (!o) continue;
      o->recolor = refs.recolor;
      o->surface = refs.surface;
      o->paintLayers = refs.layers;
      ++o->surfaceRev;
      DirtyChunks chunks;
      o->volume->forEachChunk([&](const Chunk& c) { chunks.add({c.cx, c.cy, c.cz}); });
      change.dirty.emplace("!" + refs.id, std::move(chunks));
    }
    paintTiles_ = state.tiles;
    textureSheet_ = state.sheet;
    return change;
  };
  // Estimates the snapshot's memory: the objects' ids, maps and layers, 64 bytes per recolour
  // entry and per tile, plus the pixels of the tiles and the sheet.
  const auto bytesOf = [](const State& state) {
    std::size_t bytes = sizeof(State) + state.objects.capacity() * sizeof(ObjectRefs);
    for (const ObjectRefs& refs : state.objects) {
      bytes += refs.id.capacity() + heldBytes(refs.surface) + (refs.layers ? heldBytes(*refs.layers) : 0) +
               (refs.recolor ? refs.recolor->size() * 64 : 0);
    }
    for (const auto& [slot, tile] : state.tiles) bytes += 64 + tile.px.capacity();
    return bytes + (state.sheet ? state.sheet->px.capacity() : 0);
  };
  // Applies the remap at once and stores both snapshots for undo and redo.
  history_.push(label, [use, before] { return use(*before); }, [use, after] { return use(*after); }, use(*after),
                UndoHistory::kStepBytes + bytesOf(*before) + bytesOf(*after));
}

}  // namespace morl
