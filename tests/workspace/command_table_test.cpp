/*
 * Checks the static command table from commandTable() and the menu bar built on it. Each row's id,
 * category, texts and key combinations are checked, the row order is fixed, and every menu entry
 * must name an id in the table. All tests share one copy of the table through table(). indexOf()
 * finds a row by id and returns the table size when the id is absent.
 */
#include "workspace/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace morl {
namespace {

// Built once on the first call and reused by every test, so position checks all compare indices in
// the same vector.
const std::vector<Command>& table() {
  static const std::vector<Command> rows = commandTable();
  return rows;
}

// Linear search for the first row with this id; an absent id gives rows.size(), one past the last
// index, so it sorts after every real row in the order checks.
std::size_t indexOf(std::string_view id) {
  const auto& rows = table();
  const auto at = std::find_if(rows.begin(), rows.end(), [id](const Command& c) { return c.id == id; });
  return static_cast<std::size_t>(at - rows.begin());
}

TEST(CommandTable, IdsAreUniqueAndUseTheKnownGroupsAndCategories) {
  const std::set<std::string> prefixes = {"file", "edit", "palette", "shape", "brushShape", "xf",  "color",
                                          "tool", "brush", "sel",    "obj",   "ws",         "anim", "view",
                                          "layout", "orbit", "nav",  "space", "app",        "help", "render"};
  const std::set<std::string> categories = {"File", "Edit", "Color", "Shape", "Transform",
                                            "Tool", "Select", "Object", "Animate", "View"};
  std::set<std::string> seen;
  for (const Command& c : table()) {
    EXPECT_TRUE(seen.insert(c.id).second) << "twice: " << c.id;
    // The prefix is the id up to the first dot; for an id with no dot, find returns npos and
    // substr takes the whole id, which must then be a known prefix itself.
    EXPECT_TRUE(prefixes.count(c.id.substr(0, c.id.find('.')))) << c.id;
    EXPECT_TRUE(categories.count(c.category)) << c.id << " " << c.category;
    EXPECT_FALSE(c.label.empty()) << c.id;
    EXPECT_FALSE(c.description.empty()) << c.id;
    // Rows come out of commandTable() with no handler attached, so bound() is false for all of
    // them.
    EXPECT_FALSE(c.bound()) << c.id;
    // The help, app, ws and layout groups all file their rows under View, whatever their prefix.
    if (c.id.starts_with("help.") || c.id.starts_with("app.") || c.id.starts_with("ws.") || c.id.starts_with("layout.")) {
      EXPECT_EQ(c.category, "View") << c.id;
    }
  }
  // A duplicate fails its insert, so the set counts distinct ids, and the table must hold exactly
  // 200 of them.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(CommandTable, NoTwoCommandsShareAKeyCombination) {
  std::map<std::string, std::string> owner;
  for (const Command& c : table()) {
    // A row's combinations are its extra keys plus its shortcut when one is set. All combinations
    // share one map, so a shortcut that clashes with another row's extra key is caught too.
    std::vector<std::string> combos = c.keys;
    if (!c.shortcut.empty()) combos.push_back(c.shortcut);
    for (const std::string& combo : combos) {
      // emplace leaves an existing entry alone, so on a clash at->second names the row that
      // claimed the combination first.
      const auto [at, added] = owner.emplace(combo, c.id);
      EXPECT_TRUE(added) << combo << " is used by " << at->second << " and " << c.id;
    }
  }
  // Spot checks that particular combinations go to the expected rows; the keypad "Num5" and the
  // plain digit "5" are separate combinations owned by different rows.
  EXPECT_EQ(owner.at("Ctrl+Shift+Z"), "edit.redo");
  EXPECT_EQ(owner.at("Num5"), "view.ortho");
  EXPECT_EQ(owner.at("5"), "brush.fill");
  EXPECT_EQ(owner.at("Alt+3"), "view.go3");
  EXPECT_EQ(owner.at("Ctrl+Alt+8"), "view.save8");
  EXPECT_EQ(owner.at("Shift+?"), "help.shortcuts");
}

TEST(CommandTable, KeepsTheOrderOfTheListWithTheLaterRowsAppended) {
  const auto& rows = table();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().id, "file.new");
  // Main list: categories in table order.
  const std::vector<std::string> mainOrder = {"file.exportVariants", "edit.repeatLast", "edit.activeOnly",
                                              "palette.greyscale",   "shape.box",       "brushShape.cylinder",
                                              "xf.move",             "tool.attach",     "tool.axisZ",
                                              "sel.toPattern",       "sel.faceWest",    "sel.separate",
                                              "space.256",           "view.checkScene", "view.screenshot",
                                              "view.others",         "nav.maya",        "anim.play",
                                              "anim.newClip"};
  // Only neighbouring pairs are compared, so each id must come later than the one before it, with
  // any number of rows allowed in between.
  for (std::size_t i = 1; i < mainOrder.size(); ++i) {
    EXPECT_LT(indexOf(mainOrder[i - 1]), indexOf(mainOrder[i])) << mainOrder[i - 1] << " before " << mainOrder[i];
  }
  // Then the booleans, the view pairs, and the rows added last, in that order.
  const std::vector<std::string> tail = {"obj.bool.union",  "obj.bool.subtract", "obj.bool.intersect", "obj.bool.exclude",
                                         "view.save1",      "view.go1",          "view.save2",         "view.go2"};
  // The tail must follow anim.newClip with no gap: tail[i] sits at its index + 1 + i, so
  // obj.bool.union is one past it and view.go2 eight past it.
  for (std::size_t i = 0; i < tail.size(); ++i) EXPECT_EQ(indexOf(tail[i]), indexOf("anim.newClip") + 1 + i);
  const std::vector<std::string> last = {"view.go9",        "view.focusCursor", "view.clip",    "file.reexport",
                                         "file.saveVersion", "file.versions",   "file.start",   "view.addReference"};
  // The last eight rows close the table exactly: with N rows, view.go9 is at N - 8 and
  // view.addReference at N - 1.
  for (std::size_t i = 0; i < last.size(); ++i) EXPECT_EQ(indexOf(last[i]), rows.size() - last.size() + i);
}

