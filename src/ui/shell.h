// shell.h - What the window draws around the panels: the header with the menu bar, the toast
// line, the shared pop-up menu, the modal dialog, tooltips and the in-window file picker.
//
// The shell keeps no copy of the document; it draws from the state it is given each frame.
#pragma once

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/dialogs.h"
#include "core/popup_menu.h"
#include "core/toasts.h"
#include "ui/file_browser.h"
#include "ui/tooltip.h"
#include "workspace/shortcuts.h"

namespace morl::ui {

/// The header across the top of the window; the viewport fills the window below it.
inline constexpr float kHeaderHeight = 38;

class Shell final : public PopupMenus {
 public:
  Shell(DialogQueue& dialogs, ToastLine& toasts, FileBrowser& fileBrowser)
      : dialogs_(dialogs), toasts_(toasts), fileBrowser_(fileBrowser) {}

  void showPopupMenu(float x, float y, std::vector<MenuItem> items) override;
  bool popupMenuOpen() const { return menu_.has_value(); }

  /// One menu of the bar: its title, and its rows, built each time the menu is drawn open.
  struct BarMenu {
    std::string title;
    std::function<std::vector<MenuItem>()> rows;
  };
  /// The menus shown in the header after the product name.
  void setMenuBar(std::vector<BarMenu> menus) { barMenus_ = std::move(menus); }
  bool menuBarOpen() const { return barMenuOpen_; }

  /// A window of the editor's own drawn over the panels (the problem report, later the command
  /// palette), counted as a layer for keys and Escape.
  struct Overlay {
    std::string name;
    std::function<bool()> isOpen;
    std::function<void()> close;
    std::function<void()> draw;
  };
  void addOverlay(Overlay overlay) { overlays_.push_back(std::move(overlay)); }
  /// The open layers, bottom to top, and whether a text field has the keyboard.
  KeyContext keyContext();
  Tooltips& tooltips() { return tooltips_; }

  /// The project's name in the header, with a dot while it has unsaved changes; `tooltip` shows
  /// over it (where the project lives).
  void setDocument(std::string name, bool unsaved, std::string tooltip) {
    documentName_ = std::move(name);
    unsaved_ = unsaved;
    documentTip_ = std::move(tooltip);
  }
  /// The window's own buttons at the header's right end, for a window without the system's
  /// frame: "Minimise", "Maximise" or "Restore", and "Close".
  struct WindowButtons {
    std::function<void()> minimise;
    std::function<void()> toggleMaximised;
    std::function<bool()> maximised;
    std::function<void()> close;
  };
  void setWindowButtons(WindowButtons buttons) { windowButtons_ = std::move(buttons); }
  /// The width the window buttons take at the header's right end; 0 without them.
  float windowButtonsWidth() const { return windowButtons_ ? 3 * kWindowButtonWidth * scale_ : 0; }
  /// Where the menu titles ended, the frame before.
  float menuBarEnd() const { return barEnd_; }

  /// The interface scale: the header and its contents grow with it.
  void setScale(float scale) { scale_ = scale; }
  float headerHeight() const { return std::round(kHeaderHeight * scale_); }  // whole pixels: a sharp bottom line
  /// Builds one ImGui frame. Editor thread.
  void draw();

 private:
  struct OpenMenu {
    MenuPoint at;
    std::vector<MenuItem> items;
    bool appearing = true;
    MenuPoint size;
  };

  void drawFrame();
  void drawMenuBar();
  void drawWindowButtons();
  void drawToast();
  void drawMenu();
  void drawDialog();

  DialogQueue& dialogs_;
  ToastLine& toasts_;
  FileBrowser& fileBrowser_;
  Tooltips tooltips_;
  std::optional<OpenMenu> menu_;
  static constexpr float kWindowButtonWidth = 46;

  std::vector<BarMenu> barMenus_;
  std::optional<WindowButtons> windowButtons_;
  bool barMenuOpen_ = false;
  float barEnd_ = 0;  // where the last title ended, the frame before
  bool closeBarMenu_ = false;
  std::vector<Overlay> overlays_;
  bool closeMenu_ = false;
  bool closeDialog_ = false;
  std::string documentName_;
  std::string documentTip_;
  bool unsaved_ = false;
  float scale_ = 1;
};

}  // namespace morl::ui
