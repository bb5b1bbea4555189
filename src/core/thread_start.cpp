/*
 * Keeps one process-wide thread start hook in an atomic, so any thread may set or run it.
 */
#include "core/thread_start.h"

#include <atomic>

namespace morl {
namespace {
std::atomic<ThreadStartHook> gHook{nullptr};
}  // namespace

void setThreadStartHook(ThreadStartHook hook) { gHook.store(hook); }

void runThreadStartHook() {
  if (const ThreadStartHook hook = gHook.load()) hook();
}

}  // namespace morl
