#include "host/windows_command_line.h"

namespace morl {
namespace {

// Characters cmd.exe gives a meaning outside quotes; a caret before one makes it plain text.
constexpr std::string_view kCmdMetacharacters = "\"^&|<>()%!";
// What else ends a word where cmd looks for the program's name.
constexpr std::string_view kCmdSeparators = " \t;,=";

bool cannotPass(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

std::string caretEscaped(std::string_view text, std::string_view special) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    if (special.find(c) != std::string_view::npos) out += '^';
    out += c;
  }
  return out;
}

std::string quotedAlways(std::string_view argument) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each stands for half of a pair.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');  // before the closing quote
  return out + '"';
}

}  // namespace

std::string quoteWindowsArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(argument);
  return quotedAlways(argument);
}

std::optional<std::string> batchArgument(std::string_view argument) {
  if (cannotPass(argument)) return std::nullopt;
  // cmd takes one caret away on each reading: the first leaves "^x" for the second, which
  // leaves "x". A caret-escaped quote never opens a quoted part, so nothing after it is ever
  // read as quoted (where carets would count for nothing).
  std::string once = caretEscaped(quotedAlways(argument), kCmdMetacharacters);
  return caretEscaped(once, kCmdMetacharacters);
}

std::optional<std::string> batchCommandLine(std::string_view batchFile, std::span<const std::string> arguments) {
  if (batchFile.empty() || cannotPass(batchFile) || batchFile.find('"') != std::string_view::npos) return std::nullopt;
  std::string special(kCmdMetacharacters);
  special += kCmdSeparators;
  // The program's path is read once only (the batch file sees it as %0, not in %*).
  std::string line = "\"" + caretEscaped(batchFile, special);
  for (const std::string& argument : arguments) {
    const auto escaped = batchArgument(argument);
    if (!escaped) return std::nullopt;
    line += ' ';
    line += *escaped;
  }
  return line + '"';
}

}  // namespace morl
