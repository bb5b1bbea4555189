/*
 * Handles the open project as a file: saving, opening, the save-changes prompt, the
 * recent-projects list kept as JSON in the settings store, and the undo budget read from settings.
 * Saving and reading run in two phases. The editor thread captures or reads the data, a worker
 * serialises or parses it, and the result comes back on the editor loop. Saves run one at a time:
 * `saving_` marks one in flight, and `waitingSaves_` queues later requests in order. Every public
 * action reports through its `Done` callback. Open, Open Recent and New first pass through
 * `okToDiscard`.
 */
#include "model/project_session.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "core/json_input.h"
#include "core/paths.h"
#include "core/text.h"
#include "model/project_file.h"

namespace morl {
namespace {

const std::vector<FileFilter> kProjectFilter = {{"Project", {"morl"}}};

// The check ignores case, so "Scene.MORL" gives "Scene" and "Scene" stays "Scene". The save name
// then adds ".morl" exactly once.
std::string withoutMorl(const std::string& name) {
  const std::string lower = asciiLower(name);
  return lower.ends_with(".morl") ? name.substr(0, name.size() - 5) : name;
}

}  // namespace

std::vector<RecentProject> readRecentProjects(const SettingsStore& settings) {
  std::vector<RecentProject> out;
  const auto stored = settings.get(kRecentKey);
  if (!stored) return out;
  // A stored value that is not a JSON array gives an empty list. Parsing goes through
  // `parseJsonInput`, so damaged text is handled the same way.
  const auto list = parseJsonInput(*stored).value;
  if (!list.is_array()) return out;
  for (const auto& e : list) {
    // Only the first `kRecentProjects` entries are read, even if the store holds more.
    if (out.size() == kRecentProjects) break;
    // An entry needs a string name. Path, time and thumb are optional and keep their defaults when
    // they are missing or have the wrong type.
    if (!e.is_object() || !e.contains("name") || !e["name"].is_string()) continue;
    RecentProject entry;
    entry.name = e["name"].get<std::string>();
    if (e.contains("path") && e["path"].is_string()) entry.path = e["path"].get<std::string>();
    if (e.contains("time") && e["time"].is_number()) entry.time = e["time"].get<std::int64_t>();
    if (e.contains("thumb") && e["thumb"].is_string()) entry.thumb = e["thumb"].get<std::string>();
    out.push_back(std::move(entry));
  }
  return out;
}

void addRecentProject(SettingsStore& settings, RecentProject entry) {
  std::vector<RecentProject> list = readRecentProjects(settings);
  // With a path, entries with the same path are dropped. Without one, any entry with the same name
  // is dropped, whatever its path.
  std::erase_if(list, [&](const RecentProject& r) { return entry.path.empty() ? r.name == entry.name : r.path == entry.path; });
  list.insert(list.begin(), std::move(entry));
  if (list.size() > kRecentProjects) list.resize(kRecentProjects);
  nlohmann::json json = nlohmann::json::array();
  for (const RecentProject& r : list) json.push_back({{"name", r.name}, {"path", r.path}, {"time", r.time}, {"thumb", r.thumb}});
  (void)settings.set(kRecentKey, json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::size_t readHistoryBudget(const SettingsStore& settings) {
  // For example, a stored 512 gives 512 * 1048576 = 536870912 bytes. Zero, negatives, values over
  // 1 << 20, non-integers and a missing key all fall back to the history's default.
  constexpr std::uint64_t kMegabyte = 1 << 20;
  const auto stored = settings.get(kHistoryBudgetKey);
  const auto value = stored ? parseJsonInput(*stored).value : nlohmann::json();
  if (value.is_number_integer()) {
    const auto megabytes = value.get<std::int64_t>();
    if (megabytes >= 1 && megabytes <= (1 << 20)) return static_cast<std::size_t>(static_cast<std::uint64_t>(megabytes) * kMegabyte);
  }
  return UndoHistory::kDefaultByteBudget;
}

ProjectSession::ProjectSession(Services services) : s_(std::move(services)) {
  // Without a settings store, the history keeps whatever budget it already had.
  if (s_.settings) s_.project.history().setByteBudget(readHistoryBudget(*s_.settings));
}

std::string ProjectSession::windowTitle() const {
  return (s_.project.hasUnsavedChanges() ? "* " : "") + name_ + " - Morl";
}

void ProjectSession::okToDiscard(Done done) {
  if (!s_.project.hasUnsavedChanges()) {
    done(true);
    return;
  }
  ChooseRequest request;
  request.title = "Save changes?";
  request.message = "\"" + name_ + "\" has changes that haven't been saved to a file.";
  request.detail = "Don\xE2\x80\x99t save throws them away. Autosave keeps a copy only until you start something new.";
  request.buttons = {{"cancel", "Cancel", ButtonKind::Plain},
                     {"discard", "Don\xE2\x80\x99t save", ButtonKind::Plain},
                     {"save", "Save", ButtonKind::Primary}};
  // A dismissed dialog gives no answer. That counts as neither save nor discard, so `done(false)`.
  // After "save", `done` receives the save's own result, so a cancelled or failed save also stops
  // the caller.
  s_.dialogs.choose(std::move(request), [this, done = std::move(done)](std::optional<std::string> answer) {
    if (answer == "save") {
      save(false, done);
    } else {
      done(answer == "discard");
    }
  });
}

void ProjectSession::save(bool saveAs, Done done) {
  // Requests made while a save runs wait in order and start from `finishSave`.
  if (saving_) {
    waitingSaves_.emplace_back(saveAs, std::move(done));
    return;
  }
  startSave(saveAs, std::move(done));
}

void ProjectSession::startSave(bool saveAs, Done done) {
  saving_ = true;
  // The document is captured on the editor thread and only the copy goes to the worker. Its
  // `editRevision` is what gets marked saved, so edits made during the save still count as
  // unsaved.
  auto captured = std::make_shared<DocumentData>(s_.project.capture());
  const std::uint64_t revision = captured->editRevision;
  // The document being saved: its name and file, and which load of the project it is.
  const std::string name = name_;
  // Save As passes no existing file, so `saveFile` is not given the current path.
  const std::optional<std::filesystem::path> existing = saveAs ? std::nullopt : path_;
  // The load count at capture time tells the callback whether another document replaced this one
  // meanwhile.
  const std::uint64_t document = s_.project.loads();
  runInBackground<std::shared_ptr<Bytes>>(
      s_.pool, s_.loop, [captured] { return std::make_shared<Bytes>(serializeProject(*captured)); },
      [this, revision, done, name, existing, document](std::shared_ptr<Bytes> bytes) {
        s_.files.saveFile(withoutMorl(name) + ".morl", std::move(*bytes), kProjectFilter, existing, {},
                          [this, revision, done, document](Result<std::optional<std::filesystem::path>> written) {
                            if (!written) {
                              s_.toasts.toast("Save failed: " + written.error());
                              finishSave(false, done);
                              return;
                            }
                            if (!*written) {  // cancelled
                              finishSave(false, done);
                              return;
                            }
                            const std::filesystem::path& file = **written;
                            const std::string fileName = pathText(file.filename());
                            // Another document came in meanwhile: the file holds the one before
                            // it, and the open one keeps its own name, path and saved state.
                            if (s_.project.loads() == document) {
                              path_ = file;
                              name_ = fileName;
                              s_.project.markSavedAt(revision);
                            }
                            // The recent entry is added even when a newer document is open,
                            // because the file was written.
                            if (s_.settings) addRecentProject(*s_.settings, {fileName, pathText(file), s_.clock.epochMs(), ""});
                            s_.toasts.toast("Saved " + fileName);
                            finishSave(true, done);
                          });
      },
      [this, done](std::exception_ptr) {
        s_.toasts.toast("Save failed: the project could not be written");
        finishSave(false, done);
      });
}

void ProjectSession::finishSave(bool ok, Done done) {
  saving_ = false;
  if (done) done(ok);
  // `done` may itself call `save`. That call starts at once because `saving_` is already false, so
  // the queue is only drained when `saving_` is still false afterwards.
  if (!saving_ && !waitingSaves_.empty()) {
    auto [saveAs, next] = std::move(waitingSaves_.front());
    waitingSaves_.pop_front();
    startSave(saveAs, std::move(next));
  }
}

void ProjectSession::open(Done done) {
  okToDiscard([this, done = std::move(done)](bool go) {
    if (!go) {
      if (done) done(false);
      return;
    }
    // A failed open shows a toast. A cancelled picker gives no file and only reports false.
    s_.files.openFile(kProjectFilter, [this, done](Result<std::optional<OpenedFile>> opened) {
      if (!opened) {
        s_.toasts.toast("Open failed: " + opened.error());
        if (done) done(false);
        return;
      }
      if (!*opened) {
        if (done) done(false);
        return;
      }
      loadBytes((*opened)->path, (*opened)->name, std::move((*opened)->bytes), done);
    });
  });
}

void ProjectSession::openPath(const std::filesystem::path& file, std::optional<std::string> name, Done done) {
  s_.files.readPath(file, [this, file, name = std::move(name), done](Result<Bytes> bytes) {
    if (!bytes) {
      s_.toasts.toast("Open failed: " + bytes.error());
      if (done) done(false);
      return;
    }
    // Without a given name, the project is named after the file name.
    loadBytes(file, name ? *name : pathText(file.filename()), std::move(*bytes), done);
  });
}

void ProjectSession::loadBytes(const std::filesystem::path& file, std::string name, Bytes bytes, Done done) {
  // Reading runs aside on a worker with its own ids; the open document is only replaced when
  // the whole file has been read.
  auto palettes = std::make_shared<std::vector<Palette>>(s_.project.palettes());
  // The text is made valid UTF-8 before parsing.
  auto text = std::make_shared<std::string>(toValidUtf8(toText(bytes)));
  // The clock is captured by reference and must outlive the background task.
  const Clock& clock = s_.clock;
  runInBackground<std::shared_ptr<Result<LoadedDocument>>>(
      s_.pool, s_.loop,
      [text, palettes, &clock, name] {
        // Each load builds its own `IdMaker`, so ids are made on the worker without touching the
        // project's.
        IdMaker ids(clock);
        return std::make_shared<Result<LoadedDocument>>(deserializeProject(*text, ids, *palettes, name));
      },
      [this, file, name, done](std::shared_ptr<Result<LoadedDocument>> loaded) {
        if (!*loaded) {
          s_.toasts.toast("Open failed: " + loaded->error());
          if (done) done(false);
          return;
        }
        // Repairs do not fail the open. Each one goes to the log with the project name in front,
        // and the toast gives their count.
        const std::size_t repairs = (*loaded)->repairs.size();
        for (const std::string& line : (*loaded)->repairs) {
          if (s_.log) s_.log(name + ": " + line);
        }
        s_.project.replaceDocument(std::move((*loaded)->data));
        name_ = name;
        path_ = file;
        const RecentProject entry{name_, pathText(file), s_.clock.epochMs(), ""};
        // The recent list is written 300 ms later on the editor loop, not during the open itself.
        s_.loop.callAfter(std::chrono::milliseconds(300), [this, entry] {
          if (s_.settings) addRecentProject(*s_.settings, entry);
        });
        if (onOpened_) onOpened_();
        s_.toasts.toast(repairs ? "Opened " + name_ + " (repaired " + std::to_string(repairs) + " problems; see the log)"
                                : "Opened " + name_);
        if (done) done(true);
      },
      [this, done](std::exception_ptr) {
        s_.toasts.toast("Open failed: the file could not be read");
        if (done) done(false);
      });
}

void ProjectSession::openRecent(const RecentProject& entry, Done done) {
  // An entry without a path cannot be read again, so the user is sent to Open Project. No prompt
  // is shown.
  if (entry.path.empty()) {
    s_.toasts.toast("Open this project again with Open Project");
    if (done) done(false);
    return;
  }
  okToDiscard([this, entry, done = std::move(done)](bool go) {
    if (!go) {
      if (done) done(false);
      return;
    }
    s_.files.readPath(pathFromText(entry.path), [this, entry, done](Result<Bytes> bytes) {
      if (!bytes) {
        s_.toasts.toast("Could not open " + entry.name + ": " + bytes.error() + ". It may have been moved.");
        if (done) done(false);
        return;
      }
      loadBytes(pathFromText(entry.path), entry.name, std::move(*bytes), done);
    });
  });
}

// `done` receives `go` either way. Name and path reset only when the user agreed to discard.
void ProjectSession::newProject(Done done) {
  okToDiscard([this, done = std::move(done)](bool go) {
    if (go) {
      s_.project.loadNewProject();
      name_ = "Untitled";
      path_.reset();
    }
    if (done) done(go);
  });
}

}  // namespace morl
