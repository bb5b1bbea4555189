// orbit_camera.h - A plain orbiting perspective camera: it turns around a target at a distance,
// and can frame a box.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "render/viewport_scene.h"

namespace morl {

/// What a renderer needs of a camera.
struct CameraView {
  glm::dmat4 view{1.0};
  glm::dmat4 projection{1.0};
  glm::dvec3 eye{0.0};
};

struct OrbitCamera {
  static constexpr double kMaxPitch = 89.0;
  glm::dvec3 target{0.0};
  double yaw = 35;     // degrees about +Y, 0 looking toward -Z from +Z
  double pitch = 30;   // degrees above the horizon
  double distance = 48;
  double fovY = 40;    // degrees

  glm::dvec3 eye() const;
  CameraView view(double aspect) const;
  /// Turns by degrees; the pitch stays within +-kMaxPitch.
  void orbit(double yawDegrees, double pitchDegrees);
  /// Moves closer (factor < 1) or further away, within 1 ... 4000.
  void zoom(double factor);
  /// Aims at the box's centre from a distance that shows all of it.
  void frame(const Bounds3& bounds);
};

}  // namespace morl
