/*
 * Tests the code that finds, edits and reports the configuration files of AI client apps. The
 * first tests cover the pieces: user folders taken from environment variables, the per-app file
 * table, how a packaged install and the claude command are found, and the helpers that quote a
 * path for TOML or read an entry's command back. The AiClientsTest fixture points every user
 * folder of an AiClientSetup into one TempDir, then runs connect, disconnect, listing and path
 * refreshing against real files there and checks the text, backups and errors that result. On
 * POSIX, shell scripts put on PATH record their arguments or fail on purpose, and the same kind of
 * script exercises platform::runProcess directly. The last fixture sends the same operations
 * through Host and pumps its EditorLoop until each callback has run on the editor thread.
 */
#include "host/ai_clients.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#endif

#include <functional>

#include <nlohmann/json.hpp>

#include "core/paths.h"
#include "host/host.h"
#include "host/logging.h"
#include "host/platform/platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace morl {
namespace {

using morl::testing::readText;
using morl::testing::TempDir;
using morl::testing::writeText;
using namespace std::chrono_literals;

// Executable path the fixture puts in its setup; every entry written by connect is expected to
// name it as its command.
constexpr const char* kExe = "/opt/Morl/morl";

// --- Where things are ------------------------------------------------------------------------

TEST(AiClientFoldersTest, UserFoldersComeFromTheEnvironment) {
  using Vars = std::map<std::string, std::string, std::less<>>;
  // The two variants below drop USERPROFILE (with HOME in its place) and drop LOCALAPPDATA, to
  // test the fallback and the failure.
  const Vars windows = {{"APPDATA", R"(C:\Users\al\AppData\Roaming)"},
                        {"LOCALAPPDATA", R"(C:\Users\al\AppData\Local)"},
                        {"USERPROFILE", R"(C:\Users\al)"}};
  Vars windowsWithHome = windows;
  windowsWithHome.erase("USERPROFILE");
  windowsWithHome["HOME"] = R"(D:\al)";
  Vars windowsWithoutLocal = windows;
  windowsWithoutLocal.erase("LOCALAPPDATA");
  struct Case {
    const char* name;
    Os os;
    Vars vars;
    // std::nullopt means userFolders is expected to return no value for that environment.
    std::optional<std::array<const char*, 3>> folders;  // roaming, local, home
  };
  // On Linux, roaming and local come from XDG_CONFIG_HOME and XDG_DATA_HOME and otherwise default
  // to HOME/.config and HOME/.local/share. A relative value such as "c" counts as unset. Without
  // HOME the call fails, even when both XDG variables are set.
  const Case cases[] = {
      {"windows", Os::Windows, windows,
       {{R"(C:\Users\al\AppData\Roaming)", R"(C:\Users\al\AppData\Local)", R"(C:\Users\al)"}}},
      {"windows HOME stands in for USERPROFILE", Os::Windows, windowsWithHome,
       {{R"(C:\Users\al\AppData\Roaming)", R"(C:\Users\al\AppData\Local)", R"(D:\al)"}}},
      {"windows needs all three", Os::Windows, windowsWithoutLocal, std::nullopt},
      {"windows ignores XDG", Os::Windows, {{"USERPROFILE", R"(C:\Users\al)"}, {"XDG_CONFIG_HOME", "/c"}}, std::nullopt},
      {"linux defaults", Os::Linux, {{"HOME", "/home/al"}}, {{"/home/al/.config", "/home/al/.local/share", "/home/al"}}},
      {"linux XDG", Os::Linux, {{"HOME", "/home/al"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}},
       {{"/c", "/d", "/home/al"}}},
      {"linux relative XDG is unset", Os::Linux, {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "c"}},
       {{"/h/.config", "/h/.local/share", "/h"}}},
      {"linux needs HOME", Os::Linux, {{"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folders = userFolders(Environment{c.vars}, c.os);
    // Checked with ASSERT before any dereference, so a case with an unexpected value stops here
    // instead of reading an empty optional.
    ASSERT_EQ(folders.has_value(), c.folders.has_value());
    if (!folders) continue;
    EXPECT_EQ(pathText(folders->roaming), (*c.folders)[0]);
    EXPECT_EQ(pathText(folders->local), (*c.folders)[1]);
    EXPECT_EQ(pathText(folders->home), (*c.folders)[2]);
  }
}

TEST(AiClientFoldersTest, EachAppHasItsFiles) {
  // Windows folders are built with pathFromText and read back with pathText, so the expected
  // strings keep their backslashes whichever system runs the test.
  const UserFolders windows{pathFromText(R"(C:\U\Roaming)"), pathFromText(R"(C:\U\Local)"), pathFromText(R"(C:\U)")};
  const UserFolders linux{"/h/.config", "/h/.local/share", "/h"};
  struct Case {
    const char* id;
    const char* windowsConfig;
    const char* windowsDetection;
    const char* linuxConfig;
  };
  // claude-code's config is a file straight in the home folder and its Windows detection path is
  // empty, unlike every other row.
  const Case cases[] = {
      {"claude-desktop", R"(C:\U\Roaming\Claude\claude_desktop_config.json)", R"(C:\U\Roaming\Claude)",
       "/h/.config/Claude/claude_desktop_config.json"},
      {"claude-code", R"(C:\U\.claude.json)", "", "/h/.claude.json"},
      {"cursor", R"(C:\U\.cursor\mcp.json)", R"(C:\U\.cursor)", "/h/.cursor/mcp.json"},
      {"vscode", R"(C:\U\Roaming\Code\User\mcp.json)", R"(C:\U\Roaming\Code\User)", "/h/.config/Code/User/mcp.json"},
      {"lm-studio", R"(C:\U\.lmstudio\mcp.json)", R"(C:\U\.lmstudio)", "/h/.lmstudio/mcp.json"},
      {"codex", R"(C:\U\.codex\config.toml)", R"(C:\U\.codex)", "/h/.codex/config.toml"},
  };
  // Rows are matched to kAiClients by index, so the size and id checks catch the table gaining,
  // losing or reordering an app.
  ASSERT_EQ(std::size(cases), kAiClients.size());
  for (std::size_t i = 0; i < kAiClients.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.id);
    ASSERT_EQ(kAiClients[i].id, c.id) << "the table's order";
    const AiClientFiles onWindows = aiClientFiles(kAiClients[i], windows, Os::Windows);
    EXPECT_EQ(pathText(onWindows.config), c.windowsConfig);
    EXPECT_EQ(pathText(onWindows.detection), c.windowsDetection);
    // Only the config path is compared on Linux; detection is checked for Windows alone.
    EXPECT_EQ(pathText(aiClientFiles(kAiClients[i], linux, Os::Linux).config), c.linuxConfig);
  }
}

// Only LocalCache/Roaming/Claude inside a Packages subfolder named Claude_… counts. Other_1 has
// that folder but is skipped, and the first Claude_ folder lacks it.
TEST(AiClientFoldersTest, APackagedClaudeDesktopIsFoundInsideItsPackage) {
  TempDir tmp;
  EXPECT_FALSE(packagedClaudeFolder(tmp.path()).has_value()) << "no Packages folder";
  fs::create_directories(tmp / "Packages" / "Claude_pzs8sxrjxfjjc" / "LocalCache" / "Local");
  fs::create_directories(tmp / "Packages" / "Other_1" / "LocalCache" / "Roaming" / "Claude");
  EXPECT_FALSE(packagedClaudeFolder(tmp.path()).has_value()) << "neither has the folder";
  const fs::path second = tmp / "Packages" / "Claude_x2" / "LocalCache" / "Roaming" / "Claude";
  const fs::path first = tmp / "Packages" / "Claude_x1" / "LocalCache" / "Roaming" / "Claude";
  // Claude_x2 is created before Claude_x1, yet Claude_x1 is expected, so the choice does not
  // follow creation order.
  fs::create_directories(second);
  fs::create_directories(first);
  EXPECT_EQ(packagedClaudeFolder(tmp.path()), first);
}

#ifndef _WIN32
// The default owner_all makes the script executable; callers pass read and write alone when they
// need a file that cannot be run.
void writeProgram(const fs::path& file, const std::string& script, fs::perms perms = fs::perms::owner_all) {
  writeText(file, "#!/bin/sh\n" + script);
  fs::permissions(file, perms);
}

// Each PATH entry tests one rule: "bin" is relative, the empty entry has no folder, a's claude
// cannot be run, and b's claude.exe is a folder. Folder c is the first usable one, and d is never
// reached.
TEST(AiClientFoldersTest, ClaudeCodeIsTheFirstRunnableOnPath) {
  TempDir tmp;
  writeProgram(tmp / "a" / "claude", "", fs::perms::owner_read | fs::perms::owner_write);  // not runnable
  fs::create_directories(tmp / "b" / "claude.exe");                                        // a folder
  writeProgram(tmp / "c" / "claude", "");
  writeProgram(tmp / "c" / "claude.cmd", "");
  writeProgram(tmp / "d" / "claude", "");
  const std::string path = "bin:" + (tmp / "a").string() + "::" + (tmp / "b").string() + ":" + (tmp / "c").string() +
                           ":" + (tmp / "d").string();
  // c holds both claude and claude.cmd, and claude.cmd is expected even with Os::Linux, so .cmd is
  // tried before the bare name.
  EXPECT_EQ(findClaudeCode(Environment{{{"PATH", path}}}, Os::Linux), tmp / "c" / "claude.cmd");
  // A folder whose only claude cannot be run yields nothing, and so does an environment without
  // PATH.
  EXPECT_EQ(findClaudeCode(Environment{{{"PATH", (tmp / "a").string()}}}, Os::Linux), std::nullopt);
  EXPECT_EQ(findClaudeCode(Environment{}, Os::Linux), std::nullopt);
  writeProgram(tmp / "claude", "");
  const fs::path before = fs::current_path();
  fs::current_path(tmp.path());
  // The working folder is moved to tmp, where a runnable claude now sits, so a "." entry would
  // find it if relative folders were followed.
  EXPECT_EQ(findClaudeCode(Environment{{{"PATH", "."}}}, Os::Linux), std::nullopt) << "relative folders are skipped";
  // EXPECT_EQ does not abort the test, so the working folder is always restored here.
  fs::current_path(before);
}
#endif

// --- Editing text ----------------------------------------------------------------------------

TEST(AiClientTextTest, CodexPathsAreQuotedForToml) {
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/Morl/morl", "'/opt/Morl/morl'"},
      {R"(C:\Program Files\Morl\morl.exe)", R"('C:\Program Files\Morl\morl.exe')"},
      {"/opt/it's/morl", R"("/opt/it's/morl")"},
      {R"(C:\Users\O'Neil\morl.exe)", R"("C:\\Users\\O'Neil\\morl.exe")"},
      {"/opt/two\nlines/morl", R"("/opt/two\nlines/morl")"},
      {"/opt/del\x7F/morl", R"("/opt/del\u007F/morl")"},
      {"/opt/tab\there/morl", "'/opt/tab\there/morl'"},
  };
  for (const auto& [path, quoted] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(codexQuotedPath(path), quoted);
  }
}

TEST(AiClientTextTest, EntryCommandsAreFound) {
  // Only a string command under <key>.morl is returned; a number, or the entry under a different
  // key, gives nothing.
  EXPECT_EQ(jsonEntryCommand(R"({"mcpServers":{"morl":{"command":"/a/morl"}}})", "mcpServers"), "/a/morl");
  EXPECT_EQ(jsonEntryCommand(R"({"mcpServers":{"morl":{"command":7}}})", "mcpServers"), std::nullopt);
  EXPECT_EQ(jsonEntryCommand(R"({"servers":{"morl":{"command":"/a/morl"}}})", "mcpServers"), std::nullopt);
  // Only the command inside [mcp_servers.morl] is read, with the spaces around the line trimmed;
  // the command under [a] is ignored.
  EXPECT_EQ(codexEntryCommand("[a]\ncommand = '/x'\n[mcp_servers.morl]\n  command = '/a/morl'  \n"), "/a/morl");
  // A double-quoted value is not read back; only single-quoted values are.
  EXPECT_EQ(codexEntryCommand("[mcp_servers.morl]\ncommand = \"/a/morl\"\n"), std::nullopt) << "double quotes";
  // The next section header ends the morl section, so a command after [b] does not belong to it.
  EXPECT_EQ(codexEntryCommand("[mcp_servers.morl]\n[b]\ncommand = '/a/morl'\n"), std::nullopt) << "another section";
}

// --- Connecting and disconnecting in a temporary home ----------------------------------------

class AiClientsTest : public ::testing::Test {
 protected:
  // Both systems' variable names point at the same three folders, so configOf gives the same paths
  // whichever OS is current. PATH holds only tmp/bin, so no claude outside the test is found.
  AiClientsTest() {
    // The same folders under either system's names for them.
    setup.environment.vars = {{"HOME", (tmp / "home").string()},         {"USERPROFILE", (tmp / "home").string()},
                              {"XDG_CONFIG_HOME", (tmp / "config").string()}, {"APPDATA", (tmp / "config").string()},
                              {"XDG_DATA_HOME", (tmp / "data").string()},     {"LOCALAPPDATA", (tmp / "data").string()},
                              {"PATH", (tmp / "bin").string()}};
    setup.os = platform::currentOs();
    setup.executable = kExe;
  }

  // Recomputes the path from the current setup each time. It dereferences findAiClient and
  // userFolders directly, so it expects a known id and an environment that still yields user
  // folders.
  fs::path configOf(std::string_view id) const {
    return aiClientFiles(*findAiClient(id), *userFolders(setup.environment, setup.os), setup.os).config;
  }
  // Appends to the full file name, for example mcp.json to mcp.json.morl-backup; the parameter is
  // a copy, so the caller's path is unchanged.
  static fs::path backupOf(fs::path config) { return config += ".morl-backup"; }

  Result<AiClientStatus> connect(std::string_view id) const { return connectAiClient(setup, id); }
  Result<AiClientStatus> disconnect(std::string_view id) const { return disconnectAiClient(setup, id); }

  TempDir tmp;
  // Tests change fields of setup (executable, time limit, environment) before calling connect or
  // disconnect, which take setup as it is at the time of the call.
  AiClientSetup setup;
};

TEST_F(AiClientsTest, ConnectingEditsOnlyTheEntry) {
  struct Case {
    const char* name;
    const char* id;
    std::optional<std::string> before;  // none: no file
    std::string after;
  };
  // The expected morl entry as it appears nested in mcpServers: output is indented two spaces per
  // level, so the entry sits at four.
  const std::string entry = R"("morl": {
      "command": "/opt/Morl/morl",
      "args": [
        "--mcp-stdio"
      ]
    })";
  // Every JSON result is rewritten with two-space indentation and a final line break, and existing
  // keys keep their order. For codex, an old morl section is cut from where it stood and the new
  // one is added at the end, after a blank line.
  const Case cases[] = {
      {"other keys keep their order; the old entry is replaced where it stood", "cursor",
       R"({"z": 1, "mcpServers": {"other": {"command": "x"}, "morl": {"command": "/old"}, "last": {}}, "a": [1, 2]})",
       "{\n  \"z\": 1,\n  \"mcpServers\": {\n    \"other\": {\n      \"command\": \"x\"\n    },\n    " + entry +
           ",\n    \"last\": {}\n  },\n  \"a\": [\n    1,\n    2\n  ]\n}\n"},
      {"vscode's entry starts with its type", "vscode", R"({"servers": {"github": {"type": "http"}}, "inputs": []})",
       R"({
  "servers": {
    "github": {
      "type": "http"
    },
    "morl": {
      "type": "stdio",
      "command": "/opt/Morl/morl",
      "args": [
        "--mcp-stdio"
      ]
    }
  },
  "inputs": []
}
)"},
      {"a missing file", "lm-studio", std::nullopt, "{\n  \"mcpServers\": {\n    " + entry + "\n  }\n}\n"},
      {"a blank file", "claude-desktop", " \n\t", "{\n  \"mcpServers\": {\n    " + entry + "\n  }\n}\n"},
      {"a missing key", "cursor", R"({"theme": "dark"})",
       "{\n  \"theme\": \"dark\",\n  \"mcpServers\": {\n    " + entry + "\n  }\n}\n"},
      {"an empty config.toml", "codex", "", "[mcp_servers.morl]\ncommand = '/opt/Morl/morl'\nargs = [\"--mcp-stdio\"]\n"},
      {"blank lines only", "codex", "\n \r\n\t\n", "[mcp_servers.morl]\ncommand = '/opt/Morl/morl'\nargs = [\"--mcp-stdio\"]\n"},
      {"sections before and after the old one", "codex",
       "model = \"o3\"\n\n[mcp_servers.morl]\ncommand = '/old/morl'\nargs = [\"--mcp-stdio\"]\n\n[profiles.fast]\n"
       "model = \"o4-mini\"\n",
       "model = \"o3\"\n\n[profiles.fast]\nmodel = \"o4-mini\"\n\n[mcp_servers.morl]\ncommand = '/opt/Morl/morl'\n"
       "args = [\"--mcp-stdio\"]\n"},
      {"a file without a final line break", "codex", "[tui]\nnotifications = true",
       "[tui]\nnotifications = true\n\n[mcp_servers.morl]\ncommand = '/opt/Morl/morl'\nargs = [\"--mcp-stdio\"]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path config = configOf(c.id);
    // Clearing home and config each round keeps one case's file and backup from carrying into the
    // next.
    fs::remove_all(tmp / "home");
    fs::remove_all(tmp / "config");
    // The parent folder is also each app's detection folder, which is why every case expects
    // detected to be true.
    fs::create_directories(config.parent_path());
    if (c.before) writeText(config, *c.before);

    const auto status = connect(c.id);
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(readText(config), c.after);
    EXPECT_EQ(status->id, c.id);
    EXPECT_TRUE(status->detected && status->connected);
    // The backup holds the text from before the edit, and it exists only when there was a file to
    // copy.
    if (c.before) {
      EXPECT_EQ(readText(backupOf(config)), *c.before);
    } else {
      EXPECT_FALSE(fs::exists(backupOf(config))) << "nothing to back up";
    }
  }
}

// Any text that strict JSON parsing rejects is left byte for byte as it was, with no backup made.
// Both connect and disconnect fail with the same message.
TEST_F(AiClientsTest, AConfigurationMorlCannotReadSafelyIsLeftAlone) {
  const fs::path config = configOf("cursor");
  const std::string shown = pathText(config);
  const std::string notPlain =
      shown + " has comments or isn't plain JSON, so Morl left it alone. Use Copy setup and paste the entry in yourself.";
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"comments", "{\n  // mine\n  \"mcpServers\": {}\n}\n", notPlain},
      {"a trailing comma", R"({"mcpServers": {},})", notPlain},
      {"nested too deeply", "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}", notPlain},
      {"invalid UTF-8", "{\"a\": \"\xC3\x28\"}", notPlain},
      {"not an object", "[1, 2]", shown + " isn't a JSON object, so Morl left it alone."},
      {"servers in a list", R"({"mcpServers": [{"name": "morl"}]})",
       "\"mcpServers\" in " + shown + " isn't an object, so Morl left it alone."},
      {"larger than 16 MiB", "{\"a\": \"" + std::string(16 << 20, 'x') + "\"}",
       "Couldn't read " + shown + ": larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(config, c.text);
    // Elements of a braced list are evaluated left to right, so connect runs before disconnect,
    // and both results are built before the loop body checks them.
    for (const auto& status : {connect("cursor"), disconnect("cursor")}) {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error(), c.error);
    }
    // A plain EXPECT_TRUE keeps a failure from printing the 16 MiB text that EXPECT_EQ would show.
    EXPECT_TRUE(readText(config) == c.text) << "changed";
    EXPECT_FALSE(fs::exists(backupOf(config)));
  }

  fs::remove(config);
  // A folder at the config's path is refused as not a regular file instead of being read.
  fs::create_directories(config);
  const auto status = connect("cursor");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Couldn't read " + shown + ": not a regular file");
}

