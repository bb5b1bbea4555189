// Win32 implementation of the platform interface. Built only for Windows targets.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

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
    if (auto get = reinterpret_cast<RtlGetVersionFn>(::GetProcAddress(ntdll, "RtlGetVersion")); get && get(&info) == 0) {
      return "Windows NT " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion);
    }
  }
  return "Windows NT";
}

long processId() { return static_cast<long>(::GetCurrentProcessId()); }

Environment readEnvironment() {
  Environment env;
  for (const wchar_t* name : {L"HOME", L"APPDATA", L"LOCALAPPDATA", L"USERPROFILE", L"XDG_CONFIG_HOME",
                              L"XDG_DATA_HOME", L"XDG_STATE_HOME", L"XDG_DOCUMENTS_DIR", L"MORL_MCP_PORT",
                              L"MORL_MCP_TOKEN"}) {
    if (const wchar_t* value = ::_wgetenv(name)) env.vars.emplace(toUtf8(name), toUtf8(value));
  }
  return env;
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

void installFatalSignalHandler(const std::filesystem::path& logFile) {
  if (gLogHandle != INVALID_HANDLE_VALUE) ::CloseHandle(gLogHandle);
  gLogHandle = ::CreateFileW(logFile.wstring().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ::SetUnhandledExceptionFilter(onUnhandledException);
  std::signal(SIGABRT, onAbort);
}

}  // namespace morl::platform
