// gl_objects.h - Small owners of OpenGL objects for the renderer's own files: shader programs
// with their uniforms, buffers and vertex arrays, and an offscreen colour + depth target.
// Every call needs the context that made the object to be current.
#pragma once

#include <glad/gl.h>

#include <string>
#include <unordered_map>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "core/image.h"
#include "core/result.h"

namespace morl::gl {

class Program {
 public:
  /// Compiles and links; fails with the driver's log.
  static Result<Program> build(const char* vertexSource, const char* fragmentSource);
  Program() = default;
  Program(Program&& other) noexcept : id_(other.id_) { other.id_ = 0; }
  Program& operator=(Program&& other) noexcept;
  ~Program();

  void use() const { glUseProgram(id_); }
  void set(const char* name, int value);
  void set(const char* name, float value);
  void set(const char* name, const glm::vec3& value);
  void set(const char* name, const glm::vec4& value);
  void set(const char* name, const glm::mat4& value);

 private:
  GLint location(const char* name);
  GLuint id_ = 0;
  std::unordered_map<std::string, GLint> locations_;
};

/// A colour + depth framebuffer to draw into, multisampled when asked, resolved into a texture
/// that can be shown or read back: by a blit of the whole picture, or by the caller drawing the
/// average of the multisample texture's samples into the resolve framebuffer, in as many parts
/// as it likes.
class RenderTarget {
 public:
  RenderTarget() = default;
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;
  ~RenderTarget() { release(); }

  /// (Re)creates the target; `samples` 0 or 1 means no multisampling. Fails when the driver
  /// refuses the framebuffer.
  Result<void> resize(int width, int height, int samples);
  /// Binds the framebuffer to draw into, with the viewport covering it.
  void bindForDrawing() const;
  /// Copies the multisampled picture into the texture (nothing to do without multisampling).
  void resolve() const;
  /// Binds the framebuffer of the resolved texture, with the viewport covering it.
  void bindForResolving() const;
  int samples() const { return samples_; }
  /// The multisampled colour (a GL_TEXTURE_2D_MULTISAMPLE), or 0 without multisampling.
  GLuint multisampleTexture() const { return msColor_; }
  GLuint texture() const { return texture_; }
  int width() const { return width_; }
  int height() const { return height_; }
  /// The resolved picture, top row first.
  Image read() const;

 private:
  void release();
  int width_ = 0, height_ = 0, samples_ = 0;
  GLuint resolveFbo_ = 0, texture_ = 0, resolveDepth_ = 0;
  GLuint msFbo_ = 0, msColor_ = 0, msDepth_ = 0;
};

}  // namespace morl::gl
