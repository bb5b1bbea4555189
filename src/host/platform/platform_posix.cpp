// POSIX implementation of the platform interface (Linux).
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/thread_start.h"
#include "host/platform/fatal_line.h"
#include "host/platform/platform.h"

extern char** environ;

namespace morl::platform {

Os currentOs() { return Os::Linux; }

std::string osName() { return "Linux"; }

long processId() { return static_cast<long>(::getpid()); }

std::uint64_t physicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0;
}

std::filesystem::path executablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);  // already UTF-8 text
}

void useParentConsole() {}  // a terminal's streams reach the program as they are

// POSIX streams never translate line breaks.
void useBinaryStandardInput() {}
void useBinaryStandardOutput() {}

Environment readEnvironment() {
  Environment env;
  for (const char* name : {"HOME", "APPDATA", "LOCALAPPDATA", "USERPROFILE", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                           "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR", "MORL_MCP_PORT", "MORL_MCP_TOKEN", "PATH",
                           "MORL_MEMORY_BUDGET_MB"}) {
    if (const char* value = std::getenv(name)) env.vars.emplace(name, value);
  }
  return env;
}

// --- Files -------------------------------------------------------------------------------

namespace {

std::string systemMessage(int error) { return std::generic_category().message(error); }

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

bool writeAll(int fd, const std::byte* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string uniqueSuffix() {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint32_t seed = std::random_device{}();
  return fmt::format("{}-{:08x}-{}", ::getpid(), seed, counter++);
}

}  // namespace

Result<Bytes> readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::string_view limitText) {
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) return fail(systemMessage(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return fail(systemMessage(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return fail("larger than " + std::string(limitText));
  // Regular files ignore O_NONBLOCK; clear it anyway so reads behave the usual way.
  ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);

  const auto readSome = [&](std::byte* into, std::size_t size) {
    ssize_t n;
    do {
      n = ::read(file.fd, into, size);
    } while (n < 0 && errno == EINTR);
    return n;
  };
  Bytes bytes(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) {
      // At the size fstat gave: one more byte means the file grew; go on up to the limit.
      std::byte probe;
      const ssize_t n = readSome(&probe, 1);
      if (n < 0) return fail(systemMessage(errno));
      if (n == 0) break;
      if (filled + 1 > maxBytes) return fail("larger than " + std::string(limitText));
      bytes.resize(std::min<std::uint64_t>(maxBytes, std::max<std::size_t>(2 * filled, filled + 64 * 1024)));
      bytes[filled++] = probe;
      continue;
    }
    const ssize_t n = readSome(bytes.data() + filled, bytes.size() - filled);
    if (n < 0) return fail(systemMessage(errno));
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

namespace {

// Where an atomic write failed: making the temporary file, or anything after.
struct WriteFailure {
  bool saving = false;
  int error = 0;
};

std::optional<WriteFailure> writeAtomically(const std::filesystem::path& path, std::span<const std::byte> bytes,
                                            FileAccess access) {
  const std::filesystem::path temporary =
      path.parent_path() / ("." + path.filename().string() + "." + uniqueSuffix() + ".morl-tmp");

  mode_t mode = access == FileAccess::Keep ? 0666 : 0600;
  struct stat existing {};
  const bool targetExists = ::stat(path.c_str(), &existing) == 0;
  if (targetExists && access != FileAccess::OwnerOnly) mode = existing.st_mode & 07777;

  Descriptor file{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode)};
  if (file.fd < 0) return WriteFailure{false, errno};
  const auto failSave = [&](int error) {
    ::unlink(temporary.c_str());
    return WriteFailure{true, error};
  };
  // The umask applied to open(); the bits chosen above are what the file must have.
  if ((targetExists || access == FileAccess::OwnerOnly) && ::fchmod(file.fd, mode) != 0) return failSave(errno);
  if (!writeAll(file.fd, bytes.data(), bytes.size())) return failSave(errno);
  if (::fsync(file.fd) != 0) return failSave(errno);
  const int closed = ::close(file.fd);
  file.fd = -1;
  if (closed != 0) return failSave(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return failSave(errno);

  // Make the rename itself durable.
  Descriptor folder{::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd >= 0) ::fsync(folder.fd);
  return std::nullopt;
}

}  // namespace

Result<void> writeFileAtomically(const std::filesystem::path& path, std::span<const std::byte> bytes,
                                 FileAccess access) {
  const auto failure = writeAtomically(path, bytes, access);
  if (!failure) return {};
  return fail(fmt::format("Could not {} {}: {}", failure->saving ? "save" : "write", pathText(path),
                          systemMessage(failure->error)));
}

Result<void> writeFileAtomicallyBare(const std::filesystem::path& path, std::span<const std::byte> bytes,
                                     FileAccess access) {
  const auto failure = writeAtomically(path, bytes, access);
  if (!failure) return {};
  return fail(systemMessage(failure->error));
}

Result<bool> writeNewFileLike(const std::filesystem::path& path, std::span<const std::byte> bytes,
                              const std::filesystem::path& like) {
  struct stat model {};
  if (::stat(like.c_str(), &model) != 0) return fail(systemMessage(errno));
  const mode_t mode = model.st_mode & 0777;
  // O_EXCL: a file that appeared meanwhile is never replaced. The umask can only take bits away.
  Descriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode)};
  if (file.fd < 0) {
    if (errno == EEXIST) return false;
    return fail(systemMessage(errno));
  }
  const auto failWrite = [&](int error) {
    ::close(file.fd);
    file.fd = -1;
    ::unlink(path.c_str());
    return fail(systemMessage(error));
  };
  if (::fchmod(file.fd, mode) != 0) return failWrite(errno);
  if (!writeAll(file.fd, bytes.data(), bytes.size())) return failWrite(errno);
  if (::fsync(file.fd) != 0) return failWrite(errno);
  const int closed = ::close(file.fd);
  file.fd = -1;
  if (closed != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    return fail(systemMessage(error));
  }
  return true;
}

bool systemRandom(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

// --- Processes ---------------------------------------------------------------------------

std::optional<std::filesystem::path> findExecutable(std::string_view name) {
  if (name.find('/') != std::string_view::npos) return std::nullopt;
  const char* searchPath = std::getenv("PATH");
  std::string_view rest = searchPath ? searchPath : "/usr/local/bin:/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (folder.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

namespace {

// Starts `program` with empty standard input and standard output and error into `stdoutFd` and
// `stderrFd` (/dev/null where negative), in a process group of its own so that it can be ended
// together with whatever it starts. Answers the child's id (also its group's).
Result<pid_t> spawnChild(const std::filesystem::path& program, const std::vector<std::string>& arguments, int stdoutFd,
                         int stderrFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const auto route = [&actions](int fd, int target) {
    if (fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, fd, target);
    } else {
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
    }
  };
  route(stdoutFd, STDOUT_FILENO);
  route(stderrFd, STDERR_FILENO);

  // A worker thread may block signals; the program starts with none blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argStore{program.string()};
  argStore.insert(argStore.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return fail(systemMessage(spawned));
  return child;
}

int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// "60 s", "0.5 s".
std::string secondsText(std::chrono::milliseconds time) {
  return fmt::format("{:g} s", static_cast<double>(time.count()) / 1000.0);
}

// One output of a child: a non-blocking pipe end read into a capped text.
struct OutputPipe {
  Descriptor readEnd;
  std::string* text = nullptr;
  bool open = true;

  // Reads what is there now; closes at the end of input or on an error.
  void drain() {
    char buffer[4096];
    while (open) {
      const ssize_t n = ::read(readEnd.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        open = false;
        return;
      }
      const std::size_t room = kProcessOutputLimit - std::min(kProcessOutputLimit, text->size());
      text->append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
  }
};

}  // namespace

Result<ProcessOutput> runProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 const ProcessOptions& options) {
  ProcessOutput output;
  OutputPipe pipes[2];
  Descriptor writeEnds[2];
  for (int i = 0; i < 2; ++i) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(systemMessage(errno));
    pipes[i].readEnd.fd = ends[0];
    writeEnds[i].fd = ends[1];
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  }
  pipes[0].text = &output.standardOutput;
  pipes[1].text = &output.standardError;
  auto child = spawnChild(program, arguments, writeEnds[0].fd, writeEnds[1].fd);
  for (Descriptor& end : writeEnds) {
    ::close(end.fd);
    end.fd = -1;
  }
  if (!child) return fail(child.error());
  const pid_t pid = *child;

  // Wait in short slices so that the child's exit, the time limit and a stop request are all
  // seen soon even while something the child left running holds the pipes open.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = options.timeLimit ? Clock::now() + *options.timeLimit : Clock::time_point::max();
  std::optional<std::string> ended;  // why the child was ended early
  int status = 0;
  bool exited = false;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      exited = true;
      break;
    }
    if (done < 0 && errno != EINTR) return fail(systemMessage(errno));
    if (options.stop.stop_requested()) {
      ended = "stopped";
    } else if (options.timeLimit && Clock::now() >= deadline) {
      ended = "timed out after " + secondsText(*options.timeLimit);
    }
    if (ended) break;
    pollfd watched[2];
    nfds_t count = 0;
    for (OutputPipe& pipe : pipes) {
      if (pipe.open) watched[count++] = pollfd{pipe.readEnd.fd, POLLIN, 0};
    }
    int sliceMs = count > 0 ? 100 : 5;  // with both outputs closed the exit is moments away
    if (options.timeLimit) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      sliceMs = static_cast<int>(std::clamp<long long>(left, 0, sliceMs));
    }
    if (::poll(watched, count, sliceMs) < 0 && errno != EINTR) return fail(systemMessage(errno));
    for (OutputPipe& pipe : pipes) pipe.drain();
  }
  if (ended) {
    ::kill(-pid, SIGKILL);  // its whole group: a script's own children too
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(*ended);
  }
  // What the child wrote before it exited is in the pipes now.
  for (OutputPipe& pipe : pipes) pipe.drain();
  output.exitCode = exited ? exitCodeOf(status) : -1;
  return output;
}

