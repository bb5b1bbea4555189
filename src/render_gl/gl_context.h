// gl_context.h - Making OpenGL usable: loading its functions, and a context with no window for
// drawing offscreen (thumbnails and pictures in headless mode, tests, benchmarks).
#pragma once

#include <memory>
#include <string>

#include "core/result.h"

namespace morl {

/// Loads the OpenGL 3.3 core functions through `getProc` while a context is current. Fails when
/// the context offers less than OpenGL 3.3.
Result<void> loadGl(void* (*getProc)(const char* name));

/// The driver's name for the current context (GL_RENDERER), e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
std::string glRendererName();

/// An OpenGL 3.3 core context without a window: EGL on Mesa's surfaceless platform. It draws
/// into framebuffer objects only.
class OffscreenContext {
 public:
  /// Creates the context, makes it current on this thread and loads the GL functions. Fails with
  /// the reason when EGL, the surfaceless platform or OpenGL 3.3 is not available.
  static Result<std::unique_ptr<OffscreenContext>> create();
  ~OffscreenContext();
  OffscreenContext(const OffscreenContext&) = delete;
  OffscreenContext& operator=(const OffscreenContext&) = delete;

  /// Makes it the calling thread's current context again (after another one was).
  bool makeCurrent();

 private:
  OffscreenContext() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace morl
