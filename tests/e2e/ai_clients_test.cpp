// AI app configurations end to end: "morl --headless" started in a temporary home whose apps
// have "morl" entries pointing at a program that has gone.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "e2e/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace morl {
namespace {

using namespace std::chrono_literals;
using morl::testing::Process;
using morl::testing::readText;
using morl::testing::TempDir;
using morl::testing::writeText;

TEST(AiClientsStartTest, EntriesOfAMovedProgramArePointedAtThisOne) {
  // Under wine, the program takes its user folders from the prefix and ignores the HOME set below,
  // so the test is skipped there.
  if (morl::testing::Target::get().windows()) GTEST_SKIP() << "wine gives the program the prefix's own user folders";
  TempDir tmp;
  // Each folder the program reads is redirected into the temporary directory, and PATH holds only
  // the system folders.
  const std::map<std::string, std::string> env = {{"HOME", (tmp / "home").string()},
                                                  {"XDG_CONFIG_HOME", (tmp / "config").string()},
                                                  {"XDG_DATA_HOME", (tmp / "data").string()},
                                                  {"XDG_STATE_HOME", (tmp / "state").string()},
                                                  {"PATH", "/usr/bin:/bin"}};
  const fs::path cursor = tmp / "home" / ".cursor" / "mcp.json";
  const fs::path codex = tmp / "home" / ".codex" / "config.toml";
  const fs::path vscode = tmp / "config" / "Code" / "User" / "mcp.json";
  const fs::path logFile = tmp / "state" / "com.morl.app" / "logs" / "morl.log";
  // Nothing is ever written at this path, so the entries below name a program that does not exist.
  const std::string gone = (tmp / "Downloads" / "morl").string();
  writeText(cursor, nlohmann::json{{"mcpServers", {{"morl", {{"command", gone}, {"args", {"--mcp-stdio"}}}}}}}.dump(2));
  writeText(codex, "[mcp_servers.morl]\ncommand = '" + gone + "'\nargs = [\"--mcp-stdio\"]\n");
  // This entry names a bare "morl" to be looked up on PATH rather than a path, so the program must
  // not rewrite it.
  const std::string onPath = R"({"servers": {"morl": {"type": "stdio", "command": "morl", "args": ["--mcp-stdio"]}}})";
  writeText(vscode, onPath);

  Process morl(MORL_EXECUTABLE, {"--headless"}, env, tmp / "out.txt", tmp / "err.txt");
  // The program logs this line once it has rewritten entries; it lists the Cursor file, then the
  // Codex file, and not the VS Code file.
  const std::string line = "][INFO][morl_lib::ai_clients] AI connection: updated Morl's path in " + cursor.string() +
                           ", " + codex.string() + "\n";
  // Polls every 20 ms for up to 1000 tries, about 20 s. The program is then stopped whether or not
  // the line appeared, and the expectation after the wait reports a miss.
  for (int i = 0; i < 1000 && readText(logFile).find(line) == std::string::npos; ++i) std::this_thread::sleep_for(20ms);
  morl.signal(SIGTERM);
  ASSERT_TRUE(morl.wait(20s).has_value());
  EXPECT_NE(readText(logFile).find(line), std::string::npos) << readText(logFile) << readText(tmp / "err.txt");

  // canonical resolves links and relative parts, giving the full path each rewritten entry must
  // now hold.
  const std::string exe = fs::canonical(MORL_EXECUTABLE).string();
  // Parsing without exceptions yields a discarded value on bad JSON, which the next assertion
  // catches.
  const auto entry = nlohmann::json::parse(readText(cursor), nullptr, false);
  ASSERT_TRUE(entry.is_object()) << readText(cursor);
  EXPECT_EQ(entry["mcpServers"]["morl"]["command"], exe);
  EXPECT_EQ(readText(codex), "[mcp_servers.morl]\ncommand = '" + exe + "'\nargs = [\"--mcp-stdio\"]\n");
  EXPECT_EQ(readText(vscode), onPath) << "a command looked for on PATH is left alone";
}

}  // namespace
}  // namespace morl
