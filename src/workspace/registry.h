// registry.h - The one ordered list of the editor's commands, and the single way to run them.
//
// The list is built once from the command table (command_table.h) in its order, which is
// observable: commandForKey takes the first match and search keeps it among equal scores. A
// command becomes visible (menus, palette, shortcuts, AI tools) when the code that runs it is
// bound at start-up; rows nothing runs yet stay invisible. Only the "recipe:" group changes
// later, through replaceGroup, and every onChanged listener is told.
//
// runCommand does not catch: a command that throws, or whose completion fails, passes the error
// to its caller (the AI connection reports a failing call that way). runFromUser is for the
// user's entry points (menus, palette, form, shortcuts, toolbar, Repeat): it records the error
// and shows it as a toast, and the editor goes on. Editor thread.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_report.h"
#include "core/event_bus.h"
#include "core/toasts.h"
#include "workspace/command.h"
#include "workspace/keys.h"

namespace morl {

/// What "Repeat Last Action" runs: a label for its toast and the action itself.
struct RememberedAction {
  std::string label;
  std::function<Completion()> repeat;
};

class CommandRegistry {
 public:
  using ErrorSink = std::function<void(std::string_view context, std::exception_ptr error)>;

  struct Services {
    EventBus& bus;
    Toasts& toasts;
    ErrorSink recordError;
  };

  /// Builds the registry from a table (the command table by default); every row starts unbound.
  explicit CommandRegistry(Services services);
  CommandRegistry(Services services, std::vector<Command> table);
  CommandRegistry(const CommandRegistry&) = delete;
  CommandRegistry& operator=(const CommandRegistry&) = delete;

  // --- Start-up --------------------------------------------------------------------------------
  /// Makes a row live. Throws std::invalid_argument for an id that is not in the table.
  void bind(std::string_view id, Command::Run run, std::function<bool()> checked = {});
  /// The current colour, which colour parameters named "c" start from (slot 1 without it).
  void setCurrentColour(std::function<int()> current) { currentColour_ = std::move(current); }

  // --- Listing (bound commands only) ----------------------------------------------------------
  std::vector<const Command*> commands() const;
  const Command* byId(std::string_view id) const;
  /// The first command in order whose shortcut or keys hold the combination.
  const Command* commandForCombo(std::string_view combo) const;
  const Command* commandForKey(const KeyPress& press) const { return commandForCombo(comboOf(press)); }
  /// Ranked matches: 3 when a label or alias, or a word of one, starts with the trimmed
  /// lower-cased query, 2 when one contains it, 1 when the description or category does. An
  /// empty query lists every command.
  std::vector<const Command*> search(std::string_view query) const;
  /// Every parameter at its default; a colour parameter named "c" at the current colour.
  Args defaults(const Command& command) const;

  // --- Running ---------------------------------------------------------------------------------
  /// A command with parameters and no arguments raises "morl:form" with its id and does nothing
  /// else. Shape, Transform, Color and Object commands (but Repeat, Undo, Redo, New Object and
  /// the brush ones) become the remembered action. Errors reach the caller.
  Completion runCommand(const Command& command, std::optional<Args> args = std::nullopt);
  /// runCommand for the user's entry points: a failure is recorded and toasted, never thrown.
  void runFromUser(const Command& command, std::optional<Args> args = std::nullopt);
  void rememberAction(std::string label, std::function<Completion()> repeat);
  const std::optional<RememberedAction>& rememberedAction() const { return remembered_; }
  /// edit.repeatLast: "Nothing to repeat yet", or "Repeat: {label}" and the remembered action.
  Completion repeatLast();

  // --- The replaceable group --------------------------------------------------------------------
  /// Drops every command whose id starts with `prefix` and appends `replacements` (which must
  /// carry that prefix); then tells the listeners.
  void replaceGroup(std::string_view prefix, std::vector<Command> replacements);
  std::size_t onChanged(std::function<void()> listener);
  void removeListener(std::size_t id);

  EventBus& bus() { return s_.bus; }
  Toasts& toasts() { return s_.toasts; }

 private:
  void reportFailure(const Command& command, std::exception_ptr error);
  void changed();

  Services s_;
  std::vector<Command> commands_;
  std::function<int()> currentColour_;
  std::optional<RememberedAction> remembered_;
  std::vector<std::pair<std::size_t, std::function<void()>>> listeners_;
  std::size_t nextListener_ = 1;
};

/// Whether running the command makes it the action "Repeat Last Action" repeats.
bool isRepeatable(const Command& command);

}  // namespace morl
