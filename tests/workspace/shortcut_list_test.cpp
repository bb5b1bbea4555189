/*
 * Tests shortcutGroups, which builds a grouped shortcut listing from a CommandRegistry and a
 * search query. The fixture binds a set of command ids with handlers that do nothing. The listing
 * helper flattens the returned groups into one string per row, so a whole listing can be checked
 * with a single EXPECT_EQ. The first test checks the order of groups and rows when nothing is
 * filtered; the second checks which rows each query keeps.
 */
#include "workspace/shortcut_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording.h"

namespace morl {
namespace {

using morl::testing::RecordingToasts;

class ShortcutListTest : public ::testing::Test {
 protected:
  ShortcutListTest() {
    // Bound out of table order; file.new stays unbound and view.shading has no keys.
    for (const char* id : {"view.shading", "view.iso", "file.reexport", "sel.delete", "sel.none", "edit.redo",
                           "edit.undo", "file.saveAs", "file.save"}) {
      // Every handler completes at once, because these tests only read the listing and never run a
      // command.
      registry.bind(id, [](const Args&) { return Completion::done(); });
    }
  }

  // One line per row: "Group | Label | key, key | note".
  std::vector<std::string> listing(std::string_view query) const {
    std::vector<std::string> out;
    for (const ShortcutGroup& group : shortcutGroups(registry, query)) {
      for (const ShortcutRow& row : group.rows) {
        std::string keys;
        // Keys are joined with ", " and no leading separator, so {"Ctrl+Y", "Ctrl+Shift+Z"}
        // becomes "Ctrl+Y, Ctrl+Shift+Z" and an empty key list becomes "".
        for (const std::string& key : row.keys) keys += (keys.empty() ? "" : ", ") + key;
        // An empty note still leaves the last separator, so most expected lines end in " | ".
        out.push_back(group.title + " | " + row.label + " | " + keys + " | " + row.note);
      }
    }
    return out;
  }

  EventBus bus;
  RecordingToasts toasts;
  // The third argument is left empty here; in shortcuts_test it is the callback that receives a
  // context string and the thrown exception.
  CommandRegistry registry{{bus, toasts, {}}};
};

TEST_F(ShortcutListTest, AnEmptyQueryListsTheMouseThenEachCategoryWhereItFirstOccurs) {
  std::vector<std::string> titles;
  for (const ShortcutGroup& group : shortcutGroups(registry, "")) titles.push_back(group.title);
  // The mouse group comes first even though no command is bound for it. File, Edit, Select and
  // View follow in their table order, not in the order the fixture bound them.
  EXPECT_EQ(titles, (std::vector<std::string>{"Mouse and modifiers", "File", "Edit", "Select", "View"}));
  // A query of a single space gives the full listing, the same as an empty query. file.new is
  // unbound and view.shading has no keys, so neither appears.
  EXPECT_EQ(listing(" "), (std::vector<std::string>{
                              "Mouse and modifiers | Orbit / pan / zoom | Right-drag, Middle-drag, Wheel | Depends on View > Navigation",
                              "Mouse and modifiers | Fly camera | Hold right + WASD | W/S forward/back, A/D sideways, Q/E down/up, Shift faster, wheel sets speed",
                              "Mouse and modifiers | Pan with keys | Hold middle + WASD | W/S up/down, A/D left/right, Q/E closer/further",
                              "Mouse and modifiers | Swap Attach and Erase | Hold Shift | ",
                              "Mouse and modifiers | Pick colour from the model | Alt+click | ",
                              "Mouse and modifiers | Add to / remove from selection | Shift+drag, Ctrl+drag | ",
                              "Mouse and modifiers | Extrude with the Move gizmo | Shift+drag arrow | ",
                              "Mouse and modifiers | Copy with the Move gizmo | Alt + release | ",
                              "Mouse and modifiers | Compare effect preview | Hold \\ | ",
                              "Mouse and modifiers | Finish / cancel a box | Enter, Esc | ",
                              "File | Save | Ctrl+S | ",
                              "File | Save As… | Ctrl+Shift+S | ",
                              "File | Export Again | Ctrl+Alt+E | ",  // a later File row joins the first File group
                              "Edit | Undo | Ctrl+Z | ",
                              "Edit | Redo | Ctrl+Y, Ctrl+Shift+Z | ",
                              "Select | Deselect | Ctrl+D, Escape, Alt+A, Ctrl+Shift+A | ",
                              "Select | Delete Selected Voxels | Delete, Backspace | ",
                              "View | Isometric View | I | ",
                          }));
}

// Matching ignores case and surrounding spaces, and looks at labels, keys and group titles.
// "ERASE" also matches Delete Selected Voxels, although that word is not in the row's text, so a
// row can match on an alias.
TEST_F(ShortcutListTest, AQueryKeepsRowsWhoseTextsContainIt) {
  struct Case {
    const char* name;
    const char* query;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a label", "undo", {"Edit | Undo | Ctrl+Z | "}},
      {"a combination", "ctrl+shift+s", {"File | Save As… | Ctrl+Shift+S | "}},
      {"a mouse row by its keys", "hold shift", {"Mouse and modifiers | Swap Attach and Erase | Hold Shift | "}},
      {"trimmed, any case, an alias", "  ERASE ",
       {"Mouse and modifiers | Swap Attach and Erase | Hold Shift | ", "Select | Delete Selected Voxels | Delete, Backspace | "}},
      {"a category", "edit", {"Edit | Undo | Ctrl+Z | ", "Edit | Redo | Ctrl+Y, Ctrl+Shift+Z | "}},
      {"a further key; notes are not searched",
       "shift",
       {"Mouse and modifiers | Swap Attach and Erase | Hold Shift | ",
        "Mouse and modifiers | Add to / remove from selection | Shift+drag, Ctrl+drag | ",
        "Mouse and modifiers | Extrude with the Move gizmo | Shift+drag arrow | ", "File | Save As… | Ctrl+Shift+S | ",
        "Edit | Redo | Ctrl+Y, Ctrl+Shift+Z | ", "Select | Deselect | Ctrl+D, Escape, Alt+A, Ctrl+Shift+A | "}},
      {"a bound command without keys", "shading", {}},
      {"an unbound command", "new project", {}},
      {"nothing", "zzz", {}},
  };
  // All the cases run inside one test, so SCOPED_TRACE tags any failure with the name of its case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listing(c.query), c.expected);
  }
  // The row listing cannot tell an empty group from a missing one, so this checks that groups with
  // no matching rows are dropped completely.
  EXPECT_TRUE(shortcutGroups(registry, "zzz").empty());
}

}  // namespace
}  // namespace morl
