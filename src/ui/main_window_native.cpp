// The window's system handles. Apart from the rest of the window: the system's window headers
// (Xlib's among them) define names such as KeyPress as macros.
#include "ui/main_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace morl::ui {

MainWindow::Native MainWindow::native() const {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window_, &info)) return {};
#if defined(SDL_VIDEO_DRIVER_WINDOWS)
  if (info.subsystem == SDL_SYSWM_WINDOWS) return {info.info.win.window, nullptr};
#endif
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return {nullptr, info.info.x11.display};
#endif
  return {};
}

}  // namespace morl::ui
