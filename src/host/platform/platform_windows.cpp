// Win32 implementation of the platform interface. Built only for Windows targets.
//
// Text and paths cross into Win32 as UTF-16: paths through path::c_str() (UTF-16 on Windows),
// other text through toWide and toUtf8. Only the W functions are called.
#include "host/platform/windows_text.h"

#include <aclapi.h>
#include <bcrypt.h>
#include <objbase.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <mutex>
#include <random>

#include <fmt/format.h>

#include "core/paths.h"
#include "host/device_names.h"
#include "host/platform/fatal_line.h"
#include "host/platform/platform.h"
#include "host/windows_command_line.h"

namespace morl::platform {
namespace {

// The usual errors in the words the C runtime uses on Linux, so a message reads the same on
// both systems and whatever language Windows speaks; the rest in the system's own words.
std::string systemMessage(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return "File exists";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No space left on device";
    case ERROR_WRITE_PROTECT:
      return "Read-only file system";
    case ERROR_FILENAME_EXCED_RANGE:
      return "File name too long";
    default:
      break;
  }
  wchar_t* text = nullptr;
  ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text ? toUtf8(text) : "error " + std::to_string(error);
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) message.pop_back();
  return message;
}

// Closes a handle when it goes out of scope.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() { close(); }
  bool valid() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  BOOL close() {
    const BOOL closed = valid() ? ::CloseHandle(h) : TRUE;
    h = INVALID_HANDLE_VALUE;
    return closed;
  }
};

// A variable of the process's environment (not the C runtime's copy, which is converted from
// the ANSI code page); nothing when it is not set.
std::optional<std::wstring> environmentValue(const wchar_t* name) {
  std::wstring value(256, L'\0');
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // the size asked for, with its terminator
  }
}

bool isUsableHandle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  ::SetLastError(ERROR_SUCCESS);
  return ::GetFileType(handle) != FILE_TYPE_UNKNOWN || ::GetLastError() == ERROR_SUCCESS;
}

}  // namespace

Os currentOs() { return Os::Windows; }

std::string osName() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
    // GetVersionEx answers what the manifest claims; the kernel's own call answers the truth.
    if (auto get = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
        get && get(&info) == 0) {
      return "Windows NT " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion);
    }
  }
  return "Windows NT";
}

long processId() { return static_cast<long>(::GetCurrentProcessId()); }

std::uint64_t physicalMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return ::GlobalMemoryStatusEx(&status) ? static_cast<std::uint64_t>(status.ullTotalPhys) : 0;
}

