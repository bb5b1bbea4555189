// sqlite_store.h - The settings store and the local databases as SQLite files in the local
// data folder: "settings.sqlite3" holds the settings table, "{name}.sqlite3" each database.
//
// Files are opened in WAL mode; every write is one transaction. A store belongs to the thread
// that uses it (the editor thread); SQLite is built thread-safe, but the objects are not shared.
#pragma once

#include <filesystem>
#include <memory>

#include "core/storage.h"

struct sqlite3;

namespace morl {

class SqliteFile;

class SqliteSettingsStore final : public SettingsStore {
 public:
  static Result<std::unique_ptr<SqliteSettingsStore>> open(const std::filesystem::path& file);
  ~SqliteSettingsStore() override;

  std::optional<std::string> get(std::string_view key) const override;
  Result<void> set(std::string_view key, std::string_view value) override;
  Result<void> remove(std::string_view key) override;
  std::vector<std::string> keys() const override;

 private:
  explicit SqliteSettingsStore(std::unique_ptr<SqliteFile> file);
  std::unique_ptr<SqliteFile> file_;
};

class SqliteDatabases final : public LocalDatabases {
 public:
  /// Databases live in `folder`, which is created on the first open.
  explicit SqliteDatabases(std::filesystem::path folder) : folder_(std::move(folder)) {}

  bool exists(std::string_view name) const override;
  Result<std::unique_ptr<LocalDatabase>> open(std::string_view name) override;
  std::filesystem::path fileOf(std::string_view name) const;

 private:
  std::filesystem::path folder_;
};

inline constexpr const char* kSettingsFileName = "settings.sqlite3";

}  // namespace morl
