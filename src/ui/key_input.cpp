#include "ui/key_input.h"

#include <string>

#include "core/text.h"

namespace morl::ui {
namespace {

// The physical key's name for the keys combinations care about.
std::string codeOf(SDL_Scancode scancode) {
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    return std::string("Key") + static_cast<char>('A' + (scancode - SDL_SCANCODE_A));
  }
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
    return std::string("Digit") + static_cast<char>('1' + (scancode - SDL_SCANCODE_1));
  }
  if (scancode == SDL_SCANCODE_0) return "Digit0";
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
    return std::string("Numpad") + static_cast<char>('1' + (scancode - SDL_SCANCODE_KP_1));
  }
  switch (scancode) {
    case SDL_SCANCODE_KP_0: return "Numpad0";
    case SDL_SCANCODE_KP_PERIOD: return "NumpadDecimal";
    case SDL_SCANCODE_KP_PLUS: return "NumpadAdd";
    case SDL_SCANCODE_KP_MINUS: return "NumpadSubtract";
    case SDL_SCANCODE_KP_MULTIPLY: return "NumpadMultiply";
    case SDL_SCANCODE_KP_DIVIDE: return "NumpadDivide";
    case SDL_SCANCODE_KP_ENTER: return "NumpadEnter";
    default: return {};
  }
}

// Names of the keys that type nothing, as the command table writes them.
std::optional<std::string> namedKey(SDL_Keycode sym) {
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return "F" + std::to_string(sym - SDLK_F1 + 1);
  if (sym >= SDLK_F13 && sym <= SDLK_F24) return "F" + std::to_string(sym - SDLK_F13 + 13);
  switch (sym) {
    case SDLK_RETURN: case SDLK_RETURN2: case SDLK_KP_ENTER: return "Enter";
    case SDLK_ESCAPE: return "Escape";
    case SDLK_BACKSPACE: return "Backspace";
    case SDLK_TAB: return "Tab";
    case SDLK_SPACE: return "Space";
    case SDLK_DELETE: return "Delete";
    case SDLK_INSERT: return "Insert";
    case SDLK_HOME: return "Home";
    case SDLK_END: return "End";
    case SDLK_PAGEUP: return "PageUp";
    case SDLK_PAGEDOWN: return "PageDown";
    case SDLK_UP: return "ArrowUp";
    case SDLK_DOWN: return "ArrowDown";
    case SDLK_LEFT: return "ArrowLeft";
    case SDLK_RIGHT: return "ArrowRight";
    case SDLK_PRINTSCREEN: return "PrintScreen";
    case SDLK_PAUSE: return "Pause";
    case SDLK_MENU: case SDLK_APPLICATION: return "ContextMenu";
    default: return std::nullopt;
  }
}

bool isModifierKey(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LALT: case SDLK_RALT:
    case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

// A printable key: its key code is the character the layout puts on it.
bool typesCharacter(SDL_Keycode sym) { return (sym & SDLK_SCANCODE_MASK) == 0 && sym > 0x20 && sym != 0x7F; }

}  // namespace

std::optional<KeyPress> keyPressOf(const SDL_KeyboardEvent& event) {
  const SDL_Keycode sym = event.keysym.sym;
  if (isModifierKey(sym)) return std::nullopt;
  KeyPress press;
  press.code = codeOf(event.keysym.scancode);
  const Uint16 mod = event.keysym.mod;
  press.ctrl = (mod & KMOD_CTRL) != 0;
  press.alt = (mod & KMOD_ALT) != 0;
  press.shift = (mod & KMOD_SHIFT) != 0;
  press.meta = (mod & KMOD_GUI) != 0;
  if (auto name = namedKey(sym)) {
    press.key = *name;
  } else if (typesCharacter(sym)) {
    press.key = encodeUtf8(static_cast<char32_t>(sym));
  } else if (!press.code.empty()) {
    press.key = press.code;  // a keypad key without a character; comboOf names it from the code
  } else {
    return std::nullopt;  // media and other keys no command uses
  }
  return press;
}

void KeyTranslator::feed(const SDL_Event& event, std::vector<KeyPress>& completed) {
  if (event.type == SDL_TEXTINPUT) {
    if (!pending_) return;  // typing into a field, or a character with no key-down
    KeyPress press = std::move(*pending_);
    pending_.reset();
    const std::string text = event.text.text;
    if (!text.empty()) {
      // A character other than the key's own, typed while AltGr (Ctrl+Alt, Right Alt or the
      // mode key) is down, was made by AltGr. The key's own character with Alt is a plain Alt
      // press (Alt+3 on a French keyboard types the key's '"').
      const bool altGrHeld = (pendingMod_ & KMOD_MODE) != 0 || (pendingMod_ & KMOD_RALT) != 0 || (press.ctrl && press.alt);
      const bool ownCharacter = text == press.key || text == upperCharacter(press.key);
      if (altGrHeld && !ownCharacter) press.altGraph = true;
      press.key = text;
    }
    completed.push_back(std::move(press));
    return;
  }
  if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return;
  finish(completed);
  if (event.type != SDL_KEYDOWN) return;
  auto press = keyPressOf(event.key);
  if (!press) return;
  if (typesCharacter(event.key.keysym.sym)) {
    pending_ = std::move(press);  // its text may follow
    pendingMod_ = event.key.keysym.mod;
  } else {
    completed.push_back(std::move(*press));
  }
}

void KeyTranslator::finish(std::vector<KeyPress>& completed) {
  if (pending_) completed.push_back(std::move(*pending_));
  pending_.reset();
}

}  // namespace morl::ui
