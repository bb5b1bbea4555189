// recording.h - Toasts and file pickers that record what the code under test asked for.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/dialogs.h"
#include "core/toasts.h"

namespace morl::testing {

class RecordingToasts final : public Toasts {
 public:
  void toast(std::string text) override { shown.push_back(std::move(text)); }
  std::vector<std::string> shown;
};

/// File pickers whose answers the test queues beforehand; with none queued they answer
/// "cancelled". Every request is recorded.
class ScriptedFileDialogs final : public FileDialogs {
 public:
  struct Request {
    std::string kind;  // "open", "save", "folder"
    std::vector<FileFilter> filters;
    std::string suggestedName;
  };

  void openFile(std::vector<FileFilter> filters, Answer answer) override {
    requests.push_back({"open", std::move(filters), {}});
    answer(next());
  }
  void saveFile(std::string suggestedName, std::vector<FileFilter> filters, Answer answer) override {
    requests.push_back({"save", filters, std::move(suggestedName)});
    auto chosen = next();
    answer(chosen ? std::optional(withSaveExtension(*chosen, filters)) : std::nullopt);
  }
  void chooseFolder(Answer answer) override {
    requests.push_back({"folder", {}, {}});
    answer(next());
  }

  std::deque<std::optional<std::filesystem::path>> answers;
  std::vector<Request> requests;

 private:
  std::optional<std::filesystem::path> next() {
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

}  // namespace morl::testing
