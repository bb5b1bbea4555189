/*
 * Converts between palette slots and places on the swatch grid, and keeps the current colour and
 * the picked slots. The click methods ignore slots that have no grid place. click and ctrlClick
 * move the anchor that shiftClick ranges start from. Ranges follow the grid's reading order, row
 * by row, not slot order.
 */
#include "model/palette_panel.h"

#include <algorithm>

namespace morl {

std::optional<int> slotAtGrid(int row, int column) {
  if (row < 0 || row >= kSwatchRows || column < 0 || column >= kSwatchColumns) return std::nullopt;
  // Row 2, column 3 gives 36; row 17, column 0 gives 25; row 31, column 7 would be 256 and gives
  // none.
  const int slot = row < 16 ? 16 * row + 1 + column : 16 * (row - 16) + 9 + column;
  if (slot > 255) return std::nullopt;
  return slot;
}

std::optional<std::pair<int, int>> gridOfSlot(int slot) {
  if (slot < 1 || slot > 255) return std::nullopt;
  const int block = (slot - 1) / 16;
  const int within = (slot - 1) % 16;
  // For example, slot 25 has block 1 and within 8, which gives (17, 0).
  return within < 8 ? std::pair{block, within} : std::pair{block + 16, within - 8};
}

void SwatchPick::pick(int slot) {
  if (std::find(picked_.begin(), picked_.end(), slot) == picked_.end()) picked_.push_back(slot);
}

void SwatchPick::click(int slot) {
  if (!gridOfSlot(slot)) return;
  current_ = slot;
  anchor_ = slot;
  picked_.clear();
}

void SwatchPick::ctrlClick(int slot) {
  if (!gridOfSlot(slot)) return;
  anchor_ = slot;
  const auto found = std::find(picked_.begin(), picked_.end(), slot);
  if (found != picked_.end()) {
    picked_.erase(found);
  } else {
    picked_.push_back(slot);
  }
}

void SwatchPick::shiftClick(int slot, bool ctrl) {
  const auto from = gridOfSlot(anchor_), to = gridOfSlot(slot);
  if (!from || !to) return;
  if (!ctrl) picked_.clear();
  // Places are numbered row * 8 + column, so a shift-click from slot 8 (0, 7) to slot 17 (1, 0)
  // picks slots 8 and 17 only.
  const int a = from->first * kSwatchColumns + from->second, b = to->first * kSwatchColumns + to->second;
  for (int place = std::min(a, b); place <= std::max(a, b); ++place) {
    if (const auto s = slotAtGrid(place / kSwatchColumns, place % kSwatchColumns)) pick(*s);
  }
}

void SwatchPick::dragRectangle(int fromSlot, int toSlot) {
  const auto from = gridOfSlot(fromSlot), to = gridOfSlot(toSlot);
  if (!from || !to) return;
  picked_.clear();
  // pick skips slots already picked, so each slot appears once.
  for (int row = std::min(from->first, to->first); row <= std::max(from->first, to->first); ++row) {
    for (int column = std::min(from->second, to->second); column <= std::max(from->second, to->second); ++column) {
      if (const auto s = slotAtGrid(row, column)) pick(*s);
    }
  }
}

void SwatchPick::setCurrent(int slot) {
  if (!gridOfSlot(slot)) return;
  current_ = slot;
  if (std::find(picked_.begin(), picked_.end(), slot) == picked_.end()) picked_.clear();
}

void addRecentColour(std::vector<int>& recent, int slot) {
  // For example, adding 9 to {4, 9, 2} gives {9, 4, 2}.
  std::erase(recent, slot);
  recent.insert(recent.begin(), slot);
  if (recent.size() > kRecentColours) recent.resize(kRecentColours);
}

}  // namespace morl
