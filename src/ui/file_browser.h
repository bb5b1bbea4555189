// file_browser.h - A file picker drawn inside the window, for systems without a picker program
// (a bare X server, CI). It browses folders directly, as the system's own picker would.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/dialogs.h"

namespace morl::ui {

class FileBrowser final : public FileDialogs {
 public:
  explicit FileBrowser(std::filesystem::path startFolder) : folder_(std::move(startFolder)) {}

  void openFile(std::vector<FileFilter> filters, Answer answer) override;
  void saveFile(std::string suggestedName, std::vector<FileFilter> filters, Answer answer) override;
  void chooseFolder(Answer answer) override;

  bool isOpen() const { return request_.has_value(); }
  /// Cancels the open request when the picker is next drawn (Escape).
  void cancel() { cancelRequested_ = isOpen(); }
  /// Draws the picker while a request is open. Editor thread, inside an ImGui frame.
  void draw();

 private:
  enum class Mode { Open, Save, Folder };
  struct Request {
    Mode mode;
    std::vector<FileFilter> filters;
    Answer answer;
  };
  struct Entry {
    std::string name;
    bool folder;
  };

  void start(Request request, std::string name);
  void readFolder();
  void finish(std::optional<std::filesystem::path> chosen);
  bool matchesFilter(const std::string& name) const;

  std::optional<Request> request_;
  std::filesystem::path folder_;
  std::vector<Entry> entries_;
  std::string error_;
  char name_[512] = {};
  char folderText_[1024] = {};
  int filter_ = 0;
  bool appearing_ = false;
  bool cancelRequested_ = false;
  std::optional<std::filesystem::path> replacing_;  // an existing file the user is asked about
};

}  // namespace morl::ui
