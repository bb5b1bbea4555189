#include "render_gl/gl_context.h"

#include <glad/gl.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <fmt/format.h>

namespace morl {
namespace {

void* (*currentGetProc)(const char*) = nullptr;

GLADapiproc loadThrough(const char* name) { return reinterpret_cast<GLADapiproc>(currentGetProc(name)); }

std::string eglError(const char* step) { return fmt::format("{} failed (EGL error 0x{:04x})", step, eglGetError()); }

}  // namespace

Result<void> loadGl(void* (*getProc)(const char* name)) {
  currentGetProc = getProc;
  const int version = gladLoadGL(&loadThrough);
  if (version == 0) return fail("the OpenGL functions could not be loaded");
  if (GLAD_VERSION_MAJOR(version) < 3 || (GLAD_VERSION_MAJOR(version) == 3 && GLAD_VERSION_MINOR(version) < 3)) {
    return fail(fmt::format("OpenGL 3.3 is needed, the driver offers {}.{}", GLAD_VERSION_MAJOR(version),
                            GLAD_VERSION_MINOR(version)));
  }
  return {};
}

std::string glRendererName() {
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return name ? name : "";
}

Result<std::unique_ptr<OffscreenContext>> OffscreenContext::create() {
  const auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return fail("EGL cannot choose a platform (no EGL_EXT_platform_base)");
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return fail(eglError("opening the surfaceless EGL display"));
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return fail(eglError("eglInitialize"));
  std::unique_ptr<OffscreenContext> context(new OffscreenContext());
  context->display_ = display;
  if (!eglBindAPI(EGL_OPENGL_API)) return fail(eglError("binding the OpenGL API"));
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                     EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
    return fail(eglError("choosing an EGL configuration"));
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext egl = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (egl == EGL_NO_CONTEXT) return fail(eglError("creating an OpenGL 3.3 core context"));
  context->context_ = egl;
  if (!context->makeCurrent()) return fail(eglError("making the offscreen context current"));
  if (auto loaded = loadGl([](const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); });
      !loaded) {
    return fail(loaded.error());
  }
  return context;
}

OffscreenContext::~OffscreenContext() {
  auto* display = static_cast<EGLDisplay>(display_);
  if (context_) {
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, static_cast<EGLContext>(context_));
  }
  // The display stays initialised: EGL shares one per platform, and other contexts may use it.
}

bool OffscreenContext::makeCurrent() {
  return eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                        static_cast<EGLContext>(context_)) == EGL_TRUE;
}

}  // namespace morl
