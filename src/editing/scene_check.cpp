/*
 * Gathers each object that takes part with its whole-cell world position, space box and local
 * cells, then maps every world cell to the object that holds it. Each non-group object is then
 * checked on its own. A face-connected walk finds clumps resting neither on the box floor nor on
 * another object, and each water voxel looks sideways and down for an empty cell. Issues are
 * appended in object list order.
 */
#include "editing/scene_check.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "model/cell_key.h"

namespace morl {
namespace {

// One object that takes part: its world offset, its space box and its local cells.
struct Taken {
  const SceneObject* object;
  std::array<int, 3> at;  // world position in whole cells
  SpaceBox box;
  std::vector<std::array<int, 3>> cells;  // local
};

// Empty suffix for one, "s" for any other count, zero included.
std::string plural(std::size_t n) { return n == 1 ? "" : "s"; }

// The six face neighbours the clump walk follows.
constexpr std::array<std::array<int, 3>, 6> kFaces = {{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
// Where water runs: every face but the one above, in this order.
constexpr std::array<std::array<int, 3>, 5> kWaterFaces = {{{1, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};

// Inclusive on both ends, in the object's local cells.
bool inBox(const SpaceBox& box, const std::array<int, 3>& c) {
  for (int a = 0; a < 3; ++a) {
    if (c[static_cast<std::size_t>(a)] < box.min[static_cast<std::size_t>(a)] ||
        c[static_cast<std::size_t>(a)] > box.max[static_cast<std::size_t>(a)]) {
      return false;
    }
  }
  return true;
}

// A key for any 64-bit world cell (objects may sit far out, so cells can leave the packed range).
struct CellHash {
  std::size_t operator()(const std::array<long long, 3>& c) const {
    // Mixes the three coordinates into one value; cells that share a hash are still told apart by
    // equality in the sets and maps.
    return std::hash<long long>()(c[0] * 73856093LL ^ c[1] * 19349663LL ^ c[2] * 83492791LL);
  }
};
using WorldCell = std::array<long long, 3>;

WorldCell world(const Taken& t, const std::array<int, 3>& c, const std::array<int, 3>& step = {0, 0, 0}) {
  // Sums in 64 bits, so a far-out position plus a cell and a step cannot overflow int.
  return {static_cast<long long>(t.at[0]) + c[0] + step[0], static_cast<long long>(t.at[1]) + c[1] + step[1],
          static_cast<long long>(t.at[2]) + c[2] + step[2]};
}

}  // namespace

std::vector<SceneIssue> checkScene(const Project& project) {
  std::vector<Taken> taken;
  for (const std::string& id : project.order()) {
    const SceneObject& o = *project.object(id);
    // Hidden objects, lights and cutters are left out, so they neither get issues nor hold up
    // other objects.
    if (!project.isVisible(id) || o.isLight() || project.isCutter(o)) continue;
    Taken t{&o, {toCell(o.position.x), toCell(o.position.y), toCell(o.position.z)}, {}, {}};
    if (const auto box = project.spaceBox(id)) t.box = *box;
    // Groups keep no cells, so they occupy nothing; they are skipped again when issues are made.
    if (!o.group && o.volume) o.volume->forEach([&](int x, int y, int z, std::uint8_t) { t.cells.push_back({x, y, z}); });
    taken.push_back(std::move(t));
  }
  std::unordered_map<WorldCell, std::size_t, CellHash> occupied;  // world cell -> index in taken
  for (std::size_t i = 0; i < taken.size(); ++i) {
    // emplace keeps the first entry, so where objects overlap the earlier one in list order owns
    // the cell.
    for (const auto& c : taken[i].cells) occupied.emplace(world(taken[i], c), i);
  }

  std::vector<SceneIssue> issues;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const Taken& t = taken[i];
    if (t.object->group) continue;
    const auto issue = [&](std::string kind, std::string text, std::vector<std::array<int, 3>> cells) {
      issues.push_back({std::move(kind), t.object->id, t.object->name, std::move(text), std::move(cells)});
    };
    if (t.cells.empty()) {
      issue("empty", "Empty object", {});
      continue;
    }

    // Floating clumps: face-connected groups of the object's cells that touch neither the floor
    // of the space box nor another object.
    std::unordered_set<WorldCell, CellHash> mine;
    // Holds local coordinates, so the walk compares neighbours without adding the world offset.
    for (const auto& c : t.cells) mine.insert({c[0], c[1], c[2]});
    std::unordered_set<WorldCell, CellHash> seen;
    for (const auto& start : t.cells) {
      // A cell already reached belongs to a clump already found, so each clump is walked once.
      if (seen.count({start[0], start[1], start[2]})) continue;
      std::vector<std::array<int, 3>> clump, stack = {start};
      seen.insert({start[0], start[1], start[2]});
      bool supported = false;
      while (!stack.empty()) {
        const auto c = stack.back();
        stack.pop_back();
        clump.push_back(c);
        // A cell at or below the box floor's y holds up the whole clump.
        if (c[1] <= t.box.min[1]) supported = true;
        for (const auto& f : kFaces) {
          const WorldCell next = {static_cast<long long>(c[0]) + f[0], static_cast<long long>(c[1]) + f[1],
                                  static_cast<long long>(c[2]) + f[2]};
          // Own neighbours join the walk; other faces are looked up in world space only until
          // support is found.
          if (mine.count(next)) {
            if (seen.insert(next).second) {
              stack.push_back({static_cast<int>(next[0]), static_cast<int>(next[1]), static_cast<int>(next[2])});
            }
          } else if (!supported) {
            const auto other = occupied.find(world(t, c, f));
            if (other != occupied.end() && other->second != i) supported = true;
          }
        }
      }
      if (!supported) {
        // Sorted so the reported cells do not depend on the walk order.
        std::sort(clump.begin(), clump.end());
        std::string text = fmt::format("Floating clump of {} voxel{}", clump.size(), plural(clump.size()));
        issue("floating", std::move(text), std::move(clump));
      }
    }

    std::vector<std::array<int, 3>> outside, leak, edge;
    for (const auto& c : t.cells) {
      if (!inBox(t.box, c)) outside.push_back(c);
      // Outside cells are still checked for water; only water voxels look for somewhere to run.
      if (project.materialOf(t.object->volume->get(c[0], c[1], c[2])) != MaterialKind::Water) continue;
      for (const auto& f : kWaterFaces) {
        // A cell of any object, this one included, blocks the flow.
        if (occupied.count(world(t, c, f))) continue;
        const std::array<int, 3> next = {c[0] + f[0], c[1] + f[1], c[2] + f[2]};
        (inBox(t.box, next) ? leak : edge).push_back(c);
        break;
      }
    }
    if (!leak.empty()) issue("leak", fmt::format("{} water voxel{} would leak", leak.size(), plural(leak.size())), leak);
    if (!edge.empty()) {
      issue("edge", fmt::format("{} water voxel{} open at the edge of the space box", edge.size(), plural(edge.size())),
            edge);
    }
    if (!outside.empty()) {
      issue("outside", fmt::format("{} voxel{} outside the space box", outside.size(), plural(outside.size())), outside);
    }
  }
  return issues;
}

}  // namespace morl
