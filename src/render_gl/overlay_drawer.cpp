/*
 * Draws overlay items and reference pictures with two programs: a flat-colour one and a textured
 * one. sync() mirrors the item list into GL buffers kept per key, uploading again only when an
 * item's revision changes and freeing keys no longer listed. The draw passes look items up by key,
 * so sync() must run before them. Each pass sets its own blending, depth test and culling and
 * restores depth writes afterwards. Every draw adds to a counter that takeDrawCalls reads and
 * clears.
 */
#include "render_gl/overlay_drawer.h"

#include <unordered_set>
#include <utility>

#include "render/viewport_scene.h"

namespace morl {
namespace {

constexpr const char* kOverlayVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
uniform mat4 uViewProjection;
void main() { gl_Position = uViewProjection * vec4(aPosition, 1.0); }
)";

// The colour is written as given; opacity becomes the alpha that the blend function uses.
constexpr const char* kOverlayFragment = R"(#version 330 core
uniform vec3 uColour;  // sRGB already
uniform float uOpacity;
out vec4 fragColor;
void main() { fragColor = vec4(uColour, uOpacity); }
)";

// Feeds the texture coordinates through to the fragment stage; the positions are transformed like
// the flat overlays.
constexpr const char* kTexturedVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec2 aUv;
uniform mat4 uViewProjection;
out vec2 vUv;
void main() {
  vUv = aUv;
  gl_Position = uViewProjection * vec4(aPosition, 1.0);
}
)";

// The picture's texels are sRGB and the target holds sRGB: they go through unchanged.
constexpr const char* kTexturedFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uPicture;
uniform int uHasPicture;
uniform float uOpacity;
out vec4 fragColor;
void main() {
  vec4 texel = uHasPicture != 0 ? texture(uPicture, vUv) : vec4(0.5, 0.5, 0.5, 1.0);
  fragColor = vec4(texel.rgb, texel.a * uOpacity);
}
)";

// Unpacks 0xRRGGBB, with bits 16 to 23 as red, 8 to 15 as green and 0 to 7 as blue, ignoring the
// top byte. For example, 0xFF8000 gives (1, 128/255, 0).
glm::vec3 srgbColour(std::uint32_t rgb) {
  return glm::vec3(static_cast<float>((rgb >> 16) & 0xFF), static_cast<float>((rgb >> 8) & 0xFF),
                   static_cast<float>(rgb & 0xFF)) /
         255.0f;
}

// Only triangle geometry counts as filled; every other primitive takes the line passes.
bool filled(const OverlayItem& item) { return item.geometry->primitive == OverlayPrimitive::Triangles; }

}  // namespace

Result<std::unique_ptr<OverlayDrawer>> OverlayDrawer::create() {
  auto program = gl::Program::build(kOverlayVertex, kOverlayFragment);
  if (!program) return fail("the overlay shader failed: " + program.error());
  auto textured = gl::Program::build(kTexturedVertex, kTexturedFragment);
  if (!textured) return fail("the reference shader failed: " + textured.error());
  // The constructor is private, hence new rather than make_unique.
  std::unique_ptr<OverlayDrawer> drawer(new OverlayDrawer());
  drawer->program_ = std::move(*program);
  drawer->textured_ = std::move(*textured);
  glGenVertexArrays(1, &drawer->quadVao_);
  glGenBuffers(1, &drawer->quadVbo_);
  glBindVertexArray(drawer->quadVao_);
  glBindBuffer(GL_ARRAY_BUFFER, drawer->quadVbo_);
  // One quad: 4 vertices of 5 floats each (xyz, then uv), refilled per plane in drawReferences.
  glBufferData(GL_ARRAY_BUFFER, 4 * 5 * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  // The uv attribute starts after the three position floats, at byte 12 of each 20-byte vertex.
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
  glBindVertexArray(0);
  return drawer;
}

OverlayDrawer::~OverlayDrawer() {
  for (auto& [key, uploaded] : uploaded_) release(uploaded);
  if (quadVao_) glDeleteVertexArrays(1, &quadVao_);
  if (quadVbo_) glDeleteBuffers(1, &quadVbo_);
}

// Resets every field, revision included, so the next sync for that key uploads again.
void OverlayDrawer::release(Uploaded& uploaded) {
  if (uploaded.vao) glDeleteVertexArrays(1, &uploaded.vao);
  if (uploaded.vbo) glDeleteBuffers(1, &uploaded.vbo);
  if (uploaded.ebo) glDeleteBuffers(1, &uploaded.ebo);
  uploaded = {};
}

void OverlayDrawer::sync(const std::vector<OverlayItem>& items) {
  std::unordered_set<std::string> listed;
  for (const OverlayItem& item : items) {
    listed.insert(item.key);
    // operator[] makes an empty entry for a new key, and its vao of 0 forces an upload.
    Uploaded& uploaded = uploaded_[item.key];
    // Geometry is re-read only when the revision differs. If a key is listed twice, the entries
    // share one slot, and differing revisions make each replace the other.
    if (uploaded.vao && uploaded.revision == item.revision) continue;
    release(uploaded);
    const OverlayGeometry& geometry = *item.geometry;
    uploaded.revision = item.revision;
    uploaded.primitive = geometry.primitive;
    glGenVertexArrays(1, &uploaded.vao);
    glGenBuffers(1, &uploaded.vbo);
    glBindVertexArray(uploaded.vao);
    glBindBuffer(GL_ARRAY_BUFFER, uploaded.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(geometry.positions.size() * sizeof(glm::vec3)),
                 geometry.positions.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(glm::vec3), nullptr);
    // Lines draw straight from the positions, each pair one segment. Triangles go through an index
    // buffer.
    if (geometry.primitive == OverlayPrimitive::Triangles) {
      glGenBuffers(1, &uploaded.ebo);
      // The element-array binding is stored in the bound VAO, so it must be bound while that VAO
      // is.
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, uploaded.ebo);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(geometry.indices.size() * sizeof(std::uint32_t)),
                   geometry.indices.data(), GL_STATIC_DRAW);
      uploaded.count = static_cast<GLsizei>(geometry.indices.size());
    } else {
      uploaded.count = static_cast<GLsizei>(geometry.positions.size());
    }
    // Unbinding keeps later buffer binds from changing this VAO.
    glBindVertexArray(0);
  }
  // Frees and erases every key that this call's list did not name.
  for (auto it = uploaded_.begin(); it != uploaded_.end();) {
    if (listed.count(it->first)) {
      ++it;
    } else {
      release(it->second);
      it = uploaded_.erase(it);
    }
  }
}

