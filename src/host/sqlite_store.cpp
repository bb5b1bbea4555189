/*
 * Keeps settings and named local databases in SQLite files. SqliteFile opens a file, switches it
 * to WAL and applies a schema. Its nested Statement prepares one SQL string, binds parameters left
 * to right and steps it. The settings store and each SqliteDatabase own one SqliteFile and build a
 * fresh Statement for each call, so no prepared statement outlives the call that made it.
 * SqliteDatabases checks a name before mapping it to "{name}.sqlite3" in its folder.
 */
#include "host/sqlite_store.h"

#include <sqlite3.h>

#include "core/paths.h"

namespace morl {

// One open SQLite file and the few statements the stores need.
class SqliteFile {
 public:
  static Result<std::unique_ptr<SqliteFile>> open(const std::filesystem::path& path, const char* schema) {
    std::error_code ec;
    // create_directories reports no error when the folder already exists, so only a real failure
    // stops the open.
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail("Could not create " + pathText(path.parent_path()) + ": " + ec.message());
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(pathText(path).c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // The wrapper is built before rc is checked because sqlite3_open_v2 can hand back a handle
    // even when it fails. The destructor then closes that handle, and lastError can read its
    // message first.
    auto file = std::unique_ptr<SqliteFile>(new SqliteFile(db));
    if (rc != SQLITE_OK) return fail("Could not open " + pathText(path) + ": " + file->lastError());
    // Waits up to 2000 ms for another connection's lock instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db, 2000);
    if (auto ok = file->exec("PRAGMA journal_mode=WAL;"); !ok) return fail("Could not open " + pathText(path) + ": " + ok.error());
    if (auto ok = file->exec(schema); !ok) return fail("Could not open " + pathText(path) + ": " + ok.error());
    return file;
  }

  ~SqliteFile() { sqlite3_close(db_); }

  Result<void> exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
    std::string text = message ? message : lastError();
    sqlite3_free(message);
    return fail(text);
  }

  // db_ is null only when SQLite could not allocate a handle at all, hence the fixed text.
  std::string lastError() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }

