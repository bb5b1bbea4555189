// shell.h - What the window draws around the panels: the header with the menu bar, the toast
// line, the shared pop-up menu, the modal dialog, tooltips and the in-window file picker.
//
// The shell keeps no copy of the document; it draws from the state it is given each frame.
#pragma once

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

  /// The project's name in the header, with a dot while it has unsaved changes.
  void setDocument(std::string name, bool unsaved) {
    documentName_ = std::move(name);
    unsaved_ = unsaved;
  }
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
  void drawToast();
  void drawMenu();
  void drawDialog();

  DialogQueue& dialogs_;
  ToastLine& toasts_;
  FileBrowser& fileBrowser_;
  Tooltips tooltips_;
  std::optional<OpenMenu> menu_;
  std::vector<BarMenu> barMenus_;
  bool barMenuOpen_ = false;
  float barEnd_ = 0;  // where the last title ended, the frame before
  bool closeBarMenu_ = false;
  std::vector<Overlay> overlays_;
  bool closeMenu_ = false;
  bool closeDialog_ = false;
  std::string documentName_;
  bool unsaved_ = false;
};

}  // namespace morl::ui
