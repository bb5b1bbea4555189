/*
 * Loads the GL functions through a lookup the caller gives, checks that the context offers at
 * least OpenGL 3.3, and reports the driver's renderer name. glad's loader takes a plain function
 * with no user data, so the lookup is kept in a file-level pointer while loading.
 */
#include "render_gl/gl_context.h"

#include <glad/gl.h>

#include <fmt/format.h>

namespace morl {
namespace {

void* (*currentGetProc)(const char*) = nullptr;

GLADapiproc loadThrough(const char* name) { return reinterpret_cast<GLADapiproc>(currentGetProc(name)); }

}  // namespace

Result<void> loadGl(void* (*getProc)(const char* name)) {
  currentGetProc = getProc;
  const int version = gladLoadGL(&loadThrough);
  if (version == 0) return fail("the OpenGL functions could not be loaded");
  // A context of 3.2 fails on the minor check; 4.0 passes on the major one.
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

}  // namespace morl
