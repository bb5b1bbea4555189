/*
 * Owns shader programs and the offscreen render target. Program::build compiles both stages, links
 * them and drops the shader objects, and set() finds uniform locations through a cache kept per
 * program. RenderTarget::resize builds a single-sample resolve framebuffer with a colour texture,
 * and also a multisampled framebuffer when more than one sample is asked for. A frame goes through
 * bindForDrawing, then resolve (or the caller's own drawing after bindForResolving), then read()
 * or texture(). Every call needs the creating context to be current.
 */
#include "render_gl/gl_objects.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

namespace morl::gl {
namespace {

// Returns the shader name. On a compile error it deletes the shader and fails with the info log,
// prefixed by the stage; any type other than GL_VERTEX_SHADER is labelled fragment.
Result<GLuint> compile(GLenum type, const char* source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // At least one byte, so log.data() is writable even when the driver reports an empty log.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    glDeleteShader(shader);
    return fail(std::string(type == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader: " + log);
  }
  return shader;
}

}  // namespace

Result<Program> Program::build(const char* vertexSource, const char* fragmentSource) {
  auto vertex = compile(GL_VERTEX_SHADER, vertexSource);
  if (!vertex) return fail(vertex.error());
  auto fragment = compile(GL_FRAGMENT_SHADER, fragmentSource);
  if (!fragment) {
    // Only the link path below deletes shaders, so the vertex shader is freed here when the
    // fragment stage fails.
    glDeleteShader(*vertex);
    return fail(fragment.error());
  }
  Program program;
  program.id_ = glCreateProgram();
  glAttachShader(program.id_, *vertex);
  glAttachShader(program.id_, *fragment);
  glLinkProgram(program.id_);
  // After linking, deletion only flags the shaders, which are freed once detached or when the
  // program goes. The linked program stays usable.
  glDeleteShader(*vertex);
  glDeleteShader(*fragment);
  GLint ok = 0;
  glGetProgramiv(program.id_, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetProgramiv(program.id_, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program.id_, length, nullptr, log.data());
    // The local program is destroyed on return, which deletes the program object that failed to
    // link.
    return fail("program: " + log);
  }
  return program;
}

Program& Program::operator=(Program&& other) noexcept {
  // Swapping hands this object's old program to other, whose destructor then deletes it.
  std::swap(id_, other.id_);
  std::swap(locations_, other.locations_);
  return *this;
}

Program::~Program() {
  if (id_) glDeleteProgram(id_);
}

// A uniform the program lacks gets -1 from GL. That -1 is cached like any other value, and
// glUniform* ignores location -1, so setting a missing uniform does nothing.
GLint Program::location(const char* name) {
  const auto found = locations_.find(name);
  if (found != locations_.end()) return found->second;
  const GLint at = glGetUniformLocation(id_, name);
  locations_.emplace(name, at);
  return at;
}

void Program::set(const char* name, int value) { glUniform1i(location(name), value); }
void Program::set(const char* name, float value) { glUniform1f(location(name), value); }
void Program::set(const char* name, const glm::vec3& value) { glUniform3fv(location(name), 1, glm::value_ptr(value)); }
void Program::set(const char* name, const glm::vec4& value) { glUniform4fv(location(name), 1, glm::value_ptr(value)); }
void Program::set(const char* name, const glm::mat4& value) {
  glUniformMatrix4fv(location(name), 1, GL_FALSE, glm::value_ptr(value));
}

void RenderTarget::release() {
  // glDelete* skips zero names, so release works on an empty or half-built target.
  const GLuint framebuffers[] = {resolveFbo_, msFbo_};
  glDeleteFramebuffers(2, framebuffers);
  glDeleteTextures(1, &texture_);
  glDeleteTextures(1, &msColor_);
  const GLuint renderbuffers[] = {resolveDepth_, msDepth_};
  glDeleteRenderbuffers(2, renderbuffers);
  resolveFbo_ = msFbo_ = texture_ = resolveDepth_ = msColor_ = msDepth_ = 0;
}

Result<void> RenderTarget::resize(int width, int height, int samples) {
  if (width < 1 || height < 1) return fail("the drawing area is empty");
  // Nothing is rebuilt when width, height and the samples argument all match a live target. The
  // argument is compared as given, so resize(w, h, 1) after a stored 0 rebuilds.
  if (width == width_ && height == height_ && samples == samples_ && resolveFbo_) return {};
  release();
  width_ = width;
  height_ = height;
  // A sample count of 0 or 1 is stored as 0, which is what every later call tests.
  samples_ = samples > 1 ? samples : 0;

  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glGenFramebuffers(1, &resolveFbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  // Depth goes on the resolve framebuffer only without multisampling. Otherwise msDepth_ holds
  // depth and the resolve side keeps colour only, since resolve() blits colour alone.
  if (!samples_) {
    glGenRenderbuffers(1, &resolveDepth_);
    glBindRenderbuffer(GL_RENDERBUFFER, resolveDepth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, resolveDepth_);
  }
  bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // The multisampled framebuffer is built only when the resolve framebuffer is complete; its own
  // status then decides the result.
  if (samples_ && complete) {
    glGenTextures(1, &msColor_);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, msColor_);
    // The last argument asks for fixed sample locations across texels.
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples_, GL_RGBA8, width, height, GL_TRUE);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    glGenRenderbuffers(1, &msDepth_);
    glBindRenderbuffer(GL_RENDERBUFFER, msDepth_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_DEPTH_COMPONENT24, width, height);
    glGenFramebuffers(1, &msFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, msFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, msColor_, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msDepth_);
    complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!complete) {
    release();
    // After a failure the target reports an empty size, and resolveFbo_ is 0, so the next resize
    // rebuilds.
    width_ = height_ = 0;
    return fail("the driver refused the offscreen framebuffer");
  }
  return {};
}

void RenderTarget::bindForDrawing() const {
  // With multisampling, drawing goes to the multisampled framebuffer and needs resolve() before
  // the texture holds the picture.
  glBindFramebuffer(GL_FRAMEBUFFER, samples_ ? msFbo_ : resolveFbo_);
  glViewport(0, 0, width_, height_);
}

void RenderTarget::resolve() const {
  if (!samples_) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, msFbo_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
  // Same-size rectangles and GL_NEAREST are what a multisample-to-single-sample blit accepts.
  glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RenderTarget::bindForResolving() const {
  glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
  glViewport(0, 0, width_, height_);
}

// Without a target, this returns an Image of size 0 with no pixels.
Image RenderTarget::read() const {
  Image image;
  if (!resolveFbo_) return image;
  image.width = width_;
  image.height = height_;
  image.rgba.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
  std::vector<std::uint8_t> rows(image.rgba.size());
  glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
  // Pack alignment 1 makes GL write rows tightly, each stride = width * 4 bytes, matching the copy
  // below.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  const std::size_t stride = static_cast<std::size_t>(width_) * 4;
  // glReadPixels gives the bottom row first, so the rows are flipped: with height 3, output row 0
  // takes GL row 2, and output row 2 takes GL row 0.
  for (int y = 0; y < height_; ++y) {
    std::copy_n(rows.data() + static_cast<std::size_t>(height_ - 1 - y) * stride, stride,
                image.rgba.data() + static_cast<std::size_t>(y) * stride);
  }
  return image;
}

}  // namespace morl::gl
