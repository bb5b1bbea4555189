// command_palette.h - "Find an Action": a search over every command, and the parameter form of
// the commands that take arguments.
//
// The palette opens on "morl:palette" with an empty query and the keyboard in its field; a
// command chosen there runs at once (the palette closes first), or, when it has parameters,
// shows its form: a field per parameter, starting from the command's defaults, then "Apply" or
// Enter runs it with those values. "morl:form" opens the palette straight on a command's form
// (a menu or shortcut ran a command that needs arguments). Commands are looked up by id every
// frame, never kept, since a group of them can be replaced while the palette is open.
//
// Registered with the shell as two layers, "palette" and "form" above it: Escape leaves the
// form, a second Escape closes the palette, and no global shortcut runs while either is open.
// Editor thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/event_bus.h"
#include "workspace/registry.h"

namespace morl::ui {

class Shell;

class CommandPalette {
 public:
  struct Services {
    CommandRegistry& registry;
    EventBus& bus;
    /// The colour of a palette slot as 0xRRGGBB, for the colour swatches.
    std::function<std::uint32_t(int slot)> slotColour;
    /// The current colour's slot, for "current".
    std::function<int()> currentColour;
  };

  explicit CommandPalette(Services services);

  /// The list, with the query cleared and the keyboard in the search field.
  void open();
  /// The palette on a command's form; nothing when the command does not exist.
  void openForm(const std::string& id);
  void close();
  /// Back from the form to the list.
  void leaveForm();
  bool isOpen() const { return open_; }
  bool formOpen() const { return open_ && formId_.has_value(); }
  /// The command the form is for, while it shows.
  const std::optional<std::string>& formCommand() const { return formId_; }

  /// Adds the "palette" and "form" layers to the shell.
  void addTo(Shell& shell);
  /// Inside an ImGui frame.
  void draw();

 private:
  void drawList();
  void drawForm(const Command& command);
  void choose(const Command& command);
  void apply(const Command& command);

  Services s_;
  bool open_ = false;
  bool appearing_ = false;
  char query_[256] = {};
  int highlight_ = 0;
  bool scrollToHighlight_ = false;
  std::optional<std::string> formId_;
  Args formArgs_;
  bool focusForm_ = false;
};

}  // namespace morl::ui