std::filesystem::path executablePath() {
  std::wstring buffer(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return {};
  buffer.resize(length);
  return std::filesystem::path(buffer);
}

Environment readEnvironment() {
  Environment env;
  for (const wchar_t* name : {L"HOME", L"APPDATA", L"LOCALAPPDATA", L"USERPROFILE", L"XDG_CONFIG_HOME",
                              L"XDG_DATA_HOME", L"XDG_STATE_HOME", L"XDG_DOCUMENTS_DIR", L"MORL_MCP_PORT",
                              L"MORL_MCP_TOKEN", L"MORL_MEMORY_BUDGET_MB", L"PATH"}) {
    if (const auto value = environmentValue(name)) env.vars.emplace(toUtf8(name), toUtf8(*value));
  }
  return env;
}

// --- Start -------------------------------------------------------------------------------

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(toUtf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

void useParentConsole() {
  // A parent that passes pipes or files (an MCP client, a redirection) has set the standard
  // handles; one started from a console window leaves them empty for a window program. Note
  // that the console does not wait for a window program: the prompt comes back at once, and
  // reading from it competes with the shell.
  struct Stream {
    DWORD id;
    FILE* file;
    const char* device;
    const char* mode;
  };
  const Stream streams[] = {{STD_INPUT_HANDLE, stdin, "CONIN$", "r"},
                            {STD_OUTPUT_HANDLE, stdout, "CONOUT$", "w"},
                            {STD_ERROR_HANDLE, stderr, "CONOUT$", "w"}};
  HANDLE given[3];
  bool missing = false;
  for (int i = 0; i < 3; ++i) {
    given[i] = ::GetStdHandle(streams[i].id);
    missing = missing || !isUsableHandle(given[i]);
  }
  if (!missing || !::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  for (int i = 0; i < 3; ++i) {
    if (isUsableHandle(given[i])) {
      ::SetStdHandle(streams[i].id, given[i]);  // attaching may have put the console's in its place
      continue;
    }
    if (std::freopen(streams[i].device, streams[i].mode, streams[i].file)) {
      ::SetStdHandle(streams[i].id, reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(streams[i].file))));
    }
  }
}

void useBinaryStandardInput() { ::_setmode(::_fileno(stdin), _O_BINARY); }

void useBinaryStandardOutput() {
  std::fflush(stdout);
  ::_setmode(::_fileno(stdout), _O_BINARY);
}

// --- Files -------------------------------------------------------------------------------

Result<Bytes> readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::string_view limitText) {
  // Opening a device may block or act on it (a serial port, the console, a printer), so a name
  // that Windows could take for one is never opened. A link may still lead to one: the type of
  // the open handle is checked as well.
  if (namesWindowsDevice(path)) return fail("not a regular file");
  Handle file{::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
  if (!file.valid()) return fail(systemMessage(::GetLastError()));
  if (::GetFileType(file.h) != FILE_TYPE_DISK) return fail("not a regular file");
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.h, &info)) return fail(systemMessage(::GetLastError()));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fail("not a regular file");
  const std::uint64_t size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > maxBytes) return fail("larger than " + std::string(limitText));

  const auto readSome = [&](std::byte* into, std::size_t want, DWORD& got) {
    got = 0;
    return ::ReadFile(file.h, into, static_cast<DWORD>(std::min<std::size_t>(want, 1u << 30)), &got, nullptr);
  };
  Bytes bytes(static_cast<std::size_t>(size));
  std::size_t filled = 0;
  while (true) {
    DWORD got = 0;
    if (filled == bytes.size()) {
      // At the size asked for before reading: one more byte means the file grew; go on up to the limit.
      std::byte probe;
      if (!readSome(&probe, 1, got)) return fail(systemMessage(::GetLastError()));
      if (got == 0) break;
      if (filled + 1 > maxBytes) return fail("larger than " + std::string(limitText));
      bytes.resize(std::min<std::uint64_t>(maxBytes, std::max<std::size_t>(2 * filled, filled + 64 * 1024)));
      bytes[filled++] = probe;
      continue;
    }
    if (!readSome(bytes.data() + filled, bytes.size() - filled, got)) return fail(systemMessage(::GetLastError()));
    if (got == 0) break;
    filled += got;
  }
  bytes.resize(filled);
  return bytes;
}

namespace {

std::wstring uniqueSuffix() {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint32_t seed = std::random_device{}();
  return toWide(fmt::format("{}-{:08x}-{}", ::GetCurrentProcessId(), seed, counter++));
}

// Renames `from` over `to`. Another program that has `to` open (a virus scanner, the search
// indexer, a viewer) makes the rename fail for a moment: try again for about a second before
// giving up. Answers 0 or the last error.
DWORD replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (DWORD wait = 1;; wait *= 2) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(to.c_str());
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    const bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    if (!busy || folder || wait > 512) return error;
    ::Sleep(wait);
  }
}

}  // namespace

namespace {

// A file's access list as a security descriptor a new file can be made with; freed with
// LocalFree when it goes.
struct SecurityOf {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  explicit SecurityOf(const std::filesystem::path& file) {
    PACL acl = nullptr;
    if (::GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                                &descriptor) != ERROR_SUCCESS) {
      descriptor = nullptr;
    }
  }
  ~SecurityOf() {
    if (descriptor) ::LocalFree(descriptor);
  }
  SecurityOf(const SecurityOf&) = delete;
  SecurityOf& operator=(const SecurityOf&) = delete;
};

bool writeAllTo(HANDLE file, std::span<const std::byte> bytes, DWORD& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (!::WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr)) {
      error = ::GetLastError();
      return false;
    }
    if (wrote == 0) {
      error = ERROR_WRITE_FAULT;
      return false;
    }
    done += wrote;
  }
  return true;
}

// Where an atomic write failed: making the temporary file, or anything after.
struct WriteFailure {
  bool saving = false;
  DWORD error = 0;
};

