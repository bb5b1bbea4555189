/*
 * Decides which world points an active section cut hides, and makes checked copies with the axis
 * repaired and pos clamped.
 */
#include "render/section_cut.h"

#include <algorithm>

namespace morl {

namespace {

bool validAxis(int axis) { return axis >= 0 && axis <= 2; }

}  // namespace

bool SectionCut::removes(const glm::dvec3& worldPoint) const {
  if (!on) return false;
  const double coordinate = worldPoint[validAxis(axis) ? axis : 1];
  // With pos 8 and flip off, y 7.9 is kept and y 8 is removed.
  const bool kept = flip ? coordinate > pos : coordinate < pos;
  return !kept;
}

SectionCut checkedSectionCut(const SectionCut& cut) {
  SectionCut checked = cut;
  if (!validAxis(checked.axis)) checked.axis = 1;
  checked.pos = std::clamp(checked.pos, SectionCut::kMinPos, SectionCut::kMaxPos);
  return checked;
}

}  // namespace morl
