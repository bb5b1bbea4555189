// scene_check.h - Looks for problems before exporting: empty objects, floating clumps, water that
// would leak or lies open at the edge of its space box, and voxels outside the space box.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "model/project.h"

namespace morl {

struct SceneIssue {
  std::string kind;  // "empty", "floating", "leak", "edge" or "outside"
  std::string object;  // id
  std::string name;
  std::string text;    // e.g. "Floating clump of 3 voxels"
  std::vector<std::array<int, 3>> cells;  // the object's local cells the issue is about
};

/// Every visible object that is neither a light nor a cutter takes part; groups only occupy
/// nothing. Issues come object by object in list order: empty, then each floating clump, then
/// leak, edge and outside.
std::vector<SceneIssue> checkScene(const Project& project);

}  // namespace morl