void OverlayDrawer::begin(const glm::mat4& viewProjection) {
  program_.use();
  program_.set("uViewProjection", viewProjection);
  glEnable(GL_BLEND);
  // Colour blends by source alpha. Alpha builds up as src + dst * (1 - src), so 0.5 over 0.5 gives
  // 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void OverlayDrawer::draw(const OverlayItem& item) {
  const auto found = uploaded_.find(item.key);
  // Items never synced, or with empty geometry, are skipped without a draw or count.
  if (found == uploaded_.end() || !found->second.vao || found->second.count == 0) return;
  const Uploaded& uploaded = found->second;
  program_.set("uColour", srgbColour(item.colour));
  program_.set("uOpacity", static_cast<float>(item.opacity));
  // Line primitives are never culled.
  if (item.doubleSided || uploaded.primitive == OverlayPrimitive::Lines) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
  }
  // Depth is written only when the item asks for it and uses the depth test, so items drawn on top
  // never write depth.
  glDepthMask(item.depthWrite && item.depthTest ? GL_TRUE : GL_FALSE);
  glBindVertexArray(uploaded.vao);
  if (uploaded.primitive == OverlayPrimitive::Triangles) {
    glDrawElements(GL_TRIANGLES, uploaded.count, GL_UNSIGNED_INT, nullptr);
  } else {
    glDrawArrays(GL_LINES, 0, uploaded.count);
  }
  ++drawCalls_;
}

void OverlayDrawer::drawFilled(const glm::mat4& viewProjection, const std::vector<OverlayItem>& items) {
  begin(viewProjection);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_POLYGON_OFFSET_FILL);
  // Pushes filled faces slightly back, so lines on the same surface win the depth test. Line
  // primitives do not take this offset.
  glPolygonOffset(1.0f, 1.0f);
  for (const OverlayItem& item : items) {
    if (item.depthTest && filled(item)) draw(item);
  }
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDepthMask(GL_TRUE);
}

void OverlayDrawer::drawLines(const glm::mat4& viewProjection, const std::vector<OverlayItem>& items) {
  begin(viewProjection);
  glEnable(GL_DEPTH_TEST);
  for (const OverlayItem& item : items) {
    if (item.depthTest && !filled(item)) draw(item);
  }
  glDepthMask(GL_TRUE);
}

void OverlayDrawer::drawOnTop(const glm::mat4& viewProjection, const std::vector<OverlayItem>& items) {
  begin(viewProjection);
  glDisable(GL_DEPTH_TEST);
  for (const OverlayItem& item : items) {
    if (!item.depthTest) draw(item);
  }
  // Turns the depth test back on for whatever is drawn next.
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
}

void OverlayDrawer::drawReferences(const glm::mat4& viewProjection, const std::vector<ReferencePlane>& planes) {
  // An empty list leaves all GL state untouched.
  if (planes.empty()) return;
  textured_.use();
  textured_.set("uViewProjection", viewProjection);
  // The sampler reads texture unit 0, the unit made active below.
  textured_.set("uPicture", 0);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_DEPTH_TEST);
  // Planes test depth but write none, so they never hide each other or what is drawn after them.
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1.0f, 1.0f);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(quadVao_);
  glBindBuffer(GL_ARRAY_BUFFER, quadVbo_);
  // Texture coordinates per corner in order: the first corner gets (0,1), the top-left of the
  // picture in GL's bottom-up texture space.
  constexpr float kUv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  for (const ReferencePlane& plane : planes) {
    float vertices[4 * 5];
    for (std::size_t i = 0; i < 4; ++i) {
      vertices[i * 5 + 0] = plane.corners[i].x;
      vertices[i * 5 + 1] = plane.corners[i].y;
      vertices[i * 5 + 2] = plane.corners[i].z;
      vertices[i * 5 + 3] = kUv[i][0];
      vertices[i * 5 + 4] = kUv[i][1];
    }
    // The one quad buffer is rewritten for each plane. GL finishes reading the previous draw's
    // data before this write takes effect.
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof vertices, vertices);
    glBindTexture(GL_TEXTURE_2D, plane.texture);
    // Texture 0 means not decoded yet, and the shader then draws plain grey.
    textured_.set("uHasPicture", plane.texture ? 1 : 0);
    textured_.set("uOpacity", plane.opacity);
    // A fan of 4 vertices makes two triangles, 0-1-2 and 0-2-3.
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    ++drawCalls_;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDepthMask(GL_TRUE);
  glBindVertexArray(0);
}

// Returns the count since the last call and starts again from zero.
std::uint64_t OverlayDrawer::takeDrawCalls() { return std::exchange(drawCalls_, 0); }

}  // namespace morl
