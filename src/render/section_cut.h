// section_cut.h - SectionCut: the viewport's section cut, a plane across one world axis that
// hides everything on one side of it.
//
// The cut is in world coordinates, like the viewport's clipping plane: moving an object moves it
// through the cut. While on, it keeps the points whose coordinate on `axis` is below `pos` (above
// it with `flip`); points on the plane itself are removed either way. Values from outside (the
// settings record, an AI call) go through checkedSectionCut before use.
#pragma once

#include <glm/vec3.hpp>

namespace morl {

struct SectionCut {
  static constexpr int kMinPos = -1024;
  static constexpr int kMaxPos = 1024;

  bool on = false;    // off: nothing is removed
  int axis = 1;       // 0 X, 1 Y, 2 Z
  int pos = 8;        // the plane, in world cells: kMinPos ... kMaxPos
  bool flip = false;  // keep the side above pos instead of the side below

  /// Whether the cut hides this world point (never while off). An axis out of range reads as Y.
  bool removes(const glm::dvec3& worldPoint) const;
  bool operator==(const SectionCut&) const = default;
};

/// A copy safe to use: an axis other than 0, 1 or 2 becomes 1, pos is clamped to kMinPos ... kMaxPos.
SectionCut checkedSectionCut(const SectionCut& cut);

}  // namespace morl