std::optional<WriteFailure> writeAtomically(const std::filesystem::path& path, std::span<const std::byte> bytes,
                                            FileAccess access) {
  // A new file takes its folder's access rules (the settings folder under the user's profile
  // already keeps other users out); one that exists keeps its own access list, as the file
  // written in its place is made with it.
  const std::filesystem::path temporary =
      path.parent_path() / (L"." + path.filename().wstring() + L"." + uniqueSuffix() + L".morl-tmp");
  std::optional<SecurityOf> kept;
  if (access != FileAccess::OwnerOnly && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) kept.emplace(path);
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), kept ? kept->descriptor : nullptr, FALSE};
  Handle file{::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, security.lpSecurityDescriptor ? &security : nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (!file.valid()) return WriteFailure{false, ::GetLastError()};
  const auto failSave = [&](DWORD error) {
    file.close();
    ::DeleteFileW(temporary.c_str());
    return WriteFailure{true, error};
  };
  DWORD error = 0;
  if (!writeAllTo(file.h, bytes, error)) return failSave(error);
  if (!::FlushFileBuffers(file.h)) return failSave(::GetLastError());
  if (!file.close()) return failSave(::GetLastError());
  if (const DWORD renameError = replaceFile(temporary, path)) return failSave(renameError);
  return std::nullopt;
}

}  // namespace

Result<void> writeFileAtomically(const std::filesystem::path& path, std::span<const std::byte> bytes,
                                 FileAccess access) {
  const auto failure = writeAtomically(path, bytes, access);
  if (!failure) return {};
  return fail(std::string(failure->saving ? "Could not save " : "Could not write ") + pathText(path) + ": " +
              systemMessage(failure->error));
}

Result<void> writeFileAtomicallyBare(const std::filesystem::path& path, std::span<const std::byte> bytes,
                                     FileAccess access) {
  const auto failure = writeAtomically(path, bytes, access);
  if (!failure) return {};
  return fail(systemMessage(failure->error));
}

Result<bool> writeNewFileLike(const std::filesystem::path& path, std::span<const std::byte> bytes,
                              const std::filesystem::path& like) {
  if (::GetFileAttributesW(like.c_str()) == INVALID_FILE_ATTRIBUTES) return fail(systemMessage(::GetLastError()));
  const SecurityOf model(like);
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), model.descriptor, FALSE};
  // CREATE_NEW: a file that appeared meanwhile is never replaced.
  Handle file{::CreateFileW(path.c_str(), GENERIC_WRITE, 0, model.descriptor ? &security : nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
    return fail(systemMessage(error));
  }
  DWORD error = 0;
  bool written = writeAllTo(file.h, bytes, error);
  if (written && !::FlushFileBuffers(file.h)) {
    error = ::GetLastError();
    written = false;
  }
  if (!file.close() && written) {
    error = ::GetLastError();
    written = false;
  }
  if (!written) {
    ::DeleteFileW(path.c_str());
    return fail(systemMessage(error));
  }
  return true;
}

bool systemRandom(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - filled, 1 << 20));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out.data() + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    filled += chunk;
  }
  return true;
}

// --- Processes ---------------------------------------------------------------------------

