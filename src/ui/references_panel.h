// references_panel.h - The "References" section of the right panel, shown in World view: per
// reference picture its name, the side it stands on (front, side or top), its size and distance
// in cells, its opacity, and a button that removes it; above them the button of Add Reference
// Image when that command is bound.
//
// Reference pictures are not undo steps: each edit changes the project's list at once (which
// marks the project as changed) and raises "morl:refs". A field changes the picture while it is
// dragged or typed in, so the viewport follows. The panel reads the pictures from the project
// each frame and keeps no copy of them. Editor thread, inside an ImGui frame.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "model/project.h"
#include "render/viewport_scene.h"
#include "ui/control_places.h"
#include "workspace/registry.h"

namespace morl::ui {

class ReferencesPanel {
 public:
  struct Services {
    Project& project;
    CommandRegistry& registry;       // runs view.addReference; its bus carries "morl:refs"
    std::function<ViewMode()> mode;  // the workspace and World view; empty: never World view
  };

  explicit ReferencesPanel(Services services) : s_(std::move(services)) {}

  /// Whether the section belongs on screen: the model workspace in World view.
  bool shown() const;
  /// Draws the pictures into the current window, as wide as the room left in it; nothing
  /// outside World view.
  void draw();

  /// Where a control was drawn last: "add", or a picture's id, a colon and "remove", "front",
  /// "side", "top", "size", "distance" or "opacity"; its centre. None when it was not drawn.
  std::optional<std::pair<float, float>> controlAt(const std::string& name) const { return controls_.at(name); }

 private:

  Services s_;
  ControlPlaces controls_;  // as drawn last
};

}  // namespace morl::ui
