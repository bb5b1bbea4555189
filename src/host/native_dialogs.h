// native_dialogs.h - The system's file pickers: the shell's own on Windows; on Linux zenity
// (else kdialog), run as a program.
//
// A picker is shown from a worker, so nothing waits for it, and its answer comes back to the
// editor thread. Linux pickers run their program directly (no shell); their filters list each
// extension in lower and upper case. Where the system has no picker (a bare X server, CI),
// systemFileDialogs() answers null and the window offers its own file browser instead.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/dialogs.h"
#include "core/editor_loop.h"
#include "core/worker_pool.h"

namespace morl {

/// The system's pickers: the Windows file dialogs (platform/file_dialogs_windows.cpp), or on
/// Linux ExternalFileDialogs::detect() (platform/file_dialogs_posix.cpp). Null when there are none.
std::unique_ptr<FileDialogs> systemFileDialogs(EditorLoop& loop, WorkerPool& pool, std::filesystem::path startFolder);

/// One showing of a save picker: it starts in `folder` with `name` filled in and answers the
/// path as the user typed it, or nothing when the user cancelled.
using SavePickerRound =
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& folder, const std::string& name)>;

/// The save pickers' answer: the typed path with the filters' extension added (withSaveExtension).
/// A picker asks about replacing only the name as typed, so when the added extension names an
/// existing file the picker is shown again on the full name, so that it asks. Three rounds at
/// most, then nothing is chosen. Blocks: call it from a worker.
std::optional<std::filesystem::path> askSaveName(const SavePickerRound& show, std::filesystem::path folder,
                                                 std::string name, const std::vector<FileFilter>& filters);

enum class PickerProgram { Zenity, Kdialog };
enum class PickerMode { Open, Save, Folder };

/// The picker program's arguments (without the program itself).
std::vector<std::string> pickerArguments(PickerProgram program, PickerMode mode, const std::vector<FileFilter>& filters,
                                         const std::string& suggestedName, const std::filesystem::path& startFolder);

class ExternalFileDialogs final : public FileDialogs {
 public:
  /// Null when neither zenity nor kdialog is on PATH.
  static std::unique_ptr<ExternalFileDialogs> detect(EditorLoop& loop, WorkerPool& pool, std::filesystem::path startFolder);

  ExternalFileDialogs(EditorLoop& loop, WorkerPool& pool, PickerProgram program, std::filesystem::path executable,
                      std::filesystem::path startFolder);

  void openFile(std::vector<FileFilter> filters, Answer answer) override;
  void saveFile(std::string suggestedName, std::vector<FileFilter> filters, Answer answer) override;
  void chooseFolder(Answer answer) override;

 private:
  void run(PickerMode mode, std::vector<FileFilter> filters, std::string suggestedName, Answer answer);

  EditorLoop& loop_;
  WorkerPool& pool_;
  PickerProgram program_;
  std::filesystem::path executable_;
  std::filesystem::path startFolder_;
};

}  // namespace morl
