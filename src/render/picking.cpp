#include "render/picking.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "render/mesher.h"

namespace morl {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A lowered clear top within its cell: the mesher draws it at y + 1 - 0.12.
constexpr double kLoweredTop = 0.88;
// How far a hit point moves into its voxel before the section cut is asked about it.
constexpr double kCutProbe = 0.01;
// Below this |direction.y| the view counts as nearly horizontal (rule 3).
constexpr double kNearlyHorizontal = 0.35;

// A cell coordinate from a double that may be huge: far values stay far without overflowing.
int cellOf(double v) {
  constexpr double kFar = 1 << 30;
  return static_cast<int>(std::clamp(std::floor(v), -kFar, kFar));
}

struct VoxelHit {
  double t = 0;            // along the normalised direction
  glm::ivec3 cell{0};      // world
  glm::ivec3 normal{0};
};

// Steps one object's Volume along a ray in the object's own frame (Amanatides and Woo), hitting
// the faces the mesher draws (see the header), in order of distance.
class VolumeWalk {
 public:
  VolumeWalk(const Volume& volume, const SlotSet& clear, const glm::dvec3& position, const SectionCut& cut,
             const glm::dvec3& origin, const glm::dvec3& direction)
      : volume_(volume), clear_(clear), cut_(cut), position_(position) {
    offset_ = {toCell(position.x), toCell(position.y), toCell(position.z)};
    for (int a = 0; a < 3; ++a) {
      o_[a] = origin[a] - position[a];
      d_[a] = direction[a];
      inv_[a] = d_[a] != 0 ? 1 / d_[a] : kInfinity;
      step_[a] = d_[a] > 0 ? 1 : d_[a] < 0 ? -1 : 0;
    }
  }

  // The nearest hit the section cut keeps, closer than `limit`.
  std::optional<VoxelHit> run(const Box& bounds, double limit) {
    // Into the bounds first: [tNear, tFar] is the stretch of the ray inside them.
    double tNear = -kInfinity, tFar = kInfinity;
    int entryAxis = -1;
    for (int a = 0; a < 3; ++a) {
      const double low = bounds.min[a], high = bounds.max[a] + 1.0;
      if (step_[a] == 0) {
        if (o_[a] < low || o_[a] > high) return std::nullopt;
        continue;
      }
      double t1 = (low - o_[a]) * inv_[a], t2 = (high - o_[a]) * inv_[a];
      if (t1 > t2) std::swap(t1, t2);
      if (t1 > tNear) {
        tNear = t1;
        entryAxis = a;
      }
      tFar = std::min(tFar, t2);
    }
    const double tStart = std::max(tNear, 0.0);
    end_ = std::min(tFar, limit);
    if (!(tStart <= end_)) return std::nullopt;
    const bool entering = tNear > 0;
    for (int a = 0; a < 3; ++a) {
      cell_[a] = clampedCell(o_[a] + d_[a] * tStart, bounds.min[a], bounds.max[a]);
      low_[a] = bounds.min[a];
      high_[a] = bounds.max[a];
    }
    if (entering) cell_[entryAxis] = step_[entryAxis] > 0 ? bounds.min[entryAxis] : bounds.max[entryAxis];
    for (int a = 0; a < 3; ++a) next_[a] = boundaryAfter(a);

    double t = tStart;
    int enteredAlong = entering ? entryAxis : -1;  // -1: the ray starts in this cell
    std::uint8_t previous = 0;
    std::array<int, 3> chunkAt{};
    const Chunk* chunk = nullptr;
    bool chunkKnown = false;
    for (;;) {
      const std::array<int, 3> here = {cell_[0] >> kChunkShift, cell_[1] >> kChunkShift, cell_[2] >> kChunkShift};
      if (!chunkKnown || here != chunkAt) {
        chunkAt = here;
        chunk = volume_.chunk(here[0], here[1], here[2]);
        chunkKnown = true;
      }
      if (!chunk) {
        // An empty chunk: on to the cell just past it, entered from empty space.
        if (!skipChunk(chunkAt, t, enteredAlong)) return std::nullopt;
        previous = 0;
        continue;
      }
      const std::uint8_t slot = chunk->data[static_cast<std::size_t>(cellIndex(cell_[0], cell_[1], cell_[2]))];
      const double leave = std::min({next_[0], next_[1], next_[2]});
      if (slot != 0) {
        if (auto hit = hitIn(slot, previous, enteredAlong, t, leave)) return hit;
      }
      previous = slot;
      int a = 0;
      if (next_[1] < next_[a]) a = 1;
      if (next_[2] < next_[a]) a = 2;
      t = next_[a];
      if (t > end_) return std::nullopt;
      cell_[a] += step_[a];
      if (cell_[a] < low_[a] || cell_[a] > high_[a]) return std::nullopt;
      next_[a] = boundaryAfter(a);
      enteredAlong = a;
    }
  }

