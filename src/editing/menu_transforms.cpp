/*
 * Implements the menu edits on the active object. Each edit first passes writable's lock check and
 * gathers its subject cells, either every voxel or those in the selection. Move, flip, rotate,
 * ground and the two scales compute each cell's new place and hand the old and new lists to
 * rewrite, which turns them into a single writeCells call under one label. Edits that only change
 * or empty cells write them through writeInPlace. A refusal toasts and returns an empty outcome or
 * false before anything is written.
 */
#include "editing/menu_transforms.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "core/text.h"
#include "model/object_commands.h"

namespace morl {
namespace {

// Indexed by axis 0, 1, 2 to name flip and rotate steps in their labels.
constexpr const char* kAxisNames[] = {"X", "Y", "Z"};

// The cells moved by an offset.
std::vector<std::array<int, 4>> shifted(const std::vector<std::array<int, 4>>& cells, std::array<int, 3> offset) {
  // Keeps each slot and adds the offset to x, y and z; move checks the range before calling, and
  // ground and scale pass their offsets unchecked.
  std::vector<std::array<int, 4>> out;
  out.reserve(cells.size());
  for (const auto& c : cells) out.push_back({c[0] + offset[0], c[1] + offset[1], c[2] + offset[2], c[3]});
  return out;
}

std::array<int, 3> lowOf(const std::vector<std::array<int, 4>>& cells) {
  // Starts from cells[0], so callers pass a non-empty list; lowOf and highOf are used only after
  // an emptiness check.
  std::array<int, 3> low = {cells[0][0], cells[0][1], cells[0][2]};
  for (const auto& c : cells) {
    for (std::size_t a = 0; a < 3; ++a) low[a] = std::min(low[a], c[a]);
  }
  return low;
}

std::array<int, 3> highOf(const std::vector<std::array<int, 4>>& cells) {
  std::array<int, 3> high = {cells[0][0], cells[0][1], cells[0][2]};
  for (const auto& c : cells) {
    for (std::size_t a = 0; a < 3; ++a) high[a] = std::max(high[a], c[a]);
  }
  return high;
}

}  // namespace

const SceneObject* MenuTransforms::writable() {
  // The lock is checked only here, so an edit that begins with writable refuses a locked object
  // before reading any cell.
  const SceneObject& o = project_.active();
  if (o.locked) {
    toasts_.toast(quoted(o.name) + " is locked");
    return nullptr;
  }
  return &o;
}

std::vector<MenuTransforms::Cell> MenuTransforms::subject(const SceneObject& o, const CellMask* selection) const {
  std::vector<Cell> cells;
  // A null selection takes every voxel; cells come in the volume's forEach order.
  o.volume->forEach([&](int x, int y, int z, std::uint8_t slot) {
    if (!selection || selection->hasCell(x, y, z)) cells.push_back({x, y, z, slot});
  });
  return cells;
}

TransformOutcome MenuTransforms::rewrite(const std::string& label, const std::vector<Cell>& from,
                                         const std::vector<Cell>& to, const CellMask* selection) {
  TransformOutcome outcome;
  // writeCells keeps the first value given for a cell: the moved cells go first so that they
  // win over the emptying of the cells they land on.
  std::vector<CellWrite> writes;
  writes.reserve(from.size() + to.size());
  // Each destination gives one write with its slot and each subject cell one emptying write: 3
  // moved cells make 6 writes.
  for (const Cell& c : to) writes.push_back({c[0], c[1], c[2], c[3]});
  for (const Cell& c : from) writes.push_back({c[0], c[1], c[2], 0});
  // Labels become e.g. "Move selection"; changed is true only when writeCells counts at least one
  // changed cell.
  outcome.changed = project_.writeCells(selection ? label + " selection" : label, writes).changed > 0;
  if (selection) {
    CellMask moved;
    // Built from the destination cells, so the selection follows the voxels to where they landed.
    for (const Cell& c : to) moved.addCell(c[0], c[1], c[2]);
    outcome.selection = std::move(moved);
  }
  return outcome;
}

bool MenuTransforms::writeInPlace(const std::string& label, const std::vector<CellWrite>& cells) {
  return project_.writeCells(label, cells).changed > 0;
}

TransformOutcome MenuTransforms::move(std::array<std::int64_t, 3> offset, const CellMask* selection) {
  const SceneObject* o = writable();
  if (!o) return {};
  const std::vector<Cell> from = subject(*o, selection);
  // With no subject cells there is nothing to check, and rewrite gets two empty lists.
  if (!from.empty()) {
    // Per axis the subject spans low to high; with high x at kCellMax - 5, an x offset of 5 passes
    // and 6 is refused.
    const auto low = lowOf(from), high = highOf(from);
    for (std::size_t a = 0; a < 3; ++a) {
      // Compared without adding, so no offset can overflow.
      if (offset[a] < std::int64_t{kCellMin} - low[a] || offset[a] > std::int64_t{kCellMax} - high[a]) {
        toasts_.toast("Move refused: voxels would leave the coordinate range (" + groupDigits(kCellMin) + " to " +
                      groupDigits(kCellMax) + ")");
        return {};
      }
    }
  }
  // Past the check each offset lies between kCellMin - low and kCellMax - high, so the casts to
  // int keep its value.
  return rewrite("Move", from,
                 shifted(from, {static_cast<int>(offset[0]), static_cast<int>(offset[1]), static_cast<int>(offset[2])}),
                 selection);
}

TransformOutcome MenuTransforms::flip(int axis, const CellMask* selection) {
  const SceneObject* o = writable();
  if (!o) return {};
  const std::vector<Cell> from = subject(*o, selection);
  if (from.empty()) {
    toasts_.toast("Nothing to transform");
    return {};
  }
  const auto a = static_cast<std::size_t>(axis);
  // Mirrors within the subject's own bounds: c becomes low + high - c, so with low 2 and high 5, 3
  // turns into 4 and 5 into 2.
  const int sum = lowOf(from)[a] + highOf(from)[a];
  std::vector<Cell> to = from;
  for (Cell& c : to) c[a] = sum - c[a];
  return rewrite(std::string("Flip ") + kAxisNames[a], from, to, selection);
}

TransformOutcome MenuTransforms::rotate90(int axis, const CellMask* selection) {
  const SceneObject* o = writable();
  if (!o) return {};
  const std::vector<Cell> from = subject(*o, selection);
  if (from.empty()) {
    toasts_.toast("Nothing to transform");
    return {};
  }
  const auto low = lowOf(from), high = highOf(from);
  std::array<int, 3> t{};
  // The pivot is the rounded-down midpoint per axis: low 0 and high 3 give 1.
  for (std::size_t a = 0; a < 3; ++a) t[a] = floorHalf(low[a] + high[a]);
  std::vector<Cell> to;
  to.reserve(from.size());
  for (const Cell& c : from) {
    const int dx = c[0] - t[0], dy = c[1] - t[1], dz = c[2] - t[2];
    std::array<int, 3> d{};
    // Each case turns the offset from the pivot a quarter turn and keeps the coordinate along the
    // axis; about Y, (dx, dy, dz) becomes (dz, dy, -dx), so (1, 0, 0) goes to (0, 0, -1).
    if (axis == 1) d = {dz, dy, -dx};
    else if (axis == 0) d = {dx, -dz, dy};
    else d = {-dy, dx, dz};
    to.push_back({d[0] + t[0], d[1] + t[1], d[2] + t[2], c[3]});
  }
  return rewrite(std::string("Rotate ") + kAxisNames[axis], from, to, selection);
}

TransformOutcome MenuTransforms::ground(const CellMask* selection) {
  const SceneObject* o = writable();
  if (!o) return {};
  // Offsets come from the whole object's bounds even when only a selection moves, so the selection
  // shifts as the full model would.
  const auto bounds = o->volume->bounds();
  if (!bounds) {
    toasts_.toast("Model is empty");
    return {};
  }
  // Centres X and Z with the odd cell on the negative side: x from 0 to 3 gives floorHalf(4) = 2,
  // so dx is -2 and the span becomes -2 to 1.
  const int dx = -floorHalf(bounds->min[0] + bounds->max[0] + 1);
  // Moves the lowest filled y onto 0.
  const int dy = -bounds->min[1];
  const int dz = -floorHalf(bounds->min[2] + bounds->max[2] + 1);
  // An empty selection gives an empty subject, and rewrite then writes nothing.
  const std::vector<Cell> from = subject(*o, selection);
  const std::vector<Cell> to = shifted(from, {dx, dy, dz});
  return rewrite("Centre", from, to, selection);
}

bool MenuTransforms::scale2() {
  const SceneObject* o = writable();
  if (!o) return false;
  const std::vector<Cell> from = subject(*o, nullptr);
  if (from.empty()) {
    toasts_.toast("Model is empty");
    return false;
  }
  // Each voxel becomes 8; the product is taken in 64 bits before the limit check.
  const auto made = static_cast<std::int64_t>(from.size()) * 8;
  if (made > kDoubleLimit) {
    toasts_.toast("Too big to double: it would make " + groupDigits(made) + " voxels (the limit is " +
                  groupDigits(kDoubleLimit) + ")");
    return false;
  }
  const auto low = lowOf(from);
  std::vector<Cell> to;
  to.reserve(static_cast<std::size_t>(made));
  for (const Cell& c : from) {
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        for (int k = 0; k < 2; ++k) {
          // Offsets from low double and i, j, k fill the 2×2×2 block, so low stays put: with low
          // 0, a cell at 1 becomes cells 2 and 3 on each axis.
          to.push_back({low[0] + 2 * (c[0] - low[0]) + i, low[1] + 2 * (c[1] - low[1]) + j,
                        low[2] + 2 * (c[2] - low[2]) + k, c[3]});
        }
      }
    }
  }
  return rewrite("Scale 2×", from, to, nullptr).changed;
}

