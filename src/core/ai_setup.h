// ai_setup.h - The "morl" entry that lets an AI app start Morl's stdio relay, as the host writes
// it into an app's configuration and as "Copy setup" hands it to the user for any other app.
//
// Pure text and JSON: the host's client set-up and the Settings window share these, so an entry
// written to a file and one pasted by hand are the same.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "core/storage.h"

namespace morl {

inline constexpr const char* kServerName = "morl";             // the entry's name in every app
inline constexpr const char* kStdioSwitch = "--mcp-stdio";     // starts Morl as the relay
inline constexpr const char* kCodexSectionLine = "[mcp_servers.morl]";

/// The app chosen for "Copy setup" in the Settings window; one of the option ids below.
inline constexpr const char* kAiAppKey = "morl.aiApp";
inline constexpr const char* kDefaultAiApp = "claude-desktop";

/// One choice of the "Copy setup" chooser.
struct CopySetupOption {
  std::string_view id;
  std::string_view label;  // as the chooser shows it
};

/// The chooser's options, in the order it lists them.
inline constexpr std::array<CopySetupOption, 7> kCopySetupOptions = {{
    {"claude-desktop", "Claude Desktop"},
    {"claude-code", "Claude Code"},
    {"cursor", "Cursor"},
    {"vscode", "VS Code (Copilot)"},
    {"lm-studio", "LM Studio"},
    {"codex", "Codex CLI"},
    {"other", "Other (web address)"},
}};

/// The option with this id, or null.
const CopySetupOption* findCopySetupOption(std::string_view id);

/// The entry that starts `executable` as the relay: {"command": ..., "args": ["--mcp-stdio"]},
/// with "type": "stdio" first when `withType` (VS Code wants it).
nlohmann::ordered_json stdioServerEntry(std::string_view executable, bool withType);

/// A TOML literal string: the text between single quotes, taken as it is. Only for text that
/// holds no single quote and no line break.
std::string tomlSingleQuoted(std::string_view text);

/// Codex CLI's entry: "[mcp_servers.morl]", "command = {quotedPath}" and
/// "args = [\"--mcp-stdio\"]", joined by line breaks, without a final one.
std::string codexServerLines(std::string_view quotedPath);

/// What "Copy setup" copies for `option` (an id of kCopySetupOptions): the JSON entry for the
/// app's own configuration (two-space indentation), Codex's lines with the path always in single
/// quotes and a final line break, Claude Code's command line, or for "other" the plain HTTP
/// entry with the address on `port` and the bearer `token`. An unknown option gives "".
std::string copySetupSnippet(std::string_view option, std::string_view executable, int port, std::string_view token);

/// The stored choice; the default when none is stored or the stored one is not an option.
std::string readAiApp(const SettingsStore& settings);
/// Stores a choice; an id that is not an option fails with "Unknown app {id}".
Result<void> writeAiApp(SettingsStore& settings, std::string_view option);

}  // namespace morl
