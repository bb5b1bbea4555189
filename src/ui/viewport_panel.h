// viewport_panel.h - The viewport on screen: the scene's picture under the header, the pointer
// turning and zooming the camera over it, the wake rules of input, the View menu's display
// switches (kept in the settings store's `ui` record) and the section cut with its bar.
#pragma once

#include "core/storage.h"
#include "render_gl/viewport.h"
#include "ui/tooltip.h"
#include "workspace/registry.h"

union SDL_Event;

namespace morl::ui {

class ViewportPanel {
 public:
  /// Takes the display switches saved in `settings` (none: the defaults, not saved). The section
  /// bar's buttons explain themselves through `tooltips` when given.
  ViewportPanel(Viewport& viewport, SettingsStore* settings, Tooltips* tooltips = nullptr);

  /// Wakes the viewport for an input or window event: pointer, wheel, resizing, focus and
  /// visibility for 250 ms; keys for 400 ms with new shadows.
  void onEvent(const SDL_Event& event);
  /// Inside the ImGui frame, after the shell's backdrop: sizes the scene to the area under the
  /// header, turns (right or middle button) and zooms (wheel) the camera while no window has the
  /// pointer, runs one pass of the frame loop and shows the picture.
  void draw(bool windowActive);
  /// Binds view.others, view.isolate, view.grid, view.boxes, view.frames, view.wire, view.edges,
  /// view.shadows, view.shading, view.ground and view.clip.
  void bindCommands(CommandRegistry& registry);
  void setDisplay(const DisplaySettings& display);

 private:
  /// While the section cut is on: "Section", the axis, "At", "Keep the other side" and the close
  /// button, over the top left of the scene.
  void drawSectionBar();

  Viewport& viewport_;
  SettingsStore* settings_;
  Tooltips* tooltips_;
  bool dragging_ = false;
};

}  // namespace morl::ui
