// storage.h - The editor's persistent stores: the settings store ("morl.*" keys) and the local
// databases ("morl", "morl-versions", "morl-library", "morl-files"), each a set of named stores
// of key -> bytes.
//
// The editor thread owns both. Implementations keep every write in a transaction, so a crash
// leaves either the old or the new value. Failures are answered as Result texts, never thrown.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace morl {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual std::optional<std::string> get(std::string_view key) const = 0;
  virtual Result<void> set(std::string_view key, std::string_view value) = 0;
  virtual Result<void> remove(std::string_view key) = 0;
  virtual std::vector<std::string> keys() const = 0;  // in byte order
};

/// One open local database: named stores of key -> bytes.
class LocalDatabase {
 public:
  using Entry = std::pair<std::string, std::string>;  // key, value bytes
  virtual ~LocalDatabase() = default;
  virtual Result<std::optional<std::string>> get(std::string_view store, std::string_view key) const = 0;
  virtual Result<void> put(std::string_view store, std::string_view key, std::string_view value) = 0;
  virtual Result<void> remove(std::string_view store, std::string_view key) = 0;
  virtual Result<std::vector<Entry>> entries(std::string_view store) const = 0;  // keys in byte order
  /// Puts every entry in one transaction: all of them land, or none.
  virtual Result<void> putAll(std::string_view store, const std::vector<Entry>& entries) = 0;
};

class LocalDatabases {
 public:
  virtual ~LocalDatabases() = default;
  virtual bool exists(std::string_view name) const = 0;
  /// Opens the database, creating it when missing.
  virtual Result<std::unique_ptr<LocalDatabase>> open(std::string_view name) = 0;
};

/// For every "semlo.*" key, writes its value under "morl.*" unless that key exists already.
/// Old keys stay. Failures are ignored.
void migrateSettingsKeys(SettingsStore& settings);

/// Copies the earlier product's databases ("semlo" store "autosave" to "morl", "semlo-versions"
/// store "versions" to "morl-versions") when the old one exists and the new one does not.
/// Each pair is copied whole in one transaction; a failing pair is reported to `onFailure`
/// with "could not move old data" and the next pair is tried.
void migrateLocalDatabases(LocalDatabases& databases, const std::function<void(std::string)>& onFailure);

}  // namespace morl
