// menu_rows.h - The rows of the menu bar's menus, read from the registry.
//
// Rows are built afresh whenever a menu is drawn and run their command by id, so a menu never
// holds a command across frames (the "recipe:" group is replaced while the editor runs).
#pragma once

#include <string>
#include <vector>

#include "core/popup_menu.h"
#include "workspace/command_table.h"
#include "workspace/registry.h"

namespace morl {

/// What the Edit menu's first rows say: "Undo Add box", or plain "Undo" on an empty history.
struct HistoryLabels {
  std::string undo = "Undo";
  std::string redo = "Redo";
};

/// The rows of one menu: ids the registry does not hold (or nothing runs yet) are skipped,
/// sub-menus left empty are dropped, separators are cleaned as for pop-up menus. A toggle shows
/// a check box, a choice a dot when it is the current one; the shortcut is the primary
/// combination. Choosing a row runs its command through runFromUser.
std::vector<MenuItem> menuRows(CommandRegistry& registry, const std::vector<MenuEntry>& entries,
                               const HistoryLabels& history);

}  // namespace morl
