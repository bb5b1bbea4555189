/*
 * Keeps one texture per reference picture of the project, keyed by reference id, and turns the
 * project's list into planes for the renderer. refresh compares each reference's data URL with the
 * one last seen. A new or changed one drops its old texture and records a pending entry, then is
 * decoded either at once or on the worker pool, and the result comes back to arrived. arrived
 * uploads a decoded picture only while the entry still holds the same data URL. The alive_ flag,
 * cleared by the destructor, stops late callbacks from reaching a destroyed object.
 */
#include "render_gl/reference_images.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "formats/image_decode.h"
#include "model/references.h"

namespace morl {
namespace {

Result<Image> decodePicture(const std::string& dataUrl) {
  const std::optional<Bytes> bytes = dataUrlBytes(dataUrl);
  if (!bytes) return fail("the picture is not a base64 data URL");
  return decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
}

}  // namespace

std::array<glm::vec3, 4> referenceCorners(const ReferencePicture& picture, double aspect) {
  const auto w = static_cast<float>(picture.size);
  // Height follows the decoded aspect: size 2 with aspect 0.5 gives a plane 2 wide and 1 tall.
  const auto h = static_cast<float>(picture.size * aspect);
  const auto d = static_cast<float>(picture.distance);
  if (picture.side == "front") {
    return {glm::vec3(-w / 2, 0, -d), glm::vec3(w / 2, 0, -d), glm::vec3(w / 2, h, -d), glm::vec3(-w / 2, h, -d)};
  }
  if (picture.side == "side") {
    return {glm::vec3(-d, 0, w / 2), glm::vec3(-d, 0, -w / 2), glm::vec3(-d, h, -w / 2), glm::vec3(-d, h, w / 2)};
  }
  // Worked example: distance 5 gives y = −0.05 − 0.05 = −0.10.
  const float y = -0.05f - 0.01f * d;
  return {glm::vec3(-w / 2, y, h / 2), glm::vec3(w / 2, y, h / 2), glm::vec3(w / 2, y, -h / 2), glm::vec3(-w / 2, y, -h / 2)};
}

ReferenceImages::ReferenceImages(Services services) : s_(std::move(services)) {}

ReferenceImages::~ReferenceImages() {
  *alive_ = false;
  for (auto& [id, picture] : pictures_) {
    if (picture.texture) glDeleteTextures(1, &picture.texture);
  }
}

void ReferenceImages::refresh() {
  std::unordered_set<std::string> listed;
  for (const ReferencePicture& reference : s_.project.references()) {
    listed.insert(reference.id);
    const auto known = pictures_.find(reference.id);
    // An unchanged data URL keeps its entry as it is, a failed one included, so it is not decoded
    // again.
    if (known != pictures_.end() && known->second.image == reference.image) continue;
    if (known != pictures_.end() && known->second.texture) glDeleteTextures(1, &known->second.texture);
    // Texture 0, aspect 1 and not failed: planes draws it square until its decode arrives.
    pictures_[reference.id] = Picture{reference.image, 0, 1, false};
    const std::string id = reference.id, image = reference.image;
    if (!s_.pool) {
      arrived(id, image, decodePicture(image));
      continue;
    }
    // The callback holds only a weak copy, so it can tell when this object has been destroyed.
    std::weak_ptr<bool> alive = alive_;
    runInBackground<Result<Image>>(
        *s_.pool, s_.loop, [image] { return decodePicture(image); },
        [this, alive, id, image](Result<Image> decoded) {
          if (const auto live = alive.lock(); live && *live) arrived(id, image, std::move(decoded));
        });
  }
  // Entries whose id left the project's list free their textures here.
  for (auto it = pictures_.begin(); it != pictures_.end();) {
    if (listed.count(it->first)) {
      ++it;
      continue;
    }
    if (it->second.texture) glDeleteTextures(1, &it->second.texture);
    it = pictures_.erase(it);
  }
}

void ReferenceImages::arrived(const std::string& id, const std::string& image, Result<Image> decoded) {
  const auto found = pictures_.find(id);
  // Also drops results for entries that refresh erased.
  if (found == pictures_.end() || found->second.image != image) return;  // replaced meanwhile
  Picture& picture = found->second;
  const auto* reference = [&]() -> const ReferencePicture* {
    for (const ReferencePicture& r : s_.project.references()) {
      if (r.id == id) return &r;
    }
    return nullptr;
  }();
  if (!decoded) {
    picture.failed = true;
    if (s_.warn) s_.warn("reference picture " + (reference ? "\"" + reference->name + "\"" : id) + " not shown: " + decoded.error());
    if (s_.changed) s_.changed();
    return;
  }
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  // The max with 1 keeps the limit positive if the query leaves maxSide at 0.
  const Image shown = scaleDownToFit(*decoded, std::max<GLint>(1, maxSide));
  // Height over width, e.g. 800 × 600 gives 0.75; the max guards a zero width.
  picture.aspect = static_cast<double>(shown.height) / std::max(1, shown.width);
  glGenTextures(1, &picture.texture);
  glBindTexture(GL_TEXTURE_2D, picture.texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, shown.width, shown.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, shown.rgba.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (s_.changed) s_.changed();
}

std::vector<ReferencePlane> ReferenceImages::planes() const {
  std::vector<ReferencePlane> planes;
  for (const ReferencePicture& reference : s_.project.references()) {
    const auto found = pictures_.find(reference.id);
    // Only failed pictures are skipped; pending ones and ids with no entry yet still give a plane
    // with texture 0.
    if (found != pictures_.end() && found->second.failed) continue;
    const Picture* picture = found == pictures_.end() ? nullptr : &found->second;
    planes.push_back({picture ? picture->texture : 0u, referenceCorners(reference, picture ? picture->aspect : 1.0),
                      static_cast<float>(reference.opacity)});
  }
  return planes;
}

}  // namespace morl
