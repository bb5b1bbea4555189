// host_commands.h - The editor's only way to reach the operating system: typed host commands
// and host events.
//
// Each command runs on the host's worker threads; its reply comes back to the editor thread as
// a queued callback holding the value or the command's error text. The editor never blocks on
// a command. A test or a tool that has no host implements this interface itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace morl {

inline constexpr const char* kAppVersion = "0.1.0";
inline constexpr const char* kBuildDate = "2026-11-24";
inline constexpr const char* kProductName = "Morl";

/// The answer of app_info.
struct AppInfo {
  std::string version = kAppVersion;
  std::string logDir;            // the log folder; empty when it cannot be determined
  std::string home;              // the user's home folder; empty when it cannot be determined
  bool updaterConfigured = false;  // an update-signing public key is configured
  std::string platform;          // "Linux", "Windows NT 10.0", ...: the operating system's name
};

/// Raw file contents.
using Bytes = std::vector<std::byte>;
inline Bytes toBytes(std::string_view text) {
  const auto* data = reinterpret_cast<const std::byte*>(text.data());
  return Bytes(data, data + text.size());
}
inline std::string toText(std::span<const std::byte> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

/// One file found by a folder listing.
struct ListingEntry {
  std::filesystem::path path;
  std::string name;           // the file name without its extension
  std::string folder;         // the sub-folder below the listed folder, "/"-separated; "" at the top
  std::uint64_t modified = 0;  // seconds since 1970; 0 when it cannot be read
  bool operator==(const ListingEntry&) const = default;
};

/// One known AI app as the "AI connection" settings list it.
struct AiClientStatus {
  std::string id;          // "claude-desktop", "claude-code", "cursor", "vscode", "lm-studio", "codex"
  std::string name;        // "Claude Desktop", ...
  bool detected = false;   // the app seems to be installed
  bool connected = false;  // its configuration has an entry named "morl"
  bool restart = false;    // it loads a new entry only after a restart
  bool operator==(const AiClientStatus&) const = default;
};

template <class T>
using Reply = std::function<void(Result<T>)>;  // runs on the editor thread

class HostCommands {
 public:
  virtual ~HostCommands() = default;

  // --- Files: errors read "Could not {verb} {path}: {error}" -------------------------------
  /// A regular file's bytes, at most 1 GiB.
  virtual void readFile(std::filesystem::path path, Reply<Bytes> reply) = 0;
  /// Writes through a unique temporary sibling renamed over the target: the target holds
  /// either its old bytes or all the new ones, never a mix.
  virtual void writeFile(std::filesystem::path path, Bytes bytes, Reply<void> reply) = 0;
  virtual void ensureDir(std::filesystem::path path, Reply<void> reply) = 0;
  /// Model files (vox, qb, qbt, gox, schem, schematic, morl) up to three sub-folders down.
  virtual void listLibrary(std::filesystem::path folder, Reply<std::vector<ListingEntry>> reply) = 0;
  /// Shader files (txt) up to three sub-folders down.
  virtual void listShaders(std::filesystem::path folder, Reply<std::vector<ListingEntry>> reply) = 0;
  /// Documents/Morl/Library and Documents/Morl/Shaders, created when missing.
  virtual void defaultLibraryDir(Reply<std::filesystem::path> reply) = 0;
  virtual void defaultShaderDir(Reply<std::filesystem::path> reply) = 0;

  // --- Application -------------------------------------------------------------------------
  virtual void appInfo(Reply<AppInfo> reply) = 0;
  /// Creates the log folder when missing and shows it in the system's file manager.
  virtual void openLogFolder(Reply<void> reply) = 0;
  /// Writes the message, cut to 4,000 characters, to the log at Error under morl::frontend.
  virtual void logError(std::string message, Reply<void> reply) = 0;
  /// The last 40 "[ERROR]" or "[WARN]" lines of the log, oldest first; empty when unreadable.
  virtual void recentLogErrors(Reply<std::vector<std::string>> reply) = 0;

  // --- AI connection: status objects, tool lists and results travel as JSON texts ----------
  /// The status object: enabled, level, port, token, running, error, exe, client, tools.
  virtual void aiBridgeGet(Reply<std::string> reply) = 0;
  /// Stores what is given (an unknown level is ignored), starts or stops the server, answers
  /// the status object.
  virtual void aiBridgeSet(std::optional<bool> enabled, std::optional<std::string> level, Reply<std::string> reply) = 0;
  /// A new token, in force for the very next request; answers the status object.
  virtual void aiBridgeRegenerate(Reply<std::string> reply) = 0;
  /// Replaces the registered tools: a JSON list of {"name", "tier", "definition", "timeoutMs"}.
  virtual void aiBridgeTools(std::string tools, Reply<void> reply) = 0;
  /// Answers a forwarded call with its tool result (JSON); a call no longer waiting is ignored.
  virtual void aiBridgeReply(std::uint64_t id, std::string result, Reply<void> reply) = 0;

  // --- AI client set-up: each app's "morl" entry, which starts this program as the relay ----
  /// Every known app's status, in a fixed order; empty when the user's folders are not known.
  virtual void aiClientsList(Reply<std::vector<AiClientStatus>> reply) = 0;
  /// Adds the app's entry (Claude Code: through its own command), answers its new status. A
  /// configuration Morl cannot read safely is left as it is and the reason is the error.
  virtual void aiClientsConnect(std::string id, Reply<AiClientStatus> reply) = 0;
  /// Removes the app's entry, answers its new status.
  virtual void aiClientsDisconnect(std::string id, Reply<AiClientStatus> reply) = 0;
};

/// Named events from the host to the editor ("morl://ai-call", "morl://ai-activity"), each with
/// a JSON payload text, delivered on the editor thread.
class HostEvents {
 public:
  using Handler = std::function<void(const std::string& payload)>;
  virtual ~HostEvents() = default;
  virtual void listen(std::string name, Handler handler) = 0;
};

}  // namespace morl