 private:
  static int clampedCell(double v, int low, int high) {
    return static_cast<int>(std::clamp(std::floor(v), static_cast<double>(low), static_cast<double>(high)));
  }

  // Where the ray crosses the far side of the current cell along axis a.
  double boundaryAfter(int a) const {
    if (step_[a] == 0) return kInfinity;
    return (cell_[a] + (step_[a] > 0 ? 1 : 0) - o_[a]) * inv_[a];
  }

  // Moves to the first cell past the current (empty) chunk; false when that is past the end.
  bool skipChunk(const std::array<int, 3>& chunk, double& t, int& enteredAlong) {
    double exit = kInfinity;
    int axis = -1;
    for (int a = 0; a < 3; ++a) {
      if (step_[a] == 0) continue;
      const int boundary = step_[a] > 0 ? (chunk[a] + 1) * kChunkSize : chunk[a] * kChunkSize;
      const double at = (boundary - o_[a]) * inv_[a];
      if (at < exit) {
        exit = at;
        axis = a;
      }
    }
    if (axis < 0 || exit > end_) return false;
    for (int a = 0; a < 3; ++a) {
      if (a == axis) {
        cell_[a] = step_[a] > 0 ? (chunk[a] + 1) * kChunkSize : chunk[a] * kChunkSize - 1;
        if (cell_[a] < low_[a] || cell_[a] > high_[a]) return false;
      } else {
        const int first = std::max(chunk[a] * kChunkSize, low_[a]);
        const int last = std::min(chunk[a] * kChunkSize + kChunkMask, high_[a]);
        cell_[a] = clampedCell(o_[a] + d_[a] * exit, first, last);
      }
      next_[a] = boundaryAfter(a);
    }
    t = std::max(t, exit);
    enteredAlong = axis;
    return true;
  }

  bool isClear(std::uint8_t slot) const { return clear_[slot]; }
  // A clear cell is lowered when the cell above it is empty.
  bool lowered(int x, int y, int z) const { return volume_.get(x, y + 1, z) == 0; }

  // The faces of the current cell (holding `slot`) that the ray meets between `t`, where it came
  // in along `enteredAlong` from a cell holding `previous`, and `leave`.
  std::optional<VoxelHit> hitIn(std::uint8_t slot, std::uint8_t previous, int enteredAlong, double t, double leave) {
    const int x = cell_[0], y = cell_[1], z = cell_[2];
    if (enteredAlong >= 0) {
      const int a = enteredAlong;
      bool face = false;
      if (!isClear(slot)) {
        // Opaque: a face toward an empty or clear neighbour.
        face = previous == 0 || isClear(previous);
      } else if (previous == 0) {
        // Clear beside empty: the whole face, but a lowered cell's sides stop at 0.88. From above
        // there is no face on the cell's boundary: its lowered top is met inside it, below.
        if (a == 1) {
          face = step_[1] > 0;
        } else {
          face = !lowered(x, y, z) || o_[1] + d_[1] * t - y <= kLoweredTop;
        }
      } else if (a != 1 && isClear(previous)) {
        // The strip a full clear cell shows above a lowered clear neighbour.
        const int px = x - (a == 0 ? step_[0] : 0), pz = z - (a == 2 ? step_[2] : 0);
        face = !lowered(x, y, z) && lowered(px, y, pz) && o_[1] + d_[1] * t - y >= kLoweredTop;
      }
      if (face) {
        glm::ivec3 normal{0};
        normal[a] = -step_[a];
        if (auto hit = offer(t, a, cell_[a] + (step_[a] > 0 ? 0 : 1), normal)) return hit;
      }
    }
    if (isClear(slot) && step_[1] < 0 && lowered(x, y, z)) {
      const double top = y + kLoweredTop;
      const double at = (top - o_[1]) * inv_[1];
      if (at >= t && at <= leave && at <= end_) {
        if (auto hit = offer(at, 1, top, glm::ivec3(0, 1, 0))) return hit;
      }
    }
    return std::nullopt;
  }

  // A face met at `t`, lying at `plane` on `axis`: the hit, unless the section cut removes it.
  std::optional<VoxelHit> offer(double t, int axis, double plane, const glm::ivec3& normal) const {
    glm::dvec3 local{0.0};
    for (int a = 0; a < 3; ++a) {
      local[a] = a == axis ? plane : std::clamp(o_[a] + d_[a] * t, double(cell_[a]), cell_[a] + 1.0);
    }
    const glm::dvec3 world = local + position_;
    if (cut_.removes(world - kCutProbe * glm::dvec3(normal))) return std::nullopt;
    // floor(point - 0.5 normal) is the current cell: the point lies on its face.
    return VoxelHit{t, glm::ivec3(cell_[0], cell_[1], cell_[2]) + offset_, normal};
  }

