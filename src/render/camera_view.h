// camera_view.h - What a renderer needs of a camera: its view and projection matrices and the eye.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace morl {

struct CameraView {
  glm::dmat4 view{1.0};
  glm::dmat4 projection{1.0};
  glm::dvec3 eye{0.0};
};

}  // namespace morl
