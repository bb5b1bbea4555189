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

/// An OpenGL 3.3 context without a visible window. It draws into framebuffer objects only.
/// - Linux: a core context through EGL on Mesa's surfaceless platform (offscreen_context_egl.cpp).
/// - Windows: WGL on a hidden window that is never shown (offscreen_context_wgl.cpp); a core
///   context, or a compatibility one of at least 3.3 when the driver refuses core. The window
///   belongs to the creating thread: destroy the context on that thread.
class OffscreenContext {
 public:
  /// Creates the context, makes it current on this thread and loads the GL functions. Fails with
  /// the reason when the platform's context API or OpenGL 3.3 is not available.
  static Result<std::unique_ptr<OffscreenContext>> create();
  ~OffscreenContext();
  OffscreenContext(const OffscreenContext&) = delete;
  OffscreenContext& operator=(const OffscreenContext&) = delete;

  /// Makes it the calling thread's current context again (after another one was). On Windows it
  /// also reloads the GL functions, whose addresses WGL may give per context.
  bool makeCurrent();

 private:
  struct Native;  // the platform's handles, defined by its offscreen_context_*.cpp
  OffscreenContext();
  std::unique_ptr<Native> native_;
};

}  // namespace morl
