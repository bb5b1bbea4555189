/*
 * Tests the move from the old app folder to the new one. migrateFolder copies the tree under the
 * tag it is given and leaves the old folder in place. It skips symbolic links and copies nothing
 * when the new folder already exists. A copy that fails partway leaves neither the new folder nor
 * any staging entry behind. migrateLegacyFolders applies the same move to every base folder named
 * by the environment and reports problems through a callback.
 */
#include "host/legacy_migration.h"

#include <gtest/gtest.h>

#include "host/platform/platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace morl {
namespace {

using morl::testing::listTree;
using morl::testing::readText;
using morl::testing::TempDir;
using morl::testing::writeText;

TEST(LegacyMigrationTest, CopiesEverythingButLinksAndLeavesTheOldFolder) {
  TempDir tmp;
  const fs::path oldDir = tmp / "com.semlo.editor";
  writeText(oldDir / "ai-connection.json", "{\"port\":47332}");
  writeText(oldDir / "logs" / "morl.log", "old log");
  fs::create_directories(oldDir / "empty");
  // Links, where the system lets this process make them (Windows asks for a privilege).
  std::error_code noLinks;
  // The directory link points at its own parent and would form a loop if followed; when links
  // cannot be made, `noLinks` is set and the file link is not attempted.
  fs::create_directory_symlink("..", oldDir / "logs" / "loop", noLinks);
  if (!noLinks) fs::create_symlink(oldDir / "ai-connection.json", oldDir / "link.json", noLinks);

  // The tag "t1" only names the staging copy; it does not appear in the result.
  ASSERT_TRUE(migrateFolder(oldDir, tmp / "com.morl.app", "t1").ok());

  // listTree marks folders with a trailing slash. The empty folder is copied and both links are
  // left out.
  EXPECT_EQ(listTree(tmp / "com.morl.app"),
            (std::vector<std::string>{"ai-connection.json", "empty/", "logs/", "logs/morl.log"}));
  EXPECT_EQ(readText(tmp / "com.morl.app" / "logs" / "morl.log"), "old log");
  // The old folder keeps its files after the copy.
  EXPECT_TRUE(fs::exists(oldDir / "ai-connection.json"));
  // Any entry whose name contains ".partial" would be a staging copy that was not cleaned up.
  for (const auto& entry : fs::directory_iterator(tmp.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << "staging folder left behind";
  }
}

TEST(LegacyMigrationTest, NothingIsCopiedWhenTheNewFolderExists) {
  TempDir tmp;
  writeText(tmp / "com.semlo.editor" / "a.txt", "old");
  writeText(tmp / "com.morl.app" / "b.txt", "new");
  // An existing new folder is not an error: the call succeeds and the new folder keeps only its
  // own file.
  ASSERT_TRUE(migrateFolder(tmp / "com.semlo.editor", tmp / "com.morl.app", "t2").ok());
  EXPECT_EQ(listTree(tmp / "com.morl.app"), (std::vector<std::string>{"b.txt"}));
}

TEST(LegacyMigrationTest, AFailedCopyLeavesNoNewFolder) {
  // A folder deep enough that its copy under the longer staging name passes the system's limit
  // on path length: the copy fails midway, after some folders were already made.
  if (platform::currentOs() == Os::Windows) {
    GTEST_SKIP() << "Windows paths stop at 260 characters: neither the deep folder nor its removal can be made";
  }
  TempDir tmp;
  const fs::path oldDir = tmp / "com.semlo.editor";
  writeText(oldDir / "first.txt", "kept");
  fs::path deep = oldDir;
  while (deep.string().size() < 3900) deep /= std::string(150, 'd');
  fs::create_directories(deep);
  // The 200-character tag lengthens the staging name enough that the deep copy passes the length
  // limit.
  const std::string longTag(200, 't');

  const auto moved = migrateFolder(oldDir, tmp / "com.morl.app", longTag);

  EXPECT_FALSE(moved.ok());
  // The failure removes the folders made so far, so the new folder does not exist.
  EXPECT_FALSE(fs::exists(tmp / "com.morl.app"));
  for (const auto& entry : fs::directory_iterator(tmp.path())) {
    // The old folder is the only entry left in the temporary folder, which rules out a leftover
    // staging copy.
    EXPECT_EQ(entry.path().filename(), "com.semlo.editor") << "left behind: " << entry.path().filename();
  }
  EXPECT_EQ(readText(oldDir / "first.txt"), "kept");
}

TEST(LegacyMigrationTest, RunsOverEveryBaseAndReportsProblems) {
  TempDir tmp;
  writeText(tmp / "config" / "com.semlo.editor" / "a.txt", "a");
  writeText(tmp / "home" / ".local" / "share" / "com.semlo.editor" / "b.txt", "b");
  // Under this base the old name is a file, not a folder; it is skipped without a problem and not
  // copied.
  writeText(tmp / "data" / "com.semlo.editor", "a file, not a folder");
  const Environment env{{{"XDG_CONFIG_HOME", (tmp / "config").string()},
                         {"XDG_DATA_HOME", (tmp / "data").string()},
                         {"HOME", (tmp / "home").string()}}};
  std::vector<std::string> problems;
  // Every problem line is collected, so an empty list shows that all three bases were handled
  // without one.
  migrateLegacyFolders(env, platform::currentOs(), [&](const std::string& line) { problems.push_back(line); });
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(readText(tmp / "config" / "com.morl.app" / "a.txt"), "a");
  EXPECT_EQ(readText(tmp / "home" / ".local" / "share" / "com.morl.app" / "b.txt"), "b");
  EXPECT_FALSE(fs::exists(tmp / "data" / "com.morl.app"));
}

}  // namespace
}  // namespace morl
