// The keyboard shortcuts window, driven through the shell in a Dear ImGui context with no window
// or renderer.
#include "ui/shortcuts_window.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "ui/shell_rig.h"
#include "workspace/shortcut_list.h"

namespace morl::ui {
namespace {

using namespace morl::ui::testing;

KeyPress key(std::string name) {
  KeyPress press;
  press.key = std::move(name);
  return press;
}

class ShortcutsWindowTest : public ShellRig {
 protected:
  ShortcutsWindowTest() {
    for (const char* id : {"sel.delete", "edit.undo", "file.saveAs"}) {
      registry.bind(id, [this, id = std::string(id)](const Args&) {
        ran.push_back(id);
        return Completion::done();
      });
    }
    window.addTo(shell);
  }

  // Opens the window as Help > Keyboard Shortcuts does; the search field has the keyboard after
  // the second frame.
  void openFromTheBus() {
    bus.raise("morl:shortcuts");
    frame();
    frame();
  }
  // ImGui tells whether a text field has the keyboard a frame or two after the fact.
  bool textFieldAfterAWhile() {
    frame();
    frame();
    return shell.keyContext().textField;
  }
  std::vector<std::string> layers() {
    std::vector<std::string> names;
    for (const OpenLayer& layer : shell.keyContext().layers) names.push_back(layer.name);
    return names;
  }
  // A key as the window delivers it: first to the global key handling, then to ImGui.
  bool press(const std::string& name) {
    const bool used = handleGlobalKey(registry, key(name), shell.keyContext());
    if (name == "Escape") ImGui::GetIO().KeysDown[kEscape] = true;
    frame();
    return used;
  }
  void type(const char* text) {
    for (const char* c = text; *c; ++c) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(*c));
    frame();
  }

  ShortcutsWindow window{registry, bus};
  std::vector<std::string> ran;
};

TEST_F(ShortcutsWindowTest, OpensOnTheBusAsALayerThatEscapeCloses) {
  frame();
  EXPECT_TRUE(layers().empty());
  openFromTheBus();
  ASSERT_TRUE(window.isOpen());
  EXPECT_EQ(layers(), std::vector<std::string>{"shortcuts"});
  EXPECT_TRUE(textFieldAfterAWhile());  // the search field took the keyboard

  // No global shortcut runs under the window, with or without the field holding the keys.
  EXPECT_FALSE(press("Delete"));
  clickAt(600, 300);  // inside the window, away from the field: the field lets go
  ASSERT_TRUE(window.isOpen());
  EXPECT_FALSE(textFieldAfterAWhile());
  EXPECT_FALSE(press("Delete"));
  EXPECT_TRUE(ran.empty());

  EXPECT_TRUE(press("Escape"));  // the field let go; the typing test presses Escape inside it
  EXPECT_FALSE(window.isOpen());
  EXPECT_TRUE(layers().empty());
  EXPECT_FALSE(textFieldAfterAWhile());
  EXPECT_TRUE(ran.empty());  // Escape closed the window, it did not run Deselect
  EXPECT_TRUE(press("Delete"));
  EXPECT_EQ(ran, std::vector<std::string>{"sel.delete"});
}

TEST_F(ShortcutsWindowTest, ThePressesThatCloseIt) {
  // The window is 640 wide and 120 shorter than the display, centred: x 280 to 920, y 60 to 740.
  // "Close (Esc)" sits at the top right, inside the default 8-pixel padding.
  struct Case {
    const char* name;
    float x, y;
    bool closes;
  };
  const Case cases[] = {
      {"inside the window", 600, 400, false},
      {"the Close button", 900, 76, true},
      {"the backdrop below", 5, 795, true},
      {"the backdrop beside", 1000, 300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openFromTheBus();
    EXPECT_TRUE(textFieldAfterAWhile());  // each press arrives while the search field has the keys
    clickAt(c.x, c.y);
    EXPECT_EQ(window.isOpen(), !c.closes);
    window.close();
    frame();
  }
}

TEST_F(ShortcutsWindowTest, TypingSearchesAndEachOpeningStartsAfresh) {
  openFromTheBus();
  type("undo");
  EXPECT_EQ(window.query(), "undo");
  const std::vector<ShortcutGroup> found = shortcutGroups(registry, window.query());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].title, "Edit");
  type("zzz");
  EXPECT_EQ(window.query(), "undozzz");
  EXPECT_TRUE(shortcutGroups(registry, window.query()).empty());

  ASSERT_TRUE(textFieldAfterAWhile());
  EXPECT_TRUE(press("Escape"));  // from inside the field: the shell closes the top layer
  EXPECT_FALSE(window.isOpen());
  openFromTheBus();
  EXPECT_EQ(window.query(), "");
  type("save");
  EXPECT_EQ(window.query(), "save");

  // Escape taken by the field itself, before the shell's key handling sees it, closes too, and
  // leaves nothing behind for the next opening.
  ImGui::GetIO().KeysDown[kEscape] = true;
  frame();
  EXPECT_FALSE(window.isOpen());
  openFromTheBus();
  EXPECT_EQ(window.query(), "");
  type("ctrl+shift+s");
  EXPECT_EQ(window.query(), "ctrl+shift+s");
  EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace morl::ui
