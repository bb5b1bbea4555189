// palette_panel.h - The rules behind the palette panel's swatch grid: where each slot sits, how
// clicks pick slots, and the row of recent colours. Drawing the panel is the window's job.
//
// The grid has 8 columns and 32 rows: rows 0 ... 15 show slots 16r + 1 ... 16r + 8, rows
// 16 ... 31 show slots 16(r - 16) + 9 ... 16(r - 16) + 16; the place that would be slot 256 is
// blank.
#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace morl {

inline constexpr int kSwatchColumns = 8;
inline constexpr int kSwatchRows = 32;
inline constexpr std::size_t kRecentColours = 8;

/// The slot shown at a grid place; none outside the grid and at the blank place.
std::optional<int> slotAtGrid(int row, int column);
/// The grid place (row, column) of slot 1 ... 255.
std::optional<std::pair<int, int>> gridOfSlot(int slot);

/// The current colour and the picked slots of the swatch grid.
class SwatchPick {
 public:
  int current() const { return current_; }
  /// The picked slots in the order they were picked.
  const std::vector<int>& picked() const { return picked_; }

  /// A click: the slot becomes the current colour and the pick clears.
  void click(int slot);
  /// Ctrl-click: the slot joins or leaves the pick.
  void ctrlClick(int slot);
  /// Shift-click: the run of grid places from the last clicked slot to this one; added to the
  /// pick when Ctrl is held too, else it replaces the pick.
  void shiftClick(int slot, bool ctrl);
  /// Dragging: the rectangle of grid places between the two slots.
  void dragRectangle(int fromSlot, int toSlot);
  /// The current colour changed elsewhere (the brush, the picker): the pick clears when the new
  /// colour is not in it.
  void setCurrent(int slot);

 private:
  void pick(int slot);

  int current_ = 1;
  int anchor_ = 1;
  std::vector<int> picked_;
};

/// Puts a slot at the front of the recent colours: no repeats, at most 8, most recent first.
void addRecentColour(std::vector<int>& recent, int slot);

}  // namespace morl