TEST_F(AiClientsTest, TheFirstVersionIsBackedUpOnce) {
  const fs::path config = configOf("cursor");
  const std::string original = R"({"mcpServers": {"other": {"command": "x"}}})";
  writeText(config, original);
#ifndef _WIN32
  // Owner-only mode is set first so the checks further down show that rewriting keeps it, and that
  // the backup gets it too.
  fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
#endif
  ASSERT_TRUE(connect("cursor").ok());
  const std::string connected = readText(config);
  ASSERT_TRUE(connect("cursor").ok());
  // Connecting twice replaces the morl entry instead of adding another; the backup still holds the
  // text from before the first connect.
  EXPECT_EQ(readText(config), connected) << "the entry is replaced, not added twice";
  EXPECT_EQ(readText(backupOf(config)), original);

  ASSERT_TRUE(disconnect("cursor").ok());
  // Disconnecting rewrites the file without the entry, in the indented form, instead of restoring
  // the backup, and it leaves the backup as it was.
  EXPECT_EQ(readText(config), "{\n  \"mcpServers\": {\n    \"other\": {\n      \"command\": \"x\"\n    }\n  }\n}\n");
  EXPECT_EQ(readText(backupOf(config)), original);
#ifndef _WIN32
  for (const fs::path& file : {config, backupOf(config)}) {
    SCOPED_TRACE(file.string());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
#endif
  // Any temporary file used while writing must be gone once the calls return.
  for (const auto& entry : fs::directory_iterator(config.parent_path())) {
    EXPECT_FALSE(entry.path().string().ends_with(".morl-tmp")) << "left behind: " << entry.path();
  }
}

// The cursor file is compact JSON, so finding it unchanged proves it was not rewritten; vscode has
// no file at all.
TEST_F(AiClientsTest, DisconnectingWritesOnlyWhenThereWasAnEntry) {
  const fs::path cursor = configOf("cursor"), codex = configOf("codex");
  const std::string compact = R"({"mcpServers":{"other":{}}})";
  writeText(cursor, compact);
  writeText(codex, "model = \"o3\"\n");
  for (const char* id : {"cursor", "codex", "vscode"}) {
    SCOPED_TRACE(id);
    const auto status = disconnect(id);
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_FALSE(status->connected);
  }
  EXPECT_EQ(readText(cursor), compact) << "not rewritten";
  EXPECT_EQ(readText(codex), "model = \"o3\"\n");
  EXPECT_FALSE(fs::exists(configOf("vscode"))) << "not made";
  EXPECT_FALSE(fs::exists(backupOf(cursor)) || fs::exists(backupOf(codex)));

  const std::string withEntry = "model = \"o3\"\n\n[mcp_servers.morl]\ncommand = '/old'\nargs = []\n\n[tui]\nx = 1\n";
  writeText(codex, withEntry);
  ASSERT_TRUE(disconnect("codex").ok());
  // The morl section and the blank line before the next section are both removed; the backup holds
  // the text from before the disconnect.
  EXPECT_EQ(readText(codex), "model = \"o3\"\n\n[tui]\nx = 1\n");
  EXPECT_EQ(readText(backupOf(codex)), withEntry);
}

TEST_F(AiClientsTest, APathWithASingleQuoteIsDoubleQuotedForCodex) {
  setup.executable = "/opt/it's/morl";
  ASSERT_TRUE(connect("codex").ok());
  // The quote in the path rules out a literal string, so the command is written as a basic string
  // in double quotes.
  EXPECT_EQ(readText(configOf("codex")), "[mcp_servers.morl]\ncommand = \"/opt/it's/morl\"\nargs = [\"--mcp-stdio\"]\n");
}

TEST_F(AiClientsTest, FailuresNameTheirCause) {
  EXPECT_EQ(connect("notepad").error(), "Unknown app notepad");
  EXPECT_EQ(disconnect("notepad").error(), "Unknown app notepad");

  // The app's folder is taken by a file: the configuration's folder cannot be made.
  writeText(tmp / "home" / ".cursor", "");
  const auto written = connect("cursor");
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(written.error().starts_with("Couldn't write " + pathText(configOf("cursor")) + ": ")) << written.error();

  // Without HOME or USERPROFILE neither system yields user folders. connect fails, while
  // listAiClients returns an empty list instead of an error.
  setup.environment.vars.erase("HOME");
  setup.environment.vars.erase("USERPROFILE");
  EXPECT_EQ(connect("cursor").error(), "Couldn't find your user folders.");
  EXPECT_TRUE(listAiClients(setup).empty());
}

#ifndef _WIN32
// When the config is a symbolic link, its target is edited and the link itself stays. The backup
// is named after the link but holds the target's old text.
TEST_F(AiClientsTest, ALinkedConfigurationIsEditedWhereItLeads) {
  const fs::path real = tmp / "dotfiles" / "cursor.json";
  writeText(real, "{}");
  fs::create_directories(configOf("cursor").parent_path());
  fs::create_symlink(real, configOf("cursor"));
  ASSERT_TRUE(connect("cursor").ok());
  EXPECT_TRUE(fs::is_symlink(configOf("cursor")));
  EXPECT_NE(readText(real).find("\"morl\""), std::string::npos);
  EXPECT_EQ(readText(backupOf(configOf("cursor"))), "{}");
}
#endif

TEST_F(AiClientsTest, StatusFollowsFoldersAndEntries) {
  // Turns each status into "id" plus the flags that are set, so a whole list can be compared in
  // one line.
  const auto flags = [this] {
    std::vector<std::string> out;
    for (const AiClientStatus& s : listAiClients(setup)) {
      out.push_back(s.id + (s.detected ? " detected" : "") + (s.connected ? " connected" : "") +
                    (s.restart ? " restart" : ""));
    }
    return out;
  };
  // restart is set for claude-desktop, cursor and lm-studio even when nothing is detected.
  // claude-code is not detected because tmp/bin has no claude.
  EXPECT_EQ(flags(), (std::vector<std::string>{"claude-desktop restart", "claude-code", "cursor restart", "vscode",
                                               "lm-studio restart", "codex"}));
  fs::create_directories(tmp / "config" / "Claude");
  fs::create_directories(tmp / "home" / ".codex");
  // A section header with spaces around it still counts as connected, and the .codex folder makes
  // codex detected.
  writeText(configOf("codex"), "  [mcp_servers.morl]  \n");
  writeText(configOf("cursor"), R"({"mcpServers": {"morl": {}}})");  // makes the .cursor folder
  writeText(configOf("vscode"), R"({"mcpServers": {"morl": {}}})");  // VS Code's key is "servers"
  // Any morl object under the app's key counts as connected, even an empty one. lm-studio stays
  // undetected because nothing made its folder.
  EXPECT_EQ(flags(), (std::vector<std::string>{"claude-desktop detected restart", "claude-code",
                                               "cursor detected connected restart", "vscode detected",
                                               "lm-studio restart", "codex detected connected"}));
  const auto names = listAiClients(setup);
  EXPECT_EQ(names[3].name, "VS Code");
  EXPECT_EQ(names[5].name, "Codex CLI");
}

// Only commands that are absolute paths to a missing file are rewritten to setup.executable: the
// bare name "morl", the existing file and the name "morl-nightly" are kept. The changed config
// paths come back in table order.
TEST_F(AiClientsTest, MovedEntriesArePointedAtThisProgram) {
  const std::string gone = pathText(tmp / "old" / "morl");
  const std::string existing = pathText(tmp / "other" / "morl");
  // The file is made so that this absolute path exists, unlike gone.
  writeText(existing, "");
  const auto entry = [](const char* key, const std::string& command) {
    return nlohmann::json{{key, {{"morl", {{"command", command}, {"args", {"--mcp-stdio"}}}}}}}.dump();
  };
  writeText(configOf("cursor"), entry("mcpServers", gone));
  writeText(configOf("codex"), "[mcp_servers.morl]\ncommand = '" + gone + "'\nargs = [\"--mcp-stdio\"]\n");
  const std::string bare = entry("servers", "morl");
  const std::string elsewhere = entry("mcpServers", existing);
  const std::string onPath = entry("mcpServers", "morl-nightly");
  writeText(configOf("vscode"), bare);
  writeText(configOf("lm-studio"), elsewhere);
  writeText(configOf("claude-desktop"), onPath);

  EXPECT_EQ(refreshAiClientPaths(setup), (std::vector<fs::path>{configOf("cursor"), configOf("codex")}));
  EXPECT_EQ(jsonEntryCommand(readText(configOf("cursor")), "mcpServers"), kExe);
  EXPECT_EQ(codexEntryCommand(readText(configOf("codex"))), kExe);
  EXPECT_EQ(readText(configOf("vscode")), bare);
  EXPECT_EQ(readText(configOf("lm-studio")), elsewhere);
  EXPECT_EQ(readText(configOf("claude-desktop")), onPath);
  // The second call changes nothing even though kExe need not exist on this machine, because
  // commands that already equal setup.executable are left alone.
  EXPECT_TRUE(refreshAiClientPaths(setup).empty()) << "nothing left to update";

  setup.executable.clear();
  writeText(configOf("cursor"), entry("mcpServers", gone));
  // With an empty executable, even a command that points at a missing file is kept.
  EXPECT_TRUE(refreshAiClientPaths(setup).empty()) << "without its own path Morl changes nothing";
}

// --- Claude Code, through its own command ----------------------------------------------------

#ifndef _WIN32
TEST_F(AiClientsTest, ClaudeCodeIsToldWithItsOwnCommands) {
  const fs::path record = tmp / "record.txt";
  // The script appends each argument in brackets and then a line break, so each call adds one line
  // to record.
  writeProgram(tmp / "bin" / "claude",
               "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" + record.string() + "'\necho >> '" + record.string() + "'\n");
  const std::string remove = "[mcp][remove][--scope][user][morl]\n";

  auto status = connect("claude-code");
  ASSERT_TRUE(status.ok()) << status.error();
  // Connecting first removes any old user-scope entry, then adds one that passes the executable
  // and --mcp-stdio after "--".
  EXPECT_EQ(readText(record), remove + "[mcp][add][--scope][user][morl][--][/opt/Morl/morl][--mcp-stdio]\n");
  EXPECT_TRUE(status->detected);
  EXPECT_FALSE(status->connected) << "the fake keeps no .claude.json";

  // connected is read from mcpServers.morl in home/.claude.json, so writing that file alone
  // changes the status.
  writeText(tmp / "home" / ".claude.json", R"({"projects": {}, "mcpServers": {"morl": {"command": "x"}}})");
  EXPECT_TRUE(aiClientStatus(setup, "claude-code")->connected);

  fs::remove(record);
  ASSERT_TRUE(disconnect("claude-code").ok());
  // Disconnecting runs only the remove command.
  EXPECT_EQ(readText(record), remove);
}

TEST_F(AiClientsTest, ClaudeCodeFailuresAreReported) {
  // A 500 ms limit shows up in the message as 0.5 s and keeps the "hangs" case short.
  setup.claudeCodeTimeLimit = 500ms;
  struct Case {
    const char* name;
    std::optional<std::string> program;  // none: not on PATH
    std::string error;
  };
  const Case cases[] = {
      {"not on PATH", std::nullopt, "Claude Code isn't on PATH."},
      {"says why", "echo 'no such scope: user' >&2\nexit 1\n", "Claude Code said: no such scope: user"},
      {"says nothing", "exit 3\n", "Claude Code said: exit status 3"},
      {"hangs", "sleep 30\n", "Couldn't run Claude Code: timed out after 0.5 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bin folder is emptied each round, so the "not on PATH" case truly has no claude.
    fs::remove_all(tmp / "bin");
    if (c.program) writeProgram(tmp / "bin" / "claude", *c.program);
    EXPECT_EQ(disconnect("claude-code").error(), c.error);
    EXPECT_EQ(connect("claude-code").error(), c.error);
  }

  // Content that is neither a script nor a loadable program makes exec fail, and the system's
  // reason follows the fixed prefix.
  writeText(tmp / "bin" / "claude", "\x7F" "ELF but not really");
  fs::permissions(tmp / "bin" / "claude", fs::perms::owner_all);
  EXPECT_EQ(connect("claude-code").error(), "Couldn't run Claude Code: Exec format error");
}

TEST(RunProcessTest, KeepsBothOutputsUpToTheirLimit) {
  TempDir tmp;
  // The script exits only after tr has written every byte to standard error. An ok result with
  // exit code 4 therefore shows that output past the limit is consumed and dropped, not left to
  // stall the program.
  writeProgram(tmp / "talk", "head -c 3000000 /dev/zero | tr '\\0' e >&2\necho out\nexit 4\n");
  const auto ran = platform::runProcess(tmp / "talk", {});
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ(ran->exitCode, 4);
  EXPECT_EQ(ran->standardOutput, "out\n");
  EXPECT_EQ(ran->standardError, std::string(platform::kProcessOutputLimit, 'e'));
}

TEST(RunProcessTest, EndsWhenTheProgramDoesThoughItsChildLingers) {
  TempDir tmp;
  // The background sleep keeps the script's output pipe open after the script exits, and its pid
  // is saved so it can be killed afterwards.
  writeProgram(tmp / "leave", "sleep 60 &\necho $! > '" + (tmp / "pid").string() + "'\necho started\n");
  platform::ProcessOptions options;
  options.timeLimit = 30s;  // reached only if the lingering child's hold on the output were waited out
  const auto ran = platform::runProcess(tmp / "leave", {}, options);
  // The pid > 0 test matters because atoi gives 0 for unreadable text, and kill(0, …) would signal
  // the test's whole process group.
  if (const int lingering = std::atoi(readText(tmp / "pid").c_str()); lingering > 0) ::kill(lingering, SIGKILL);
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ(ran->standardOutput, "started\n");
}

TEST(RunProcessTest, AStopRequestEndsTheProgram) {
  TempDir tmp;
  writeProgram(tmp / "wait", "sleep 60\n");
  std::stop_source stop;
  // The stop is requested before the call, so runProcess must end the 60-second sleep and report
  // "stopped".
  stop.request_stop();
  platform::ProcessOptions options;
  options.stop = stop.get_token();
  const auto ran = platform::runProcess(tmp / "wait", {}, options);
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.error(), "stopped");
}
#endif

#ifdef _WIN32
// The npm shim of Claude Code is a batch file that hands its arguments on with %*: cmd reads
// them twice, and none of its syntax in them may act. (A % is left to the table of
// windows_command_line_test.cpp: wine's cmd, unlike Windows', expands variables once more in
// the text %* stands for.)
TEST_F(AiClientsTest, ClaudeCodeAsABatchFileGetsItsArgumentsAsTheyAre) {
  // %~dp0 puts record.txt next to the script, and echo %* writes the arguments exactly as cmd
  // received them.
  writeText(tmp / "bin" / "claude.cmd", "@echo off\r\n>>\"%~dp0record.txt\" echo %*\r\n");
  // The path holds cmd's special characters, a single quote and double quotes. The expected record
  // shows each argument double-quoted, with inner double quotes escaped by backslashes.
  setup.executable = R"(C:\Program Files (x86)\a & b | c!\it's "here" ^ <now>\morl.exe)";
  const auto status = connect("claude-code");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(readText(tmp / "bin" / "record.txt"),
            "\"mcp\" \"remove\" \"--scope\" \"user\" \"morl\"\r\n"
            R"("mcp" "add" "--scope" "user" "morl" "--" "C:\Program Files (x86)\a & b | c!\it's \"here\" ^ <now>\morl.exe" "--mcp-stdio")"
            "\r\n");

  setup.claudeCodeTimeLimit = 500ms;
  // An endless goto loop checks that the time limit also ends a batch file.
  writeText(tmp / "bin" / "claude.cmd", "@echo off\r\n:again\r\ngoto again\r\n");
  EXPECT_EQ(connect("claude-code").error(), "Couldn't run Claude Code: timed out after 0.5 s");
}
#endif

// --- The host commands -----------------------------------------------------------------------

class HostAiClientsTest : public AiClientsTest {
 protected:
  // Runs the loop until `done` holds or five seconds pass.
  void runUntil(const std::function<bool()>& done) {
    // 5000 rounds of at most 1 ms of waiting each bound the run to about five seconds. runPending
    // runs the callbacks that Host posts back to the loop.
    for (int i = 0; i < 5000 && !done(); ++i) {
      loop.runPending();
      loop.waitForWork(1ms);
    }
    // A failing ASSERT here returns only from runUntil; the test keeps going but is marked failed.
    ASSERT_TRUE(done());
  }

  SystemClock clock;
  EditorLoop loop{clock};
  // A pool of two workers runs the client operations off the editor thread.
  WorkerPool pool{2};
  // The environment is fetched through a lambda on each request, so clearing setup.environment
  // later changes what Host sees.
  Host host{loop, pool, [this] { return setup.environment; }, platform::currentOs(), "Test OS"};
};

TEST_F(HostAiClientsTest, CommandsAnswerOnTheEditorThread) {
  std::optional<Result<std::vector<AiClientStatus>>> list;
  const auto listNow = [&] {
    list.reset();
    host.aiClientsList([&](Result<std::vector<AiClientStatus>> r) {
      EXPECT_TRUE(loop.isEditorThread());
      list = std::move(r);
    });
    runUntil([&] { return list.has_value(); });
    EXPECT_TRUE(list->ok());
    std::vector<std::string> ids;
    for (const AiClientStatus& s : **list) ids.push_back(s.id + (s.connected ? " connected" : ""));
    return ids;
  };
  // No app is connected at first; the ids come in table order.
  EXPECT_EQ(listNow(), (std::vector<std::string>{"claude-desktop", "claude-code", "cursor", "vscode", "lm-studio", "codex"}));

  // Making the .lmstudio folder lets lm-studio be detected before it is connected.
  fs::create_directories(tmp / "home" / ".lmstudio");
  std::optional<Result<AiClientStatus>> changed;
  host.aiClientsConnect("lm-studio", [&](Result<AiClientStatus> r) {
    EXPECT_TRUE(loop.isEditorThread());
    changed = std::move(r);
  });
  runUntil([&] { return changed.has_value(); });
  ASSERT_TRUE(changed->ok()) << changed->error();
  EXPECT_EQ(**changed, (AiClientStatus{"lm-studio", "LM Studio", true, true, true}));
  // Host writes its own platform::executablePath(), not kExe from the fixture's setup.
  EXPECT_EQ(jsonEntryCommand(readText(configOf("lm-studio")), "mcpServers"), pathText(platform::executablePath()));
  EXPECT_EQ(listNow()[4], "lm-studio connected");

  changed.reset();
  host.aiClientsDisconnect("lm-studio", [&](Result<AiClientStatus> r) { changed = std::move(r); });
  runUntil([&] { return changed.has_value(); });
  ASSERT_TRUE(changed->ok());
  EXPECT_FALSE((*changed)->connected);

  changed.reset();
  host.aiClientsConnect("notepad", [&](Result<AiClientStatus> r) { changed = std::move(r); });
  runUntil([&] { return changed.has_value(); });
  EXPECT_EQ(changed->error(), "Unknown app notepad");

  // With no environment, listing gives an empty list instead of an error.
  setup.environment.vars.clear();
  EXPECT_TRUE(listNow().empty());
}

}  // namespace
}  // namespace morl
