// menu_transforms.h - The whole-model edits of the Transform, Edit and Shape menus: move, flip,
// rotate 90°, drop to ground, double and halve resolution, replace colour, paint everything,
// delete everything, hollow out and trim to the space box.
//
// Each works on the active object in one undo step, or refuses with a toast and changes
// nothing. Move, flip, rotate and drop to ground act on the selected voxels when a selection is
// given (the label gains " selection" and the moved cells become the new selection), else on
// every voxel. A write first empties every subject cell, then places each moved cell, so cells
// that stay occupied take the moved slot. Editor thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/toasts.h"
#include "model/cell_mask.h"
#include "model/project.h"

namespace morl {

/// What a move, flip, rotation or drop did.
struct TransformOutcome {
  bool changed = false;
  std::optional<CellMask> selection;  // the selection's new cells, when a selection was moved
};

class MenuTransforms {
 public:
  /// The most voxels Double Resolution may make.
  static constexpr std::int64_t kDoubleLimit = 1'000'000;

  MenuTransforms(Project& project, Toasts& toasts) : project_(project), toasts_(toasts) {}

  /// Offsets are taken in 64 bits: a move that would put a cell outside -65,536 ... 65,535 is
  /// refused with a toast naming the range.
  TransformOutcome move(std::array<std::int64_t, 3> offset, const CellMask* selection = nullptr);
  TransformOutcome flip(int axis, const CellMask* selection = nullptr);
  /// 90° about the axis, around floor((min + max) / 2) of the subject.
  TransformOutcome rotate90(int axis, const CellMask* selection = nullptr);
  /// Centres on X and Z and rests on y = 0, by offsets from the whole object's bounds.
  TransformOutcome ground(const CellMask* selection = nullptr);

  bool scale2();
  bool scaleHalf();
  bool replaceColour(int from, int to);
  bool paintAll(int slot);
  bool clearAll();
  bool hollow();
  bool trimToBox();

 private:
  using Cell = std::array<int, 4>;  // x, y, z, slot

  /// The active object, or none after the locked toast.
  const SceneObject* writable();
  std::vector<Cell> subject(const SceneObject& o, const CellMask* selection) const;
  /// Empties the subject cells, writes the moved ones, and reports the outcome.
  TransformOutcome rewrite(const std::string& label, const std::vector<Cell>& from, const std::vector<Cell>& to,
                           const CellMask* selection);
  /// Writes cells that only change slots (or empty cells) in place.
  bool writeInPlace(const std::string& label, const std::vector<CellWrite>& cells);

  Project& project_;
  Toasts& toasts_;
};

}  // namespace morl
