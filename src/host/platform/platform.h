// platform.h - The operating-system services Morl uses, behind one small interface.
//
// This folder is the only place that includes POSIX or Win32 headers: platform_posix.cpp on
// Linux, platform_windows.cpp on Windows. Text crosses this interface as UTF-8.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "host/data_folders.h"

namespace morl::platform {

Os currentOs();
/// The system's name for the report: "Linux", or "Windows NT {major}.{minor}".
std::string osName();
/// The environment variables Morl reads (folders, the stdio relay's settings), read now.
Environment readEnvironment();
long processId();

/// Watches for the user or the system asking the process to end (SIGINT and SIGTERM; Ctrl+C
/// and console close on Windows) and calls `onRequest` on the watcher's own thread, once per
/// request. While a watcher lives those requests do not kill the process.
class TerminationWatcher {
 public:
  explicit TerminationWatcher(std::function<void()> onRequest);
  ~TerminationWatcher();
  TerminationWatcher(const TerminationWatcher&) = delete;
  TerminationWatcher& operator=(const TerminationWatcher&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

/// On a fatal signal (segmentation fault, bus error, illegal instruction, arithmetic fault,
/// abort) appends one fixed log line at Error under morl::panic to `logFile` and to standard
/// error, then lets the signal end the process as it would have. The handler allocates nothing
/// and uses no logger. Call again to change the file.
void installFatalSignalHandler(const std::filesystem::path& logFile);

}  // namespace morl::platform