std::optional<std::filesystem::path> findExecutable(std::string_view name) {
  // As on Linux, only the folders on PATH (SearchPath would try the program's folder and the
  // current one first). A name without extension is looked for as a ".exe".
  if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos) return std::nullopt;
  std::wstring file = toWide(name);
  if (std::filesystem::path(file).extension().empty()) file += L".exe";
  const std::wstring searchPath = environmentValue(L"PATH").value_or(L"");
  std::wstring_view rest = searchPath;
  while (!rest.empty()) {
    const std::size_t semicolon = rest.find(L';');
    std::wstring_view folder = rest.substr(0, semicolon);
    rest = semicolon == std::wstring_view::npos ? std::wstring_view() : rest.substr(semicolon + 1);
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') folder = folder.substr(1, folder.size() - 2);
    if (folder.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(folder) / file;
    const DWORD attributes = ::GetFileAttributesW(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return candidate;
  }
  return std::nullopt;
}

namespace {

// A command line for CreateProcessW, quoting each argument the way the C runtime and
// CommandLineToArgvW split them.
std::wstring commandLine(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::string line = quoteWindowsArgument(pathText(program));
  for (const std::string& argument : arguments) line += " " + quoteWindowsArgument(argument);
  return toWide(line);
}

bool isBatchFile(const std::filesystem::path& program) {
  std::wstring extension = program.extension().wstring();
  for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
  return extension == L".cmd" || extension == L".bat";
}

// The system's own cmd.exe, never one found on PATH or in the current folder.
std::filesystem::path systemCommandProcessor() {
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"C:\\Windows\\System32\\cmd.exe";
  return std::filesystem::path(std::wstring(folder, length)) / L"cmd.exe";
}

// Starts `application` with `line`, suspended, with standard input empty, standard output and
// error into `output` and `error` (discarded when null), and no console window. The child
// inherits those handles and no others, so a pipe another thread is making at the same time
// never leaks into it (which would keep that pipe open until this child ends).
Result<PROCESS_INFORMATION> startChild(const std::filesystem::path& application, std::wstring line, HANDLE output,
                                       HANDLE error) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle nul{::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr)};
  if (!nul.valid()) return fail(systemMessage(::GetLastError()));
  std::vector<HANDLE> inherited{nul.h};
  if (output) inherited.push_back(output);
  if (error) inherited.push_back(error);

  SIZE_T listSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<std::uintptr_t> listStorage(listSize / sizeof(std::uintptr_t) + 1);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listStorage.data());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &listSize)) return fail(systemMessage(::GetLastError()));
  const bool listed = ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                                  inherited.size() * sizeof(HANDLE), nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.h;
  startup.StartupInfo.hStdOutput = output ? output : nul.h;
  startup.StartupInfo.hStdError = error ? error : nul.h;
  startup.lpAttributeList = list;
  PROCESS_INFORMATION process{};
  const BOOL started =
      listed && ::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                 &startup.StartupInfo, &process);
  const DWORD startError = ::GetLastError();
  ::DeleteProcThreadAttributeList(list);
  if (!started) return fail(systemMessage(startError));
  return process;
}

// One output of a child: the read end of its pipe, read without blocking into a capped text.
struct OutputPipe {
  Handle readEnd;
  std::string* text = nullptr;
  bool open = true;

  // Reads what is there now; answers whether anything was. Closes at the end of input.
  bool drain() {
    bool got = false;
    char buffer[4096];
    while (open) {
      DWORD available = 0;
      if (!::PeekNamedPipe(readEnd.h, nullptr, 0, nullptr, &available, nullptr)) {
        open = false;  // the write ends are all closed
        break;
      }
      if (available == 0) break;
      DWORD read = 0;
      if (!::ReadFile(readEnd.h, buffer, std::min<DWORD>(available, sizeof buffer), &read, nullptr) || read == 0) {
        open = false;
        break;
      }
      got = true;
      const std::size_t room = kProcessOutputLimit - std::min(kProcessOutputLimit, text->size());
      text->append(buffer, std::min<std::size_t>(room, read));
    }
    return got;
  }
};

// "60 s", "0.5 s".
std::string secondsText(std::chrono::milliseconds time) {
  return fmt::format("{:g} s", static_cast<double>(time.count()) / 1000.0);
}

}  // namespace

