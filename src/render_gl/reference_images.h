// reference_images.h - The project's reference pictures as textured planes for the renderer.
//
// Pictures are decoded away from the editor thread (the document holds them as data URLs of any
// size): one larger than 16,384 pixels a side or 2^28 pixels is refused, one larger than the
// driver's biggest texture is scaled down. Until its picture arrives a plane is drawn with
// aspect 1; a picture that cannot be decoded draws nothing and leaves a warning in the log.
// Editor thread, with the renderer's context current.
#pragma once

#include <glad/gl.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "core/editor_loop.h"
#include "core/image.h"
#include "core/worker_pool.h"
#include "model/project.h"
#include "render_gl/overlay_drawer.h"

namespace morl {

/// The corners of a picture's plane (counter-clockwise from the bottom left seen from its front),
/// `aspect` being its height over its width: "front" stands `distance` behind the origin facing
/// +Z, "side" stands `distance` to the west facing +X, any other side lies flat below the floor
/// at −0.05 − 0.01 × distance.
std::array<glm::vec3, 4> referenceCorners(const ReferencePicture& picture, double aspect);

class ReferenceImages {
 public:
  struct Services {
    const Project& project;
    EditorLoop& loop;
    WorkerPool* pool = nullptr;  // null: pictures are decoded at once, on the editor thread
    std::function<void(const std::string&)> warn = {};
    std::function<void()> changed = {};  // a picture arrived: draw again
  };

  explicit ReferenceImages(Services services);
  ~ReferenceImages();
  ReferenceImages(const ReferenceImages&) = delete;
  ReferenceImages& operator=(const ReferenceImages&) = delete;

  /// Follows the project's list: starts decoding pictures not seen yet, frees those gone.
  void refresh();
  /// The planes to draw, in the list's order.
  std::vector<ReferencePlane> planes() const;

 private:
  struct Picture {
    std::string image;  // the data URL it was decoded from
    GLuint texture = 0;
    double aspect = 1;
    bool failed = false;
  };
  void arrived(const std::string& id, const std::string& image, Result<Image> decoded);

  Services s_;
  std::unordered_map<std::string, Picture> pictures_;  // by reference id
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace morl
