// command.h - One user action of the editor: what menus, the command palette, shortcuts, the
// parameter form, Repeat and the AI connection all list and run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/completion.h"

namespace morl {

/// An argument: a whole number ("int" and "color" parameters) or a text ("axis": "x", "y", "z").
using ArgValue = std::variant<std::int64_t, std::string>;
/// Arguments keyed by parameter key.
using Args = std::map<std::string, ArgValue, std::less<>>;

enum class ParamType { Int, Color, Axis };

struct Param {
  std::string key;
  std::string label;
  ParamType type = ParamType::Int;
  ArgValue defaultValue = std::int64_t{0};
  std::optional<std::int64_t> min, max;  // bounds of an "int" parameter, when given
};

struct Command {
  using Run = std::function<Completion(const Args&)>;

  std::string id;           // group prefix, a dot and a name: "file.save"
  std::string label;        // a closing "…" means the command opens a dialog
  std::string category;     // "File", "Edit", "Color", "Shape", "Transform", "Tool", "Select", ...
  std::string description;  // one sentence, shown in the palette and searched
  std::vector<std::string> aliases;
  std::string shortcut;           // as comboOf writes it; empty for none
  std::vector<std::string> keys;  // further combinations
  std::vector<Param> params;
  std::function<bool()> checked;  // the on/off state menus show, for toggles and choices
  bool choice = false;            // one option of a mutually exclusive set
  Run run;                        // empty while nothing implements the command

  bool bound() const { return static_cast<bool>(run); }
  const Param* param(std::string_view key) const;
};

/// The menu and palette text: the label, with "…" appended for a command with parameters
/// unless it already ends with one.
std::string menuLabel(const Command& command);

/// The value a parameter takes from a form field: rounded half up, then kept within the
/// parameter's bounds ("color" within 1 ... 255).
std::int64_t formValue(const Param& param, double value);

/// An "int" or "color" argument kept to the parameter's bounds, or the default when absent or
/// not a number. A colour may be 0, empty: the command decides whether that makes sense.
std::int64_t intArg(const Command& command, const Args& args, std::string_view key);
/// An "axis" argument as 0, 1 or 2 ("x", "y", "z"), or the default's axis when absent or not
/// one of those.
int axisArg(const Command& command, const Args& args, std::string_view key);

}  // namespace morl
