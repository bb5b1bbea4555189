// thread_start.h - What every thread the program starts does first.
//
// The host sets a hook at start (it prepares the thread for a crash report: an alternate signal
// stack, so a stack overflow still leaves its line in the log); every thread made through
// startThread runs it before its body. Threads made before the hook is set run without it.
#pragma once

#include <thread>
#include <utility>

namespace morl {

using ThreadStartHook = void (*)();

/// Sets the hook every later thread runs first (nullptr: none).
void setThreadStartHook(ThreadStartHook hook);
/// Runs the hook on the calling thread.
void runThreadStartHook();

/// A std::thread that runs the hook, then `body`.
template <class Body>
std::thread startThread(Body&& body) {
  return std::thread([body = std::forward<Body>(body)]() mutable {
    runThreadStartHook();
    body();
  });
}

}  // namespace morl
