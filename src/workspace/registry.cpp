/*
 * Keeps the ordered command rows, binds run functions to them, answers lookups and searches, runs
 * commands and remembers the last repeatable one. Lookups, listing and search see only bound rows.
 * runFromUser wraps runCommand to report failures. The remembered action is a closure that finds
 * its command again by id. replaceGroup edits the list and then notifies the listeners.
 */
#include "workspace/registry.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "core/text.h"
#include "workspace/command_table.h"

namespace morl {
namespace {

// "add box" matches the query "box" at a word start, but "sandbox" does not; search then scores it
// only by containment.
bool startsWithWord(std::string_view name, std::string_view query) {
  if (name.starts_with(query)) return true;
  for (std::size_t i = 1; i < name.size(); ++i) {
    const bool space = name[i - 1] == ' ' || name[i - 1] == '\t' || name[i - 1] == '\n';
    if (space && name.substr(i).starts_with(query)) return true;
  }
  return false;
}

// The label is tried first, then the aliases. A word-start match in any name returns 3 at once,
// while containment sets 2 and keeps scanning for a 3. The query must already be lower-cased.
int searchScore(const Command& command, std::string_view query) {
  int score = 0;
  auto names = command.aliases;
  names.insert(names.begin(), command.label);
  for (const std::string& name : names) {
    const std::string lower = asciiLower(name);
    if (startsWithWord(lower, query)) return 3;
    if (lower.find(query) != std::string::npos) score = 2;
  }
  if (score > 0) return score;
  if (asciiLower(command.description).find(query) != std::string::npos) return 1;
  if (asciiLower(command.category).find(query) != std::string::npos) return 1;
  return 0;
}

}  // namespace

bool isRepeatable(const Command& command) {
  static constexpr std::string_view kCategories[] = {"Shape", "Transform", "Color", "Object"};
  static constexpr std::string_view kNever[] = {"edit.repeatLast", "edit.undo", "edit.redo", "obj.new"};
  // A command is repeatable only in one of the four categories, with an id not listed in kNever
  // and not starting with "brush".
  if (std::find(std::begin(kCategories), std::end(kCategories), command.category) == std::end(kCategories)) return false;
  if (std::find(std::begin(kNever), std::end(kNever), command.id) != std::end(kNever)) return false;
  return !command.id.starts_with("brush");
}

CommandRegistry::CommandRegistry(Services services) : CommandRegistry(std::move(services), commandTable()) {}

CommandRegistry::CommandRegistry(Services services, std::vector<Command> table)
    : s_(std::move(services)), commands_(std::move(table)) {}

void CommandRegistry::bind(std::string_view id, Command::Run run, std::function<bool()> checked) {
  // Looks through unbound rows too, since binding is what makes a row live.
  auto found = std::find_if(commands_.begin(), commands_.end(), [id](const Command& c) { return c.id == id; });
  if (found == commands_.end()) throw std::invalid_argument("no command " + std::string(id) + " in the table");
  found->run = std::move(run);
  // An empty checked keeps any callback the row already had.
  if (checked) found->checked = std::move(checked);
}

std::vector<const Command*> CommandRegistry::commands() const {
  std::vector<const Command*> out;
  out.reserve(commands_.size());
  for (const Command& command : commands_) {
    if (command.bound()) out.push_back(&command);
  }
  return out;
}

const Command* CommandRegistry::byId(std::string_view id) const {
  for (const Command& command : commands_) {
    // The first row with the id decides; an unbound row gives null, the same as an unknown id.
    if (command.id == id) return command.bound() ? &command : nullptr;
  }
  return nullptr;
}

const Command* CommandRegistry::commandForCombo(std::string_view combo) const {
  for (const Command& command : commands_) {
    if (!command.bound()) continue;
    if (command.shortcut == combo) return &command;
    // Within one row, the primary shortcut and the extra keys rank equally; across rows, the first
    // bound row wins.
    if (std::find(command.keys.begin(), command.keys.end(), combo) != command.keys.end()) return &command;
  }
  return nullptr;
}

std::vector<const Command*> CommandRegistry::search(std::string_view query) const {
  const std::string needle = asciiLower(trimmed(query));
  std::vector<const Command*> all = commands();
  if (needle.empty()) return all;
  std::vector<std::pair<int, const Command*>> scored;
  for (const Command* command : all) {
    if (const int score = searchScore(*command, needle); score > 0) scored.emplace_back(score, command);
  }
  // Stable sort by descending score keeps table order among equal scores.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<const Command*> out;
  out.reserve(scored.size());
  for (const auto& entry : scored) out.push_back(entry.second);
  return out;
}

Args CommandRegistry::defaults(const Command& command) const {
  Args args;
  for (const Param& param : command.params) {
    // Only a Color parameter keyed "c" follows the current colour; every other parameter takes its
    // table default.
    if (param.type == ParamType::Color && param.key == "c") {
      args[param.key] = std::int64_t{currentColour_ ? currentColour_() : 1};
    } else {
      args[param.key] = param.defaultValue;
    }
  }
  return args;
}

Completion CommandRegistry::runCommand(const Command& command, std::optional<Args> args) {
  // A command without parameters runs with empty Args when none are given.
  if (!command.params.empty() && !args) {
    s_.bus.raise("morl:form", command.id);
    return Completion::done();
  }
  // An unbound row throws here; runFromUser turns this into a toast.
  if (!command.run) throw std::logic_error("the command " + command.id + " is not available");
  // Keep what the run needs: a run may replace the command list (recipes) while it runs.
  const Command::Run run = command.run;
  const Args given = args.value_or(Args{});
  if (isRepeatable(command)) {
    // The closure keeps the id and the arguments, not the Command, and looks the row up again when
    // repeated. Running it goes back through runCommand, which remembers it again.
    rememberAction(command.label, [this, id = command.id, given]() -> Completion {
      const Command* again = byId(id);
      if (!again) throw std::runtime_error("that action is no longer available");
      return runCommand(*again, given);
    });
  }
  return run(given);
}

void CommandRegistry::runFromUser(const Command& command, std::optional<Args> args) {
  // The command may be replaced while it runs; keep what the report needs.
  const Command copy = command;
  try {
    // A failed completion is reported here; an exception thrown before the completion exists is
    // caught below.
    runCommand(command, std::move(args)).then([this, copy](std::exception_ptr error) {
      if (error) reportFailure(copy, error);
    });
  } catch (...) {
    reportFailure(copy, std::current_exception());
  }
}

void CommandRegistry::reportFailure(const Command& command, std::exception_ptr error) {
  // Reporting must never raise: a failing sink or toast is ignored.
  try {
    if (s_.recordError) s_.recordError("Command " + command.id, error);
  } catch (...) {
  }
  try {
    std::string label = command.label;
    // "Export…" is reported as "Export failed: …".
    if (label.ends_with("…")) label.resize(label.size() - std::string_view("…").size());
    s_.toasts.toast(label + " failed: " + errorMessage(error));
  } catch (...) {
  }
}

void CommandRegistry::rememberAction(std::string label, std::function<Completion()> repeat) {
  remembered_ = RememberedAction{std::move(label), std::move(repeat)};
}

Completion CommandRegistry::repeatLast() {
  if (!remembered_) {
    s_.toasts.toast("Nothing to repeat yet");
    return Completion::done();
  }
  // Copy: the action re-remembers itself while it runs.
  const RememberedAction action = *remembered_;
  s_.toasts.toast("Repeat: " + action.label);
  return action.repeat();
}

void CommandRegistry::replaceGroup(std::string_view prefix, std::vector<Command> replacements) {
  for (const Command& command : replacements) {
    // Every replacement is checked before anything is erased, so a rejected call leaves the list
    // unchanged.
    if (!command.id.starts_with(prefix)) throw std::invalid_argument(command.id + " is not in the group " + std::string(prefix));
  }
  std::erase_if(commands_, [prefix](const Command& c) { return c.id.starts_with(prefix); });
  // Replacements are appended after every remaining row, so they come last in lookup and search
  // order.
  for (Command& command : replacements) commands_.push_back(std::move(command));
  changed();
}

std::size_t CommandRegistry::onChanged(std::function<void()> listener) {
  listeners_.emplace_back(nextListener_, std::move(listener));
  // Ids start at 1 and only grow, so a removed listener's id is never reused.
  return nextListener_++;
}

void CommandRegistry::removeListener(std::size_t id) {
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void CommandRegistry::changed() {
  // Iterating a copy lets a listener add or remove listeners while being notified.
  const auto listeners = listeners_;
  for (const auto& entry : listeners) entry.second();
}

}  // namespace morl
