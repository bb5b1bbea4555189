// editor_state.h - EditorState: the editor's interface settings, the `ui` record, as one JSON
// object in memory, and the only writer of the settings key "morl.ui".
//
// - The stored record is read once, at start (load). Owners then register their fields, each
//   with a default and a check: a stored value that the check refuses (a wrong type, out of
//   range) gives that field's default, and the rest of the record stays.
// - A field whose default is an object is merged key by key: each of the default's keys keeps a
//   stored value of the default's type (a number for a number, and so on), else takes the
//   default; the stored sub-record's other keys stay.
// - Keys nobody registers are kept as they were stored, in their order.
// - A stored `render.background` of "image" becomes "sky" with an empty `render.bgName` (the
//   picture it named is not kept between runs).
// - Every change (set) marks the record; the whole record is written 300 ms after the first
//   change not yet written, so a stream of changes (a resizer being dragged) writes at most once
//   per 300 ms. flush() writes at once (on exit). Writes go through a RecordWriter, which the
//   host runs off the editor thread on a settings connection of its own.
//
// Editor thread only, but for the writer's own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/editor_loop.h"
#include "core/storage.h"

namespace morl {

/// Stores whole records under a settings key.
class RecordWriter {
 public:
  virtual ~RecordWriter() = default;
  /// Stores `record` under `key`; a newer record for the key may replace one not stored yet.
  /// Failures are ignored.
  virtual void write(std::string key, std::string record) = 0;
  /// Returns once everything handed over has been stored.
  virtual void flush() = 0;
};

/// A RecordWriter that stores on a thread of its own, through a SettingsStore it opens there
/// (a store's connection is not shared between threads). Without a store (open answers null)
/// records are dropped.
class ThreadedRecordWriter final : public RecordWriter {
 public:
  explicit ThreadedRecordWriter(std::function<std::unique_ptr<SettingsStore>()> open);
  ~ThreadedRecordWriter() override;  // stores what is pending first
  ThreadedRecordWriter(const ThreadedRecordWriter&) = delete;
  ThreadedRecordWriter& operator=(const ThreadedRecordWriter&) = delete;

  void write(std::string key, std::string record) override;
  void flush() override;

 private:
  void run(const std::function<std::unique_ptr<SettingsStore>()>& open);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::pair<std::string, std::string>> pending_;  // key, record; one per key
  bool busy_ = false;  // the thread is storing a record taken from pending_
  bool stop_ = false;
  std::thread thread_;
};

class EditorState {
 public:
  using Json = nlohmann::ordered_json;
  /// The value to keep for a stored one; none: the field's default.
  using Check = std::function<std::optional<Json>(const Json& stored)>;

  static constexpr std::string_view kKey = "morl.ui";
  static constexpr std::chrono::milliseconds kWriteDelay{300};

  /// `writer` may be null: nothing is stored.
  EditorState(EditorLoop& loop, RecordWriter* writer);
  ~EditorState();
  EditorState(const EditorState&) = delete;
  EditorState& operator=(const EditorState&) = delete;

  /// Takes the stored record (none, or a text that is not a JSON object nested at most 64
  /// deep: an empty record) with the render background rule applied. Fields registered before
  /// are checked again.
  void load(std::optional<std::string_view> stored);

  /// Registers a field: its stored value if `check` accepts it (an object default: merged key by
  /// key, see the note at the top), else `fallback`. Without a check a stored value of the
  /// default's JSON type is kept. Registering a field twice replaces its default and check.
  void field(std::string key, Json fallback, Check check = {});

  /// A field that lives only while the editor runs (the current colour, the tool): it starts at
  /// `initial` each time and is never written.
  void sessionField(std::string key, Json initial);

  /// A field's value (null for a key that is neither registered nor stored).
  const Json& get(std::string_view key) const;
  /// Sets a field and schedules the write (a value equal to the current one changes nothing).
  void set(std::string_view key, Json value);
  /// The whole record as JSON text, as it is written.
  std::string text() const;
  const Json& record() const { return record_; }

  /// Writes now when something is unwritten, and waits until it is stored.
  void flush();
  /// Called after every set that changed something, with the key.
  void onChange(std::function<void(std::string_view key)> listener) { listeners_.push_back(std::move(listener)); }

  // --- Checks ---------------------------------------------------------------------------------
  /// A number within [low, high] (whole when `whole`).
  static Check number(double low, double high, bool whole = false);
  /// One of the texts.
  static Check oneOf(std::vector<std::string> texts);
  static Check boolean();

 private:
  struct Field {
    std::string key;
    Json fallback;
    Check check;
  };
  Json resolve(const Field& field, const Json* stored) const;
  void scheduleWrite();
  void writeNow();

  EditorLoop& loop_;
  RecordWriter* writer_;
  Json record_ = Json::object();
  Json session_ = Json::object();  // the session fields
  std::vector<Field> fields_;
  std::vector<std::function<void(std::string_view)>> listeners_;
  EditorLoop::TimerId timer_ = 0;
  bool dirty_ = false;
};

}  // namespace morl
