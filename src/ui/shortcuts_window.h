// shortcuts_window.h - "Keyboard shortcuts": every key combination and mouse gesture of the
// editor in one searchable list, drawn over a dimmed backdrop.
//
// The window opens on "morl:shortcuts" (Help > Keyboard Shortcuts raises it). Each opening
// clears the search and puts the keyboard in the search field. It closes with its Close button,
// a press on the backdrop, or Escape, which reaches it through the shell's key layers (the
// overlay "shortcuts"). The list is computed from the registry every frame (shortcut_list.h),
// so it never holds on to a command the registry has since replaced. Editor thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/event_bus.h"
#include "workspace/registry.h"

namespace morl::ui {

class Shell;

class ShortcutsWindow {
 public:
  /// Both must outlive the window; it listens on the bus until it is destroyed.
  ShortcutsWindow(CommandRegistry& registry, EventBus& bus);
  ~ShortcutsWindow();
  ShortcutsWindow(const ShortcutsWindow&) = delete;
  ShortcutsWindow& operator=(const ShortcutsWindow&) = delete;

  void open();   // clears the search; the search field takes the keyboard on the next frame
  void close();
  bool isOpen() const { return open_; }
  /// Inside an ImGui frame; draws nothing while closed.
  void draw();
  /// Registers the window with the shell as the overlay "shortcuts", which draws it and lets
  /// Escape close it. The shell keeps pointers to this window: it must outlive the shell's use.
  void addTo(Shell& shell);

  /// The search text as typed (shortcutGroups trims it).
  std::string_view query() const { return query_; }

 private:
  CommandRegistry& registry_;
  EventBus& bus_;
  std::size_t subscription_ = 0;
  bool open_ = false;
  bool appearing_ = false;
  int opening_ = 0;        // part of the search field's id, so an opening never sees an earlier one's edit state
  char query_[256] = {};  // the search field's buffer, UTF-8
};

}  // namespace morl::ui
