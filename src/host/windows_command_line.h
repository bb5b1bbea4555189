// windows_command_line.h - Command lines for Windows programs and for batch files run by cmd.exe.
//
// Pure and the same on every system, so it is tested on Linux too; the Windows platform layer
// builds every child's command line with it.
//
// A Windows program gets its arguments as one line that it splits itself; programs built with
// the C runtime (and CommandLineToArgvW) split it by the rules quoteWindowsArgument follows. A
// batch file is different: cmd.exe reads the line first, and its own syntax (& | < > to chain
// and redirect, % and ! to expand variables, ^ to escape, " to quote) applies to the arguments
// as well. A batch file that hands its arguments on with %* (as the shims npm installs do) has
// the line read by cmd once more. So batchCommandLine escapes every argument for both readings:
// each character cmd treats specially becomes literal text, whatever quotes the argument holds.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morl {

/// One argument as the C runtime reads it back: unchanged when it is not empty and holds no
/// space, tab, line break or quote; else between quotes, with each quote escaped by a backslash
/// and the backslashes just before a quote (or before the closing quote) doubled.
std::string quoteWindowsArgument(std::string_view argument);

/// One argument of a batch file, for a cmd.exe line read twice (by cmd, then by the batch file's
/// %*): always quoted by the C runtime's rules, then every one of " ^ & | < > ( ) % ! escaped with
/// a caret, and those carets escaped once more. Nothing when the argument holds a line break
/// (CR or LF) or a NUL, which cmd cannot pass on: a line break there ends the command.
std::optional<std::string> batchArgument(std::string_view argument);

/// What cmd.exe is given after "/d /v:off /s /c": the batch file's path (its metacharacters and
/// separators, space among them, escaped with a caret, so it stays one word and names the file)
/// and each argument as batchArgument makes it, the whole between quotes (which "/s" takes off).
/// Nothing when the path or an argument cannot be passed safely (a line break, a NUL or a quote).
std::optional<std::string> batchCommandLine(std::string_view batchFile, std::span<const std::string> arguments);

}  // namespace morl
