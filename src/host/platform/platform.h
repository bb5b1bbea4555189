// platform.h - The operating-system services Morl uses, behind one small interface.
//
// This folder is the only place that includes POSIX or Win32 headers: platform_posix.cpp on
// Linux, platform_windows.cpp on Windows. Text crosses this interface as UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/host_commands.h"
#include "core/result.h"

#include "host/data_folders.h"

namespace morl::platform {

Os currentOs();
/// The system's name for the report: "Linux", or "Windows NT {major}.{minor}".
std::string osName();
/// The environment variables Morl reads (folders, the stdio relay's settings), read now.
Environment readEnvironment();
long processId();
/// The machine's physical memory in bytes; 0 when it cannot be found.
std::uint64_t physicalMemory();
/// The running program's full path; empty when it cannot be found.
std::filesystem::path executablePath();

// --- Start -------------------------------------------------------------------------------

/// The arguments after the program name, as UTF-8. On Windows `argv` is in the ANSI code page,
/// which cannot spell every file name: there they are read again from the UTF-16 command line.
std::vector<std::string> commandLineArguments(int argc, char** argv);

/// For the modes that talk over the standard streams (--headless, --mcp-stdio); call before
/// anything is written. Windows starts Morl, a window program, without a console: each standard
/// stream its parent did not hand over (a pipe, a file) is connected to the parent's console
/// when there is one, and those handed over are kept. Nothing on Linux.
void useParentConsole();

// --- Files -------------------------------------------------------------------------------

/// The bytes of a regular file. The type is checked on the open handle without blocking, so a
/// FIFO or device never hangs the caller; on Windows a path that names a device (see
/// namesWindowsDevice) is refused before anything is opened. Errors are bare reasons: "not a
/// regular file", "larger than {limit text}", or the system's message ("No such file or
/// directory" and the other usual ones in the same words on Windows).
Result<Bytes> readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::string_view limitText);

/// Who may read a file written by writeFileAtomically.
enum class FileAccess {
  Keep,                // the target's permission bits when it exists, else the usual ones
  KeepOrOwnerOnly,     // the target's permission bits when it exists, else owner-only
  OwnerOnly,           // owner-only, whatever the target had (files holding secrets)
};

/// Writes `bytes` to a new temporary sibling of `path` (created exclusively, unique to this
/// write, ending ".morl-tmp"), flushes it to disk and renames it over `path`, with the
/// permissions `access` asks for (POSIX mode bits; on Windows a file that exists keeps its access
/// list unless `access` is OwnerOnly, and a new one takes its folder's access rules). On any
/// failure the temporary file is removed and the target is untouched. Errors: "Could not write
/// {path}: {error}" when the temporary file cannot be made, "Could not save {path}: {error}"
/// after that.
Result<void> writeFileAtomically(const std::filesystem::path& path, std::span<const std::byte> bytes,
                                 FileAccess access);

/// The same write, failing with the bare reason ("Permission denied", ...) for callers that
/// name the file in messages of their own.
Result<void> writeFileAtomicallyBare(const std::filesystem::path& path, std::span<const std::byte> bytes,
                                     FileAccess access);

/// Writes `bytes` to `path` only when nothing is there yet (an existing file is never replaced:
/// the answer is then false), with `like`'s permissions from the moment it exists (POSIX mode
/// bits; on Windows its access list), so the new file is never readable by more people than
/// `like`. A failed write removes the part written. Errors are bare reasons.
Result<bool> writeNewFileLike(const std::filesystem::path& path, std::span<const std::byte> bytes,
                              const std::filesystem::path& like);

/// Standard input passes bytes unchanged (on Windows no CR taken out, no end of input at
/// Ctrl+Z).
void useBinaryStandardInput();
/// Standard output passes bytes unchanged (no CR added before line breaks on Windows).
void useBinaryStandardOutput();

/// Fills `out` from the operating system's random source (getrandom; BCryptGenRandom on
/// Windows). False when the source fails, which callers treat as fatal for secrets.
bool systemRandom(std::span<std::uint8_t> out);

// --- Processes ---------------------------------------------------------------------------

inline constexpr std::size_t kProcessOutputLimit = std::size_t(1) << 20;  // bytes kept per stream

struct ProcessOutput {
  int exitCode = -1;
  std::string standardOutput;  // at most kProcessOutputLimit bytes are kept
  std::string standardError;   // at most kProcessOutputLimit bytes are kept
};

struct ProcessOptions {
  /// The program, and whatever it started, is ended after this long and the run fails with
  /// "timed out after {seconds} s". None: wait as long as it takes.
  std::optional<std::chrono::milliseconds> timeLimit;
  /// A stop request ends the program the same way; the run fails with "stopped".
  std::stop_token stop;
};

/// The full path of a program found on PATH, if any.
std::optional<std::filesystem::path> findExecutable(std::string_view name);

/// Runs a program directly (no shell, no console window), waits for it and returns its exit
/// code and both outputs. Standard input is empty. The run ends when the program has exited,
/// even if something it left running still holds its outputs. On Windows a batch file (".cmd"
/// or ".bat", any case) runs through the system's cmd.exe with every argument quoted and its
/// metacharacters escaped (batchCommandLine in windows_command_line.h); an argument holding a
/// line break is refused there, as cmd cannot pass one on. Blocks: call it from a worker.
Result<ProcessOutput> runProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 const ProcessOptions& options = {});

/// Shows a folder in the system's file manager (xdg-open; explorer on Windows).
/// Blocks until the opener returns: call it from a worker.
Result<void> showInFileManager(const std::filesystem::path& folder);

// --- Process lifetime --------------------------------------------------------------------

/// Watches for the user or the system asking the process to end (SIGINT and SIGTERM; on
/// Windows Ctrl+C, Ctrl+Break, the console closing, log-off and shut-down) and calls `onRequest`
/// on the watcher's own thread (on Windows a thread the system starts per request), once per
/// request. While a watcher lives those requests do not kill the process, except that Windows
/// ends a process whose console closes some seconds after asking: until then the request waits
/// for the watcher to go, so the program can stop in order.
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
/// error (see fatal_line.h), then lets the signal end the process as it would have. The handler
/// allocates nothing and uses no logger. Call again to change the file. On Windows the line
/// comes from the unhandled-exception filter, with the number the C runtime gives the fault
/// (see signalForException in platform_windows.cpp), and from the SIGABRT handler (22 there).
void installFatalSignalHandler(const std::filesystem::path& logFile);

/// Prepares the calling thread so that a fatal signal on it, a stack overflow included, still
/// reaches the handler above: an alternate signal stack of its own, freed when the thread ends
/// (on Windows, a stack guarantee for the exception filter). A thread that already has an
/// alternate stack (a sanitizer's) keeps it. Installed as the thread-start hook.
void prepareThreadForCrashes();

/// Tunes the C allocator for an editor that makes and drops large buffers all the time (chunk
/// meshes, cell lists): freed memory stays with the process instead of going back to the system
/// and being faulted in again on the next allocation. Call once at start.
void tuneAllocator();

// --- Displays ----------------------------------------------------------------------------

/// The DPI Windows gives a window (`window` is its HWND): 96 at 100 %. None elsewhere.
std::optional<int> windowDpi(void* window);
/// The X resource database of the X connection `display` (an X Display*), as the server's
/// RESOURCE_MANAGER property holds it; empty without X or without resources.
std::string xResources(void* display);

}  // namespace morl::platform
