/*
 * Holds the rule for save-name extensions, a two-button confirm built on Dialogs::choose, and
 * DialogQueue. DialogQueue keeps questions in arrival order and answers the front one, checking
 * the given id against that question's buttons.
 */
#include "core/dialogs.h"

#include <algorithm>

#include "core/paths.h"
#include "core/text.h"

namespace morl {

std::filesystem::path withSaveExtension(const std::filesystem::path& chosen, const std::vector<FileFilter>& filters) {
  // With no filters, or an empty first filter, there is no extension to add.
  if (filters.empty() || filters.front().extensions.empty()) return chosen;
  std::string extension = asciiLower(pathText(chosen.extension()));
  if (!extension.empty()) extension.erase(0, 1);
  for (const FileFilter& filter : filters) {
    for (const std::string& known : filter.extensions) {
      if (asciiLower(known) == extension) return chosen;
    }
  }
  // With filters {"morl"}, "scene.txt" becomes "scene.txt.morl", while "scene.MORL" is kept as it
  // is.
  return pathFromText(pathText(chosen) + "." + filters.front().extensions.front());
}

void confirmDialog(Dialogs& dialogs, std::string title, std::string message, std::function<void(bool)> answer,
                   std::string okLabel, bool danger) {
  ChooseRequest request;
  request.title = std::move(title);
  request.message = std::move(message);
  request.buttons = {{"cancel", "Cancel", ButtonKind::Plain},
                     {"ok", std::move(okLabel), danger ? ButtonKind::Danger : ButtonKind::Primary}};
  dialogs.choose(std::move(request), [answer = std::move(answer)](const std::optional<std::string>& id) {
    // A dismissal, which has no id, counts as false.
    answer(id && *id == "ok");
  });
}

void DialogQueue::choose(ChooseRequest request, Answer answer) {
  queue_.push_back({std::move(request), std::move(answer)});
}

void DialogQueue::answer(std::optional<std::string> buttonId) {
  // Answering with nothing open does nothing.
  if (queue_.empty()) return;
  Pending answered = std::move(queue_.front());
  queue_.pop_front();  // before the callback, which may ask the next question
  const auto& buttons = answered.request.buttons;
  const bool known =
      buttonId && std::any_of(buttons.begin(), buttons.end(), [&](const DialogButton& b) { return b.id == *buttonId; });
  // A question without a callback is still removed, so the next one shows.
  if (!answered.answer) return;
  if (known) {
    answered.answer(std::move(buttonId));
  } else {
    answered.answer(std::nullopt);
  }
}

}  // namespace morl
