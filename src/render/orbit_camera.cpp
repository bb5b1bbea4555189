/*
 * Computes the eye from yaw, pitch and distance around the target, builds view and perspective
 * matrices whose clip planes scale with the distance, and changes the angles and distance within
 * fixed limits.
 */
#include "render/orbit_camera.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace morl {

glm::dvec3 OrbitCamera::eye() const {
  const double y = glm::radians(yaw);
  const double p = glm::radians(pitch);
  // Yaw 0 and pitch 0 give target + (0, 0, distance).
  return target + distance * glm::dvec3(std::sin(y) * std::cos(p), std::sin(p), std::cos(y) * std::cos(p));
}

CameraView OrbitCamera::view(double aspect) const {
  CameraView camera;
  camera.eye = eye();
  camera.view = glm::lookAt(camera.eye, target, glm::dvec3(0, 1, 0));
  const double nearPlane = std::max(0.05, distance * 0.01);
  camera.projection = glm::perspective(glm::radians(fovY), std::max(aspect, 1e-3), nearPlane, distance * 20 + 2000);
  return camera;
}

void OrbitCamera::orbit(double yawDegrees, double pitchDegrees) {
  yaw = std::fmod(yaw + yawDegrees, 360.0);
  pitch = std::clamp(pitch + pitchDegrees, -kMaxPitch, kMaxPitch);
}

void OrbitCamera::zoom(double factor) { distance = std::clamp(distance * factor, 1.0, 4000.0); }

void OrbitCamera::frame(const Bounds3& bounds) {
  target = bounds.centre();
  const double radius = std::max(2.0, bounds.diagonal() / 2);
  // The distance fits a sphere of half the box's diagonal inside the vertical field of view, with
  // 10% to spare.
  distance = std::clamp(radius / std::sin(glm::radians(fovY) / 2) * 1.1, 1.0, 4000.0);
}

}  // namespace morl
