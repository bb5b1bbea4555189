// animation.h - The animation and rig records the project file stores: clips with keyed tracks
// and motions, poses, constraints, reach targets and skin weights. Plain data with the ranges
// their editors keep; playing and evaluating them belong to the animation layer.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morl {

inline constexpr double kMinFps = 1, kMaxFps = 120;
inline constexpr double kMaxClipSeconds = 600;  // a clip lasts 1 / fps ... 600 s

enum class Ease { Linear, Smooth, Step, Curve };

struct AnimKey {
  double t = 0;                     // seconds
  std::array<double, 3> v{};
  std::optional<Ease> ease;
  std::optional<std::array<double, 4>> bz;  // curve handles
  bool operator==(const AnimKey&) const = default;
};

struct Motion {
  std::string ch = "rot";     // "rot", "off" or "scl"
  int axis = 0;               // 0 ... 2
  std::string kind = "sine";  // "sine", "noise" or "spin"
  double amp = 0, speed = 1, phase = 0;
  bool operator==(const Motion&) const = default;
};

struct Track {
  std::vector<AnimKey> rot, off;
  std::optional<std::vector<AnimKey>> scl, vis;
  std::optional<std::vector<Motion>> mods;
  bool operator==(const Track&) const = default;
};

struct ClipMarker {
  double t = 0;
  std::string name;
  bool operator==(const ClipMarker&) const = default;
};

struct ClipLayer {
  std::string clip;
  double weight = 1;  // 0 ... 1
  bool operator==(const ClipLayer&) const = default;
};

struct Clip {
  std::string id;
  std::string name;
  double duration = 2;  // seconds
  double fps = 24;
  bool loop = true;
  std::vector<std::pair<std::string, Track>> tracks;  // object id -> track, in file order
  std::optional<std::vector<ClipMarker>> markers;
  std::optional<ClipLayer> layer;
  std::optional<bool> snap;
  bool operator==(const Clip&) const = default;
};

struct PosePart {
  std::array<double, 3> rot{}, off{};
  bool operator==(const PosePart&) const = default;
};

struct Pose {
  std::string id;
  std::string name;
  std::vector<std::pair<std::string, PosePart>> parts;  // object id -> part, in file order
  bool operator==(const Pose&) const = default;
};

/// "look" and "copy" follow a target with an influence 0 ... 1; "limit" keeps rotations
/// between min and max degrees.
struct Constraint {
  std::string type = "look";
  std::string target;
  double influence = 1;
  std::array<double, 3> min{}, max{};
  bool operator==(const Constraint&) const = default;
};

struct Reach {
  std::string target;
  int chain = 2;  // 1 ... 5
  bool operator==(const Reach&) const = default;
};

struct SkinCell {
  int x = 0, y = 0, z = 0;
  std::array<int, 4> bone{};       // indices into the bone list
  std::array<double, 4> weight{};  // 0 ... 1, stored in thousandths
  bool operator==(const SkinCell&) const = default;
};

struct SkinWeights {
  std::vector<std::string> bones;  // bone object ids
  std::vector<SkinCell> cells;
  bool operator==(const SkinWeights&) const = default;
};

}  // namespace morl
