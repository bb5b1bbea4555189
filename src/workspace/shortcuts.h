// shortcuts.h - What a key press does when no widget of its own takes it.
//
// Layers open over the editor (a menu, a dialog, the command palette, the parameter form, the
// shortcuts window, the file picker) are listed bottom to top. While any is open, or while a
// text field has the keyboard, no global shortcut runs; Escape closes the top layer and only
// that one, also from a text field inside it. Otherwise Ctrl+K and F3 open the command palette, Space plays or pauses in the
// animate workspace and opens the palette elsewhere, and any other combination runs its command.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "workspace/keys.h"
#include "workspace/registry.h"

namespace morl {

struct OpenLayer {
  std::string name;             // "menu", "dialog", "palette", "form", "shortcuts", "files"
  std::function<void()> close;  // what Escape does to it
};

struct KeyContext {
  bool textField = false;         // a single- or multi-line text field has the keyboard
  std::vector<OpenLayer> layers;  // bottom to top
  bool animateWorkspace = false;
};

/// Handles a key press; answers whether it was used (the caller then drops it).
bool handleGlobalKey(CommandRegistry& registry, const KeyPress& press, const KeyContext& context);

}  // namespace morl
