// object_panel.h - The active object's panel ("Object"): name, position and pivot, the cutter
// switch, pivot buttons, colour tag, space box, light, collision and colour variants.
//
// Fields show the document as it is each frame except while being edited; a field commits on
// Enter or when it is left, a slider when it is let go: one undo step per edit, through the object
// commands. Editor thread, inside an ImGui frame.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/object_commands.h"
#include "model/project.h"
#include "ui/control_places.h"
#include "ui/tooltip.h"

namespace morl::ui {

class ObjectPanel {
 public:
  struct Services {
    Project& project;
    ObjectCommands& commands;
    Tooltips& tooltips;
    std::function<int()> currentColour;  // what "Swap variant colour" paints with
  };
  explicit ObjectPanel(Services services);

  /// Draws the panel into the current window.
  void draw();

  /// Where a control was drawn last ("name", "position x", "pivot y", "cutter", "space x",
  /// "power", ...): its centre; none when it was not drawn.
  std::optional<std::pair<float, float>> controlAt(const std::string& name) const { return controls_.at(name); }

 private:
  void drawPlacement(const SceneObject& o);
  void drawSpace(const SceneObject& o);
  void drawLight(const SceneObject& o);
  void drawVariants(const SceneObject& o);
  /// The slots the active object and its descendants use (at most 24), counted again only after
  /// a change of the document or of the active object.
  const std::vector<int>& variantColours(const SceneObject& o);

  Services s_;
  std::string shownId_;  // the object the fields below were filled from
  char name_[256] = {};
  std::array<double, 3> position_{}, pivot_{};
  std::array<int, 3> space_{};
  std::optional<float> power_;  // the light's power while its slider is held
  ControlPlaces controls_;  // as drawn last
  std::string coloursFor_;
  std::uint64_t coloursRevision_ = ~std::uint64_t(0);
  std::vector<int> colours_;
};

}  // namespace morl::ui