TEST(CommandTable, BooleanRowsCarryTheirTipAndAliases) {
  const Command& subtract = table()[indexOf("obj.bool.subtract")];
  EXPECT_EQ(subtract.label, "Boolean: Subtract");
  EXPECT_EQ(subtract.description, "Cut the other layers out of the active one. Pick two or more layers; the active layer is the target.");
  // Aliases are compared as an ordered vector, so their order in the row matters as well as their
  // content.
  EXPECT_EQ(subtract.aliases, (std::vector<std::string>{"boolean", "csg", "combine", "cut"}));
  EXPECT_EQ(table()[indexOf("obj.bool.union")].aliases.back(), "merge");
  EXPECT_EQ(table()[indexOf("obj.bool.exclude")].aliases.back(), "exclude");
}

TEST(CommandTable, EveryMenuIdIsInTheTable) {
  std::set<std::string> ids;
  for (const Command& c : table()) ids.insert(c.id);
  std::size_t entries = 0;
  // std::function lets the lambda call itself. A sub-menu contributes its children, a separator
  // contributes nothing, and any other entry counts once and must name a table id.
  std::function<void(const std::vector<MenuEntry>&)> walk = [&](const std::vector<MenuEntry>& items) {
    for (const MenuEntry& entry : items) {
      if (!entry.submenu.empty()) {
        walk(entry.items);
      } else if (!entry.separator()) {
        ++entries;
        EXPECT_TRUE(ids.count(entry.id)) << entry.id;
      }
    }
  };
  // The full bar; the Help checks below show that menuBar(false) drops help.checkUpdates and keeps
  // everything else.
  const auto bar = menuBar(true);
  std::vector<std::string> titles;
  for (const Menu& menu : bar) {
    titles.push_back(menu.title);
    walk(menu.items);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "Select", "Object", "Tools", "Transform", "Animate", "View", "Help"}));
  EXPECT_GT(entries, 150u);

  const auto helpItems = [](const std::vector<Menu>& menus) {
    std::vector<std::string> out;
    // Help is the last menu. Separators become "-" so the expected lists can show where they fall.
    for (const MenuEntry& e : menus.back().items) out.push_back(e.separator() ? "-" : e.id);
    return out;
  };
  EXPECT_EQ(helpItems(bar), (std::vector<std::string>{"palette.find", "help.shortcuts", "-", "help.checkUpdates",
                                                      "help.report", "help.about"}));
  EXPECT_EQ(helpItems(menuBar(false)),
            (std::vector<std::string>{"palette.find", "help.shortcuts", "-", "help.report", "help.about"}));
}

TEST(CommandTable, ParametersMatchTheirCommands) {
  const Command& box = table()[indexOf("shape.box")];
  ASSERT_EQ(box.params.size(), 4u);
  EXPECT_EQ(box.params[0].key, "w");
  // defaultValue is a variant; std::get throws if the variant holds another type, so these checks
  // also fix the stored type.
  EXPECT_EQ(std::get<std::int64_t>(box.params[0].defaultValue), 8);
  EXPECT_EQ(*box.params[0].max, 256);
  EXPECT_EQ(box.params[3].type, ParamType::Color);
  const Command& move = table()[indexOf("xf.move")];
  // An absent bound is an empty optional, not zero.
  EXPECT_FALSE(move.params[1].min.has_value());
  EXPECT_EQ(std::get<std::int64_t>(move.params[1].defaultValue), 1);
  EXPECT_EQ(std::get<std::string>(table()[indexOf("xf.rotate")].params[0].defaultValue), "y");
  EXPECT_EQ(table()[indexOf("file.exportGlb")].params[0].label, "Voxels per metre");
  std::size_t withParams = 0;
  for (const Command& c : table()) withParams += c.params.empty() ? 0 : 1;
  // Exactly nine table rows carry parameters.
  EXPECT_EQ(withParams, 9u);
}

TEST(CommandTable, MenuLabelAddsTheEllipsisOnlyWhenMissing) {
  struct Case {
    std::string label;
    bool params;
    std::string shown;
  };
  // A label gets an ellipsis only when the command has parameters and the label does not already
  // end with one. A label without parameters is shown unchanged, even when it has its own
  // ellipsis.
  const Case cases[] = {{"Add Box", true, "Add Box…"},
                        {"Repeat Selection…", true, "Repeat Selection…"},  // ended with one already
                        {"Open Project…", false, "Open Project…"},
                        {"Save", false, "Save"}};
  for (const Case& c : cases) {
    Command command;
    command.label = c.label;
    // One default-constructed Param is enough for the command to count as having parameters.
    if (c.params) command.params.push_back({});
    EXPECT_EQ(menuLabel(command), c.shown) << c.label;
  }
}

}  // namespace
}  // namespace morl
