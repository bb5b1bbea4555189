// menus.h - How a menu's rows are drawn, for the shared pop-up menu and the menu bar alike: a
// column for a check box, the label (highlighted, with a dot, for the current choice), and the
// shortcut as key caps. Sub-menus open when the pointer rests on their row or it is clicked.
#pragma once

#include <functional>
#include <vector>

#include "core/popup_menu.h"

namespace morl::ui {

/// Draws the rows inside an open ImGui menu or pop-up; answers the action chosen, if any (the
/// caller runs it once the menu is closed). Choosing a row closes the menu and its parents.
const std::function<void()>* drawMenuRows(const std::vector<MenuItem>& rows);

}  // namespace morl::ui
