// Surface paint of the Project: face texels, layers, colour tiles, the texture sheet and its
// placements, and the texel a face shows.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "model/project.h"

namespace morl {
namespace {

// The object's paint, as recorded for the steps that replace it whole.
struct PaintState {
  int surfaceRes = 8;
  SurfaceMap surface;
  std::optional<std::vector<PaintLayer>> paintLayers;
  std::optional<int> paintLayer;

  // Copies the four paint fields of an object; the default of 8 for surfaceRes only matters for a
  // PaintState built without of().
  static PaintState of(const SceneObject& o) { return {o.surfaceRes, o.surface, o.paintLayers, o.paintLayer}; }
  // Estimates the memory this snapshot holds, for the undo history's byte budget: the struct
  // itself, the surface map, and the layer list when there is one.
  std::size_t bytes() const { return sizeof(PaintState) + heldBytes(surface) + (paintLayers ? heldBytes(*paintLayers) : 0); }
  // Overwrites all four fields, whether restoring an older state or applying a newer one, then
  // bumps surfaceRev so anything keyed on the revision rebuilds.
  void applyTo(SceneObject& o) const {
    o.surfaceRes = surfaceRes;
    o.surface = surface;
    o.paintLayers = paintLayers;
    o.paintLayer = paintLayer;
    ++o.surfaceRev;
  }
};

// The dirty key is the object id prefixed with "!", the same form everyObjectRepainted and the
// recolour steps use.
ChangeEvent repainted(const std::string& id) { return ChangeEvent::forObject("!" + id); }

}  // namespace

// Used when shared paint (colour tiles, the texture sheet) changes: every object's surfaceRev is
// bumped and each gets an empty DirtyChunks entry under its "!" key.
ChangeEvent Project::everyObjectRepainted() {
  ChangeEvent change;
  for (const auto& o : objects_) {
    ++o->surfaceRev;
    change.dirty.emplace("!" + o->id, DirtyChunks{});
  }
  return change;
}

// Returns false when the object is missing or no face would change, so no undo step is recorded.
bool Project::editSurface(const std::string& label, const std::string& id, const std::vector<FaceTexels>& faces) {
  SceneObject* o = find(id);
  if (!o) return false;
  struct FaceChange {
    FaceKey key;
    std::optional<Texels> before, after;
  };
  auto changes = std::make_shared<std::vector<FaceChange>>();
  const SurfaceMap& map = o->paintedMap();
  for (const auto& [key, texels] : faces) {
    // A face whose texels are all zero counts as unpainted, so writing an all-zero array erases
    // the face instead of storing zeros.
    std::optional<Texels> after = texels && !allZero(*texels) ? texels : std::nullopt;
    const Texels* current = map.find(key);
    std::optional<Texels> before = current ? std::optional(*current) : std::nullopt;
    // Faces that already hold the requested value are dropped, which is what lets an edit that
    // changes nothing return false.
    if (before == after) continue;
    changes->push_back({key, std::move(before), std::move(after)});
  }
  if (changes->empty()) return false;
  // The active layer at edit time is captured, so undo and redo later write to that same layer
  // even if the user has since selected another one.
  const int layer = o->paintLayer.value_or(0);
  // paintedMap() is read after pointing paintLayer at the captured layer; the user's selection is
  // put back once the writes are done.
  const auto apply = [this, id, changes, layer](bool forward) {
    if (SceneObject* target = find(id)) {
      const std::optional<int> painting = target->paintLayer;
      if (target->paintLayers) target->paintLayer = layer;  // the layer the step painted
      SurfaceMap& paint = target->paintedMap();
      const auto put = [&](const FaceChange& c) {
        const auto& value = forward ? c.after : c.before;
        if (value) {
          paint.set(c.key, *value);
        } else {
          paint.erase(c.key);
        }
      };
      if (forward) {
        for (const FaceChange& c : *changes) put(c);
      } else {
        // Undo puts each before value back, walking the list in the reverse of redo's order.
        for (auto it = changes->rbegin(); it != changes->rend(); ++it) put(*it);
      }
      target->paintLayer = painting;
      ++target->surfaceRev;
    }
    return repainted(id);
  };
  // Byte cost is the step overhead plus the change list and the texel arrays held on both sides.
  std::size_t bytes = UndoHistory::kStepBytes + changes->capacity() * sizeof(FaceChange);
  for (const FaceChange& c : *changes) bytes += (c.before ? c.before->capacity() : 0) + (c.after ? c.after->capacity() : 0);
  // The third argument runs the edit now; the two closures share the same change list through the
  // shared pointer.
  history_.push(label, [apply] { return apply(false); }, [apply] { return apply(true); }, apply(true), bytes);
  return true;
}

bool Project::setSurfaceRes(const std::string& id, int n) {
  SceneObject* o = find(id);
  // Only 4, 8 and 16 texels per face edge are accepted, and asking for the current resolution
  // records nothing.
  if (!o || (n != 4 && n != 8 && n != 16) || o->surfaceRes == n) return false;
  const PaintState before = PaintState::of(*o);
  PaintState after = before;
  // Every stored face is resampled from the old resolution to n, e.g. an 8×8 face becomes 16×16
  // when n is 16.
  const auto resample = [&](SurfaceMap& map) {
    SurfaceMap out;
    for (const auto& [key, texels] : map) out.set(key, resampleTexels(texels, before.surfaceRes, n));
    map = std::move(out);
  };
  after.surfaceRes = n;
  resample(after.surface);
  if (after.paintLayers) {
    // Each layer's map is resampled as well, so all maps keep the object's single resolution.
    for (PaintLayer& layer : *after.paintLayers) resample(layer.map);
  }
  // Undo restores the whole earlier PaintState, so the resolution and every map go back together.
  const auto use = [this, id](const PaintState& state) {
    if (SceneObject* target = find(id)) state.applyTo(*target);
    return repainted(id);
  };
  history_.push(fmt::format("Paint resolution {}\xC3\x97{}", n, n), [use, before] { return use(before); },
                [use, after] { return use(after); }, use(after), UndoHistory::kStepBytes + before.bytes() + after.bytes());
  return true;
}

bool Project::setPaintLayers(const std::string& label, const std::string& id, std::optional<std::vector<PaintLayer>> layers,
                             int active) {
  SceneObject* o = find(id);
  if (!o) return false;
  const PaintState before = PaintState::of(*o);
  PaintState after = before;
  after.paintLayers = std::move(layers);
  // The active index is clamped into range, e.g. 3 layers with active 5 gives 2 and active -1
  // gives 0; an absent or empty list leaves no active layer.
  after.paintLayer = after.paintLayers && !after.paintLayers->empty()
                         ? std::optional(std::clamp(active, 0, static_cast<int>(after.paintLayers->size()) - 1))
                         : std::nullopt;
  const auto use = [this, id](const PaintState& state) {
    if (SceneObject* target = find(id)) state.applyTo(*target);
    return repainted(id);
  };
  history_.push(label, [use, before] { return use(before); }, [use, after] { return use(after); }, use(after),
                UndoHistory::kStepBytes + before.bytes() + after.bytes());
  return true;
}

bool Project::setPaintTile(int slot, std::optional<PaintTile> tile, std::optional<std::string> label) {
  // Tiles are keyed by colour slot, and only slots 1 to 255 are accepted.
  if (slot < 1 || slot > 255) return false;
  // A tile is a square of side 1 to 64 whose pixel list holds exactly side×side entries, e.g. 16
  // for side 4.
  if (tile && (tile->side < 1 || tile->side > 64 || tile->px.size() != static_cast<std::size_t>(tile->side * tile->side))) {
    return false;
  }
  const auto found = paintTiles_.find(slot);
  const std::optional<PaintTile> before = found == paintTiles_.end() ? std::nullopt : std::optional(found->second);
  // Setting what is already there records no step.
  if (before == tile) return false;
  const auto use = [this, slot](const std::optional<PaintTile>& value) {
    if (value) {
      paintTiles_[slot] = *value;
    } else {
      paintTiles_.erase(slot);
    }
    // A tile applies to a slot wherever it appears, so every object is marked repainted.
    return everyObjectRepainted();
  };
  const std::string stepLabel = label ? *label : tile ? "Texture colour" : "Remove colour texture";
  const std::size_t bytes = UndoHistory::kStepBytes + (before ? before->px.capacity() : 0) + (tile ? tile->px.capacity() : 0);
  history_.push(stepLabel, [use, before] { return use(before); }, [use, tile] { return use(tile); }, use(tile), bytes);
  return true;
}

bool Project::setTextureSheet(const std::string& label, std::optional<TextureSheet> sheet) {
  // Each side must be 1 to 1024 and the pixel count must equal w×h; the product is taken in
  // size_t.
  if (sheet && (sheet->w < 1 || sheet->w > 1024 || sheet->h < 1 || sheet->h > 1024 ||
                sheet->px.size() != static_cast<std::size_t>(sheet->w) * static_cast<std::size_t>(sheet->h))) {
    return false;
  }
  if (sheet == textureSheet_) return false;
  const std::optional<TextureSheet> before = textureSheet_;
  const auto use = [this](const std::optional<TextureSheet>& value) {
    textureSheet_ = value;
    return everyObjectRepainted();
  };
  const std::size_t bytes = UndoHistory::kStepBytes + (before ? before->px.capacity() + before->name.capacity() : 0) +
                            (sheet ? sheet->px.capacity() + sheet->name.capacity() : 0);
  history_.push(label, [use, before] { return use(before); }, [use, sheet] { return use(sheet); }, use(sheet), bytes);
  return true;
}

bool Project::setFaceUv(const std::string& label, const std::string& id, const std::vector<FacePlacement>& placements) {
  SceneObject* o = find(id);
  if (!o) return false;
  const UvMap before = o->uv;
  UvMap after = before;
  // Entries are applied in order: a value sets the placement, an empty one removes it, and a later
  // entry for the same face wins.
  for (const auto& [key, placement] : placements) {
    if (placement) {
      after.set(key, *placement);
    } else {
      after.erase(key);
    }
  }
  if (after == before) return false;
  const auto use = [this, id](const UvMap& value) {
    if (SceneObject* target = find(id)) {
      target->uv = value;
      ++target->surfaceRev;
    }
    return repainted(id);
  };
  history_.push(label, [use, before] { return use(before); }, [use, after] { return use(after); }, use(after),
                UndoHistory::kStepBytes + heldBytes(before) + heldBytes(after));
  return true;
}

// Starts from the voxel's slot, swaps in a sheet or tile texel, then blends paint layers over the
// result; returns 0 for an unknown object or an empty cell.
int Project::shownTexel(const std::string& id, const FaceKey& face, int i, int j, std::span<const std::uint32_t> palette) const {
  const SceneObject* o = object(id);
  if (!o) return 0;
  const int slot = o->volume->get(face.x, face.y, face.z);
  if (slot == 0) return 0;
  const int n = o->surfaceRes;
  int shown = slot;
  const UvPlacement* placement = o->uv.find(face);
  // A placed face takes the sheet texel whenever a sheet exists; a sheet texel of 0 falls back to
  // the voxel's slot, and the colour tile is then not consulted.
  if (placement && textureSheet_) {
    const int texel = sheetTexel(*textureSheet_, *placement, n, i, j);
    shown = texel != 0 ? texel : slot;
  } else if (const auto tile = paintTiles_.find(slot); tile != paintTiles_.end()) {
    // Tile coordinates add the object's position in cells, so the pattern follows world position
    // rather than the object's origin.
    const int wx = face.x + toCell(o->position.x);
    const int wy = face.y + toCell(o->position.y);
    const int wz = face.z + toCell(o->position.z);
    const auto [s, t] = planeCoords(face.f, wx, wy, wz, n, i, j);
    const long long side = tile->second.side;
    // The double modulo keeps negative coordinates in range, e.g. s = -1 with side 4 gives (-1 +
    // 4) % 4 = 3.
    const long long row = ((t % side) + side) % side, column = ((s % side) + side) % side;
    const int texel = tile->second.px[static_cast<std::size_t>(row * side + column)];
    // A tile texel of 0 lets the voxel's own slot show through.
    if (texel != 0) shown = texel;
  }
  // Layers blend over it, first to last; without layers the object's paint is one opaque layer.
  const auto blend = [&](const SurfaceMap& map, double opacity) {
    const Texels* texels = map.find(face);
    // Texels are stored row by row, e.g. n = 8, i = 2, j = 3 reads index 26.
    const auto at = static_cast<std::size_t>(j * n + i);
    // A missing face, an index past the array's end, or a 0 texel leaves the colour below
    // unchanged.
    if (!texels || at >= texels->size() || (*texels)[at] == 0) return;
    const int over = (*texels)[at];
    // Near-full opacity takes the layer's slot directly, avoiding a round trip through colour
    // mixing and nearest-slot matching.
    if (opacity >= 0.999) {
      shown = over;
      return;
    }
    // Slots beyond the palette's size read as colour 0.
    const auto colour = [&](int s) { return static_cast<std::size_t>(s) < palette.size() ? palette[static_cast<std::size_t>(s)] : 0u; };
    const std::uint32_t a = colour(shown), b = colour(over);
    std::uint32_t mixed = 0;
    for (const int shift : {16, 8, 0}) {
      // Each 8-bit channel is mixed linearly, e.g. 200 below and 100 over at opacity 0.25 gives
      // 175.
      const double value = ((a >> shift) & 0xFF) * (1 - opacity) + ((b >> shift) & 0xFF) * opacity;
      mixed |= static_cast<std::uint32_t>(std::clamp(std::lround(value), 0L, 255L)) << shift;
    }
    // The mixed colour is turned back into a palette slot, so the result is always a slot and
    // never a raw colour.
    shown = nearestSlot(mixed, palette);
  };
  if (o->paintLayers) {
    for (const PaintLayer& layer : *o->paintLayers) {
      // Hidden layers and layers at opacity 0.001 or less are skipped.
      if (layer.visible && layer.opacity > 0.001) blend(layer.map, layer.opacity);
    }
  } else {
    blend(o->surface, 1);
  }
  return shown;
}

}  // namespace morl
