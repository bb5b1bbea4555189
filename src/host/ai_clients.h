// ai_clients.h - Connecting known AI apps to Morl: each app's MCP configuration gets (or loses)
// an entry named "morl" that starts this very program as the stdio relay.
//
// Six apps are known (kAiClients). Four keep their servers in a JSON file, Codex CLI in a TOML
// file, and Claude Code keeps its own: for it, its "mcp add" and "mcp remove" commands are run.
//
// A configuration file is the user's, and outside input. One that is larger than 16 MiB, not
// plain JSON (comments, trailing commas), nested too deeply or shaped unexpectedly is left
// exactly as it is, and the reason is the answer. An edit keeps everything else in the file (the
// order of keys too), saves the file as it was before Morl's first edit beside it once
// (".morl-backup", never replaced, readable by no one the file was not), and replaces the file
// through a temporary sibling and a rename, keeping its permissions. A file that is a symbolic
// link is edited where the link leads.
//
// Every function below that touches files or runs Claude Code blocks: call it on a worker. The
// user's folders come from the Environment given, never from the process's own, so tests and
// tools can point them anywhere.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/host_commands.h"
#include "core/result.h"
#include "host/data_folders.h"

namespace morl {

enum class AiClientKind {
  Json,        // a JSON file with the entries under a servers key
  ClaudeCode,  // the claude program; its ".claude.json" is read for the status only
  Codex,       // a TOML file with the entry as the table [mcp_servers.morl]
};

/// One known app.
struct AiClient {
  std::string_view id;
  std::string_view name;
  AiClientKind kind;
  std::string_view serversKey;  // the JSON object holding the entries (unused for Codex)
  bool typeStdio;               // the entry starts with "type": "stdio"
  bool restart;                 // the app loads a new entry only after a restart
};

/// The known apps, in the order they are listed.
inline constexpr std::array<AiClient, 6> kAiClients = {{
    {"claude-desktop", "Claude Desktop", AiClientKind::Json, "mcpServers", false, true},
    {"claude-code", "Claude Code", AiClientKind::ClaudeCode, "mcpServers", false, false},
    {"cursor", "Cursor", AiClientKind::Json, "mcpServers", false, true},
    {"vscode", "VS Code", AiClientKind::Json, "servers", true, false},
    {"lm-studio", "LM Studio", AiClientKind::Json, "mcpServers", false, true},
    {"codex", "Codex CLI", AiClientKind::Codex, "", false, false},
}};

/// The app with this id, or null.
const AiClient* findAiClient(std::string_view id);

inline constexpr std::uint64_t kConfigReadLimit = std::uint64_t(16) << 20;  // a larger file is refused
inline constexpr std::chrono::milliseconds kClaudeCodeTimeLimit{60'000};   // per run of claude

// --- Where things are ----------------------------------------------------------------------

/// The three folders the apps keep their files in. Windows: roaming = APPDATA, local =
/// LOCALAPPDATA, home = USERPROFILE (else HOME). Linux: roaming = XDG_CONFIG_HOME (else
/// ~/.config), local = XDG_DATA_HOME (else ~/.local/share), home = HOME. All three are needed:
/// nothing when one is missing (an empty or relative value counts as missing).
struct UserFolders {
  std::filesystem::path roaming;
  std::filesystem::path local;
  std::filesystem::path home;
  bool operator==(const UserFolders&) const = default;
};
std::optional<UserFolders> userFolders(const Environment& env, Os os);

/// Claude Desktop installed as a Windows package keeps its folder inside the package's own
/// data: the first (by name) folder "Packages/Claude_*/LocalCache/Roaming/Claude" under the
/// local data folder `local`, if there is one.
std::optional<std::filesystem::path> packagedClaudeFolder(const std::filesystem::path& local);

struct AiClientFiles {
  std::filesystem::path config;     // the file holding the "morl" entry (Claude Code: read only)
  std::filesystem::path detection;  // the folder whose presence means the app is installed;
                                    // empty for Claude Code, which is looked for on PATH
};
/// On Windows, when the roaming "Claude" folder does not exist, a packaged one stands in for it.
AiClientFiles aiClientFiles(const AiClient& client, const UserFolders& folders, Os os);

/// Claude Code's program: in each absolute folder of PATH in order (';'-separated on Windows,
/// ':' on Linux), the first of "claude.exe", "claude.cmd" and "claude" that exists (on Linux, a
/// regular file someone may execute).
std::optional<std::filesystem::path> findClaudeCode(const Environment& env, Os os);

// --- Editing configuration text (pure) -----------------------------------------------------

/// The JSON text with `entry` as the member "morl" of the object under `serversKey` (made when
/// missing), every other key kept in its place; pretty-printed with two spaces and a final line
/// break. Empty or blank text counts as {}. `shownPath` names the file in the refusals.
Result<std::string> withJsonEntry(std::string_view text, std::string_view shownPath, std::string_view serversKey,
                                  const nlohmann::ordered_json& entry);
/// The JSON text without the member "morl" under `serversKey`; nothing when there was none to
/// remove. The same refusals as withJsonEntry.
Result<std::optional<std::string>> withoutJsonEntry(std::string_view text, std::string_view shownPath,
                                                    std::string_view serversKey);

/// `path` as a TOML string: between single quotes, or when it holds a single quote or a control
/// character (a line break among them), between double quotes with JSON's escapes.
std::string codexQuotedPath(std::string_view path);
/// The TOML text with every "morl" section (from the line "[mcp_servers.morl]" up to the next
/// line that starts with "[") taken out, then the other lines, an empty line, and the entry
/// that starts `executable`, ending with a line break.
std::string withCodexEntry(std::string_view text, std::string_view executable);
/// The TOML text without its "morl" sections; nothing when there was none.
std::optional<std::string> withoutCodexEntry(std::string_view text);

/// The command of the "morl" entry: its "command" text in a JSON configuration; in Codex's, the
/// value of the section's "command = " line when it is between single quotes.
std::optional<std::string> jsonEntryCommand(std::string_view text, std::string_view serversKey);
std::optional<std::string> codexEntryCommand(std::string_view text);

// --- Doing it ------------------------------------------------------------------------------

/// What the operations need, copied in: nothing is read from the process itself.
struct AiClientSetup {
  Environment environment;                    // folders and PATH
  Os os = Os::Linux;
  std::filesystem::path executable;           // the running program, which the entries start
  std::chrono::milliseconds claudeCodeTimeLimit = kClaudeCodeTimeLimit;
  std::stop_token stop;                       // ends a running claude early ("stopped")
};

/// Every known app's status, in table order; empty when the user folders are not known.
std::vector<AiClientStatus> listAiClients(const AiClientSetup& setup);
/// One app's status. Fails with "Couldn't find your user folders." or "Unknown app {id}".
Result<AiClientStatus> aiClientStatus(const AiClientSetup& setup, std::string_view id);
/// Adds (or replaces) the app's "morl" entry, then answers its status. Failures are the texts
/// users see: "Couldn't read {path}: {error}", the refusals of withJsonEntry, "Couldn't write
/// {path}: {error}", "Claude Code isn't on PATH.", "Couldn't run Claude Code: {error}" (a run is
/// ended after the setup's time limit: "timed out after 60 s"), "Claude Code said: {output}".
Result<AiClientStatus> connectAiClient(const AiClientSetup& setup, std::string_view id);
/// Removes the app's "morl" entry; a file is written only when it had one. Then its status.
Result<AiClientStatus> disconnectAiClient(const AiClientSetup& setup, std::string_view id);

/// After Morl has moved: connects again every app whose "morl" entry starts a program at an
/// absolute path other than `executable` that no longer exists (the bare command "morl", or any
/// other command looked for on PATH, is left alone). Answers the configuration files rewritten;
/// each app that could not be is given to `failed` with the reason.
std::vector<std::filesystem::path> refreshAiClientPaths(
    const AiClientSetup& setup, const std::function<void(const AiClient&, const std::string&)>& failed = {});

}  // namespace morl
