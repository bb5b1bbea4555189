// crash_hooks.h - Last words before the process dies.
//
// A C++ exception that nothing catches (std::terminate) is written at Error under morl::panic as
// "Host panic: {message}", followed by " at {file}:{line}" when the exception is a Panic that
// knows where it was raised; the log is flushed and the previous terminate handler runs. Fatal
// signals are caught by the platform layer, which writes its own fixed line without the logger.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace morl {

/// A place in the source (std::source_location is missing from clang 14 with this standard
/// library, and the fuzz targets build with it).
struct SourceLine {
  const char* file = "";
  unsigned line = 0;
  static constexpr SourceLine current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

/// An error that must end the program, with the place it was raised.
class Panic : public std::runtime_error {
 public:
  explicit Panic(const std::string& message, SourceLine where = SourceLine::current())
      : std::runtime_error(message), where_(where) {}
  const SourceLine& where() const { return where_; }

 private:
  SourceLine where_;
};

/// The panic line's text for the exception being handled (or none).
std::string panicMessage(std::exception_ptr error);

/// Installs the terminate handler and the fatal-signal handler writing to `logFile`, and makes
/// every thread started later (startThread) ready to report a crash of its own, a stack
/// overflow included.
void installCrashHooks(const std::filesystem::path& logFile);

}  // namespace morl
