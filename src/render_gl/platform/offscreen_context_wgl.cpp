// OffscreenContext on Windows: WGL on a hidden window. WGL only makes contexts for a window's
// device context, so there is a window of 16 x 16 pixels that is never shown; all drawing goes
// to framebuffer objects.
#include "render_gl/gl_context.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace morl {
namespace {

// WGL_ARB_create_context and WGL_ARB_create_context_profile, with the values wglext.h gives them
// (that header is kept out: it wants the system's GL/gl.h, which clashes with glad's).
constexpr int kContextMajorVersion = 0x2091;
constexpr int kContextMinorVersion = 0x2092;
constexpr int kContextProfileMask = 0x9126;
constexpr int kContextCoreProfile = 0x0001;
constexpr int kContextCompatibilityProfile = 0x0002;
using CreateContextAttribs = HGLRC(WINAPI*)(HDC dc, HGLRC share, const int* attributes);
using GetExtensionsString = const char*(WINAPI*)(HDC dc);

// The step that failed and, when Windows set one, its error code (hex, as WGL's own codes are
// listed: 0x2095 is an unsupported version, 0x2096 an unsupported profile).
std::string windowsError(std::string_view step) {
  const DWORD code = GetLastError();
  if (code == 0) return fmt::format("{} failed", step);
  return fmt::format("{} failed (Windows error 0x{:04x})", step, code);
}

// wglGetProcAddress answers null, 1, 2, 3 or -1 for a function it does not give.
void* wglFunction(const char* name) {
  const PROC proc = wglGetProcAddress(name);
  const auto value = reinterpret_cast<std::intptr_t>(proc);
  if (value >= -1 && value <= 3) return nullptr;
  return reinterpret_cast<void*>(proc);
}

// OpenGL 1.1 comes from opengl32.dll's own exports, which wglGetProcAddress does not give;
// everything newer from wglGetProcAddress, whose answers belong to the current context.
void* glFunction(const char* name) {
  static const HMODULE opengl32 = GetModuleHandleW(L"opengl32.dll");
  if (opengl32) {
    if (const FARPROC exported = GetProcAddress(opengl32, name)) return reinterpret_cast<void*>(exported);
  }
  return wglFunction(name);
}

// GL_RENDERER of the current context, read without glad (whose loading may have stopped short).
std::string currentRenderer() {
  using GetString = const unsigned char*(WINAPI*)(unsigned int name);
  constexpr unsigned int kRenderer = 0x1F01;
  const auto getString = reinterpret_cast<GetString>(glFunction("glGetString"));
  const auto* name = getString ? reinterpret_cast<const char*>(getString(kRenderer)) : nullptr;
  return name ? name : "unknown";
}

// Whether a space-separated extension list names `extension` (whole names only: a prefix of a
// longer name does not count).
bool hasExtension(std::string_view list, std::string_view extension) {
  while (!list.empty()) {
    const size_t end = list.find(' ');
    if (list.substr(0, end) == extension) return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

// Everything is released by the destructor, so a create() that stops half way leaves nothing
// behind. The window belongs to the thread that made it: destroy the context on that thread.
struct OffscreenContext::Native {
  std::wstring className;
  HINSTANCE instance = nullptr;
  ATOM windowClass = 0;
  HWND window = nullptr;
  HDC dc = nullptr;
  HGLRC context = nullptr;

  ~Native();
  Result<void> open();
  std::string upgrade();
  Result<void> activate();
};

OffscreenContext::Native::~Native() {
  if (context) {
    if (wglGetCurrentContext() == context) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
  }
  if (dc) ReleaseDC(window, dc);
  if (window) DestroyWindow(window);
  if (windowClass) UnregisterClassW(className.c_str(), instance);
}

// Window class, hidden window, pixel format and a first context made the old way; then the
// first context is traded for a 3.3 one where the driver can make it.
Result<void> OffscreenContext::Native::open() {
  SetLastError(0);  // so that a failure Windows gives no code for does not show an older one
  // A class per context: one context's destruction cannot unregister a class another still uses.
  static std::atomic<unsigned> classes{0};
  className = L"MorlOffscreenGL" + std::to_wstring(++classes);
  instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW classInfo{};
  classInfo.cbSize = sizeof(classInfo);
  classInfo.style = CS_OWNDC;
  classInfo.lpfnWndProc = DefWindowProcW;
  classInfo.hInstance = instance;
  classInfo.lpszClassName = className.c_str();
  windowClass = RegisterClassExW(&classInfo);
  if (!windowClass) return fail(windowsError("registering the offscreen window class"));
  window = CreateWindowExW(0, className.c_str(), L"Morl offscreen",
                           WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 16, 16, nullptr, nullptr,
                           instance, nullptr);
  if (!window) return fail(windowsError("creating the hidden offscreen window"));
  dc = GetDC(window);
  if (!dc) return fail(windowsError("getting the offscreen window's device context"));

  // The window's own buffers are never drawn to; the format only has to allow OpenGL.
  PIXELFORMATDESCRIPTOR wanted{};
  wanted.nSize = sizeof(wanted);
  wanted.nVersion = 1;
  wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  wanted.iPixelType = PFD_TYPE_RGBA;
  wanted.cColorBits = 24;
  wanted.cAlphaBits = 8;
  wanted.iLayerType = PFD_MAIN_PLANE;
  const int format = ChoosePixelFormat(dc, &wanted);
  if (format == 0) return fail(windowsError("choosing a pixel format with OpenGL"));
  PIXELFORMATDESCRIPTOR chosen{};
  DescribePixelFormat(dc, format, sizeof(chosen), &chosen);
  if (!SetPixelFormat(dc, format, &chosen)) return fail(windowsError("setting the offscreen window's pixel format"));

  context = wglCreateContext(dc);
  if (!context) return fail(windowsError("creating a first OpenGL context"));
  if (!wglMakeCurrent(dc, context)) return fail(windowsError("making the first OpenGL context current"));
  const std::string kept = upgrade();
  if (auto active = activate(); !active) {
    if (kept.empty()) return active;
    return fail(fmt::format("{} ({}; renderer \"{}\")", active.error(), kept, currentRenderer()));
  }
  return {};
}

// With the first context current: replaces it by an OpenGL 3.3 core context, else by a 3.3
// compatibility one. Answers why the first context was kept, or "" when it was replaced; a kept
// context still serves when it happens to offer 3.3 (activate() checks).
std::string OffscreenContext::Native::upgrade() {
  const auto getExtensions = reinterpret_cast<GetExtensionsString>(wglFunction("wglGetExtensionsStringARB"));
  const char* listed = getExtensions ? getExtensions(dc) : nullptr;
  const std::string_view extensions = listed ? listed : "";
  if (!hasExtension(extensions, "WGL_ARB_create_context")) {
    return "no WGL_ARB_create_context";
  }
  const auto createContext = reinterpret_cast<CreateContextAttribs>(wglFunction("wglCreateContextAttribsARB"));
  if (!createContext) return "no wglCreateContextAttribsARB";
  HGLRC made = nullptr;
  SetLastError(0);
  // Without WGL_ARB_create_context_profile there is no asking for core; the version alone gets
  // the driver's choice, the compatibility profile where it has one.
  if (hasExtension(extensions, "WGL_ARB_create_context_profile")) {
    const int core[] = {kContextMajorVersion, 3, kContextMinorVersion, 3, kContextProfileMask, kContextCoreProfile, 0};
    const int compatibility[] = {kContextMajorVersion, 3, kContextMinorVersion, 3,
                                 kContextProfileMask,  kContextCompatibilityProfile, 0};
    made = createContext(dc, nullptr, core);
    if (!made) made = createContext(dc, nullptr, compatibility);
  } else {
    const int anyProfile[] = {kContextMajorVersion, 3, kContextMinorVersion, 3, 0};
    made = createContext(dc, nullptr, anyProfile);
  }
  if (!made) return windowsError("asking for an OpenGL 3.3 context");
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context);
  context = made;
  return "";
}

// Makes the context current and loads the GL functions for it.
Result<void> OffscreenContext::Native::activate() {
  if (!wglMakeCurrent(dc, context)) return fail(windowsError("making the offscreen context current"));
  return loadGl(&glFunction);
}

OffscreenContext::OffscreenContext() : native_(std::make_unique<Native>()) {}

OffscreenContext::~OffscreenContext() = default;

Result<std::unique_ptr<OffscreenContext>> OffscreenContext::create() {
  std::unique_ptr<OffscreenContext> context(new OffscreenContext());
  if (auto opened = context->native_->open(); !opened) return fail(opened.error());
  return context;
}

bool OffscreenContext::makeCurrent() { return native_->activate().ok(); }

}  // namespace morl