Result<ProcessOutput> runProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 const ProcessOptions& options) {
  std::filesystem::path application = program;
  std::wstring line;
  if (isBatchFile(program)) {
    // CreateProcess would run a batch file through cmd.exe as well, handing it the arguments
    // unescaped: cmd would take & | % and the like in them for its own syntax.
    const auto batch = batchCommandLine(pathText(program), arguments);
    if (!batch) return fail("a batch file cannot be given a line break, a NUL or a quote in its path");
    application = systemCommandProcessor();
    line = L"\"" + application.wstring() + L"\" /d /v:off /s /c " + toWide(*batch);
  } else {
    line = commandLine(program, arguments);
  }

  ProcessOutput output;
  OutputPipe pipes[2];
  Handle writeEnds[2];
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  for (int i = 0; i < 2; ++i) {
    // A roomy pipe, so a child with much to say is rarely held up between two reads.
    if (!::CreatePipe(&pipes[i].readEnd.h, &writeEnds[i].h, &inheritable, 256 * 1024)) {
      return fail(systemMessage(::GetLastError()));
    }
    ::SetHandleInformation(pipes[i].readEnd.h, HANDLE_FLAG_INHERIT, 0);
  }
  pipes[0].text = &output.standardOutput;
  pipes[1].text = &output.standardError;
  auto child = startChild(application, std::move(line), writeEnds[0].h, writeEnds[1].h);
  for (Handle& end : writeEnds) end.close();  // the child holds the only write ends now
  if (!child) return fail(child.error());
  Handle processHandle{child->hProcess}, threadHandle{child->hThread};
  // A job holds the child and everything it starts (cmd.exe's batch file starts node.exe, say),
  // so that all of them can be ended together. Without one only the child can be.
  Handle job{::CreateJobObjectW(nullptr, nullptr)};
  const bool inJob = job.valid() && ::AssignProcessToJobObject(job.h, processHandle.h);
  ::ResumeThread(threadHandle.h);

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = options.timeLimit ? Clock::now() + *options.timeLimit : Clock::time_point::max();
  std::optional<std::string> ended;  // why the child was ended early
  while (true) {
    bool got = false;
    for (OutputPipe& pipe : pipes) got = pipe.drain() || got;
    if (::WaitForSingleObject(processHandle.h, 0) == WAIT_OBJECT_0) break;
    if (options.stop.stop_requested()) {
      ended = "stopped";
    } else if (options.timeLimit && Clock::now() >= deadline) {
      ended = "timed out after " + secondsText(*options.timeLimit);
    }
    if (ended) break;
    if (got) continue;
    // Wake at the exit at once, else soon enough to read on before the pipe fills.
    DWORD sliceMs = 20;
    if (options.timeLimit) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      sliceMs = static_cast<DWORD>(std::clamp<long long>(left, 0, sliceMs));
    }
    ::WaitForSingleObject(processHandle.h, sliceMs);
  }
  if (ended) {
    if (!inJob || !::TerminateJobObject(job.h, 1)) ::TerminateProcess(processHandle.h, 1);
    ::WaitForSingleObject(processHandle.h, INFINITE);
    return fail(*ended);
  }
  for (OutputPipe& pipe : pipes) pipe.drain();  // what it wrote before it exited
  DWORD code = 0;
  if (!::GetExitCodeProcess(processHandle.h, &code)) return fail(systemMessage(::GetLastError()));
  output.exitCode = static_cast<int>(code);
  return output;
}

Result<void> showInFileManager(const std::filesystem::path& folder) {
  // The shell may run the request through COM objects of its own, which want COM on this thread.
  const ComApartment com;
  SHELLEXECUTEINFOW request{};
  request.cbSize = sizeof request;
  request.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  request.lpVerb = L"explore";  // folders only: a path to a program is never run
  request.lpFile = folder.c_str();
  request.nShow = SW_SHOWNORMAL;
  const BOOL shown = ::ShellExecuteExW(&request);
  const DWORD error = ::GetLastError();
  if (!shown) return fail("Explorer could not show the folder: " + systemMessage(error));
  return {};
}

// --- Termination requests ----------------------------------------------------------------
// Windows calls the console handler on a thread it starts for each event.

namespace {
std::mutex gTerminationMutex;
std::function<void()>* gOnTermination = nullptr;
HANDLE gWatcherGone = nullptr;  // set when the watcher ends; made once, never closed

BOOL WINAPI onConsoleControl(DWORD type) {
  bool closing = false;
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      closing = true;
      break;
    default:
      return FALSE;
  }
  {
    std::lock_guard lock(gTerminationMutex);
    if (!gOnTermination) return FALSE;
    (*gOnTermination)();
  }
  // After these three the process ends as soon as the handler returns (or after a few seconds
  // anyway): give the program that long to stop in order.
  if (closing) ::WaitForSingleObject(gWatcherGone, 4500);
  return TRUE;
}
}  // namespace

struct TerminationWatcher::State {
  std::function<void()> onRequest;
};

