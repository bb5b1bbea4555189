// voxel_files.h - Voxel files in the editor: importing one as a new unsaved project (the
// command, a file dropped on the window, a file given at launch), exporting all visible objects
// as one .vox, and exporting each object as its own file.
//
// Reading, parsing and building the objects happen on a worker; the document is replaced only
// when everything was read, so a bad file changes nothing. Outcomes are toasts. Editor thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dialogs.h"
#include "core/editor_loop.h"
#include "core/event_bus.h"
#include "core/file_access.h"
#include "core/toasts.h"
#include "core/worker_pool.h"
#include "formats/vox.h"
#include "model/project.h"
#include "model/project_session.h"

namespace morl {

/// The voxel file types the importer reads, by extension (lower case, no dot).
const std::vector<std::string>& voxelFileExtensions();
bool isVoxelFileName(std::string_view name);

/// Reads a voxel file by the lower-cased text after its last dot; "Unsupported file type: .{ext}"
/// for anything else.
Result<VoxFile> readVoxelFile(std::string_view fileName, std::span<const std::uint8_t> bytes);

/// What an import loads: the objects (without ids yet) and the palette when the file had one.
struct ImportedDocument {
  std::vector<std::unique_ptr<SceneObject>> objects;
  std::optional<Colors> palette;
  std::vector<std::string> warnings;
  std::uint64_t voxels = 0;
};

/// The objects of a read file, built off the document (any thread).
ImportedDocument buildImport(const VoxFile& file);

/// The last export, for "Export Again".
struct LastExport {
  std::string kind;  // "vox"
  std::filesystem::path path;
};

class VoxelFiles {
 public:
  using Done = std::function<void()>;
  struct Services {
    Project& project;
    ProjectSession& session;
    FileAccess& files;
    Dialogs& dialogs;
    Toasts& toasts;
    WorkerPool& pool;
    EditorLoop& loop;
    EventBus& bus;
  };

  explicit VoxelFiles(Services services) : s_(std::move(services)) {}

  /// "Import Voxel File…": the save-changes prompt, the file picker, then the import.
  void importFile(Done done = {});
  /// Files dropped on the window: the first voxel file among them is imported (after the
  /// save-changes prompt). Answers whether one was taken.
  bool importDropped(const std::vector<std::filesystem::path>& paths, Done done = {});
  /// Files named at launch: only the last one is opened, a .vox as an import, anything else
  /// as a project.
  void openLaunchFiles(const std::vector<std::filesystem::path>& paths, Done done = {});
  /// "Export .vox…": every visible object that is neither a group nor a cutter, as one model.
  void exportVox(Done done = {});
  /// "Export Each Object Separately…" as .vox files into a chosen folder.
  void exportBatch(Done done = {});
  /// "Export Again": the last export, rebuilt from the document and written to the same file
  /// without asking.
  void exportAgain(Done done = {});

  const std::optional<LastExport>& lastExport() const { return lastExport_; }

 private:
  struct Summary {
    std::size_t objects = 0;
    std::uint64_t voxels = 0;
    std::vector<std::string> warnings;
  };
  using Loaded = std::function<void(const Summary&)>;
  static std::string importMessage(const Summary& imported);
  /// Parses on a worker, then replaces the document and names the project after the file;
  /// `failed` hears the error text.
  void parseAndLoad(std::string fileName, Bytes bytes, Loaded loaded, std::function<void(const std::string&)> failed,
                    Done done);

  /// An import reported as the command does: "Imported …" or "Import failed: …".
  void importReporting(std::string fileName, Bytes bytes, Done done);
  /// Writes every visible object as one .vox on a worker; `written` also hears whether any of
  /// them carries face paint.
  void writeVisible(std::function<void(Result<VoxWritten>, bool painted)> written);

  Services s_;
  std::optional<LastExport> lastExport_;
};

}  // namespace morl
