// host_commands.h - The editor's only way to reach the operating system: typed host commands
// and host events.
//
// Each command runs on the host's worker threads; its reply comes back to the editor thread as
// a queued callback holding the value or the command's error text. The editor never blocks on
// a command. A test or a tool that has no host implements this interface itself.
#pragma once

#include <functional>
#include <string>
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

template <class T>
using Reply = std::function<void(Result<T>)>;  // runs on the editor thread

class HostCommands {
 public:
  virtual ~HostCommands() = default;

  virtual void appInfo(Reply<AppInfo> reply) = 0;
  /// Writes the message, cut to 4,000 characters, to the log at Error under morl::frontend.
  virtual void logError(std::string message, Reply<void> reply) = 0;
  /// The last 40 "[ERROR]" or "[WARN]" lines of the log, oldest first; empty when unreadable.
  virtual void recentLogErrors(Reply<std::vector<std::string>> reply) = 0;
};

}  // namespace morl