TerminationWatcher::TerminationWatcher(std::function<void()> onRequest) : state_(std::make_unique<State>()) {
  state_->onRequest = std::move(onRequest);
  std::lock_guard lock(gTerminationMutex);
  if (!gWatcherGone) gWatcherGone = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::ResetEvent(gWatcherGone);
  gOnTermination = &state_->onRequest;
  ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

TerminationWatcher::~TerminationWatcher() {
  ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
  {
    std::lock_guard lock(gTerminationMutex);
    gOnTermination = nullptr;
  }
  ::SetEvent(gWatcherGone);
}

// --- Fatal exceptions --------------------------------------------------------------------

namespace {
wchar_t gLogPath[32768];
HANDLE gLogHandle = INVALID_HANDLE_VALUE;
LPTOP_LEVEL_EXCEPTION_FILTER gPreviousFilter = nullptr;

// The number the line shows for an exception: the signal the C runtime raises for the same
// fault (SIGSEGV 11, SIGILL 4, SIGFPE 8, as on Linux), so one search finds a crash on both
// systems; a stack overflow counts as SIGSEGV as it does on Linux. Other exceptions show their
// code (3221226505 is 0xC0000409).
unsigned long long signalForException(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_IN_PAGE_ERROR:
      return SIGSEGV;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
      return SIGILL;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK:
      return SIGFPE;
    default:
      return code;
  }
}

void writeFatalLine(unsigned long long signal) {
  SYSTEMTIME now{};
  ::GetSystemTime(&now);
  const FatalTime time{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
  char line[kFatalLineSize];
  const DWORD length = static_cast<DWORD>(formatFatalLine(line, time, signal));

  // The log may have been rotated since start: open it by name, else use the handle kept.
  HANDLE file = gLogPath[0] ? ::CreateFileW(gLogPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                            : INVALID_HANDLE_VALUE;
  const bool opened = file != INVALID_HANDLE_VALUE;
  if (!opened) file = gLogHandle;
  DWORD written = 0;
  if (file != INVALID_HANDLE_VALUE) ::WriteFile(file, line, length, &written, nullptr);
  if (opened) ::CloseHandle(file);
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error != nullptr && error != INVALID_HANDLE_VALUE) ::WriteFile(error, line, length, &written, nullptr);
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* exception) {
  writeFatalLine(signalForException(exception->ExceptionRecord->ExceptionCode));
  // Whoever filtered before (the C runtime's filter, which raises the signals a program set
  // handlers for) decides next; without one Windows ends the process as it would have.
  return gPreviousFilter ? gPreviousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

void onAbort(int) {
  writeFatalLine(SIGABRT);
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);  // the default action ends the process with status 3
}
}  // namespace

void tuneAllocator() {
  // The Windows heap keeps freed blocks for reuse already.
}

void prepareThreadForCrashes() {
  // Room for the exception filter to write its line after a stack overflow on this thread.
  ULONG guarantee = 64 * 1024;
  ::SetThreadStackGuarantee(&guarantee);
}

void installFatalSignalHandler(const std::filesystem::path& logFile) {
  if (gLogHandle != INVALID_HANDLE_VALUE) ::CloseHandle(gLogHandle);
  gLogHandle = INVALID_HANDLE_VALUE;
  gLogPath[0] = L'\0';
  const std::wstring& path = logFile.native();
  if (!path.empty() && path.size() < std::size(gLogPath)) {
    std::wmemcpy(gLogPath, path.c_str(), path.size() + 1);
    gLogHandle = ::CreateFileW(gLogPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  prepareThreadForCrashes();
  // abort() in a window program would first show the C runtime's message box and wait for it
  // to be closed; its message goes to standard error instead, as in a console program.
  ::_set_error_mode(_OUT_TO_STDERR);
  const LPTOP_LEVEL_EXCEPTION_FILTER previous = ::SetUnhandledExceptionFilter(onUnhandledException);
  if (previous != onUnhandledException) gPreviousFilter = previous;
  std::signal(SIGABRT, onAbort);
}

std::optional<int> windowDpi(void* window) {
  if (window == nullptr) return std::nullopt;
  // Windows 10 1607 and later; older systems scale the window themselves.
  using DpiForWindow = UINT(WINAPI*)(HWND);
  static const auto dpiForWindow = reinterpret_cast<DpiForWindow>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (dpiForWindow == nullptr) return std::nullopt;
  const UINT dpi = dpiForWindow(static_cast<HWND>(window));
  if (dpi == 0) return std::nullopt;
  return static_cast<int>(dpi);
}

std::string xResources(void*) { return {}; }

}  // namespace morl::platform
