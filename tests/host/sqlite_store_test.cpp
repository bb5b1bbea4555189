/*
 * Checks the SQLite-backed settings and databases. SqliteSettingsStore must keep values across
 * reopening, and migrateSettingsKeys copies "semlo." keys to "morl." keys without overwriting.
 * SqliteDatabases accepts only plain lowercase names, and migrateLocalDatabases copies older
 * databases once.
 */
#include "host/sqlite_store.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace morl {
namespace {

using morl::testing::TempDir;

TEST(SqliteSettingsStoreTest, ValuesPersistAcrossOpens) {
  TempDir tmp;
  // The "nested" folder does not exist in a fresh TempDir, so open has to create it.
  const auto file = tmp / "nested" / kSettingsFileName;
  {
    auto store = SqliteSettingsStore::open(file);
    ASSERT_TRUE(store.ok()) << store.error();
    ASSERT_TRUE((*store)->set("morl.ui", R"({"theme":"dark"})").ok());
    ASSERT_TRUE((*store)->set("morl.recent", "[]").ok());
    // A second set on the same key replaces the first value.
    ASSERT_TRUE((*store)->set("morl.recent", "[\"a.morl\"]").ok());
    ASSERT_TRUE((*store)->set("morl.gone", "x").ok());
    ASSERT_TRUE((*store)->remove("morl.gone").ok());
  }
  auto store = SqliteSettingsStore::open(file);
  ASSERT_TRUE(store.ok());
  // Keys come back in key order, not insertion order, and without the removed key.
  EXPECT_EQ((*store)->keys(), (std::vector<std::string>{"morl.recent", "morl.ui"}));
  EXPECT_EQ((*store)->get("morl.recent"), "[\"a.morl\"]");
  EXPECT_EQ((*store)->get("morl.gone"), std::nullopt);
}

TEST(SqliteSettingsStoreTest, OldKeysMoveUnlessTheNewOneExists) {
  TempDir tmp;
  auto store = SqliteSettingsStore::open(tmp / kSettingsFileName);
  ASSERT_TRUE(store.ok());
  SettingsStore& settings = **store;
  ASSERT_TRUE(settings.set("semlo.ui", "old ui").ok());
  ASSERT_TRUE(settings.set("semlo.recent", "old recent").ok());
  ASSERT_TRUE(settings.set("morl.recent", "new recent").ok());
  ASSERT_TRUE(settings.set("semlox.other", "not ours").ok());

  migrateSettingsKeys(settings);

  // semlo.ui is copied to morl.ui and the old key stays. morl.recent already existed, so it is not
  // overwritten. "semlox." does not match the "semlo." prefix, so nothing becomes morlx.other.
  EXPECT_EQ(settings.get("morl.ui"), "old ui");
  EXPECT_EQ(settings.get("morl.recent"), "new recent");
  EXPECT_EQ(settings.get("semlo.ui"), "old ui");
  EXPECT_EQ(settings.get("morlx.other"), std::nullopt);
}

TEST(SqliteDatabasesTest, OldDatabasesAreCopiedOnceAndNeverOverwrite) {
  TempDir tmp;
  SqliteDatabases databases(tmp.path());
  // Three bytes including a zero and 0xFF, to show values are copied as bytes and not as C
  // strings.
  const std::string binary("\x00\x01\xFF", 3);
  {
    auto old = databases.open("semlo");
    ASSERT_TRUE(old.ok());
    ASSERT_TRUE((*old)->put("autosave", "current", binary).ok());
    ASSERT_TRUE((*old)->put("autosave", "meta", "{}").ok());
    ASSERT_TRUE((*old)->put("other", "ignored", "x").ok());
    auto versions = databases.open("semlo-versions");
    ASSERT_TRUE(versions.ok());
    // morl-versions already has v1, so migration must leave it alone.
    auto present = databases.open("morl-versions");  // the new one exists already
    ASSERT_TRUE((*versions)->put("versions", "v1", "old").ok());
    ASSERT_TRUE((*present)->put("versions", "v1", "new").ok());
  }
  std::vector<std::string> failures;
  // Each migration problem is reported through the callback; none is expected here.
  migrateLocalDatabases(databases, [&](std::string why) { failures.push_back(why); });
  EXPECT_TRUE(failures.empty());

  auto moved = databases.open("morl");
  ASSERT_TRUE(moved.ok());
  const auto entries = (*moved)->entries("autosave");
  ASSERT_TRUE(entries.ok());
  // Only the autosave entries reach "morl", in key order; the "other" namespace is not carried
  // over.
  EXPECT_EQ(*entries, (std::vector<LocalDatabase::Entry>{{"current", binary}, {"meta", "{}"}}));
  EXPECT_TRUE((*moved)->entries("other")->empty());
  auto kept = databases.open("morl-versions");
  // The database that already existed keeps "new" rather than receiving the older "old".
  EXPECT_EQ(*(*kept)->get("versions", "v1"), std::optional<std::string>("new"));
}

TEST(SqliteDatabasesTest, OnlyPlainNamesAreDatabases) {
  TempDir tmp;
  SqliteDatabases databases(tmp / "db");
  // Empty names, path separators, dots and capitals are all refused, and none of them is reported
  // as existing; a lowercase name with a dash is accepted.
  for (const char* name : {"../escape", "", "UPPER", "a/b", "name.sqlite3"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(databases.open(name).ok());
    EXPECT_FALSE(databases.exists(name));
  }
  EXPECT_TRUE(databases.open("morl-files").ok());
  EXPECT_TRUE(databases.exists("morl-files"));
}

}  // namespace
}  // namespace morl
