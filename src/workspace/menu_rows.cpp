/*
 * Turns menu entries into MenuItem rows by walking sub-menus recursively and looking up each id in
 * the registry, skipping unbound ones. A row keeps only its command's id and looks it up again
 * when chosen, so it never holds a Command that replaceGroup has since removed.
 */
#include "workspace/menu_rows.h"

#include <utility>

namespace morl {
namespace {

MenuItem commandRow(CommandRegistry& registry, const Command& command, const HistoryLabels& history) {
  std::string label = menuLabel(command);
  // Undo and Redo show the HistoryLabels text instead of the table label.
  if (command.id == "edit.undo") label = history.undo;
  if (command.id == "edit.redo") label = history.redo;
  MenuItem row = MenuItem::action(std::move(label), [&registry, id = command.id] {
    if (const Command* current = registry.byId(id)) registry.runFromUser(*current);
  });
  row.shortcut = command.shortcut;
  if (command.checked) {
    row.checked = command.checked();
    // A choice command shows a dot rather than a check box.
    row.checkBox = !command.choice;
  }
  return row;
}

}  // namespace

std::vector<MenuItem> menuRows(CommandRegistry& registry, const std::vector<MenuEntry>& entries,
                               const HistoryLabels& history) {
  std::vector<MenuItem> rows;
  for (const MenuEntry& entry : entries) {
    if (entry.separator()) {
      rows.push_back(MenuItem::separator());
    } else if (!entry.submenu.empty()) {
      std::vector<MenuItem> inner = cleanMenuItems(menuRows(registry, entry.items, history));
      // A sub-menu whose rows were all skipped is dropped rather than shown empty.
      if (!inner.empty()) rows.push_back(MenuItem::subMenu(entry.submenu, std::move(inner)));
    } else if (const Command* command = registry.byId(entry.id)) {
      rows.push_back(commandRow(registry, *command, history));
    }
  }
  return cleanMenuItems(std::move(rows));
}

}  // namespace morl
