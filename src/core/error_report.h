// error_report.h - The editor's record of this run's errors, and the problem report.
//
// Errors are kept in memory (at most 50, oldest dropped first), sent to the host log with the
// user's home folder and name scrubbed out, and gathered with the log's recent warnings into a
// plain-text report the user can copy. Nothing is sent anywhere else. Reporting an error never
// raises another one: every failure on the way is swallowed.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/editor_loop.h"
#include "core/host_commands.h"
#include "core/toasts.h"

namespace morl {

struct ErrorEntry {
  std::int64_t timeMs = 0;  // milliseconds since 1970, UTC
  std::string message;
};

/// Removes the user's home folder and user name from a text:
/// 1. the home folder, as a whole path (it must not continue into a longer name), in four
///    spellings: as given, with backslashes as slashes, with backslashes doubled, and the slash
///    form percent-encoded; with a drive letter, their lower-case forms too. Each becomes "~".
///    An empty or root home ("/", "C:\") replaces nothing.
/// 2. "{drive}:\Users\{name}" in any case and with either separator: the name becomes "<user>".
/// 3. "/home/{name}" and "/Users/{name}", case exact: the name becomes "<user>".
std::string stripPersonal(std::string_view text, std::string_view home);

/// "{type}: {what}" for an exception, the text of a string thrown, else "unknown error".
std::string describeError(std::exception_ptr error);
/// The message of an error as a toast shows it: an exception's text, a thrown string, else
/// "unknown error".
std::string errorMessage(std::exception_ptr error);

struct ProblemReportInputs {
  std::string version = kAppVersion;    // app_info's version, else the built-in one
  std::string platform;                 // "Linux", "Windows NT 10.0"; empty gives "unknown OS"
  bool desktop = true;
  std::vector<ErrorEntry> errors;
  std::vector<std::string> logLines;    // already scrubbed
  std::string home;
};

struct ProblemReport {
  std::string text;
  std::vector<std::string> logLines;
};

/// The report text, scrubbed once more as a whole.
std::string composeProblemReport(const ProblemReportInputs& inputs);

/// The error list and its capture. Editor thread, except recordError, which any thread may call.
class ErrorReporter {
 public:
  static constexpr std::size_t kMaxErrors = 50;
  static constexpr std::size_t kMaxMessageChars = 4000;
  static constexpr std::int64_t kDuplicateWindowMs = 2000;

  /// `host` may be null: errors are then only kept in memory.
  ErrorReporter(EditorLoop& loop, const Clock& clock, HostCommands* host);

  /// Records "{context}: {description}" scrubbed and cut to 4,000 characters, unless the newest
  /// entry has the same text and is less than 2 s old; then sends it to the host log.
  void recordError(std::string_view context, std::string_view description);
  void recordError(std::string_view context, std::exception_ptr error);

  /// Routes the loop's uncaught task errors ("Uncaught error") and unhandled background
  /// failures ("Unhandled promise rejection") here, and learns the home folder from app_info.
  void installErrorCapture();
  /// From now on an uncaught task error is also shown: "Something went wrong: {message}".
  void showUncaughtErrors(Toasts* toasts) { toasts_ = toasts; }

  /// Gathers app_info and the scrubbed recent log errors, then calls `done` with the report.
  void problemReport(std::function<void(ProblemReport)> done);

  const std::deque<ErrorEntry>& errors() const { return errors_; }
  const std::string& home() const { return home_; }
  void setHome(std::string home) { home_ = std::move(home); }

 private:
  void record(std::string text);

  EditorLoop& loop_;
  const Clock& clock_;
  HostCommands* host_;
  Toasts* toasts_ = nullptr;
  std::deque<ErrorEntry> errors_;
  std::string home_;
};

}  // namespace morl
