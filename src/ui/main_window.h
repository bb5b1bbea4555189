// main_window.h - The program's one window: SDL2, an OpenGL 3.3 core context and Dear ImGui.
//
// The window drives the editor loop: each frame it handles input, runs the loop's queued tasks
// and due timers, and draws. While nothing happens it sleeps in the event wait until input, a
// posted task or the next timer, instead of spinning. A close request (the title bar's close
// button, Alt+F4, the window manager) goes through the close hook, which answers later whether
// the window may close; without a hook it closes.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/editor_loop.h"
#include "core/result.h"
#include "workspace/keys.h"

struct SDL_Window;
union SDL_Event;

namespace morl::ui {

class KeyTranslator;

struct WindowOptions {
  const char* title = "Morl";
  int width = 1440;      // logical pixels
  int height = 900;
  int minWidth = 900;
  int minHeight = 600;
  // Without the system's frame: the interface draws the window buttons and says where the
  // window can be dragged (setDragArea); its edges still resize it.
  bool borderless = false;
};

/// What a point of a borderless window does when pressed.
enum class WindowHit { Normal, Drag, ResizeLeft, ResizeRight, ResizeTop, ResizeBottom, ResizeTopLeft, ResizeTopRight,
                       ResizeBottomLeft, ResizeBottomRight };
struct WindowRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
/// The edge within `border` pixels of a `width` x `height` window resizes it (not while
/// maximised); inside, the drag area moves it.
WindowHit windowHit(float x, float y, float width, float height, const WindowRect& drag, float border, bool maximised);

class MainWindow {
 public:
  /// The hook receives a function to call, now or later, with whether the close may go ahead.
  using CloseHook = std::function<void(std::function<void(bool)> allow)>;

  /// Opens the window with its GL context and the ImGui context. Fails with SDL's reason when
  /// there is no display or no OpenGL 3.3.
  static Result<std::unique_ptr<MainWindow>> open(const WindowOptions& options);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void setCloseHook(CloseHook hook) { closeHook_ = std::move(hook); }
  /// Receives every key press once the frame's events have gone to the interface (so a text
  /// field that took the press has said so); it runs before the frame is built.
  void setKeyHandler(std::function<void(const KeyPress&)> handler) { keyHandler_ = std::move(handler); }
  /// Receives the files of one drop on the window, in the order the system gave them.
  void setDropHandler(std::function<void(std::vector<std::filesystem::path>)> handler) { dropHandler_ = std::move(handler); }
  /// Sees every input and window event before the interface does (the viewport wakes on them).
  void setEventHook(std::function<void(const SDL_Event&)> hook) { eventHook_ = std::move(hook); }
  /// Asked after every frame whether more frames are wanted now (an animation, a redraw that is
  /// due); while it answers true the window does not sleep.
  void setFrameDemand(std::function<bool()> demand) { frameDemand_ = std::move(demand); }
  /// Shown, not minimised, and holding the keyboard focus.
  bool active() const;
  /// Runs frames until the loop is asked to stop. `drawFrame` builds the ImGui frame.
  void run(EditorLoop& loop, const std::function<void()>& drawFrame);
  /// Any thread: wakes the event wait.
  static void wake();

  /// The title shown by the system (title bar, task bar); set only when it changes.
  void setTitle(const std::string& title);
  /// Fails with the system's reason.
  Result<void> toggleFullScreen();
  bool fullScreen() const;
  void requestClose();  // as if the user pressed the window's close button

  bool borderless() const { return borderless_; }
  void minimise();
  /// Maximises the window, or restores it when it is maximised.
  void toggleMaximised();
  bool maximised() const;
  /// Where a borderless window moves when dragged, in window coordinates.
  void setDragArea(const WindowRect& area) { dragArea_ = area; }
  const WindowRect& dragArea() const { return dragArea_; }

  /// The system's handles for the window: on Windows its HWND, on X the window's connection
  /// (Display*); null where they do not apply.
  struct Native {
    void* window = nullptr;
    void* display = nullptr;
  };
  Native native() const;

 private:
  MainWindow();
  void handleClose(EditorLoop& loop);

  SDL_Window* window_ = nullptr;
  void* glContext_ = nullptr;
  CloseHook closeHook_;
  std::function<void(const KeyPress&)> keyHandler_;
  std::function<void(std::vector<std::filesystem::path>)> dropHandler_;
  std::function<void(const SDL_Event&)> eventHook_;
  std::function<bool()> frameDemand_;
  std::vector<std::filesystem::path> dropped_;
  std::unique_ptr<KeyTranslator> keys_;
  std::string title_;
  bool borderless_ = false;
  WindowRect dragArea_;
  bool closeAsked_ = false;
  bool closePending_ = false;
};

}  // namespace morl::ui
