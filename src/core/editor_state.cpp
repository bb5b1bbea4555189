/*
 * Keeps the editor's saved settings as one JSON record and writes it through a background writer.
 * EditorState registers fields with defaults and checks and repairs stored values against them on
 * load and on registration. It keeps session-only fields out of the record, and on each change it
 * notifies listeners and arms a single delayed write. ThreadedRecordWriter owns a thread that
 * opens the store and writes queued records, merging records that share a key.
 */
#include "core/editor_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/json_input.h"
#include "core/thread_start.h"

namespace morl {

// --- The writer ------------------------------------------------------------------------------------

ThreadedRecordWriter::ThreadedRecordWriter(std::function<std::unique_ptr<SettingsStore>()> open)
    : thread_(startThread([this, open = std::move(open)] { run(open); })) {}

ThreadedRecordWriter::~ThreadedRecordWriter() {
  {
    std::lock_guard lock(mutex_);
    // The writer thread returns only once the queue is empty, so records queued before destruction
    // are still written before join returns.
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ThreadedRecordWriter::write(std::string key, std::string record) {
  {
    std::lock_guard lock(mutex_);
    const auto same = std::find_if(pending_.begin(), pending_.end(), [&key](const auto& entry) { return entry.first == key; });
    if (same != pending_.end()) {
      // A newer record for a queued key replaces the older one in its queue position, so only the
      // latest is written.
      same->second = std::move(record);
    } else {
      pending_.emplace_back(std::move(key), std::move(record));
    }
  }
  wake_.notify_all();
}

void ThreadedRecordWriter::flush() {
  std::unique_lock lock(mutex_);
  // Waits for an empty queue and no write in progress; busy_ covers a record taken off the queue
  // but not yet stored.
  done_.wait(lock, [this] { return pending_.empty() && !busy_; });
}

void ThreadedRecordWriter::run(const std::function<std::unique_ptr<SettingsStore>()>& open) {
  // The store is opened on the writer thread; without a store, records are still taken off the
  // queue and dropped, so flush returns.
  const std::unique_ptr<SettingsStore> store = open ? open() : nullptr;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
    if (pending_.empty()) return;  // stopping with nothing left
    auto [key, record] = std::move(pending_.front());
    pending_.erase(pending_.begin());
    busy_ = true;
    // Unlocked during the store write so that write() callers can keep queuing meanwhile.
    lock.unlock();
    if (store) (void)store->set(key, record);
    lock.lock();
    busy_ = false;
    done_.notify_all();
  }
}

// --- The record ------------------------------------------------------------------------------------

namespace {

// Whether a stored value has the JSON type of a default (any number for a number).
bool sameType(const EditorState::Json& stored, const EditorState::Json& fallback) {
  if (fallback.is_number()) return stored.is_number();
  return stored.type() == fallback.type();
}

// Replaces the value under `key`, keeping the key's place, or adds it at the end.
void put(EditorState::Json& object, std::string_view key, EditorState::Json value) {
  const auto found = object.find(key);
  if (found != object.end()) {
    *found = std::move(value);
  } else {
    object[std::string(key)] = std::move(value);
  }
}

}  // namespace

EditorState::EditorState(EditorLoop& loop, RecordWriter* writer) : loop_(loop), writer_(writer) {}

EditorState::~EditorState() {
  // The timer's task captures this, so it must not run after destruction; unwritten changes are
  // not written here.
  if (timer_) loop_.cancel(timer_);
}

void EditorState::load(std::optional<std::string_view> stored) {
  record_ = stored ? parseRecordObject(*stored) : Json::object();
  // A background picture is not kept between runs: the sky stands in for it.
  if (const auto render = record_.find("render"); render != record_.end() && render->is_object()) {
    if (const auto background = render->find("background"); background != render->end() && *background == "image") {
      *background = "sky";
      put(*render, "bgName", "");
    }
  }
  // Fields registered before load are resolved again against the new record, so their repaired
  // values replace what was stored.
  for (const Field& field : fields_) {
    const auto found = record_.find(field.key);
    put(record_, field.key, resolve(field, found != record_.end() ? &*found : nullptr));
  }
}

EditorState::Json EditorState::resolve(const Field& field, const Json* stored) const {
  if (!stored) return field.fallback;
  if (field.fallback.is_object()) {
    if (!stored->is_object()) return field.fallback;
    // The stored sub-record with each of the default's keys checked by type; its other keys stay.
    Json merged = *stored;
    for (const auto& [key, fallback] : field.fallback.items()) {
      const auto found = merged.find(key);
      if (found == merged.end() || !sameType(*found, fallback)) put(merged, key, fallback);
    }
    return merged;
  }
  // A check decides alone: its result replaces the type test, and a rejection gives the default.
  if (field.check) return field.check(*stored).value_or(field.fallback);
  return sameType(*stored, field.fallback) ? *stored : field.fallback;
}

void EditorState::field(std::string key, Json fallback, Check check) {
  Field entry{std::move(key), std::move(fallback), std::move(check)};
  const auto found = record_.find(entry.key);
  // Resolved at once, so a field registered after load is repaired too; registering a key again
  // replaces its default and check.
  put(record_, entry.key, resolve(entry, found != record_.end() ? &*found : nullptr));
  const auto same = std::find_if(fields_.begin(), fields_.end(), [&entry](const Field& f) { return f.key == entry.key; });
  if (same != fields_.end()) {
    *same = std::move(entry);
  } else {
    fields_.push_back(std::move(entry));
  }
}

void EditorState::sessionField(std::string key, Json initial) {
  record_.erase(key);  // a value stored by an older version is not carried on
  put(session_, key, std::move(initial));
}

const EditorState::Json& EditorState::get(std::string_view key) const {
  static const Json kNull;
  // Session values shadow record values of the same key; an unknown key yields a shared null.
  if (const auto session = session_.find(key); session != session_.end()) return *session;
  const auto found = record_.find(key);
  return found != record_.end() ? *found : kNull;
}

void EditorState::set(std::string_view key, Json value) {
  if (const auto session = session_.find(key); session != session_.end()) {
    // An equal value changes nothing. Session changes notify listeners but are never written.
    if (*session == value) return;
    *session = std::move(value);
    for (const auto& listener : listeners_) listener(key);
    return;
  }
  const auto found = record_.find(key);
  if (found != record_.end() && *found == value) return;
  put(record_, key, std::move(value));
  scheduleWrite();
  for (const auto& listener : listeners_) listener(key);
}

std::string EditorState::text() const { return recordText(record_); }

void EditorState::scheduleWrite() {
  dirty_ = true;
  // Only one timer runs at a time: later changes within kWriteDelay only mark the record dirty,
  // and the write goes out that long after the first change.
  if (timer_) return;
  timer_ = loop_.callAfter(kWriteDelay, [this] {
    timer_ = 0;
    writeNow();
  });
}

void EditorState::writeNow() {
  if (!dirty_) return;
  dirty_ = false;
  // The whole record's text is written under the single key kKey.
  if (writer_) writer_->write(std::string(kKey), text());
}

void EditorState::flush() {
  // Cancels the pending timer, queues the record now, then waits until the writer thread has
  // stored it.
  if (timer_) {
    loop_.cancel(timer_);
    timer_ = 0;
  }
  writeNow();
  if (writer_) writer_->flush();
}

// --- Checks ----------------------------------------------------------------------------------------

EditorState::Check EditorState::number(double low, double high, bool whole) {
  return [low, high, whole](const Json& stored) -> std::optional<Json> {
    if (!stored.is_number()) return std::nullopt;
    const double value = stored.get<double>();
    // Bounds are inclusive, and NaN or infinity is refused; with whole set, 3.0 passes and 2.5
    // gives the default.
    if (!std::isfinite(value) || value < low || value > high) return std::nullopt;
    if (whole && std::floor(value) != value) return std::nullopt;
    return stored;
  };
}

EditorState::Check EditorState::oneOf(std::vector<std::string> texts) {
  return [texts = std::move(texts)](const Json& stored) -> std::optional<Json> {
    if (!stored.is_string()) return std::nullopt;
    const std::string& text = stored.get_ref<const std::string&>();
    // Only an exact, case-sensitive match with one of the listed texts passes.
    if (std::find(texts.begin(), texts.end(), text) == texts.end()) return std::nullopt;
    return stored;
  };
}

EditorState::Check EditorState::boolean() {
  return [](const Json& stored) -> std::optional<Json> {
    if (!stored.is_boolean()) return std::nullopt;
    return stored;
  };
}

}  // namespace morl