  const Volume& volume_;
  const SlotSet& clear_;
  const SectionCut& cut_;
  glm::dvec3 position_;
  glm::ivec3 offset_{0};  // the position in whole cells
  double o_[3] = {}, d_[3] = {}, inv_[3] = {};
  int step_[3] = {};
  int cell_[3] = {}, low_[3] = {}, high_[3] = {};
  double next_[3] = {};  // where the ray leaves the current cell along each axis
  double end_ = 0;
};

// Rules 3 and 4: the planes of the active object's space box.
std::optional<PickHit> groundHit(const Project& project, const glm::dvec3& origin, const glm::dvec3& direction) {
  const SceneObject* active = project.object(project.activeId());
  if (!active) return std::nullopt;
  const std::optional<SpaceBox> box = project.spaceBox(active->id);
  if (!box) return std::nullopt;
  const glm::ivec3 at{toCell(active->position.x), toCell(active->position.y), toCell(active->position.z)};
  const glm::ivec3 low = glm::ivec3(box->min[0], box->min[1], box->min[2]) + at;
  const glm::ivec3 high = glm::ivec3(box->max[0], box->max[1], box->max[2]) + at;
  const auto inside = [&](const glm::ivec3& c) {
    return c.x >= low.x && c.x <= high.x && c.y >= low.y && c.y <= high.y && c.z >= low.z && c.z <= high.z;
  };

  if (std::abs(direction.y) < kNearlyHorizontal) {
    const int a = std::abs(direction.x) > std::abs(direction.z) ? 0 : 2;
    const int plane = floorHalf(box->min[a] + box->max[a] + 1) + at[a];
    const double t = (plane - origin[a]) / direction[a];
    if (t > 0) {
      const glm::dvec3 point = origin + direction * t;
      glm::ivec3 cell{cellOf(point.x), cellOf(point.y), cellOf(point.z)};
      glm::ivec3 normal{0};
      cell[a] = direction[a] > 0 ? plane : plane - 1;
      normal[a] = direction[a] > 0 ? -1 : 1;
      if (inside(cell) || inside(cell + normal)) return PickHit{cell, normal, true, std::nullopt};
    }
  }
  if (direction.y != 0) {
    const double t = (low.y - origin.y) / direction.y;
    if (t > 0) {
      const glm::dvec3 point = origin + direction * t;
      const glm::ivec3 above{cellOf(point.x), low.y, cellOf(point.z)};
      if (inside(above)) return PickHit{{above.x, low.y - 1, above.z}, {0, 1, 0}, true, std::nullopt};
    }
  }
  return std::nullopt;
}

bool finite(const glm::dvec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

std::optional<PickHit> pickCell(const Project& project, const DisplaySettings& display, ViewMode mode,
                                const SectionCut& cut, const glm::dvec3& origin, const glm::dvec3& direction) {
  if (!finite(origin) || !finite(direction)) return std::nullopt;
  const double length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
  if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
  const glm::dvec3 dir = direction / length;

  SlotSet clear{};
  for (const int slot : project.clearSlots()) {
    if (slot > 0 && slot < 256) clear[static_cast<std::size_t>(slot)] = true;
  }
  static const SlotSet kAllOpaque{};
  const bool activeOnly = mode.modelView() && display.activeOnly;

  std::optional<VoxelHit> best;
  const SceneObject* bestObject = nullptr;
  for (const SceneObject* object : project.objects()) {
    if (!object->isVoxelObject()) continue;
    if (activeOnly && object->id != project.activeId()) continue;
    if (!objectShown(project, *object, display, mode)) continue;
    const bool cutter = project.isCutter(*object);
    const Volume* volume = cutter ? object->volume.get() : project.evaluatedVolume(object->id);
    if (!volume) continue;
    const std::optional<Box> bounds = volume->bounds();
    if (!bounds) continue;
    const glm::dvec3 position(object->position.x, object->position.y, object->position.z);
    VolumeWalk walk(*volume, cutter ? kAllOpaque : clear, position, cut, origin, dir);
    // Ties keep the earlier object.
    if (auto hit = walk.run(*bounds, best ? best->t : kInfinity); hit && (!best || hit->t < best->t)) {
      best = hit;
      bestObject = object;
    }
  }
  if (best) return PickHit{best->cell, best->normal, false, bestObject->id};
  return groundHit(project, origin, dir);
}

std::optional<PickHit> ScenePicker::pick(const glm::dvec3& origin, const glm::dvec3& direction) const {
  const DisplaySettings display = sources_.display ? sources_.display() : DisplaySettings{};
  const ViewMode mode = sources_.mode ? sources_.mode() : ViewMode{};
  const SectionCut cut = checkedSectionCut(sources_.cut ? sources_.cut() : SectionCut{});
  return pickCell(project_, display, mode, cut, origin, direction);
}

}  // namespace morl
