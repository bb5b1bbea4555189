/*
 * Tidies menu item lists before a menu opens and pulls a menu's position back inside its window.
 */
#include "core/popup_menu.h"

#include <algorithm>

namespace morl {

std::vector<MenuItem> cleanMenuItems(std::vector<MenuItem> items) {
  std::vector<MenuItem> out;
  for (MenuItem& item : items) {
    const bool separator = item.kind == MenuItem::Kind::Separator;
    if (separator && (out.empty() || out.back().kind == MenuItem::Kind::Separator)) continue;
    // Sub-menus are cleaned recursively, and a sub-menu left with no items is still kept.
    if (item.kind == MenuItem::Kind::SubMenu) item.items = cleanMenuItems(std::move(item.items));
    out.push_back(std::move(item));
  }
  while (!out.empty() && out.back().kind == MenuItem::Kind::Separator) out.pop_back();
  return out;
}

MenuPoint placeMenu(MenuPoint at, MenuPoint size, MenuPoint window) {
  // For example, in an 800-wide window a 200-wide menu asked for at x 700 moves to 594, and a menu
  // wider than the window goes to 0.
  const float x = std::min(at.x, window.x - kMenuMargin - size.x);
  const float y = std::min(at.y, window.y - kMenuMargin - size.y);
  return {std::max(0.0f, x), std::max(0.0f, y)};
}

}  // namespace morl
