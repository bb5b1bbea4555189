// POSIX implementation of the platform interface (Linux).
#include <fcntl.h>
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "host/platform/platform.h"

namespace morl::platform {

Os currentOs() { return Os::Linux; }

std::string osName() { return "Linux"; }

long processId() { return static_cast<long>(::getpid()); }

Environment readEnvironment() {
  Environment env;
  for (const char* name : {"HOME", "APPDATA", "LOCALAPPDATA", "USERPROFILE", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                           "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR", "MORL_MCP_PORT", "MORL_MCP_TOKEN"}) {
    if (const char* value = std::getenv(name)) env.vars.emplace(name, value);
  }
  return env;
}

// --- Termination requests ----------------------------------------------------------------
// The signal handler only writes one byte to a pipe; a thread reads the pipe and calls back.

namespace {
int gTerminationPipe[2] = {-1, -1};

void onTerminationSignal(int) {
  const int saved = errno;
  const char byte = 's';
  [[maybe_unused]] const ssize_t n = ::write(gTerminationPipe[1], &byte, 1);
  errno = saved;
}
}  // namespace

struct TerminationWatcher::State {
  std::thread thread;
  struct sigaction oldInt {};
  struct sigaction oldTerm {};
};

TerminationWatcher::TerminationWatcher(std::function<void()> onRequest) : state_(std::make_unique<State>()) {
  if (::pipe(gTerminationPipe) != 0) return;
  ::fcntl(gTerminationPipe[1], F_SETFL, O_NONBLOCK);
  ::fcntl(gTerminationPipe[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(gTerminationPipe[1], F_SETFD, FD_CLOEXEC);
  const int readEnd = gTerminationPipe[0];
  state_->thread = std::thread([readEnd, onRequest = std::move(onRequest)] {
    char byte = 0;
    while (true) {
      const ssize_t n = ::read(readEnd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == 'q') return;
      onRequest();
    }
  });
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &state_->oldInt);
  ::sigaction(SIGTERM, &action, &state_->oldTerm);
}

TerminationWatcher::~TerminationWatcher() {
  if (!state_->thread.joinable()) return;
  ::sigaction(SIGINT, &state_->oldInt, nullptr);
  ::sigaction(SIGTERM, &state_->oldTerm, nullptr);
  const char quit = 'q';
  while (::write(gTerminationPipe[1], &quit, 1) < 0 && errno == EINTR) {
  }
  state_->thread.join();
  ::close(gTerminationPipe[0]);
  ::close(gTerminationPipe[1]);
  gTerminationPipe[0] = gTerminationPipe[1] = -1;
}

// --- Fatal signals -----------------------------------------------------------------------

namespace {
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
char gLogPath[4096];
int gLogFd = -1;
alignas(16) char gAltStack[64 * 1024];

// Writes `value` as decimal digits, at least `width` of them, into `out`; returns the end.
char* putNumber(char* out, long value, int width) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 24);
  while (n < width) digits[n++] = '0';
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* putText(char* out, const char* text) {
  while (*text) *out++ = *text++;
  return out;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian), without any library call.
void civilFromDays(long days, long& year, long& month, long& day) {
  days += 719468;
  const long era = (days >= 0 ? days : days - 146096) / 146097;
  const long doe = days - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

void onFatalSignal(int signal) {
  char line[160];
  char* p = line;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long seconds = static_cast<long>(now.tv_sec);
  long year, month, day;
  civilFromDays(seconds / 86400, year, month, day);
  const long secondOfDay = seconds % 86400;
  p = putText(p, "[");
  p = putNumber(p, year, 4), *p++ = '-', p = putNumber(p, month, 2), *p++ = '-', p = putNumber(p, day, 2);
  *p++ = 'T';
  p = putNumber(p, secondOfDay / 3600, 2), *p++ = ':', p = putNumber(p, secondOfDay / 60 % 60, 2);
  *p++ = ':', p = putNumber(p, secondOfDay % 60, 2), *p++ = '.';
  p = putNumber(p, now.tv_nsec / 1000000, 3);
  p = putText(p, "Z][ERROR][morl::panic] Host panic: fatal signal ");
  p = putNumber(p, signal, 1);
  *p++ = '\n';
  const size_t length = static_cast<size_t>(p - line);

  // The log may have been rotated since start: open it by name, else use the descriptor kept.
  int fd = gLogPath[0] ? ::open(gLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644) : -1;
  const bool opened = fd >= 0;
  if (!opened) fd = gLogFd;
  if (fd >= 0) [[maybe_unused]] ssize_t n = ::write(fd, line, length);
  if (opened) ::close(fd);
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line, length);
  ::raise(signal);  // the handler was reset to the default on entry
}
}  // namespace

void installFatalSignalHandler(const std::filesystem::path& logFile) {
  const std::string path = logFile.string();
  if (gLogFd >= 0) ::close(gLogFd);
  gLogFd = -1;
  gLogPath[0] = '\0';
  if (!path.empty() && path.size() < sizeof(gLogPath)) {
    std::memcpy(gLogPath, path.c_str(), path.size() + 1);
    gLogFd = ::open(gLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  }

  stack_t altStack {};
  altStack.ss_sp = gAltStack;
  altStack.ss_size = sizeof(gAltStack);
  ::sigaltstack(&altStack, nullptr);

  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_ONSTACK);
  for (const int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace morl::platform