  // A prepared statement with text and blob parameters bound in order.
  class Statement {
   public:
    // A failed prepare leaves stmt_ null. bind then does nothing and step returns SQLITE_ERROR, so
    // the failure surfaces at step or run rather than here.
    Statement(SqliteFile& file, const char* sql) : file_(file) {
      if (sqlite3_prepare_v2(file.db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    bool ok() const { return stmt_ != nullptr; }
    Statement& bind(std::string_view text) {
      // Parameters are numbered from 1, so the pre-increment makes the first bind fill ?1.
      // SQLITE_TRANSIENT makes SQLite copy the bytes, since the view need not outlive the call.
      if (stmt_) sqlite3_bind_text(stmt_, ++index_, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      return *this;
    }
    Statement& bindBlob(std::string_view bytes) {
      if (stmt_) sqlite3_bind_blob(stmt_, ++index_, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
      return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    // Reads the column as a blob so embedded zero bytes survive. A NULL value or a zero-length
    // blob gives an empty string.
    std::string column(int i) const {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
      return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))) : std::string();
    }
    // A returned row also counts as success, so both a write and a query can be run only for their
    // effect.
    Result<void> run() {
      const int rc = step();
      if (rc == SQLITE_DONE || rc == SQLITE_ROW) return {};
      return fail(file_.lastError());
    }

   private:
    SqliteFile& file_;
    sqlite3_stmt* stmt_ = nullptr;
    int index_ = 0;
  };

 private:
  explicit SqliteFile(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// --- Settings ----------------------------------------------------------------------------

Result<std::unique_ptr<SqliteSettingsStore>> SqliteSettingsStore::open(const std::filesystem::path& file) {
  // key is the primary key, which is what lets INSERT OR REPLACE in set overwrite an existing
  // value.
  auto opened = SqliteFile::open(file, "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);");
  if (!opened) return fail(opened.error());
  return std::unique_ptr<SqliteSettingsStore>(new SqliteSettingsStore(std::move(*opened)));
}

SqliteSettingsStore::SqliteSettingsStore(std::unique_ptr<SqliteFile> file) : file_(std::move(file)) {}
SqliteSettingsStore::~SqliteSettingsStore() = default;

std::optional<std::string> SqliteSettingsStore::get(std::string_view key) const {
  SqliteFile::Statement select(*file_, "SELECT value FROM settings WHERE key = ?1;");
  // Any result other than a row, including a prepare or step error, reads as an absent key.
  if (select.bind(key).step() != SQLITE_ROW) return std::nullopt;
  return select.column(0);
}

Result<void> SqliteSettingsStore::set(std::string_view key, std::string_view value) {
  // The temporary Statement lives until the end of the full expression, so run completes before it
  // is finalized.
  return SqliteFile::Statement(*file_, "INSERT OR REPLACE INTO settings(key, value) VALUES(?1, ?2);").bind(key).bind(value).run();
}

Result<void> SqliteSettingsStore::remove(std::string_view key) {
  return SqliteFile::Statement(*file_, "DELETE FROM settings WHERE key = ?1;").bind(key).run();
}

std::vector<std::string> SqliteSettingsStore::keys() const {
  std::vector<std::string> out;
  // The loop stops at the first result that is not a row, so a step error shortens the list
  // without being reported.
  SqliteFile::Statement select(*file_, "SELECT key FROM settings ORDER BY key;");
  while (select.step() == SQLITE_ROW) out.push_back(select.column(0));
  return out;
}

// --- Local databases ---------------------------------------------------------------------

namespace {

// Accepts 1 to 64 characters drawn from lowercase ASCII letters, digits and '-'. Because of this,
// a name joined in fileOf never holds a dot or a path separator. For example, "my-db" passes,
// while "../x" and "My" fail.
bool validDatabaseName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

class SqliteDatabase final : public LocalDatabase {
 public:
  explicit SqliteDatabase(std::unique_ptr<SqliteFile> file) : file_(std::move(file)) {}

  // Tells three outcomes apart: a row gives the value, SQLITE_DONE gives an empty optional for a
  // missing key, and anything else is an error.
  Result<std::optional<std::string>> get(std::string_view store, std::string_view key) const override {
    SqliteFile::Statement select(*file_, "SELECT value FROM entries WHERE store = ?1 AND key = ?2;");
    const int rc = select.bind(store).bind(key).step();
    if (rc == SQLITE_ROW) return std::optional<std::string>(select.column(0));
    if (rc == SQLITE_DONE) return std::optional<std::string>();
    return fail(file_->lastError());
  }

  Result<void> put(std::string_view store, std::string_view key, std::string_view value) override {
    // The value is bound as a blob so arbitrary bytes round-trip through column. The (store, key)
    // primary key makes a repeated put overwrite.
    return SqliteFile::Statement(*file_, "INSERT OR REPLACE INTO entries(store, key, value) VALUES(?1, ?2, ?3);")
        .bind(store).bind(key).bindBlob(value).run();
  }

  Result<void> remove(std::string_view store, std::string_view key) override {
    return SqliteFile::Statement(*file_, "DELETE FROM entries WHERE store = ?1 AND key = ?2;").bind(store).bind(key).run();
  }

  Result<std::vector<Entry>> entries(std::string_view store) const override {
    std::vector<Entry> out;
    SqliteFile::Statement select(*file_, "SELECT key, value FROM entries WHERE store = ?1 ORDER BY key;");
    select.bind(store);
    int rc;
    while ((rc = select.step()) == SQLITE_ROW) out.emplace_back(select.column(0), select.column(1));
    // A step error after some rows is reported instead of returning the partial list.
    if (rc != SQLITE_DONE) return fail(file_->lastError());
    return out;
  }

  Result<void> putAll(std::string_view store, const std::vector<Entry>& entries) override {
    // BEGIN IMMEDIATE takes the write lock up front, so a busy database is met here under the busy
    // timeout rather than partway through the puts.
    if (auto begun = file_->exec("BEGIN IMMEDIATE;"); !begun) return begun;
    for (const Entry& entry : entries) {
      // The first failed put rolls back every earlier put in this batch. The rollback's own result
      // is ignored, because the put's error is what gets returned.
      if (auto put = this->put(store, entry.first, entry.second); !put) {
        (void)file_->exec("ROLLBACK;");
        return put;
      }
    }
    // A failed COMMIT can leave the transaction open, so it is rolled back before the error is
    // returned.
    if (auto committed = file_->exec("COMMIT;"); !committed) {
      (void)file_->exec("ROLLBACK;");
      return committed;
    }
    return {};
  }

 private:
  std::unique_ptr<SqliteFile> file_;
};

}  // namespace

// fileOf does not check the name itself; exists and open validate the name before calling it.
std::filesystem::path SqliteDatabases::fileOf(std::string_view name) const {
  return folder_ / (std::string(name) + ".sqlite3");
}

bool SqliteDatabases::exists(std::string_view name) const {
  std::error_code ec;
  // An invalid name is never looked up on disk and reads as absent. The error_code keeps a
  // filesystem failure from throwing and makes it read as absent too.
  return validDatabaseName(name) && std::filesystem::is_regular_file(fileOf(name), ec);
}

Result<std::unique_ptr<LocalDatabase>> SqliteDatabases::open(std::string_view name) {
  if (!validDatabaseName(name)) return fail("not a database name: " + std::string(name));
  // user_version is set to 1 on every open, whether or not the table already existed.
  auto file = SqliteFile::open(fileOf(name),
                               "CREATE TABLE IF NOT EXISTS entries(store TEXT NOT NULL, key TEXT NOT NULL, "
                               "value BLOB NOT NULL, PRIMARY KEY(store, key));"
                               "PRAGMA user_version = 1;");
  if (!file) return fail(file.error());
  return std::unique_ptr<LocalDatabase>(std::make_unique<SqliteDatabase>(std::move(*file)));
}

}  // namespace morl
