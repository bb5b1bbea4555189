// OffscreenContext on Linux: EGL on Mesa's surfaceless platform, no window system needed.
#include "render_gl/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <fmt/format.h>

namespace morl {
namespace {

// eglGetError gives the last error on this thread and resets it, so each message carries the code
// of the step just named.
std::string eglError(const char* step) { return fmt::format("{} failed (EGL error 0x{:04x})", step, eglGetError()); }

}  // namespace

struct OffscreenContext::Native {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
};

// Native is made with the object, so the destructor can always read native_.
OffscreenContext::OffscreenContext() : native_(std::make_unique<Native>()) {}

Result<std::unique_ptr<OffscreenContext>> OffscreenContext::create() {
  // eglGetPlatformDisplayEXT is an extension entry point, so it is looked up by address and is
  // null without EGL_EXT_platform_base.
  const auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return fail("EGL cannot choose a platform (no EGL_EXT_platform_base)");
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return fail(eglError("opening the surfaceless EGL display"));
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return fail(eglError("eglInitialize"));
  // From here the object owns the display, so an early return runs the destructor, which skips a
  // context never created.
  std::unique_ptr<OffscreenContext> context(new OffscreenContext());
  context->native_->display = display;
  if (!eglBindAPI(EGL_OPENGL_API)) return fail(eglError("binding the OpenGL API"));
  // Asks for 8-bit red, green and blue with OpenGL rendering; only the first matching config is
  // taken.
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                     EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
    return fail(eglError("choosing an EGL configuration"));
  }
  // Asks for an OpenGL 3.3 core profile context.
  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext egl = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (egl == EGL_NO_CONTEXT) return fail(eglError("creating an OpenGL 3.3 core context"));
  context->native_->context = egl;
  // Made current with no surface, so all drawing goes to framebuffer objects. loadGl needs a
  // current context, hence this order.
  if (!context->makeCurrent()) return fail(eglError("making the offscreen context current"));
  if (auto loaded = loadGl([](const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); });
      !loaded) {
    return fail(loaded.error());
  }
  return context;
}

OffscreenContext::~OffscreenContext() {
  if (native_->context != EGL_NO_CONTEXT) {
    eglMakeCurrent(native_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(native_->display, native_->context);
  }
  // The display stays initialised: EGL shares one per platform, and other contexts may use it.
}

bool OffscreenContext::makeCurrent() {
  // Binds no draw or read surface, only the context, on the calling thread.
  return eglMakeCurrent(native_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, native_->context) == EGL_TRUE;
}

}  // namespace morl
