// fake_host.h - Host commands for tests: each answers at once, by default with a failure, and a
// test overrides the ones it needs.
#pragma once

#include "core/host_commands.h"

namespace morl::testing {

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

 protected:
  static Failure unavailable() { return fail("not available in this test"); }
};

}  // namespace morl::testing
