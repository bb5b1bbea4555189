#include "ui/main_window.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

#include "core/paths.h"
#include "render_gl/gl_context.h"
#include "ui/icon.h"
#include "ui/key_input.h"
#include "ui/theme.h"

namespace morl::ui {
namespace {

// Frames drawn after the last input event before the window goes back to sleep: long enough
// for hover delays and small animations to play out.
constexpr int kFramesAfterInput = 90;
constexpr Uint32 kMinFrameMs = 16;

Uint32 wakeEventType() {
  static const Uint32 type = SDL_RegisterEvents(1);
  return type;
}

void setIcon(SDL_Window* window) {
  constexpr int kSize = 128;
  std::vector<std::uint32_t> pixels = drawAppIcon(kSize);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kSize, kSize, 32, kSize * 4,
                                                            SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

void loadFont() {
  ImGuiIO& io = ImGui::GetIO();
  // Latin with its supplements, Greek and Cyrillic (object names), and the punctuation, arrows
  // and shapes the interface draws: "…", "·", "•", "’", "×", "°", "→".
  static const ImWchar ranges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F,
                                   0x2190, 0x21FF, 0x2200, 0x22FF, 0x25A0, 0x25FF, 0};
  for (const char* candidate : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "C:\\Windows\\Fonts\\segoeui.ttf"}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec) && io.Fonts->AddFontFromFileTTF(candidate, 15.0f, nullptr, ranges)) {
      return;
    }
  }
  io.Fonts->AddFontDefault();
}

}  // namespace

WindowHit windowHit(float x, float y, float width, float height, const WindowRect& drag, float border, bool maximised) {
  if (!maximised) {
    const bool left = x < border, right = x >= width - border, top = y < border, bottom = y >= height - border;
    if (top && left) return WindowHit::ResizeTopLeft;
    if (top && right) return WindowHit::ResizeTopRight;
    if (bottom && left) return WindowHit::ResizeBottomLeft;
    if (bottom && right) return WindowHit::ResizeBottomRight;
    if (left) return WindowHit::ResizeLeft;
    if (right) return WindowHit::ResizeRight;
    if (top) return WindowHit::ResizeTop;
    if (bottom) return WindowHit::ResizeBottom;
  }
  return drag.contains(x, y) ? WindowHit::Drag : WindowHit::Normal;
}

namespace {

constexpr float kResizeBorder = 5;  // a borderless window's edge that resizes it

SDL_HitTestResult hitTest(SDL_Window* window, const SDL_Point* point, void* data) {
  static constexpr SDL_HitTestResult kResults[] = {
      SDL_HITTEST_NORMAL,           SDL_HITTEST_DRAGGABLE,         SDL_HITTEST_RESIZE_LEFT,
      SDL_HITTEST_RESIZE_RIGHT,     SDL_HITTEST_RESIZE_TOP,        SDL_HITTEST_RESIZE_BOTTOM,
      SDL_HITTEST_RESIZE_TOPLEFT,   SDL_HITTEST_RESIZE_TOPRIGHT,   SDL_HITTEST_RESIZE_BOTTOMLEFT,
      SDL_HITTEST_RESIZE_BOTTOMRIGHT};
  const auto* self = static_cast<const MainWindow*>(data);
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  const WindowHit hit = windowHit(static_cast<float>(point->x), static_cast<float>(point->y), static_cast<float>(width),
                                  static_cast<float>(height), self->dragArea(), kResizeBorder, self->maximised());
  return kResults[static_cast<int>(hit)];
}

}  // namespace

Result<std::unique_ptr<MainWindow>> MainWindow::open(const WindowOptions& options) {
  // Termination signals are the program's own business (see the termination watcher).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // Windows: sharp at every DPI, in the display's own pixels; the interface scales itself.
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return fail(std::string("no display: ") + SDL_GetError());
  wakeEventType();

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);

  std::unique_ptr<MainWindow> window(new MainWindow());
  window->window_ = SDL_CreateWindow(options.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                     options.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window->window_) {
    const std::string why = SDL_GetError();
    SDL_Quit();
    return fail("the window could not be made: " + why);
  }
  SDL_SetWindowMinimumSize(window->window_, options.minWidth, options.minHeight);
  if (options.borderless) {
    window->borderless_ = true;
    SDL_SetWindowBordered(window->window_, SDL_FALSE);
    SDL_SetWindowHitTest(window->window_, &hitTest, window.get());
  }
  setIcon(window->window_);

  window->glContext_ = SDL_GL_CreateContext(window->window_);
  if (!window->glContext_) return fail(std::string("no OpenGL 3.3 context: ") + SDL_GetError());
  SDL_GL_MakeCurrent(window->window_, window->glContext_);
  SDL_GL_SetSwapInterval(1);
  if (auto loaded = loadGl(&SDL_GL_GetProcAddress); !loaded) return fail(loaded.error());

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the layout is fixed; nothing to remember between runs
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  loadFont();
  applyTheme(darkTheme());
  ImGui_ImplSDL2_InitForOpenGL(window->window_, window->glContext_);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  return window;
}

MainWindow::MainWindow() : keys_(std::make_unique<KeyTranslator>()) {}

MainWindow::~MainWindow() {
  if (glContext_) {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(glContext_);
  }
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
}

void MainWindow::wake() {
  SDL_Event event{};
  event.type = wakeEventType();
  SDL_PushEvent(&event);
}

