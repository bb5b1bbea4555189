// shortcut_list.h - What the keyboard shortcuts window lists: the mouse gestures and modifier
// keys, then every bound command that has a key combination, grouped by category.
//
// The list is a value computed from the registry on each call and holds copies of the texts, so
// it stays valid when the registry later replaces a group of commands. Editor thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "workspace/registry.h"

namespace morl {

struct ShortcutRow {
  std::string label;              // "Undo", "Fly camera"
  std::vector<std::string> keys;  // command rows: combinations ("Ctrl+Z"); mouse rows: one text each ("Alt+click")
  std::string note;               // a hint shown under the keys; empty for none
};

struct ShortcutGroup {
  std::string title;  // "Mouse and modifiers", then the command categories
  std::vector<ShortcutRow> rows;
};

/// The title of the first group, the mouse gestures and modifier keys.
inline constexpr std::string_view kMouseGroupTitle = "Mouse and modifiers";

/// The groups that match `query`; groups left without a row are dropped.
///
/// - "Mouse and modifiers" comes first; with a query a row stays when its label and its keys,
///   joined with single spaces, contain the query.
/// - Then one group per category, in the order the categories first occur in the registry,
///   holding each command with a shortcut or further keys (the shortcut first). With a query a
///   command stays when its label, category, one of its combinations or aliases contains it.
///
/// The query is trimmed and compared without regard to (ASCII) case; an empty one lists
/// everything. Commands without any key combination, and unbound ones, never appear.
std::vector<ShortcutGroup> shortcutGroups(const CommandRegistry& registry, std::string_view query);

}  // namespace morl
