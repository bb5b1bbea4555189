// scene_check_dialog.h - "Check scene": the problems checkScene finds (empty objects, floating
// clumps, water that would leak or lies open at the space box's edge, voxels outside the space
// box), one row each with its text and its object's name.
//
// The command view.checkScene opens the window and checks the scene; "Check again" checks anew,
// and the list stays as last checked in between (object names are read from the project as they
// are now). "Show" makes the row's object active, leaves World view and frames the row's cells
// (the whole scene for a row without cells). A row about voxels outside the space box also offers
// "Trim to space box", which trims that object (made active first) and checks again. A row whose
// object is gone does nothing. Escape closes the window through the shell's key layers (the
// overlay "sceneCheck"), and so does its close button. Editor thread.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editing/menu_transforms.h"
#include "editing/scene_check.h"
#include "model/project.h"
#include "render/viewport_scene.h"
#include "ui/control_places.h"
#include "workspace/registry.h"

namespace morl::ui {

class Shell;

class SceneCheckDialog {
 public:
  struct Services {
    Project& project;
    MenuTransforms& transforms;  // trims the active object to its space box and toasts the count
    /// Switches World view off (model view of the active object); may be empty.
    std::function<void()> leaveWorldView;
    /// Aims the camera at a box in world cells; may be empty.
    std::function<void(const Bounds3&)> frameBox;
  };

  explicit SceneCheckDialog(Services services) : s_(std::move(services)) {}

  /// Binds view.checkScene to open().
  void bindTo(CommandRegistry& registry);
  /// Registers the window with the shell as the overlay "sceneCheck", which draws it and lets
  /// Escape close it. The shell keeps pointers to this window: it must outlive the shell's use.
  void addTo(Shell& shell);

  /// Checks the scene and shows the window.
  void open();
  void close() { open_ = false; }
  bool isOpen() const { return open_; }
  /// Checks the scene again; the rows follow.
  void check();
  /// Inside an ImGui frame; draws nothing while closed.
  void draw();

  /// The problems as last checked.
  const std::vector<SceneIssue>& issues() const { return issues_; }
  /// Where a control was drawn last: "again", "show:{row}" or "trim:{row}" (rows from 0); its
  /// centre. None when it was not drawn.
  std::optional<std::pair<float, float>> controlAt(const std::string& name) const { return controls_.at(name); }

 private:
  enum class Action { Show, Trim };

  void drawRows();
  void show(const SceneIssue& issue);
  void trim(const SceneIssue& issue);

  Services s_;
  std::vector<SceneIssue> issues_;
  bool open_ = false;
  bool appearing_ = false;
  std::optional<std::pair<Action, std::size_t>> pending_;  // a row's button, carried out after the rows
  ControlPlaces controls_;  // as drawn last
};

}  // namespace morl::ui