bool MenuTransforms::scaleHalf() {
  const SceneObject* o = writable();
  if (!o) return false;
  const std::vector<Cell> from = subject(*o, nullptr);
  if (from.empty()) {
    toasts_.toast("Model is empty");
    return false;
  }
  const auto low = lowOf(from);
  // One destination cell with how many source voxels fell in it and how often each slot appeared.
  struct Group {
    std::array<int, 3> at;
    int voxels = 0;
    std::vector<std::pair<int, int>> counts;  // slot, count in the order the slots were met
  };
  std::vector<Group> groups;
  std::map<std::array<int, 3>, std::size_t> index;
  for (const Cell& c : from) {
    // Each cell goes to the block of its halved offset from low: with low 3, x 3 and 4 map to 3,
    // and 5 and 6 map to 4.
    const std::array<int, 3> at = {low[0] + floorHalf(c[0] - low[0]), low[1] + floorHalf(c[1] - low[1]),
                                   low[2] + floorHalf(c[2] - low[2])};
    // index finds a destination's group; groups stay in first-met order, so writes follow the
    // subject's order.
    auto [it, added] = index.emplace(at, groups.size());
    if (added) groups.push_back({at, 0, {}});
    Group& g = groups[it->second];
    ++g.voxels;
    auto slot = std::find_if(g.counts.begin(), g.counts.end(), [&](const auto& e) { return e.first == c[3]; });
    if (slot == g.counts.end()) g.counts.emplace_back(c[3], 1);
    else ++slot->second;
  }
  std::vector<Cell> to;
  for (const Group& g : groups) {
    // A block yields a voxel only when at least 4 of its 8 cells were filled; sparser blocks
    // vanish.
    if (g.voxels < 4) continue;
    // The most frequent slot; on equal counts the one met first.
    const auto best = std::max_element(g.counts.begin(), g.counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    to.push_back({g.at[0], g.at[1], g.at[2], best->first});
  }
  return rewrite("Scale ½", from, to, nullptr).changed;
}

bool MenuTransforms::replaceColour(int from, int to) {
  const SceneObject* o = writable();
  if (!o) return false;
  std::vector<CellWrite> cells;
  o->volume->forEach([&](int x, int y, int z, std::uint8_t slot) {
    // Only voxels of that slot get a write; all others are left alone.
    if (slot == from) cells.push_back({x, y, z, to});
  });
  return writeInPlace("Replace colour", cells);
}

bool MenuTransforms::paintAll(int slot) {
  const SceneObject* o = writable();
  if (!o) return false;
  std::vector<CellWrite> cells;
  // Every voxel gets a write, whatever slot it had.
  o->volume->forEach([&](int x, int y, int z, std::uint8_t) { cells.push_back({x, y, z, slot}); });
  return writeInPlace("Paint all", cells);
}

bool MenuTransforms::clearAll() {
  const SceneObject* o = writable();
  if (!o) return false;
  std::vector<CellWrite> cells;
  // Empties each voxel in place under one label.
  o->volume->forEach([&](int x, int y, int z, std::uint8_t) { cells.push_back({x, y, z, 0}); });
  return writeInPlace("Delete everything", cells);
}

bool MenuTransforms::hollow() {
  const SceneObject* o = writable();
  if (!o) return false;
  const Volume& v = *o->volume;
  std::vector<CellWrite> cells;
  v.forEach([&](int x, int y, int z, std::uint8_t) {
    // A voxel is emptied only when all six face neighbours are filled. The writes are gathered
    // before any is made, so every test reads the original model and the outer shell survives.
    if (v.get(x + 1, y, z) && v.get(x - 1, y, z) && v.get(x, y + 1, z) && v.get(x, y - 1, z) && v.get(x, y, z + 1) &&
        v.get(x, y, z - 1)) {
      cells.push_back({x, y, z, 0});
    }
  });
  return writeInPlace("Hollow", cells);
}

bool MenuTransforms::trimToBox() {
  const SceneObject* o = writable();
  if (!o) return false;
  // Without a space box no cell is queued, and the edit refuses with the same toast as a model
  // lying wholly inside.
  const auto box = project_.spaceBox(o->id);
  std::vector<CellWrite> cells;
  if (box) {
    o->volume->forEach([&](int x, int y, int z, std::uint8_t) {
      const int p[3] = {x, y, z};
      for (std::size_t a = 0; a < 3; ++a) {
        // A cell outside on any axis is queued once; the return ends its check.
        if (p[a] < box->min[a] || p[a] > box->max[a]) {
          cells.push_back({x, y, z, 0});
          return;
        }
      }
    });
  }
  if (cells.empty()) {
    toasts_.toast("Nothing outside the space box");
    return false;
  }
  writeInPlace("Trim to space box", cells);
  // Reports the count of queued cells.
  toasts_.toast("Trimmed " + groupDigits(static_cast<long long>(cells.size())) + " voxels");
  return true;
}

}  // namespace morl
