/*
 * Turns each registered editor command into an AI tool. The command id gives the tool name, its
 * category and id give the tier, and its parameters give the JSON schema. Running the tool checks
 * the call's arguments against those parameters (commandArgs), runs the command through the
 * registry, and answers with the error, the toast the command showed, or a plain "Ran" line. The
 * run closure keeps the registry and ToastWatch by reference, so both must outlive the tools; it
 * captures the command id and looks the command up again on each call.
 */
#include "ai/command_tools.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "model/object_commands.h"

#include "core/error_report.h"

namespace morl {

using nlohmann::json;

namespace {

// Save-tier tools (file commands, screenshots, renders) get five minutes; every other tool gets
// one.
constexpr std::uint64_t kSaveTimeoutMs = 300'000;
constexpr std::uint64_t kOtherTimeoutMs = 60'000;

// An int64 default becomes a JSON number; any other default is read as a string.
json defaultJson(const ArgValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
  return std::get<std::string>(value);
}

// A Color parameter is always given the range 0 to 255, whatever min or max it declares; a type
// outside the switch gets an empty schema.
json paramSchema(const Param& param) {
  switch (param.type) {
    case ParamType::Int: {
      json schema = {{"type", "integer"}, {"description", param.label}, {"default", defaultJson(param.defaultValue)}};
      if (param.min) schema["minimum"] = *param.min;
      if (param.max) schema["maximum"] = *param.max;
      return schema;
    }
    case ParamType::Color:
      return {{"type", "integer"},
              {"description", param.label + " (palette slot, 1-255; 0 = empty)"},
              {"default", defaultJson(param.defaultValue)},
              {"minimum", 0},
              {"maximum", 255}};
    case ParamType::Axis:
      return {{"type", "string"}, {"description", param.label}, {"enum", {"x", "y", "z"}},
              {"default", defaultJson(param.defaultValue)}};
  }
  return json::object();
}

// The arguments of a call as the command takes them, by the shared rules of command tools.
Args commandArgs(const Command& command, const json& arguments, const std::function<int()>& currentColour) {
  // Unknown keys are refused before any value is converted, so a misspelt argument cannot silently
  // leave its parameter at the default.
  for (auto it = arguments.begin(); it != arguments.end(); ++it) {
    if (!command.param(it.key())) throw ToolError("Unknown argument " + morl::quoted(it.key()));
  }
  Args args;
  for (const Param& param : command.params) {
    const auto given = arguments.find(param.key);
    // An explicit JSON null counts as absent and takes the default.
    const bool absent = given == arguments.end() || given->is_null();
    if (param.type == ParamType::Axis) {
      if (absent) {
        args[param.key] = param.defaultValue;
        continue;
      }
      const std::string axis = given->is_string() ? given->get<std::string>() : std::string();
      if (axis != "x" && axis != "y" && axis != "z") {
        throw ToolError(morl::quoted(param.key) + " must be \"x\", \"y\" or \"z\"");
      }
      args[param.key] = axis;
      continue;
    }
    if (absent) {
      // Only a colour parameter keyed "c" takes the brush's current slot when omitted; other
      // colour parameters use their declared default.
      if (param.type == ParamType::Color && param.key == "c" && currentColour) {
        args[param.key] = std::int64_t{currentColour()};
      } else {
        args[param.key] = param.defaultValue;
      }
      continue;
    }
    // NaN marks "not a number". A blank string, a string with trailing text such as "12abc", and a
    // non-number type such as a bool all stay NaN and are refused below.
    double value = std::nan("");
    if (given->is_number()) {
      value = given->get<double>();
    } else if (given->is_string()) {
      const std::string text = given->get<std::string>();
      if (text.find_first_not_of(" \t\r\n") != std::string::npos) {
        try {
          std::size_t used = 0;
          value = std::stod(text, &used);
          if (text.find_first_not_of(" \t\r\n", used) != std::string::npos) value = std::nan("");
        } catch (const std::exception&) {
          value = std::nan("");
        }
      }
    }
    if (!std::isfinite(value)) throw ToolError(morl::quoted(param.key) + " must be a number");
    // Rounds half up (2.5 becomes 3, -2.5 becomes -2), then clamps rather than refuses: a colour
    // of 300 becomes 255, and 12.7 with a max of 10 becomes 10. The ±9e18 bounds keep the cast to
    // int64 in range.
    double rounded = std::floor(value + 0.5);
    double low = -9.0e18, high = 9.0e18;
    if (param.type == ParamType::Color) {
      low = 0;
      high = 255;
    } else {
      if (param.min) low = static_cast<double>(*param.min);
      if (param.max) high = static_cast<double>(*param.max);
    }
    rounded = std::clamp(rounded, low, high);
    args[param.key] = static_cast<std::int64_t>(rounded);
  }
  return args;
}

}  // namespace

void ToastWatch::toast(std::string text) {
  // The serial counts every toast, so a repeated identical message still shows as new to a caller
  // comparing serials.
  ++serial_;
  last_ = text;
  shown_.toast(std::move(text));
}

std::string commandToolName(std::string_view id) {
  // Each run of characters that are not ASCII letters or digits becomes one underscore, so
  // "view.addReference" gives "cmd_view_addReference" and "a..b" gives "cmd_a_b". The name is cut
  // at 64 characters.
  std::string name = "cmd_";
  bool run = false;
  for (const char c : id) {
    if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
      name += c;
      run = false;
    } else if (!run) {
      name += '_';
      run = true;
    }
  }
  return name.substr(0, 64);
}

