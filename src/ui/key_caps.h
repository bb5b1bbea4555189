// key_caps.h - Key combinations drawn as key caps ("Ctrl+Shift+S" as three small keys), the one
// way menus, the command palette, the shortcut list and tooltips show a shortcut.
#pragma once

#include <string_view>

struct ImDrawList;
struct ImVec2;

namespace morl::ui {

/// The width the caps of a combination take; 0 for an empty one.
float keyCapsWidth(std::string_view combo);
/// Draws the caps with their top-left corner at `at`, centred on a line of the current font's
/// height; answers their width.
float drawKeyCaps(ImDrawList* list, const ImVec2& at, std::string_view combo);
/// Draws the caps at the cursor as one item, so SameLine can follow.
void keyCaps(std::string_view combo);

/// One cap holding the whole text, for gestures that are not combinations ("Alt+click", "Hold
/// right + WASD"), which keyCaps would take apart at each "+".
float keyCapWidth(std::string_view text);
void keyCap(std::string_view text);

}  // namespace morl::ui
