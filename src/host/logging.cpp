/*
 * Builds the shared spdlog sinks and the named loggers, formats every line through two custom
 * flags, and reads warning and error lines back out of a log file. startLogging rebuilds
 * everything under gSinksMutex: it fills gSinks with the console sink and then the rotating file,
 * gives each sink a formatter, and registers one logger per known target. logTarget later makes
 * further loggers from the same gSinks. stopLogging flushes, drops every logger and empties
 * gSinks. isWarnOrErrorLine depends on the fixed width of the timestamp that makeFormatter's
 * pattern produces.
 */
#include "host/logging.h"

#include <fstream>
#include <mutex>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "core/paths.h"
#include "core/text.h"

namespace morl {
namespace {

// "[2026-12-13T15:42:01.123Z]" is 26 bytes; the level field follows it.
constexpr std::size_t kLevelFieldAt = 26;

// Writes the level name in upper case, so spdlog's own "warning" and "critical" appear as WARN and
// FATAL.
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    static constexpr std::string_view kNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "OFF"};
    // spdlog's levels run from trace (0) to off (6) in this order, so critical (5) becomes
    // "FATAL".
    const std::string_view name = kNames[static_cast<int>(msg.level)];
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

class SafeMessageFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    // The payload is made valid UTF-8 first, then its CR and LF are escaped, so a message can
    // never start a line that the log reader would take for a new entry.
    const std::string text = escapeLineBreaks(toValidUtf8(std::string_view(msg.payload.data(), msg.payload.size())));
    dest.append(text.data(), text.data() + text.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<SafeMessageFlag>(); }
};

std::unique_ptr<spdlog::formatter> makeFormatter() {
  // Lines end in "\n" on every system, so the log reads the same everywhere.
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n");
  formatter->add_flag<LevelFlag>('*');
  formatter->add_flag<SafeMessageFlag>('&');
  // %e always has three digits and the date fields are zero-padded, so the level field always
  // begins at kLevelFieldAt.
  formatter->set_pattern("[%Y-%m-%dT%H:%M:%S.%eZ][%*][%n] %&");
  return formatter;
}

std::mutex gSinksMutex;
// Each logger copies these sink pointers when it is made, so a sink added later never reaches an
// existing logger; this is why startLogging drops all loggers before rebuilding.
std::vector<spdlog::sink_ptr> gSinks;

// Reads gSinks, so the caller must hold gSinksMutex. Because flush_on is Info, each line at Info
// or above is flushed as soon as it is written.
std::shared_ptr<spdlog::logger> makeLogger(std::string_view target) {
  auto logger = std::make_shared<spdlog::logger>(std::string(target), gSinks.begin(), gSinks.end());
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  return logger;
}

}  // namespace

Result<void> startLogging(const LogOptions& options) {
  std::lock_guard lock(gSinksMutex);
  // Old loggers hold the old sinks, and register_logger throws on a name that is already taken, so
  // every logger is dropped first.
  spdlog::drop_all();
  gSinks.clear();
  if (options.console == LogConsole::Stdout) gSinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  if (options.console == LogConsole::Stderr) gSinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());

  Result<void> result;
  if (options.folder) {
    std::error_code ec;
    std::filesystem::create_directories(*options.folder, ec);
    // When the folder cannot be created, the file sink is skipped but the console sinks and the
    // loggers are still set up; only the error is returned.
    if (ec) {
      result = fail("Could not create " + pathText(*options.folder) + ": " + ec.message());
    } else {
      try {
        // The system's own path text (UTF-16 on Windows), so a folder with any name works.
        gSinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            (*options.folder / kLogFileName).native(), kLogFileBytes, kLogOlderFiles));
      } catch (const spdlog::spdlog_ex& e) {
        // rotating_file_sink throws spdlog_ex when the file cannot be opened; logging then goes to
        // the console only.
        result = fail(e.what());
      }
    }
  }
  // set_formatter takes ownership, so each sink receives its own formatter.
  for (auto& sink : gSinks) sink->set_formatter(makeFormatter());
  for (const char* target : {kLogMain, kLogFrontend, kLogPanic, kLogAiBridge, kLogAiClients}) {
    spdlog::register_logger(makeLogger(target));
  }
  return result;
}

void stopLogging() {
  std::lock_guard lock(gSinksMutex);
  // Flushes before dropping, so buffered lines still reach the file.
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  spdlog::drop_all();
  gSinks.clear();
}

void flushLog() {
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
}

// The lock keeps startLogging from replacing gSinks between the lookup and the registration. A
// logger made before startLogging has no sinks, and a later startLogging drops it from the
// registry.
std::shared_ptr<spdlog::logger> logTarget(std::string_view target) {
  std::lock_guard lock(gSinksMutex);
  if (auto existing = spdlog::get(std::string(target))) return existing;
  auto logger = makeLogger(target);
  spdlog::register_logger(logger);
  return logger;
}

bool isWarnOrErrorLine(std::string_view line) {
  // Requires '[' at index 0 and ']' at index 25, which is the timestamp's shape. For
  // "[2026-12-13T15:42:01.123Z][WARN][morl_lib] x", substr(26) begins "[WARN]", so the result is
  // true.
  if (line.size() < kLevelFieldAt || line.front() != '[' || line[kLevelFieldAt - 1] != ']') return false;
  const std::string_view level = line.substr(kLevelFieldAt);
  return level.starts_with("[ERROR]") || level.starts_with("[WARN]");
}

std::vector<std::string> recentLogErrors(const std::filesystem::path& logFile, std::size_t count) {
  std::vector<std::string> lines;
  std::ifstream in(logFile, std::ios::binary);
  if (!in) return lines;
  std::string line;
  while (std::getline(in, line)) {
    // Removes a trailing CR, so a file with CRLF line ends still matches.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!isWarnOrErrorLine(line)) continue;
    lines.push_back(std::move(line));
    // Keeps memory bounded without erasing on every line. With count 40, the 81st match trims the
    // list back to the last 40 lines.
    if (lines.size() > 2 * count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  }
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  return lines;
}

}  // namespace morl
