// native_dialogs.h - The system's file pickers on Linux, by running zenity (else kdialog).
//
// The picker program runs on a worker, started directly (no shell), and its answer comes back
// to the editor thread. Filters list each extension in lower and upper case. Where neither
// program is installed (a bare X server, CI), detect() answers null and the window offers its
// own file browser instead.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/dialogs.h"
#include "core/editor_loop.h"
#include "core/worker_pool.h"

namespace morl {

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
