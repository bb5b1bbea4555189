// import_limits.h - The limits every reader of outside voxel files keeps to. They admit a dense
// 256³ model with room to spare and stop files that would exhaust memory or time.
#pragma once

#include <cstdint>

namespace morl {

struct ImportLimits {
  static constexpr std::uint64_t kMaxFileBytes = 256ull << 20;  // 256 MiB
  static constexpr std::uint64_t kMaxInstances = 65'536;        // objects made from one file
  static constexpr std::uint64_t kMaxCells = 64ull << 20;       // 64 Mi voxels in all objects
  static constexpr std::uint64_t kMaxWalkSteps = 1'000'000;     // scene-graph steps
  static constexpr int kMaxSceneDepth = 64;                     // deeper branches are dropped
};

}  // namespace morl