void MainWindow::minimise() { SDL_MinimizeWindow(window_); }

void MainWindow::toggleMaximised() {
  if (maximised()) {
    SDL_RestoreWindow(window_);
  } else {
    SDL_MaximizeWindow(window_);
  }
}

bool MainWindow::maximised() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0; }

bool MainWindow::fullScreen() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }

Result<void> MainWindow::toggleFullScreen() {
  if (SDL_SetWindowFullscreen(window_, fullScreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return fail(SDL_GetError());
  return {};
}

bool MainWindow::active() const {
  const Uint32 flags = SDL_GetWindowFlags(window_);
  return (flags & SDL_WINDOW_INPUT_FOCUS) && !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

void MainWindow::requestClose() { closeAsked_ = true; }

void MainWindow::setTitle(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  SDL_SetWindowTitle(window_, title.c_str());
}

void MainWindow::handleClose(EditorLoop& loop) {
  closeAsked_ = false;
  if (closePending_) return;  // the question is already being asked
  if (!closeHook_) {
    loop.requestStop();
    return;
  }
  closePending_ = true;
  closeHook_([this, &loop](bool allow) {
    closePending_ = false;
    if (allow) loop.requestStop();
  });
}

void MainWindow::run(EditorLoop& loop, const std::function<void()>& drawFrame) {
  loop.setWakeHandler(&MainWindow::wake);
  int busyFrames = kFramesAfterInput;
  // The interface sees which keys are down once per frame: a key pressed and released within one
  // batch of events (a quick tap, synthetic input) would never be down. Its release goes to the
  // interface a frame later.
  std::vector<SDL_Event> lateReleases;
  while (!loop.stopRequested()) {
    const Uint32 frameStart = SDL_GetTicks();
    bool input = false;
    std::vector<KeyPress> presses;
    for (SDL_Event& release : std::exchange(lateReleases, {})) ImGui_ImplSDL2_ProcessEvent(&release);
    std::vector<SDL_Scancode> pressedNow;
    std::optional<ImVec2> pointer;  // where this batch's pointer events leave it
    const auto handle = [&](const SDL_Event& event) {
      if (event.type == wakeEventType()) return;
      input = true;
      if (event.type == SDL_MOUSEMOTION) pointer = ImVec2(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
      if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
        pointer = ImVec2(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
      }
      if (eventHook_) eventHook_(event);
      if (event.type == SDL_KEYDOWN) pressedNow.push_back(event.key.keysym.scancode);
      if (event.type == SDL_KEYUP &&
          std::find(pressedNow.begin(), pressedNow.end(), event.key.keysym.scancode) != pressedNow.end()) {
        lateReleases.push_back(event);
      } else {
        ImGui_ImplSDL2_ProcessEvent(&event);
      }
      keys_->feed(event, presses);
      if (event.type == SDL_QUIT) closeAsked_ = true;
      if (event.type == SDL_DROPFILE && event.drop.file) {
        dropped_.push_back(pathFromText(event.drop.file));
        SDL_free(event.drop.file);
      }
      if (event.type == SDL_DROPCOMPLETE && !dropped_.empty()) {
        if (dropHandler_) dropHandler_(std::move(dropped_));
        dropped_.clear();
      }
      if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) closeAsked_ = true;
    };
    // The interface sees the pointer once a frame: a button going down or up ends the batch, so
    // that the press or release is seen where it happened and the events after it (the pointer
    // leaving, the other half of a click) wait for the next frame.
    const auto button = [](const SDL_Event& e) { return e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP; };
    SDL_Event event;
    bool batchEnded = false;
    if (busyFrames <= 0) {
      int timeout = 1000;
      if (const auto timer = loop.nextTimerIn()) timeout = static_cast<int>(std::min<long long>(timeout, timer->count()));
      if (SDL_WaitEventTimeout(&event, timeout)) {
        handle(event);
        batchEnded = button(event);
      }
    }
    while (!batchEnded && SDL_PollEvent(&event)) {
      handle(event);
      batchEnded = button(event);
    }
    keys_->finish(presses);
    if (keyHandler_) {
      for (const KeyPress& press : presses) keyHandler_(press);
    }
    if (input) busyFrames = kFramesAfterInput;
    if (closeAsked_) handleClose(loop);

    if (loop.runPending() > 0) busyFrames = std::max(busyFrames, 2);
    if (loop.stopRequested()) break;

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // The SDL backend reads the pointer from SDL's global position, which on X11 follows raw
    // input events that some servers never send for synthetic input: the pointer is where this
    // batch's events left it, else where the window's own state has it.
    if (pointer) {
      ImGui::GetIO().MousePos = *pointer;
    } else if (SDL_GetMouseFocus() == window_) {
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      ImGui::GetIO().MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
    }
    ImGui::NewFrame();
    drawFrame();
    ImGui::Render();
    const ImGuiIO& io = ImGui::GetIO();
    glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
               static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
    glClearColor(0.106f, 0.110f, 0.098f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window_);
    --busyFrames;
    if (frameDemand_ && frameDemand_()) busyFrames = std::max(busyFrames, 1);

    // Software GL may not wait for the display: keep to about 60 frames a second.
    const Uint32 spent = SDL_GetTicks() - frameStart;
    if (spent < kMinFrameMs) SDL_Delay(kMinFrameMs - spent);
  }
  loop.setWakeHandler({});
}

}  // namespace morl::ui
