// fake_host.h - Host commands for tests: each answers at once, by default with a failure, and a
// test overrides the ones it needs.
#pragma once

#include <map>
#include <string>

#include "core/host_commands.h"

namespace morl::testing {

// Every command replies at once, inside the call, with the failure from unavailable(). A subclass
// overrides only the commands its test needs. Every other command still answers, so a flow waiting
// on it ends with an error instead of waiting forever.
class FakeHostCommands : public HostCommands {
 public:
  void readFile(std::filesystem::path, Reply<Bytes> reply) override { reply(unavailable()); }
  void writeFile(std::filesystem::path, Bytes, Reply<void> reply) override { reply(unavailable()); }
  void ensureDir(std::filesystem::path, Reply<void> reply) override { reply(unavailable()); }
  void listLibrary(std::filesystem::path, Reply<std::vector<ListingEntry>> reply) override { reply(unavailable()); }
  void listShaders(std::filesystem::path, Reply<std::vector<ListingEntry>> reply) override { reply(unavailable()); }
  void defaultLibraryDir(Reply<std::filesystem::path> reply) override { reply(unavailable()); }
  void defaultShaderDir(Reply<std::filesystem::path> reply) override { reply(unavailable()); }
  void appInfo(Reply<AppInfo> reply) override { reply(unavailable()); }
  void openLogFolder(Reply<void> reply) override { reply(unavailable()); }
  void logError(std::string, Reply<void> reply) override { reply(unavailable()); }
  void recentLogErrors(Reply<std::vector<std::string>> reply) override { reply(unavailable()); }
  void aiBridgeGet(Reply<std::string> reply) override { reply(unavailable()); }
  void aiBridgeSet(std::optional<bool>, std::optional<std::string>, Reply<std::string> reply) override {
    reply(unavailable());
  }
  void aiBridgeRegenerate(Reply<std::string> reply) override { reply(unavailable()); }
  void aiBridgeTools(std::string, Reply<void> reply) override { reply(unavailable()); }
  void aiBridgeReply(std::uint64_t, std::string, Reply<void> reply) override { reply(unavailable()); }
  void aiClientsList(Reply<std::vector<AiClientStatus>> reply) override { reply(unavailable()); }
  void aiClientsConnect(std::string, Reply<AiClientStatus> reply) override { reply(unavailable()); }
  void aiClientsDisconnect(std::string, Reply<AiClientStatus> reply) override { reply(unavailable()); }

 protected:
  // This is the one failure all default replies share. It is protected so subclasses such as
  // MemoryFileHost can build on the same message.
  static Failure unavailable() { return fail("not available in this test"); }
};

/// Files held in memory. Writes to paths under "/readonly/" fail as the host would say.
class MemoryFileHost final : public FakeHostCommands {
 public:
  // The lookup is by exact path key. A miss replies with a failure that names the path in its
  // generic, forward-slash form, so a test can compare the message on any platform.
  void readFile(std::filesystem::path path, Reply<Bytes> reply) override {
    const auto found = files.find(path);
    if (found == files.end()) return reply(fail("Could not read " + path.generic_string() + ": No such file or directory"));
    reply(found->second);
  }
  void writeFile(std::filesystem::path path, Bytes bytes, Reply<void> reply) override {
    // Paths joined on Windows hold backslashes: compare and show them with forward slashes.
    if (path.generic_string().starts_with("/readonly/")) {
      return reply(fail("Could not write " + path.generic_string() + ": Permission denied"));
    }
    // The write replaces any earlier bytes at the path. Each accepted write is appended to written
    // in call order, repeats included, so a test can count saves. A refused write changes neither
    // member.
    files[path] = std::move(bytes);
    written.push_back(path);
    // The reply comes only after the bytes are stored, so a continuation that reads the path back
    // sees the new content.
    reply(Result<void>());
  }

  // Tests fill files beforehand to answer reads and inspect it after writes. written holds only
  // successful writes.
  std::map<std::filesystem::path, Bytes> files;
  std::vector<std::filesystem::path> written;
};

}  // namespace morl::testing
