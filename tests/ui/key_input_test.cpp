/*
 * Checks that KeyTranslator turns SDL key-down and text-input events into key combinations named
 * by comboOf. Each case feeds a batch of events to a fresh translator, calls finish, and compares
 * the names of the presses that come out. The cases cover several keyboard layouts, AltGr as two
 * platforms report it, keypad keys, and keys pressed alone.
 */
#include "ui/key_input.h"

#include <gtest/gtest.h>

#include <cstring>

namespace morl::ui {
namespace {

// Builds a bare key-down event; the value-initialisation leaves every unset field zero.
SDL_Event keyDown(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = mod;
  return event;
}

SDL_Event textInput(const char* text) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  // Copies at most one byte less than the buffer, and the event starts zeroed, so the last byte
  // stays a terminator even when longer text is cut.
  std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
  return event;
}

// The combinations one batch of events gives.
std::vector<std::string> combos(std::initializer_list<SDL_Event> events) {
  KeyTranslator translator;
  std::vector<KeyPress> presses;
  for (const SDL_Event& event : events) translator.feed(event, presses);
  // finish runs once after the whole batch, so the last key down also comes out as a press.
  translator.finish(presses);
  std::vector<std::string> out;
  for (const KeyPress& press : presses) out.push_back(comboOf(press));
  return out;
}

TEST(KeyTranslator, NamesPressesOnUsGermanFrenchAndRussianLayouts) {
  struct Case {
    const char* layout;
    std::vector<SDL_Event> events;
    const char* combo;
  };
  const Uint16 ctrlShift = KMOD_LCTRL | KMOD_LSHIFT;
  const Uint16 altGr = KMOD_LCTRL | KMOD_RALT;  // how Windows reports AltGr
  // Read from these expectations: AltGr with text gives only the typed character. Shift with text
  // gives Shift plus that character. Ctrl or Alt with no character uses the key's letter or digit
  // in capitals. Keypad keys keep a Num prefix even when text arrives.
  const Case cases[] = {
      {"US", {keyDown(SDL_SCANCODE_S, 's', ctrlShift)}, "Ctrl+Shift+S"},
      {"US", {keyDown(SDL_SCANCODE_SLASH, '/', KMOD_LSHIFT), textInput("?")}, "Shift+?"},
      {"US", {keyDown(SDL_SCANCODE_R, 'r', KMOD_RSHIFT), textInput("R")}, "Shift+R"},
      {"US", {keyDown(SDL_SCANCODE_8, '8', KMOD_LCTRL | KMOD_LALT)}, "Ctrl+Alt+8"},
      {"US", {keyDown(SDL_SCANCODE_3, '3', KMOD_RALT), textInput("3")}, "Alt+3"},  // a plain right Alt
      {"US", {keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN)}, "Enter"},
      {"US", {keyDown(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)}, "Escape"},
      {"US", {keyDown(SDL_SCANCODE_SPACE, SDLK_SPACE), textInput(" ")}, "Space"},
      {"US", {keyDown(SDL_SCANCODE_F11, SDLK_F11)}, "F11"},
      {"US", {keyDown(SDL_SCANCODE_EQUALS, '=', KMOD_LCTRL)}, "Ctrl+="},
      {"US", {keyDown(SDL_SCANCODE_KP_5, SDLK_KP_5, KMOD_NUM), textInput("5")}, "Num5"},
      {"US", {keyDown(SDL_SCANCODE_5, '5'), textInput("5")}, "5"},
      {"US", {keyDown(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM), textInput(".")}, "Num."},
      {"US", {keyDown(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)}, "NumEnter"},
      {"German", {keyDown(SDL_SCANCODE_8, '8', altGr), textInput("[")}, "["},
      {"German", {keyDown(SDL_SCANCODE_9, '9', altGr), textInput("]")}, "]"},
      {"German", {keyDown(SDL_SCANCODE_8, '8', KMOD_MODE), textInput("[")}, "["},  // X11's AltGr
      {"German", {keyDown(SDL_SCANCODE_MINUS, 0xDF, KMOD_LSHIFT), textInput("?")}, "Shift+?"},
      {"German", {keyDown(SDL_SCANCODE_Y, 'z', KMOD_LCTRL)}, "Ctrl+Z"},  // the layout's letter
      {"French", {keyDown(SDL_SCANCODE_3, '"', KMOD_LALT), textInput("\"")}, "Alt+3"},
      {"French", {keyDown(SDL_SCANCODE_Q, 'a', KMOD_LCTRL)}, "Ctrl+A"},
      {"French", {keyDown(SDL_SCANCODE_1, '&', KMOD_LSHIFT), textInput("1")}, "Shift+1"},
      {"Russian", {keyDown(SDL_SCANCODE_Z, 0x44F, KMOD_LCTRL)}, "Ctrl+Z"},
      {"Russian", {keyDown(SDL_SCANCODE_Z, 0x44F, ctrlShift)}, "Ctrl+Shift+Z"},
  };
  // A new translator for each case keeps a press left over from one case out of the next.
  for (const Case& c : cases) {
    KeyTranslator translator;
    std::vector<KeyPress> presses;
    for (const SDL_Event& event : c.events) translator.feed(event, presses);
    translator.finish(presses);
    // ASSERT ends the test before presses[0] is read when the count is wrong, and its message
    // names the layout and the expected combination.
    ASSERT_EQ(presses.size(), 1u) << c.layout << " " << c.combo;
    EXPECT_EQ(comboOf(presses[0]), c.combo) << c.layout;
  }
}

TEST(KeyTranslator, CompletesEachPressOnceAndSkipsModifiersAndStrayText) {
  // Seven key downs and two texts give four presses: Ctrl pressed alone gives none, and the text
  // "b", with no key down waiting for it, adds nothing.
  EXPECT_EQ(combos({keyDown(SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL), keyDown(SDL_SCANCODE_Z, 'z', KMOD_LCTRL),
                    keyDown(SDL_SCANCODE_A, 'a'), textInput("a"), textInput("b"), keyDown(SDL_SCANCODE_DELETE, SDLK_DELETE),
                    keyDown(SDL_SCANCODE_H, 'h')}),
            (std::vector<std::string>{"Ctrl+Z", "A", "Delete", "H"}));
}

}  // namespace
}  // namespace morl::ui
