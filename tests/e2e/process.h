// process.h - Starts the real morl executable for end-to-end tests and watches it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace morl::testing {

class Process {
 public:
  /// Starts `program` with `arguments` and exactly the environment `env`; standard output and
  /// error go to the given files, standard input comes from `in` (/dev/null unless given).
  Process(const std::string& program, const std::vector<std::string>& arguments,
          const std::map<std::string, std::string>& env, const std::filesystem::path& out,
          const std::filesystem::path& err, const std::filesystem::path& in = "/dev/null") {
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envStore;
    for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
    // Sanitizer settings of the test run reach the program too.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      const char* value = std::getenv(name);
      if (value && !env.count(name)) envStore.push_back(std::string(name) + "=" + value);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<char*> argv, envp;
      for (auto& a : argStore) argv.push_back(a.data());
      for (auto& e : envStore) envp.push_back(e.data());
      argv.push_back(nullptr);
      envp.push_back(nullptr);
      std::freopen(in.c_str(), "r", stdin);
      std::freopen(out.c_str(), "w", stdout);
      std::freopen(err.c_str(), "w", stderr);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Process() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  void signal(int sig) const { ::kill(pid_, sig); }
  pid_t pid() const { return pid_; }

  /// The wait status once the process ended within `timeout`, else nothing.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_ && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

/// The program the end-to-end tests start: this build's morl, or, when MORL_E2E_WINDOWS_EXE names
/// a morl.exe, that Windows program under wine in the prefix WINEPREFIX names (the Windows pass
/// of the test script sets both and runs the tests one at a time).
class Target {
 public:
  static const Target& get() {
    static const Target target;
    return target;
  }

  bool windows() const { return !exe_.empty(); }
  /// The command that starts the program, before its own arguments.
  std::vector<std::string> command() const {
    if (!windows()) return {MORL_EXECUTABLE};
    return {wine_, exe_};
  }
  /// The variables the start needs besides the test's own (wine's prefix and quiet).
  std::map<std::string, std::string> environment(std::map<std::string, std::string> env) const {
    if (!windows()) return env;
    env["WINEPREFIX"] = prefix_;
    env["WINEDEBUG"] = "-all";
    env["WINEDLLOVERRIDES"] = "winemenubuilder.exe=d;mscoree=d;mshtml=d;winedbg.exe=d";
    if (!env.count("PATH")) env["PATH"] = "/usr/bin:/bin";
    // Wine's desktop takes the display of the session's first window program: give every program
    // the session's display, the window-less ones too.
    if (const char* display = std::getenv("MORL_E2E_DISPLAY"); display && !env.count("DISPLAY")) env["DISPLAY"] = display;
    return env;
  }
  /// A file name as the program reads it: Windows programs see the Linux tree as drive Z:.
  std::string path(const std::filesystem::path& file) const {
    if (!windows()) return file.string();
    std::string out = "Z:" + std::filesystem::absolute(file).string();
    for (char& c : out) c = c == '/' ? '\\' : c;
    return out;
  }
  /// Wine gives every program the prefix's user folders, whatever the environment says: the
  /// roaming and local application data folders of its one user.
  std::filesystem::path roamingAppData() const { return user_ / "AppData" / "Roaming"; }
  std::filesystem::path localAppData() const { return user_ / "AppData" / "Local"; }

 private:
  Target() {
    if (const char* exe = std::getenv("MORL_E2E_WINDOWS_EXE"); exe && *exe) exe_ = std::filesystem::absolute(exe).string();
    if (!windows()) return;
    const char* prefix = std::getenv("WINEPREFIX");
    prefix_ = prefix ? prefix : "";
    const char* wine = std::getenv("MORL_WINE");
    wine_ = wine && *wine ? wine : "/usr/bin/wine";
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(prefix_) / "drive_c" / "users", ignored)) {
      if (entry.path().filename() != "Public") user_ = entry.path();
    }
  }

  std::string exe_, wine_, prefix_;
  std::filesystem::path user_;
};

/// Starts the program under test (see Target) with `arguments`.
inline std::unique_ptr<Process> startMorl(const std::vector<std::string>& arguments,
                                          const std::map<std::string, std::string>& env,
                                          const std::filesystem::path& out, const std::filesystem::path& err,
                                          const std::filesystem::path& in = "/dev/null") {
  const Target& target = Target::get();
  std::vector<std::string> command = target.command();
  const std::string program = command.front();
  command.erase(command.begin());
  command.insert(command.end(), arguments.begin(), arguments.end());
  return std::make_unique<Process>(program, command, target.environment(env), out, err, in);
}

}  // namespace morl::testing
