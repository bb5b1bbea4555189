// history_panel.h - The "History" section of the right panel: the steps that can be undone,
// oldest first, then the steps that can be redone, next redo first, with the document's current
// point marked. Choosing row k takes the document to the state just after step k (k steps kept,
// the rest redoable).
//
// Drawn from the undo history as it is each frame; it keeps no copy of it. The list has a
// height of its own and skips the rows scrolled out of view, so a full history (500 steps)
// costs what a screenful does. When the current point moves (a new step, an undo) the list
// scrolls to keep it in view. Editor thread, inside an ImGui frame.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/history.h"

namespace morl::ui {

class HistoryPanel {
 public:
  static constexpr std::size_t kVisibleRows = 12;  // rows shown before the list scrolls

  /// The history must outlive the panel.
  explicit HistoryPanel(UndoHistory& history) : history_(history) {}

  /// Draws the list into the current window, as wide as the room left in it. A choice is carried
  /// out once the list is drawn (UndoHistory::jumpTo).
  void draw();

  /// A row as drawn last.
  struct DrawnRow {
    std::size_t k = 0;  // 1-based: choosing it keeps k steps
    std::string label;
    bool current = false;  // the document is just after this step
    std::pair<float, float> centre{0, 0};
  };
  /// The rows drawn last, top to bottom: those in view only.
  const std::vector<DrawnRow>& drawnRows() const { return rows_; }
  /// The centre of row k as drawn last; none when it was not drawn (scrolled out of view, or no
  /// such row).
  std::optional<std::pair<float, float>> rowAt(std::size_t k) const;

 private:
  UndoHistory& history_;
  std::vector<DrawnRow> rows_;
  std::optional<std::size_t> scrolledTo_;  // the current point the list last followed
};

}  // namespace morl::ui
