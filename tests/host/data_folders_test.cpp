/*
 * Checks the data-folder resolvers as pure functions of an Environment and an Os, so every case
 * gives the same answer on any machine or system. A table of FolderCase rows pairs a variable map
 * and a system with one resolver and the path it must give. An empty expected path means the
 * resolver must return an error instead. A second test checks legacyMigrationBases for the order
 * of the bases it returns and for repeats.
 */
#include "host/data_folders.h"

#include <gtest/gtest.h>

namespace morl {
namespace {

using Resolver = Result<std::filesystem::path> (*)(const Environment&, Os);

// One table row. The resolver is called with an Environment built from vars and with os, not with
// the process's own environment.
struct FolderCase {
  const char* name;
  Os os;
  std::map<std::string, std::string, std::less<>> vars;
  Resolver resolve;
  std::string expected;  // empty: the folder cannot be determined
};

TEST(DataFoldersTest, ResolvesFromTheEnvironment) {
  const std::map<std::string, std::string, std::less<>> linuxHome = {{"HOME", "/home/al"}};
  const std::map<std::string, std::string, std::less<>> windows = {
      {"APPDATA", R"(C:\Users\al\AppData\Roaming)"},
      {"LOCALAPPDATA", R"(C:\Users\al\AppData\Local)"},
      {"USERPROFILE", R"(C:\Users\al)"}};
  // The rows set the rules. On Linux an XDG variable wins over HOME only when it is non-empty and
  // absolute, and "/data/" loses its trailing slash. A missing or relative HOME is an error,
  // unless an XDG variable already gives the folder. On Windows an empty or relative APPDATA or
  // LOCALAPPDATA falls back on USERPROFILE\AppData. Windows ignores XDG variables and HOME.
  const FolderCase cases[] = {
      {"linux settings default", Os::Linux, linuxHome, appSettingsFolder, "/home/al/.config/com.morl.app"},
      {"linux data default", Os::Linux, linuxHome, localDataFolder, "/home/al/.local/share/com.morl.app"},
      {"linux logs default", Os::Linux, linuxHome, logFolder, "/home/al/.local/state/com.morl.app/logs"},
      {"linux documents default", Os::Linux, linuxHome, documentsFolder, "/home/al/Documents"},
      {"linux library", Os::Linux, linuxHome, defaultLibraryFolder, "/home/al/Documents/Morl/Library"},
      {"linux shaders", Os::Linux, linuxHome, defaultShaderFolder, "/home/al/Documents/Morl/Shaders"},
      {"xdg settings", Os::Linux, {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/cfg"}}, appSettingsFolder, "/cfg/com.morl.app"},
      {"xdg data", Os::Linux, {{"HOME", "/h"}, {"XDG_DATA_HOME", "/data/"}}, localDataFolder, "/data/com.morl.app"},
      {"xdg state", Os::Linux, {{"HOME", "/h"}, {"XDG_STATE_HOME", "/st"}}, logFolder, "/st/com.morl.app/logs"},
      {"xdg documents", Os::Linux, {{"HOME", "/h"}, {"XDG_DOCUMENTS_DIR", "/docs"}}, documentsFolder, "/docs"},
      {"empty xdg is unset", Os::Linux, {{"HOME", "/h"}, {"XDG_CONFIG_HOME", ""}}, appSettingsFolder, "/h/.config/com.morl.app"},
      {"relative xdg is unset", Os::Linux, {{"HOME", "/h"}, {"XDG_DATA_HOME", "rel/data"}}, localDataFolder, "/h/.local/share/com.morl.app"},
      {"no home", Os::Linux, {}, appSettingsFolder, ""},
      {"relative home", Os::Linux, {{"HOME", "home"}}, logFolder, ""},
      {"xdg without home", Os::Linux, {{"XDG_CONFIG_HOME", "/cfg"}}, appSettingsFolder, "/cfg/com.morl.app"},
      {"windows settings", Os::Windows, windows, appSettingsFolder, R"(C:\Users\al\AppData\Roaming\com.morl.app)"},
      {"windows data", Os::Windows, windows, localDataFolder, R"(C:\Users\al\AppData\Local\com.morl.app)"},
      {"windows logs", Os::Windows, windows, logFolder, R"(C:\Users\al\AppData\Local\com.morl.app\logs)"},
      {"windows documents", Os::Windows, windows, documentsFolder, R"(C:\Users\al\Documents)"},
      {"windows library", Os::Windows, windows, defaultLibraryFolder, R"(C:\Users\al\Documents\Morl\Library)"},
      {"windows relative appdata", Os::Windows, {{"APPDATA", "Roaming"}, {"USERPROFILE", R"(D:\u)"}}, appSettingsFolder,
       R"(D:\u\AppData\Roaming\com.morl.app)"},
      {"windows empty localappdata", Os::Windows, {{"LOCALAPPDATA", ""}, {"USERPROFILE", R"(D:\u)"}}, logFolder,
       R"(D:\u\AppData\Local\com.morl.app\logs)"},
      {"windows ignores xdg", Os::Windows, {{"XDG_CONFIG_HOME", "/cfg"}, {"USERPROFILE", R"(D:\u)"}}, appSettingsFolder,
       R"(D:\u\AppData\Roaming\com.morl.app)"},
      {"windows without profile", Os::Windows, {{"HOME", "/home/al"}}, documentsFolder, ""},
  };
  // SCOPED_TRACE names the row in any failure. ASSERT_TRUE ends the test before a failed Result is
  // dereferenced.
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = c.resolve(Environment{c.vars}, c.os);
    if (c.expected.empty()) {
      EXPECT_FALSE(folder.ok());
    } else {
      ASSERT_TRUE(folder.ok()) << folder.error();
      EXPECT_EQ(folder->string(), c.expected);
    }
  }
}

TEST(DataFoldersTest, MigrationBasesInOrderWithoutRepeats) {
  // On Linux the list keeps APPDATA and the other bases in a fixed order. The empty LOCALAPPDATA
  // is dropped. The relative XDG_DATA_HOME gives way to /h/.local/share. /h/.config, set here
  // through XDG_CONFIG_HOME, appears only once, so four bases are expected.
  const Environment env{{{"APPDATA", "/a"}, {"LOCALAPPDATA", ""}, {"XDG_CONFIG_HOME", "/h/.config"},
                         {"XDG_DATA_HOME", "relative"}, {"HOME", "/h"}}};
  std::vector<std::string> bases;
  for (const auto& base : legacyMigrationBases(env, Os::Linux)) bases.push_back(base.string());
  EXPECT_EQ(bases, (std::vector<std::string>{"/a", "/h/.config", "/h/Library/Application Support", "/h/.local/share"}));
}

}  // namespace
}  // namespace morl
