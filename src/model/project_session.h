// project_session.h - The open project as a file: its name and path, Save, Save As, Open, the
// save-changes prompt, the recent-projects list and the window title.
//
// Serialising runs on a worker from a consistent capture of the document; the revision recorded
// as saved is the captured one, so an edit made while saving stays unsaved. A save writes where
// the document it captured belongs, and when another document was opened or made while it ran,
// it finishes writing but leaves the new document's name, path and saved state alone. A second
// save waits for the first. Reading a file also runs on a worker; the document is replaced only
// when the whole file has been read. Editor thread.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/dialogs.h"
#include "core/editor_loop.h"
#include "core/file_access.h"
#include "core/storage.h"
#include "core/toasts.h"
#include "core/worker_pool.h"
#include "model/project.h"

namespace morl {

struct RecentProject {
  std::string name;
  std::string path;
  std::int64_t time = 0;  // milliseconds since 1970
  std::string thumb;      // an image data URL, or empty
  bool operator==(const RecentProject&) const = default;
};

inline constexpr std::size_t kRecentProjects = 8;
inline constexpr const char* kRecentKey = "morl.recent";
/// The most memory the undo history may keep, in megabytes (a whole number, 1 ... 1048576, as
/// decimal text); missing or bad: 1024.
inline constexpr const char* kHistoryBudgetKey = "morl.historyBudgetMB";

/// The recent list read from the settings store; damaged entries are left out.
std::vector<RecentProject> readRecentProjects(const SettingsStore& settings);
/// Puts an entry first (dropping an older one with the same path, or without a path the same
/// name), keeps 8, and stores the list.
void addRecentProject(SettingsStore& settings, RecentProject entry);
/// The undo history's byte budget from the settings store.
std::size_t readHistoryBudget(const SettingsStore& settings);

class ProjectSession {
 public:
  using Done = std::function<void(bool)>;
  using Log = std::function<void(const std::string&)>;

  struct Services {
    Project& project;
    FileAccess& files;
    Dialogs& dialogs;
    Toasts& toasts;
    SettingsStore* settings;  // may be null: no recent list
    WorkerPool& pool;
    EditorLoop& loop;
    const Clock& clock;
    Log log;  // repairs found while opening are written here
  };

  /// Applies the settings that belong to the open document (the undo history's budget).
  explicit ProjectSession(Services services);

  const std::string& name() const { return name_; }
  const std::optional<std::filesystem::path>& path() const { return path_; }
  /// "* Untitled - Morl" while there are unsaved changes, else "Untitled - Morl".
  std::string windowTitle() const;

  /// Asks "Save changes?" when there is anything unsaved; `done(true)` means go ahead.
  void okToDiscard(Done done);
  void save(bool saveAs, Done done);
  void open(Done done);
  /// Opens a file by path (recent list, launch files), named `name` or after the file.
  void openPath(const std::filesystem::path& file, std::optional<std::string> name, Done done);
  void newProject(Done done);
  /// After an import: the project is called `name`, has no file and counts as unsaved.
  void adoptUnsaved(std::string name) {
    name_ = std::move(name);
    path_.reset();
  }
  /// Opens an entry of the recent list (after the save-changes prompt).
  void openRecent(const RecentProject& entry, Done done);
  /// Called after a file was opened, to frame the model.
  void onOpened(std::function<void()> callback) { onOpened_ = std::move(callback); }

 private:
  void startSave(bool saveAs, Done done);
  void finishSave(bool ok, Done done);
  void loadBytes(const std::filesystem::path& file, std::string name, Bytes bytes, Done done);

  Services s_;
  std::string name_ = "Untitled";
  std::optional<std::filesystem::path> path_;
  bool saving_ = false;
  std::deque<std::pair<bool, Done>> waitingSaves_;
  std::function<void()> onOpened_;
};

}  // namespace morl
