/*
 * Turns raw parameter values into what commands run with. clampTo keeps a number within a
 * parameter's range, and axisIndex maps axis text to 0, 1 or 2. formValue applies these to form
 * fields, while intArg and axisArg apply them to an argument map and fall back to the parameter's
 * default. intArg and axisArg throw std::logic_error when the command has no parameter under the
 * given key, which signals a mismatch between a command's code and its table row.
 */
#include "workspace/command.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace morl {
namespace {

// Colours: slots 1 ... 255 in the form, which offers no empty colour; arguments may also say 0,
// empty, and each command decides what that means for it.
std::int64_t clampTo(const Param& param, std::int64_t value, std::int64_t lowestColour = 1) {
  // A colour ignores min and max and is held to lowestColour ... 255, so 300 becomes 255. The form
  // keeps the floor of 1, and intArg passes 0 so that an argument of 0 survives as empty.
  if (param.type == ParamType::Color) return std::clamp<std::int64_t>(value, lowestColour, 255);
  if (param.min) value = std::max(value, *param.min);
  if (param.max) value = std::min(value, *param.max);
  return value;
}

int axisIndex(const ArgValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  if (!text) return -1;
  if (*text == "x" || *text == "X") return 0;
  if (*text == "y" || *text == "Y") return 1;
  if (*text == "z" || *text == "Z") return 2;
  return -1;
}

}  // namespace

// A linear search that returns the first parameter with this key, or nullptr when none matches.
const Param* Command::param(std::string_view key) const {
  for (const Param& p : params) {
    if (p.key == key) return &p;
  }
  return nullptr;
}

std::string menuLabel(const Command& command) {
  // "Replace Colour" has parameters and becomes "Replace Colour…". "Open Project…" has none and
  // stays as written, and a labelled "…" is never doubled.
  if (command.params.empty() || command.label.ends_with("…")) return command.label;
  return command.label + "…";
}

std::int64_t formValue(const Param& param, double value) {
  // Far beyond any bound a parameter has; keeps the conversion defined.
  constexpr double kLimit = 1e15;
  if (!std::isfinite(value)) value = 0;
  // Rounds half up with floor(x + 0.5): 2.5 gives 3 and -2.5 gives -2. NaN and infinities count as
  // 0, and the clamp keeps the cast into int64 defined.
  const double rounded = std::floor(std::clamp(value, -kLimit, kLimit) + 0.5);
  return clampTo(param, static_cast<std::int64_t>(rounded));
}

std::int64_t intArg(const Command& command, const Args& args, std::string_view key) {
  const Param* param = command.param(key);
  if (!param) throw std::logic_error(command.id + " has no parameter " + std::string(key));
  const auto found = args.find(key);
  // A text argument given for a number parameter falls back to the default, just as an absent one
  // does.
  const ArgValue& value = found != args.end() && std::holds_alternative<std::int64_t>(found->second)
                              ? found->second
                              : param->defaultValue;
  const auto* number = std::get_if<std::int64_t>(&value);
  // A default that is not a number yields 0, and the bounds then apply: a vpm argument of 500
  // comes back as 256.
  return clampTo(*param, number ? *number : 0, 0);
}

int axisArg(const Command& command, const Args& args, std::string_view key) {
  const Param* param = command.param(key);
  if (!param) throw std::logic_error(command.id + " has no parameter " + std::string(key));
  if (const auto found = args.find(key); found != args.end()) {
    if (const int axis = axisIndex(found->second); axis >= 0) return axis;
  }
  // A default that is not an axis gives -1 from axisIndex, which max turns into 0, the x axis.
  return std::max(0, axisIndex(param->defaultValue));
}

}  // namespace morl
