// file_access.h - The editor's file access: pick, read and save files through the native
// pickers and the host commands.
//
// Every answer is a callback on the editor thread. A cancelled picker answers an empty value;
// a read or write failure answers the host's error text ("Could not read {path}: ..."), which
// callers show with their own prefix ("Open failed: ", "Save failed: ").
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/dialogs.h"
#include "core/host_commands.h"

namespace morl {

struct OpenedFile {
  std::string name;  // the last path segment
  std::filesystem::path path;
  Bytes bytes;
};

struct NamedBytes {
  std::string name;  // a plain file name: no folders, not "." or ".."
  Bytes bytes;
};

class FileAccess {
 public:
  using PathAnswer = std::function<void(Result<std::optional<std::filesystem::path>>)>;

  FileAccess(HostCommands& host, FileDialogs& pickers) : host_(host), pickers_(pickers) {}

  /// The open picker (one file), then its bytes.
  void openFile(std::vector<FileFilter> filters, std::function<void(Result<std::optional<OpenedFile>>)> done);
  void readPath(std::filesystem::path path, Reply<Bytes> done);
  /// Writes to `existingPath` when given, else to the file chosen in the save picker (offering
  /// `suggestedName`). `onPath` hears the target before the write starts; `done` gets the path
  /// written.
  void saveFile(std::string suggestedName, Bytes bytes, std::vector<FileFilter> filters,
                std::optional<std::filesystem::path> existingPath,
                std::function<void(const std::filesystem::path&)> onPath, PathAnswer done);
  /// The folder picker, then each file written into the chosen folder in order; the first
  /// failure stops the rest. Answers the folder.
  void saveFilesToFolder(std::vector<NamedBytes> files, PathAnswer done);

 private:
  HostCommands& host_;
  FileDialogs& pickers_;
};

}  // namespace morl
