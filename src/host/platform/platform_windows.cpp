// Win32 implementation of the platform interface. Built only for Windows targets.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "core/paths.h"
#include "host/platform/platform.h"

namespace morl::platform {
namespace {

std::string toUtf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<size_t>(size - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::string systemMessage(DWORD error) {
  wchar_t* text = nullptr;
  ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text ? toUtf8(text) : "error " + std::to_string(error);
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) message.pop_back();
  return message;
}

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) ::CloseHandle(h);
  }
};

// A command line for CreateProcessW, quoting each argument the way the C runtime splits them.
std::wstring commandLine(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  const auto quote = [](const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (const wchar_t c : arg) {
      if (c == L'\\') {
        ++slashes;
        continue;
      }
      out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
      slashes = 0;
      out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
  };
  std::wstring line = quote(program.wstring());
  for (const std::string& argument : arguments) line += L" " + quote(pathFromText(argument).wstring());
  return line;
}

std::mutex gTerminationMutex;
std::function<void()>* gOnTermination = nullptr;

BOOL WINAPI onConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  std::lock_guard lock(gTerminationMutex);
  if (gOnTermination) (*gOnTermination)();
  return TRUE;
}

}  // namespace

Os currentOs() { return Os::Windows; }

std::string osName() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
    if (auto get = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion"))); get && get(&info) == 0) {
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
                              L"MORL_MCP_TOKEN", L"MORL_MEMORY_BUDGET_MB"}) {
    if (const wchar_t* value = ::_wgetenv(name)) env.vars.emplace(toUtf8(name), toUtf8(value));
  }
  return env;
}

void useBinaryStandardOutput() { ::_setmode(::_fileno(stdout), _O_BINARY); }

Result<Bytes> readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::string_view limitText) {
  Handle file{::CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) return fail(systemMessage(::GetLastError()));
  if (::GetFileType(file.h) != FILE_TYPE_DISK) return fail("not a regular file");
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.h, &info)) return fail(systemMessage(::GetLastError()));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fail("not a regular file");
  const std::uint64_t size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > maxBytes) return fail("larger than " + std::string(limitText));
  Bytes bytes(static_cast<std::size_t>(size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1 << 30));
    if (!::ReadFile(file.h, bytes.data() + filled, want, &got, nullptr)) return fail(systemMessage(::GetLastError()));
    if (got == 0) break;
    filled += got;
  }
  bytes.resize(filled);
  return bytes;
}

Result<void> writeFileAtomically(const std::filesystem::path& path, std::span<const std::byte> bytes, FileAccess) {
  // Windows has no mode bits to keep; the folder's access rules apply to the new file.
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint32_t seed = std::random_device{}();
  const std::string shown = pathText(path);
  const std::filesystem::path temporary =
      path.parent_path() / (L"." + path.filename().wstring() + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(seed) + L"-" + std::to_wstring(counter++) + L".morl-tmp");
  {
    Handle file{::CreateFileW(temporary.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) return fail("Could not write " + shown + ": " + systemMessage(::GetLastError()));
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD wrote = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
      if (!::WriteFile(file.h, bytes.data() + done, chunk, &wrote, nullptr)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file.h);
        file.h = INVALID_HANDLE_VALUE;
        ::DeleteFileW(temporary.wstring().c_str());
        return fail("Could not save " + shown + ": " + systemMessage(error));
      }
      done += wrote;
    }
    if (!::FlushFileBuffers(file.h)) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(file.h);
      file.h = INVALID_HANDLE_VALUE;
      ::DeleteFileW(temporary.wstring().c_str());
      return fail("Could not save " + shown + ": " + systemMessage(error));
    }
  }
  if (!::MoveFileExW(temporary.wstring().c_str(), path.wstring().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(temporary.wstring().c_str());
    return fail("Could not save " + shown + ": " + systemMessage(error));
  }
  return {};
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

std::optional<std::filesystem::path> findExecutable(std::string_view name) {
  wchar_t found[MAX_PATH];
  const std::wstring wide = pathFromText(name).wstring();
  if (::SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found, nullptr) == 0) return std::nullopt;
  return std::filesystem::path(found);
}

Result<ProcessOutput> runProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle readEnd, writeEnd;
  if (!::CreatePipe(&readEnd.h, &writeEnd.h, &inherit, 0)) return fail(systemMessage(::GetLastError()));
  ::SetHandleInformation(readEnd.h, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd.h;
  PROCESS_INFORMATION process{};
  std::wstring line = commandLine(program, arguments);
  if (!::CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process)) {
    return fail(systemMessage(::GetLastError()));
  }
  ::CloseHandle(writeEnd.h);
  writeEnd.h = INVALID_HANDLE_VALUE;
  Handle processHandle{process.hProcess}, threadHandle{process.hThread};
  ProcessOutput output;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(readEnd.h, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    if (output.standardOutput.size() < (1u << 20)) output.standardOutput.append(buffer, got);
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  output.exitCode = static_cast<int>(code);
  return output;
}

Result<void> showInFileManager(const std::filesystem::path& folder) {
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", L"explorer", folder.wstring().c_str(), nullptr, SW_SHOWNORMAL));
  if (result <= 32) return fail("explorer could not be started");
  return {};
}

struct TerminationWatcher::State {
  std::function<void()> onRequest;
};

TerminationWatcher::TerminationWatcher(std::function<void()> onRequest) : state_(std::make_unique<State>()) {
  state_->onRequest = std::move(onRequest);
  std::lock_guard lock(gTerminationMutex);
  gOnTermination = &state_->onRequest;
  ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

TerminationWatcher::~TerminationWatcher() {
  ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
  std::lock_guard lock(gTerminationMutex);
  gOnTermination = nullptr;
}

namespace {
HANDLE gLogHandle = INVALID_HANDLE_VALUE;

void writeFatalLine(const char* line) {
  DWORD written = 0;
  if (gLogHandle != INVALID_HANDLE_VALUE) ::WriteFile(gLogHandle, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS*) {
  writeFatalLine("[ERROR][morl::panic] Host panic: fatal exception\r\n");
  return EXCEPTION_CONTINUE_SEARCH;
}

void onAbort(int) {
  writeFatalLine("[ERROR][morl::panic] Host panic: fatal signal 22\r\n");
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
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
  gLogHandle = ::CreateFileW(logFile.wstring().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ::SetUnhandledExceptionFilter(onUnhandledException);
  std::signal(SIGABRT, onAbort);
}

}  // namespace morl::platform
