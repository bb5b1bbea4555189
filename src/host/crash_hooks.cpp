/*
 * Reports an uncaught exception to the panic log before the process ends, then hands over to the
 * terminate handler that was there before, and aborts.
 */
#include "host/crash_hooks.h"

#include <exception>

#include "core/thread_start.h"
#include "host/logging.h"
#include "host/platform/platform.h"

namespace morl {
namespace {
std::terminate_handler gPreviousTerminate = nullptr;

void onTerminate() {
  try {
    if (auto logger = logTarget(kLogPanic)) {
      logger->error("{}", panicMessage(std::current_exception()));
      logger->flush();
    }
  } catch (...) {
    // Nothing more can be done on the way out.
  }
  if (gPreviousTerminate) gPreviousTerminate();
  // Abort even when the previous handler returns, since a terminate handler must not return.
  std::abort();
}
}  // namespace

std::string panicMessage(std::exception_ptr error) {
  std::string message = "unknown panic";
  std::string location;
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const Panic& e) {
      message = e.what();
      location = std::string(" at ") + e.where().file + ":" + std::to_string(e.where().line);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
    }
  }
  return "Host panic: " + message + location;
}

void installCrashHooks(const std::filesystem::path& logFile) {
  std::terminate_handler previous = std::set_terminate(onTerminate);
  // A second install must not record onTerminate as its own predecessor, or it would call itself
  // without end.
  if (previous != onTerminate) gPreviousTerminate = previous;
  platform::installFatalSignalHandler(logFile);
  setThreadStartHook(platform::prepareThreadForCrashes);
}

}  // namespace morl
