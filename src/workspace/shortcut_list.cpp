/*
 * Builds the shortcuts window's contents as plain values. The fixed mouse-gesture rows go first,
 * followed by one group per command category, in the order the categories first appear in the
 * registry. A query is trimmed and lower-cased once. Each row is then kept only if some of its
 * texts contain the query, found by lower-casing those texts. Groups left without rows are removed
 * at the end.
 */
#include "workspace/shortcut_list.h"

#include <algorithm>
#include <utility>

#include "core/text.h"

namespace morl {
namespace {

// Gestures the viewport handles itself; no command stands behind them, so they are listed here.
std::vector<ShortcutRow> mouseRows() {
  return {
      {"Orbit / pan / zoom", {"Right-drag", "Middle-drag", "Wheel"}, "Depends on View > Navigation"},
      {"Fly camera",
       {"Hold right + WASD"},
       "W/S forward/back, A/D sideways, Q/E down/up, Shift faster, wheel sets speed"},
      {"Pan with keys", {"Hold middle + WASD"}, "W/S up/down, A/D left/right, Q/E closer/further"},
      {"Swap Attach and Erase", {"Hold Shift"}, {}},
      {"Pick colour from the model", {"Alt+click"}, {}},
      {"Add to / remove from selection", {"Shift+drag", "Ctrl+drag"}, {}},
      {"Extrude with the Move gizmo", {"Shift+drag arrow"}, {}},
      {"Copy with the Move gizmo", {"Alt + release"}, {}},
      {"Compare effect preview", {"Hold \\"}, {}},
      {"Finish / cancel a box", {"Enter", "Esc"}, {}},
  };
}

// Only the haystack is lower-cased here, so callers must pass a needle that is already lower case.
// An empty needle matches any text.
bool contains(std::string_view text, std::string_view lowerNeedle) {
  return asciiLower(text).find(lowerNeedle) != std::string::npos;
}

// The note is not searched. Joining with spaces lets a query such as "shift+drag arrow" match
// across the label and keys.
bool mouseRowMatches(const ShortcutRow& row, std::string_view lowerNeedle) {
  std::string text = row.label;
  for (const std::string& key : row.keys) text += " " + key;
  return contains(text, lowerNeedle);
}

// The shortcut is checked only when it is set. Extra keys and aliases are then searched one by
// one.
bool commandMatches(const Command& command, std::string_view lowerNeedle) {
  if (contains(command.label, lowerNeedle) || contains(command.category, lowerNeedle)) return true;
  if (!command.shortcut.empty() && contains(command.shortcut, lowerNeedle)) return true;
  const auto hit = [lowerNeedle](const std::string& text) { return contains(text, lowerNeedle); };
  return std::any_of(command.keys.begin(), command.keys.end(), hit) ||
         std::any_of(command.aliases.begin(), command.aliases.end(), hit);
}

}  // namespace

std::vector<ShortcutGroup> shortcutGroups(const CommandRegistry& registry, std::string_view query) {
  // When the query is blank after trimming, every row passes, because find("") is 0.
  const std::string needle = asciiLower(trimmed(query));
  std::vector<ShortcutGroup> groups;

  ShortcutGroup mouse{std::string(kMouseGroupTitle), {}};
  // mouseRows builds a fresh vector for this loop, so its rows can be moved out.
  for (ShortcutRow& row : mouseRows()) {
    if (mouseRowMatches(row, needle)) mouse.rows.push_back(std::move(row));
  }
  // The mouse group always sits at index 0, even when it is empty; the erase below drops it if so.
  groups.push_back(std::move(mouse));

  // A category takes its place where it first occurs, even when that command has no keys.
  for (const Command* command : registry.commands()) {
    // The search starts after the mouse group, so a category with the same title never merges into
    // it.
    auto group = std::find_if(groups.begin() + 1, groups.end(),
                              [command](const ShortcutGroup& g) { return g.title == command->category; });
    // The group is created before the key and match checks, so the category's position depends on
    // its first command even if that command adds no row.
    if (group == groups.end()) {
      groups.push_back({command->category, {}});
      group = groups.end() - 1;
    }
    if (command->shortcut.empty() && command->keys.empty()) continue;
    if (!commandMatches(*command, needle)) continue;
    ShortcutRow row{command->label, {}, {}};
    // The main shortcut comes before the further keys, and duplicates are not removed.
    if (!command->shortcut.empty()) row.keys.push_back(command->shortcut);
    row.keys.insert(row.keys.end(), command->keys.begin(), command->keys.end());
    group->rows.push_back(std::move(row));
  }

  // This removes the mouse group and any category whose commands all lacked keys or failed to
  // match the query.
  std::erase_if(groups, [](const ShortcutGroup& g) { return g.rows.empty(); });
  return groups;
}

}  // namespace morl