Result<void> showInFileManager(const std::filesystem::path& folder) {
  const auto opener = findExecutable("xdg-open");
  if (!opener) return fail("no file manager opener (xdg-open) is installed");
  auto child = spawnChild(*opener, {folder.string()}, -1, -1);
  if (!child) return fail(child.error());
  // Most openers hand the folder to a running file manager and exit at once, so their failure
  // can be reported. Some stay as long as the file manager window: stop watching after a while
  // and let a thread collect the exit so the caller's worker is not held.
  const pid_t pid = *child;
  for (int waited = 0; waited < 3000; waited += 20) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (exitCodeOf(status) != 0) return fail(fmt::format("xdg-open failed with status {}", exitCodeOf(status)));
      return {};
    }
    if (done < 0 && errno != EINTR) return fail(systemMessage(errno));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  startThread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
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
  state_->thread = startThread([readEnd, onRequest = std::move(onRequest)] {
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
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long seconds = static_cast<long>(now.tv_sec);
  const long secondOfDay = seconds % 86400;
  FatalTime time;
  civilFromDays(seconds / 86400, time.year, time.month, time.day);
  time.hour = secondOfDay / 3600;
  time.minute = secondOfDay / 60 % 60;
  time.second = secondOfDay % 60;
  time.millisecond = now.tv_nsec / 1000000;
  char line[kFatalLineSize];
  const size_t length = formatFatalLine(line, time, static_cast<unsigned long long>(signal));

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

void tuneAllocator() {
#if defined(__GLIBC__)
  // Blocks up to 32 MiB (the most glibc allows) come from the heap, and up to 256 MiB of free
  // heap is kept.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

namespace {

// The alternate signal stack of one thread: mapped when the thread starts, given up and
// unmapped when it ends.
class ThreadAltStack {
 public:
  ThreadAltStack() {
    stack_t current {};
    if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;  // one is in place
    void* memory = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t altStack {};
    altStack.ss_sp = memory;
    altStack.ss_size = kSize;
    if (::sigaltstack(&altStack, nullptr) != 0) {
      ::munmap(memory, kSize);
      return;
    }
    memory_ = memory;
  }
  ~ThreadAltStack() {
    if (!memory_) return;
    stack_t off {};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(memory_, kSize);
  }
  ThreadAltStack(const ThreadAltStack&) = delete;
  ThreadAltStack& operator=(const ThreadAltStack&) = delete;

 private:
  static constexpr std::size_t kSize = 64 * 1024;
  void* memory_ = nullptr;
};

}  // namespace

void prepareThreadForCrashes() { thread_local ThreadAltStack stack; }

void installFatalSignalHandler(const std::filesystem::path& logFile) {
  const std::string path = logFile.string();
  if (gLogFd >= 0) ::close(gLogFd);
  gLogFd = -1;
  gLogPath[0] = '\0';
  if (!path.empty() && path.size() < sizeof(gLogPath)) {
    std::memcpy(gLogPath, path.c_str(), path.size() + 1);
    gLogFd = ::open(gLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  }

  stack_t current {};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t altStack {};
    altStack.ss_sp = gAltStack;
    altStack.ss_size = sizeof(gAltStack);
    ::sigaltstack(&altStack, nullptr);
  }

  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_ONSTACK);
  for (const int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
}

std::optional<int> windowDpi(void*) { return std::nullopt; }

std::string xResources(void* display) {
  if (display == nullptr) return {};
  // The window's library opened Xlib itself; borrow its copy rather than linking another.
  void* xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (xlib == nullptr) return {};
  using ResourceString = char* (*)(void*);
  const auto read = reinterpret_cast<ResourceString>(::dlsym(xlib, "XResourceManagerString"));
  const char* text = read ? read(display) : nullptr;
  std::string resources = text ? text : "";
  ::dlclose(xlib);
  return resources;
}

}  // namespace morl::platform
