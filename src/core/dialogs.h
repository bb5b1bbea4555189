// dialogs.h - The questions the editor asks the user: native file pickers and the shared modal
// dialog (`choose`, `confirmDialog`).
//
// Every answer arrives later, as a callback on the editor thread; nothing waits. Modal dialogs
// queue: a second question waits until the first is answered, so no question is ever dismissed
// on the user's behalf.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morl {

/// A file-type choice of the pickers: {"Project", {"morl"}}. Extensions have no dot.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

/// The system's open, save and folder pickers. An empty answer means the user cancelled.
class FileDialogs {
 public:
  using Answer = std::function<void(std::optional<std::filesystem::path>)>;
  virtual ~FileDialogs() = default;
  virtual void openFile(std::vector<FileFilter> filters, Answer answer) = 0;
  /// The answer has the first filter's first extension appended when it has none of the
  /// filters' extensions.
  virtual void saveFile(std::string suggestedName, std::vector<FileFilter> filters, Answer answer) = 0;
  virtual void chooseFolder(Answer answer) = 0;
};

/// The file name the save pickers answer: `chosen`, with ".{first extension}" appended when its
/// extension (any case) is none of the filters' extensions.
std::filesystem::path withSaveExtension(const std::filesystem::path& chosen, const std::vector<FileFilter>& filters);

enum class ButtonKind { Plain, Primary, Danger };

struct DialogButton {
  std::string id;
  std::string label;
  ButtonKind kind = ButtonKind::Plain;
};

struct ChooseRequest {
  std::string title;
  std::string message;
  std::optional<std::string> detail;
  std::vector<DialogButton> buttons;
};

/// The shared modal dialog. The answer is the pressed button's id, or nothing when the user
/// dismissed the dialog (Escape, a press on the backdrop).
class Dialogs {
 public:
  using Answer = std::function<void(std::optional<std::string>)>;
  virtual ~Dialogs() = default;
  virtual void choose(ChooseRequest request, Answer answer) = 0;
};

/// Asks with the buttons "Cancel" (plain) and `okLabel` (danger when `danger`, else primary);
/// the answer is true only when the OK button was pressed.
void confirmDialog(Dialogs& dialogs, std::string title, std::string message, std::function<void(bool)> answer,
                   std::string okLabel = "OK", bool danger = false);

/// The queue behind the modal dialog: the window draws current() and calls answer() when the
/// user responds. Tests drive it the same way. Editor thread.
class DialogQueue final : public Dialogs {
 public:
  void choose(ChooseRequest request, Answer answer) override;
  /// The question on screen, or null when none is open.
  const ChooseRequest* current() const { return queue_.empty() ? nullptr : &queue_.front().request; }
  std::size_t waiting() const { return queue_.size(); }
  /// Answers the question on screen and brings up the next one. An id that is not one of the
  /// current buttons is taken as a dismissal.
  void answer(std::optional<std::string> buttonId);

 private:
  struct Pending {
    ChooseRequest request;
    Answer answer;
  };
  std::deque<Pending> queue_;
};

}  // namespace morl
