#include "workspace/keys.h"

#include <gtest/gtest.h>

namespace morl {
namespace {

KeyPress press(std::string key, std::string code, std::string mods = {}, bool altGraph = false) {
  KeyPress p;
  p.key = std::move(key);
  p.code = std::move(code);
  p.ctrl = mods.find('c') != std::string::npos;
  p.alt = mods.find('a') != std::string::npos;
  p.shift = mods.find('s') != std::string::npos;
  p.meta = mods.find('m') != std::string::npos;
  p.altGraph = altGraph;
  return p;
}

TEST(ComboOf, NamesKeysAndModifiersInTheFixedOrder) {
  struct Case {
    KeyPress press;
    const char* combo;
  };
  const Case cases[] = {
      {press("s", "KeyS", "cs"), "Ctrl+Shift+S"},
      {press("S", "KeyS", "sc"), "Ctrl+Shift+S"},
      {press("z", "KeyZ", "m"), "Ctrl+Z"},  // Cmd counts as Ctrl
      {press("i", "KeyI", "cas"), "Ctrl+Alt+Shift+I"},
      {press("Escape", ""), "Escape"},
      {press("Delete", ""), "Delete"},
      {press("F2", ""), "F2"},
      {press("Enter", ""), "Enter"},
      {press("Home", ""), "Home"},
      {press("=", "", "c"), "Ctrl+="},
      {press("?", "", "s"), "Shift+?"},
      {press("]", ""), "]"},
      {press("5", "Digit5"), "5"},
      // Keypad keys by position, whatever they type.
      {press("5", "Numpad5"), "Num5"},
      {press("End", "Numpad1"), "Num1"},
      {press(".", "NumpadDecimal"), "Num."},
      {press("+", "NumpadAdd"), "Num+"},
      {press("-", "NumpadSubtract"), "Num-"},
      {press("*", "NumpadMultiply"), "Num*"},
      {press("/", "NumpadDivide"), "Num/"},
      {press("Enter", "NumpadEnter"), "NumEnter"},
      // With Alt, the physical letter or digit, not what Alt typed.
      {press("\"", "Digit3", "a"), "Alt+3"},
      {press("\xC3\xA5", "KeyA", "a"), "Alt+A"},  // å
      {press("\xE2\x82\xAC", "KeyE", "ca"), "Ctrl+Alt+E"},
      // AltGr characters are named by the character alone.
      {press("[", "Digit8", "ca", true), "["},
      {press("]", "Digit9", "ca", true), "]"},
      {press("{", "Digit7", "cas", true), "Shift+{"},
      // Non-ASCII characters on letter and digit keys go by the physical key.
      {press("\xD1\x8F", "KeyZ", "c"), "Ctrl+Z"},         // я
      {press("\xD0\xAF", "KeyZ", "cs"), "Ctrl+Shift+Z"},  // Я
      {press("\xC3\xA9", "Digit2"), "2"},                 // é on a French keyboard
      // ... while those on other keys are upper-cased characters.
      {press("\xC3\xB6", "Semicolon"), "\xC3\x96"},  // ö -> Ö
      {press("\xC3\xBC", "", "c"), "Ctrl+\xC3\x9C"},
  };
  for (const Case& c : cases) EXPECT_EQ(comboOf(c.press), c.combo) << c.press.key << " / " << c.press.code;
}

TEST(ComboOf, UpperCharacterLeavesNonLettersAlone) {
  EXPECT_EQ(upperCharacter("a"), "A");
  EXPECT_EQ(upperCharacter("\xC3\x9F"), "\xC3\x9F");  // ß has no one-character capital
  EXPECT_EQ(upperCharacter("\xD1\x91"), "\xD0\x81");  // ё -> Ё
  EXPECT_EQ(upperCharacter("ab"), "ab");
  EXPECT_EQ(upperCharacter("\xFF"), "\xFF");  // not UTF-8: unchanged
}

TEST(KeyLabel, SplitsACombinationIntoCaps) {
  struct Case {
    const char* combo;
    std::vector<std::string> caps;
  };
  const Case cases[] = {
      {"Ctrl+Shift+S", {"Ctrl", "Shift", "S"}},
      {"F1", {"F1"}},
      {"Shift+?", {"Shift", "?"}},
      {"Ctrl++", {"Ctrl", "+"}},
      {"Num+", {"Num+"}},
      {"Ctrl+Num+", {"Ctrl", "Num+"}},
      {"Ctrl+-", {"Ctrl", "-"}},
      {"+", {"+"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(keyLabel(c.combo), c.caps) << c.combo;
}

}  // namespace
}  // namespace morl
