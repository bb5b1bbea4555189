#include "workspace/shortcuts.h"

namespace morl {

bool handleGlobalKey(CommandRegistry& registry, const KeyPress& press, const KeyContext& context) {
  const std::string combo = comboOf(press);
  // A text field keeps its keys, but Escape in one still closes the layer it belongs to.
  if (context.textField && (combo != "Escape" || context.layers.empty())) return false;
  if (!context.layers.empty()) {
    if (combo != "Escape") return false;
    const OpenLayer& top = context.layers.back();
    if (top.close) top.close();
    return true;
  }
  if (combo == "Ctrl+K" || combo == "F3") {
    registry.bus().raise("morl:palette");
    return true;
  }
  if (combo == "Space") {
    if (context.animateWorkspace) {
      if (const Command* play = registry.byId("anim.play")) registry.runFromUser(*play);
    } else {
      registry.bus().raise("morl:palette");
    }
    return true;
  }
  const Command* command = registry.commandForCombo(combo);
  if (!command) return false;
  registry.runFromUser(*command);
  return true;
}

}  // namespace morl
