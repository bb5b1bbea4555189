// picker.h - Picker: what the tools ask the viewport, the cell and face under the pointer.
//
// Declared here and implemented by the viewport's layer (render), which knows what is drawn;
// app/ hands the tools a Picker. Editor thread only.
#pragma once

#include <optional>
#include <string>

#include <glm/vec3.hpp>

namespace morl {

/// The answer of a pick.
struct PickHit {
  glm::ivec3 cell{0};    // world cell: the voxel hit, or for a ground hit the cell beyond the face
  glm::ivec3 normal{0};  // the hit face's outward normal, one axis of length 1
  bool ground = false;   // true when no voxel was hit and a ground plane answered
  std::optional<std::string> objId;  // the object hit; none for a ground hit
  bool operator==(const PickHit&) const = default;
};

class Picker {
 public:
  virtual ~Picker() = default;
  /// The cell and face a camera ray meets: `origin` in world units, `direction` of any length
  /// (none is answered for a zero or non-finite ray). The cell next to the face, where a brush
  /// adds, is cell + normal.
  virtual std::optional<PickHit> pick(const glm::dvec3& origin, const glm::dvec3& direction) const = 0;
};

}  // namespace morl
