/*
 * Checks menuRows, which turns menu entries into display rows using only the commands bound in a
 * registry. describe flattens the rows into one string so a whole menu can be compared in a single
 * expectation. The first test builds a fresh registry of stub handlers for each case. The fixture
 * tests use the editor rig's real commands and pass the history's undo and redo labels to the Edit
 * menu.
 */
#include "workspace/menu_rows.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/editor_rig.h"
#include "support/recording.h"
#include "workspace/editor_commands.h"

namespace morl {
namespace {

using morl::testing::RecordingToasts;

// One row as text: "---" for a separator, "Name>{rows}" for a sub-menu, else the label with
// "[x]" / "[ ]" for a check box, " •" for the current choice and "(keys)" for the shortcut.
std::string describe(const std::vector<MenuItem>& rows) {
  std::string out;
  for (const MenuItem& row : rows) {
    // Rows are joined by " | ", with the joiner placed before every row except the first.
    if (!out.empty()) out += " | ";
    switch (row.kind) {
      case MenuItem::Kind::Separator:
        out += "---";
        break;
      case MenuItem::Kind::SubMenu:
        // Recursion puts a sub-menu's own rows inside braces.
        out += row.label + ">{" + describe(row.items) + "}";
        break;
      default:
        if (row.checkBox) out += row.checked ? "[x] " : "[ ] ";
        out += row.label;
        if (row.checked && !row.checkBox) out += " •";
        if (!row.shortcut.empty()) out += " (" + row.shortcut + ")";
    }
  }
  return out;
}

// MenuEntry is built as {id, sub-menu title, items}: id() sets only the id, sub() sets only the
// title and children, and kSeparator leaves everything empty.
MenuEntry id(const char* name) { return {name, {}, {}}; }
MenuEntry sub(const char* name, std::vector<MenuEntry> items) { return {{}, name, std::move(items)}; }
const MenuEntry kSeparator{};

TEST(MenuRows, FollowTheRegistry) {
  struct Case {
    const char* name;
    std::vector<const char*> bound;
    std::vector<MenuEntry> entries;
    const char* rows;
  };
  // The expected strings show the rules: unbound ids vanish, separators at the ends or left
  // doubled collapse to one or none, and a sub-menu with no bound rows disappears.
  const Case cases[] = {
      {"unbound ids are skipped", {"edit.redo"}, {id("edit.undo"), id("edit.redo"), id("no.such")}, "Redo (Ctrl+Y)"},
      {"separators are cleaned",
       {"sel.all", "sel.none"},
       {kSeparator, id("sel.all"), kSeparator, id("sel.grow"), kSeparator, id("sel.none"), kSeparator},
       "Select All (Ctrl+A) | --- | Deselect (Ctrl+D)"},
      {"an empty sub-menu goes, with the separator it leaves doubled",
       {"view.grid", "view.frame"},
       {id("view.grid"), kSeparator, sub("Camera", {id("view.iso"), kSeparator, id("view.top")}), kSeparator,
        id("view.frame")},
       "[x] Grid (G) | --- | Frame Selection (F)"},
      {"a sub-menu keeps its bound rows",
       {"space.16", "space.32"},
       {sub("Space", {id("space.16"), kSeparator, id("space.32"), id("space.64")})},
       "Space>{16 × 16 × 16 | --- | 32 × 32 × 32 •}"},
      {"a toggle has a check box", {"view.others", "view.grid"}, {id("view.others")}, "[x] Other Objects"},
      {"parameters add an ellipsis", {"shape.box"}, {id("shape.box")}, "Add Box…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventBus bus;
    RecordingToasts toasts;
    CommandRegistry registry{{bus, toasts, {}}};
    for (const char* bound : c.bound) {
      // The space sizes and display flags have a state: 32 and the grid and other objects are on.
      const std::string name = bound;
      std::function<bool()> checked;
      if (name.starts_with("space.") || name.starts_with("view.grid") || name == "view.others") {
        // The flag is captured once, so checked() gives a fixed answer: true for space.32,
        // view.grid and view.others, false for the other space sizes.
        checked = [on = name.ends_with("32") || name == "view.others" || name == "view.grid"] { return on; };
      }
      registry.bind(bound, [](const Args&) { return Completion::done(); }, checked);
    }
    // No undo or redo labels are passed, so these cases do not depend on any history.
    EXPECT_EQ(describe(menuRows(registry, c.entries, {})), c.rows);
  }
}

class MenuRowsTest : public morl::testing::EditorRig {
 protected:
  std::vector<MenuItem> editMenu() {
    // Edit is the second menu of the full bar. The history labels are passed in so that the first
    // two rows name the pending steps.
    return menuRows(registry, menuBar(true)[1].items,
                    {project.history().undoMenuLabel(), project.history().redoMenuLabel()});
  }
};

TEST_F(MenuRowsTest, TheEditMenuNamesTheStepsAndItsRowsRunTheirCommands) {
  ASSERT_EQ(menuBar(true)[1].title, "Edit");
  EXPECT_EQ(editMenu()[0].label, "Undo");
  EXPECT_EQ(editMenu()[1].label, "Redo");

  // Given w, shape.box runs at once instead of asking for the form, and it adds an undo step.
  registry.runFromUser(*registry.byId("shape.box"), Args{{"w", std::int64_t{2}}});
  std::vector<MenuItem> rows = editMenu();
  EXPECT_EQ(rows[0].label, "Undo Add box");
  EXPECT_EQ(rows[0].shortcut, "Ctrl+Z");
  // Running the row performs the undo, so the step moves from the Undo label to the Redo label.
  rows[0].run();
  EXPECT_EQ(editMenu()[0].label, "Undo");
  EXPECT_EQ(editMenu()[1].label, "Redo Add box");
}

TEST_F(MenuRowsTest, AThrowingCommandChosenFromAMenuIsRecordedAndToasted) {
  // Rebinding replaces the real edit.clear with a handler that throws.
  registry.bind("edit.clear", [](const Args&) -> Completion { throw std::runtime_error("boom"); });
  for (const MenuItem& row : editMenu()) {
    if (row.label == "Delete Everything") row.run();
  }
  // A row run from a menu reports under the context "Command <id>" and toasts "<label> failed:
  // <message>".
  EXPECT_EQ(recorded, std::vector<std::string>{"Command edit.clear"});
  EXPECT_EQ(toasts.shown.back(), "Delete Everything failed: boom");
}

}  // namespace
}  // namespace morl
