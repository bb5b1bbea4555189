// overlay_drawer.h - Draws the viewport's overlay items (overlays.h) and reference pictures with
// OpenGL, keeping each item's geometry on the device until its revision moves.
//
// Overlays sit very close to the surfaces they mark (a grid 0.002 above a floor), so they are
// drawn in ordered passes rather than trusting the depth buffer to tell them apart: filled
// items are pushed back with a polygon offset (which line primitives ignore) and lines come after
// them without depth writes, in draw order; items drawn on top come last, without the depth test.
// Editor thread, with the renderer's context current.
#pragma once

#include <glad/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "core/result.h"
#include "render/overlays.h"
#include "render_gl/gl_objects.h"

namespace morl {

/// A reference picture as the renderer draws it: a textured quad (corners counter-clockwise,
/// texture coordinates (0,1), (1,1), (1,0), (0,0) from the first), seen from both sides.
struct ReferencePlane {
  GLuint texture = 0;  // 0: not decoded yet, drawn as a plain grey quad
  std::array<glm::vec3, 4> corners = {};
  float opacity = 0.5f;
};

class OverlayDrawer {
 public:
  static Result<std::unique_ptr<OverlayDrawer>> create();
  OverlayDrawer(const OverlayDrawer&) = delete;
  OverlayDrawer& operator=(const OverlayDrawer&) = delete;
  ~OverlayDrawer();

  /// Uploads the items whose revision moved and frees those no longer listed.
  void sync(const std::vector<OverlayItem>& items);
  /// The filled items that use the depth test, pushed back by a polygon offset.
  void drawFilled(const glm::mat4& viewProjection, const std::vector<OverlayItem>& items);
  /// The line items that use the depth test, without depth writes, in draw order.
  void drawLines(const glm::mat4& viewProjection, const std::vector<OverlayItem>& items);
  /// Every item drawn on top.
  void drawOnTop(const glm::mat4& viewProjection, const std::vector<OverlayItem>& items);
  /// Reference pictures, before everything else: blended, no depth writes, both sides.
  void drawReferences(const glm::mat4& viewProjection, const std::vector<ReferencePlane>& planes);
  /// Draw calls and triangles of the last draw* calls, added up until read.
  std::uint64_t takeDrawCalls();

 private:
  OverlayDrawer() = default;
  struct Uploaded {
    std::uint64_t revision = 0;
    GLuint vao = 0, vbo = 0, ebo = 0;
    GLsizei count = 0;  // vertices for lines, indices for triangles
    OverlayPrimitive primitive = OverlayPrimitive::Lines;
  };
  void release(Uploaded& uploaded);
  void draw(const OverlayItem& item);
  void begin(const glm::mat4& viewProjection);

  gl::Program program_;
  gl::Program textured_;
  GLuint quadVao_ = 0, quadVbo_ = 0;
  std::unordered_map<std::string, Uploaded> uploaded_;
  std::uint64_t drawCalls_ = 0;
};

}  // namespace morl
