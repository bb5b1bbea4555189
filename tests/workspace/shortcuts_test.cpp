/*
 * Tests handleGlobalKey, which turns a KeyPress in a KeyContext into a registry command, a bus
 * event or the closing of a layer, and returns whether it used the key. The fixture binds five
 * commands that log their id into ran and listens for "morl:palette", which logs "palette". The
 * registry's failure callback stores its context string in recorded. The tests cover key mapping,
 * how text fields and open layers block shortcuts, how Escape closes layers, the palette keys, and
 * a command that throws.
 */
#include "workspace/shortcuts.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/recording.h"

namespace morl {
namespace {

using morl::testing::RecordingToasts;

// Only the key name and Ctrl are set; every other field of KeyPress keeps its default.
KeyPress key(std::string name, bool ctrl = false) {
  KeyPress press;
  press.key = std::move(name);
  press.ctrl = ctrl;
  return press;
}

class ShortcutsTest : public ::testing::Test {
 protected:
  ShortcutsTest() {
    for (const char* id : {"sel.delete", "sel.none", "edit.undo", "anim.play", "obj.toggleVisible"}) {
      // Each handler captures its own id, so ran shows which command every key reached.
      registry.bind(id, [this, id = std::string(id)](const Args&) {
        ran.push_back(id);
        return Completion::done();
      });
    }
    bus.on("morl:palette", [this](const BusEvent&) { ran.push_back("palette"); });
  }

  EventBus bus;
  RecordingToasts toasts;
  std::vector<std::string> recorded;
  CommandRegistry registry{{bus, toasts, [this](std::string_view context, std::exception_ptr) {
                              recorded.emplace_back(context);
                            }}};
  std::vector<std::string> ran;
};

TEST_F(ShortcutsTest, RunsTheCommandOfTheCombination) {
  EXPECT_TRUE(handleGlobalKey(registry, key("Delete"), {}));
  EXPECT_TRUE(handleGlobalKey(registry, key("Backspace"), {}));
  EXPECT_TRUE(handleGlobalKey(registry, key("z", true), {}));
  EXPECT_TRUE(handleGlobalKey(registry, key("Escape"), {}));
  // A key bound to no command is reported as not handled.
  EXPECT_FALSE(handleGlobalKey(registry, key("q"), {}));  // nothing bound to Q
  EXPECT_EQ(ran, (std::vector<std::string>{"sel.delete", "sel.delete", "edit.undo", "sel.none"}));
}

TEST_F(ShortcutsTest, TextFieldsAndOpenLayersStopEveryGlobalShortcut) {
  std::vector<std::string> closed;
  KeyContext typing;
  typing.textField = true;
  KeyContext dialog;
  dialog.layers = {{"dialog", [&] { closed.push_back("dialog"); }}};
  for (const KeyContext* context : {&typing, &dialog}) {
    // Return values are ignored here; the check on ran shows that no command ran and no palette
    // opened for Ctrl+K, F3 or Space.
    for (const char* name : {"Delete", "h", "F3", "Space"}) handleGlobalKey(registry, key(name), *context);
    handleGlobalKey(registry, key("k", true), *context);
  }
  EXPECT_TRUE(ran.empty());
  // Escape in a text field is the field's own; over a dialog it closes the dialog, and runs no
  // command (Escape is also a key of Deselect).
  EXPECT_FALSE(handleGlobalKey(registry, key("Escape"), typing));
  EXPECT_TRUE(closed.empty());
  // Closing a layer counts as handling the key.
  EXPECT_TRUE(handleGlobalKey(registry, key("Escape"), dialog));
  EXPECT_EQ(closed, std::vector<std::string>{"dialog"});
  // A text field inside a layer (the palette's query) keeps its keys, but Escape closes the layer.
  KeyContext field = dialog;
  field.textField = true;
  EXPECT_FALSE(handleGlobalKey(registry, key("Delete"), field));
  EXPECT_TRUE(handleGlobalKey(registry, key("Escape"), field));
  EXPECT_EQ(closed, (std::vector<std::string>{"dialog", "dialog"}));
  EXPECT_TRUE(ran.empty());
}

TEST_F(ShortcutsTest, EscapeClosesOnlyTheTopLayer) {
  std::vector<std::string> closed;
  KeyContext context;
  for (const char* name : {"files", "dialog", "menu"}) {
    // The layer pushed last is the top one, so Escape closes "menu".
    context.layers.push_back({name, [&closed, name] { closed.push_back(name); }});
  }
  handleGlobalKey(registry, key("Escape"), context);
  EXPECT_EQ(closed, std::vector<std::string>{"menu"});
}

TEST_F(ShortcutsTest, PaletteKeysAndSpace) {
  handleGlobalKey(registry, key("k", true), {});
  handleGlobalKey(registry, key("F3"), {});
  handleGlobalKey(registry, key("Space"), {});
  EXPECT_EQ(ran, (std::vector<std::string>{"palette", "palette", "palette"}));
  ran.clear();
  KeyContext animating;
  animating.animateWorkspace = true;
  // With animateWorkspace set, Space runs anim.play instead of opening the palette.
  handleGlobalKey(registry, key("Space"), animating);
  EXPECT_EQ(ran, std::vector<std::string>{"anim.play"});
}

TEST_F(ShortcutsTest, AThrowingCommandIsRecordedAndToastedAndKeysGoOn) {
  // Only this test binds obj.toggleLock, and its handler throws. The toast pairs the command's
  // label with the exception message.
  registry.bind("obj.toggleLock", [](const Args&) -> Completion { throw std::runtime_error("boom"); });
  EXPECT_TRUE(handleGlobalKey(registry, key("l"), {}));
  EXPECT_EQ(recorded, std::vector<std::string>{"Command obj.toggleLock"});
  EXPECT_EQ(toasts.shown, std::vector<std::string>{"Lock / Unlock Object failed: boom"});
  // After the failure, the next key still reaches its own command.
  EXPECT_TRUE(handleGlobalKey(registry, key("h"), {}));
  EXPECT_EQ(ran, std::vector<std::string>{"obj.toggleVisible"});
}

}  // namespace
}  // namespace morl
