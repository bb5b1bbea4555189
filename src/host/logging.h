// logging.h - The host's log: "morl.log" in the log folder, and standard output.
//
// Every line reads "[{UTC time}][{LEVEL}][{target}] {message}", with LEVEL one of TRACE, DEBUG,
// INFO, WARN, ERROR, FATAL, so a line is a warning or an error exactly when its level field is
// "[WARN]" or "[ERROR]". Messages are made valid UTF-8 and their CR and LF are written as "\r"
// and "\n": no message can start a line of its own. The file rotates at 1,000,000 bytes and
// keeps three older files (morl.1.log, morl.2.log, morl.3.log). Any thread may log.
//
// The logger is the program's one global: targets are named loggers that share the sinks.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>

#include "core/result.h"

namespace morl {

inline constexpr const char* kLogMain = "morl_lib";
inline constexpr const char* kLogFrontend = "morl::frontend";
inline constexpr const char* kLogPanic = "morl::panic";
inline constexpr const char* kLogAiBridge = "morl_lib::ai_bridge";
inline constexpr const char* kLogAiClients = "morl_lib::ai_clients";

inline constexpr const char* kLogFileName = "morl.log";
inline constexpr std::size_t kLogFileBytes = 1'000'000;
inline constexpr std::size_t kLogOlderFiles = 3;
inline constexpr std::size_t kLogErrorMaxChars = 4000;
inline constexpr std::size_t kRecentLogErrors = 40;

enum class LogConsole { Stdout, Stderr, None };

struct LogOptions {
  std::optional<std::filesystem::path> folder;  // no folder: console only
  LogConsole console = LogConsole::Stdout;      // Stderr where stdout carries a protocol
};

/// Sets up the sinks (console first, then the file) at level Info. When the folder cannot be
/// created or the file opened, logging goes on to the console and the error text is returned.
Result<void> startLogging(const LogOptions& options);
/// Flushes and closes every sink. Logging after this goes nowhere.
void stopLogging();
void flushLog();

/// The logger of a target; made on first use with the shared sinks.
std::shared_ptr<spdlog::logger> logTarget(std::string_view target);

/// True when the line's level field is "[ERROR]" or "[WARN]".
bool isWarnOrErrorLine(std::string_view line);
/// The last `count` warning and error lines of a log file, oldest first; empty when unreadable.
std::vector<std::string> recentLogErrors(const std::filesystem::path& logFile, std::size_t count = kRecentLogErrors);

}  // namespace morl