std::string commandTier(const Command& command) {
  // Ids starting with view., layout. or ws. are read-only unless they are listed in kEditingViews.
  // Anything else that is not save is edit.
  if (command.category == "File" || command.id == "view.screenshot" || command.id == "render.image") return "save";
  static const std::set<std::string, std::less<>> kEditingViews = {"view.collision", "view.clip", "view.isolate",
                                                                    "view.addReference"};
  const std::string_view id = command.id;
  if ((id.starts_with("view.") || id.starts_with("layout.") || id.starts_with("ws.")) && !kEditingViews.count(id)) {
    return "read";
  }
  return "edit";
}

bool skippedForAi(std::string_view id) {
  static const std::set<std::string, std::less<>> kSkipped = {"app.settings", "help.about",   "help.shortcuts",
                                                               "help.report",  "palette.find", "file.versions",
                                                               "file.start",   "edit.undo",    "edit.redo"};
  return kSkipped.count(id) != 0;
}

std::vector<AiTool> commandTools(CommandRegistry& registry, const ToastWatch& toasts,
                                 std::function<int()> currentColour) {
  std::vector<AiTool> tools;
  for (const Command* command : registry.commands()) {
    if (skippedForAi(command->id)) continue;
    const std::string tier = commandTier(*command);
    json properties = json::object();
    for (const Param& param : command->params) properties[param.key] = paramSchema(param);
    const std::string description =
        command->description + " (Morl command " + morl::quoted(command->label) + ", " + command->category + " menu.)";
    const std::string name = commandToolName(command->id);
    AiTool tool;
    tool.name = name;
    tool.title = command->label;
    tool.tier = tier;
    tool.definition = toolDefinition(name, command->label, tier, description, std::move(properties), {});
    tool.timeoutMs = tier == "save" ? kSaveTimeoutMs : kOtherTimeoutMs;
    // Read-tier tools are not recorded as undo steps.
    tool.undoable = tier != "read";
    tool.run = [&registry, &toasts, currentColour, id = command->id](const json& arguments, AiTool::Reply reply) {
      const Command* current = registry.byId(id);
      if (!current) throw ToolError("Unknown tool: " + commandToolName(id));
      const Args args = commandArgs(*current, arguments, currentColour);
      // The serial is taken before the run so that afterwards a changed serial means this command
      // showed a toast.
      const std::uint64_t before = toasts.serial();
      const std::string label = current->label;
      // The result names the toast the command showed while it ran, if any.
      const auto result = [&toasts, before, label](std::exception_ptr error) {
        if (error) return ai::errorResult(errorMessage(error));
        if (toasts.serial() != before) return ai::textResult(label + ": " + toasts.last());
        return ai::textResult("Ran " + morl::quoted(label));
      };
      Completion completion = registry.runCommand(*current, args);
      if (completion.settled()) {
        // A settled error is rethrown so the caller turns it into the error result; otherwise the
        // tool replies once, here.
        if (completion.error()) std::rethrow_exception(completion.error());
        reply(result(nullptr));
        return;
      }
      // A pending command replies when its Completion settles; the result lambda then reads the
      // toast state as it is at that moment.
      completion.then([reply, result](std::exception_ptr error) { reply(result(error)); });
    };
    tools.push_back(std::move(tool));
  }
  return tools;
}

}  // namespace morl
