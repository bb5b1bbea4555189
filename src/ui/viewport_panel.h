// viewport_panel.h - The viewport on screen: the scene's picture under the header, the mouse,
// wheel and fly keys driving the camera over it, the wake rules of input, the View menu's display
// switches (kept in the settings store's `ui` record), the camera's commands and events (framing,
// standard and saved views, zoom, the orthographic camera, navigation styles, world view) and the
// section cut with its bar; with the picture split into panes, the pane labels and their menus,
// and over the active pane the view gizmo and its navigation buttons.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#include "core/popup_menu.h"
#include "core/editor_state.h"
#include "core/toasts.h"
#include "render/view_settings.h"
#include "render_gl/viewport.h"
#include "ui/tooltip.h"
#include "workspace/keys.h"
#include "workspace/registry.h"

union SDL_Event;
struct ImVec2;

namespace morl::ui {

class ViewportPanel {
 public:
  /// Registers its fields of the `ui` record in `state` and takes their values: the display
  /// switches, the navigation settings and saved views, the gizmo style, the layout and the pane
  /// views, and writes them back there whenever they change (none: the defaults, not saved). The section bar's buttons, the pane labels and the navigation buttons explain
  /// themselves through `tooltips`, the camera's messages go to `toasts`, and pane menus open
  /// through `menus`, when given.
  ViewportPanel(Viewport& viewport, EditorState* state, Tooltips* tooltips = nullptr, Toasts* toasts = nullptr,
                PopupMenus* menus = nullptr);

  /// Every window event, before the interface sees it: wakes the viewport (pointer, wheel,
  /// resizing, focus and visibility for 250 ms; keys for 400 ms with new shadows) and hands the
  /// fly keys, Alt, focus loss and the pointer leaving to the camera's controller.
  void onEvent(const SDL_Event& event);
  /// Whether the camera took this key press from the rest of the editor (a fly key while the
  /// right or middle button is held): then no shortcut may run it.
  bool tookKey(const KeyPress& press) const;
  /// Inside the ImGui frame, after the shell's backdrop: sizes the scene to the area from `low` to
  /// `high` (window coordinates), gives the controller the pointer while no window wants it,
  /// enters an object on a double-click in world view, runs one pass of the frame loop and shows
  /// the picture there.
  void draw(bool windowActive, const ImVec2& low, const ImVec2& high);
  /// Binds the display switches (view.others, view.isolate, view.grid, view.boxes, view.frames,
  /// view.wire, view.edges, view.shadows, view.shading, view.ground), view.clip, the camera's
  /// commands (view.frame, view.frameAll, view.iso, view.front, view.top, view.side, view.ortho,
  /// view.persp, view.zoomIn, view.zoomOut, view.focusCursor, view.world, view.save1-9,
  /// view.go1-9), the navigation settings (nav.*, orbit.*), the layouts (layout.single ...
  /// layout.t-bottom) and the model workspace (ws.model), and handles the events they raise.
  void bindCommands(CommandRegistry& registry);
  void setDisplay(const DisplaySettings& display);
  const ViewSettings& viewSettings() const { return viewSettings_; }

  // The camera's actions, also run by the events "morl:frame", "morl:frameAll", "morl:view",
  // "morl:zoom", "morl:focusCursor", "morl:viewSave", "morl:viewGo" and "morl:setCamera".
  void frame(bool ignoreSelection);
  void setView(const std::string& name);
  void toggleWorldView();
  void focusUnderCursor();
  /// Opens pane `index`'s menu at window point (x, y).
  void openPaneMenu(std::size_t index, float x, float y);

 private:
  /// While the section cut is on: "Section", the axis, "At", "Keep the other side" and the close
  /// button, over the top left of the scene.
  void drawSectionBar(const ImVec2& low);
  /// Gives the pointer, its buttons and the wheel to the controller (in picture pixels), and
  /// enters the object under a double-click in world view.
  void drivePointer(const ImVec2& low, const ImVec2& high, float ratio);
  /// The gizmo's and its buttons' share of the pointer (picture pixels): true while they hold it.
  bool driveGizmo(double x, double y, bool free);
  /// The lines between panes and a label over each pane, with two or more panes.
  void drawPanes(const ImVec2& low, float ratio);
  /// The gizmo's letters and the navigation buttons, over the picture.
  void drawGizmoExtras(const ImVec2& low, float ratio);
  void setViewSettings(const ViewSettings& settings);
  /// Writes into the `ui` record every top-level field of `record` (an owner's record text) that
  /// changed.
  void store(const std::string& record);
  void toast(std::string text) {
    if (toasts_) toasts_->toast(std::move(text));
  }
  double paneWidth() const { return std::max(1, viewport_.activeRect().w); }
  double paneHeight() const { return std::max(1, viewport_.activeRect().h); }

  Viewport& viewport_;
  EditorState* state_;
  PaneSettings storedPanes_;  // the layout and pane views as last written
  Tooltips* tooltips_;
  Toasts* toasts_;
  PopupMenus* menus_;
  ViewSettings viewSettings_;
  GizmoPointer gizmoPointer_;
  CameraBasis pressBasis_;                // the gizmo's axes when the pointer was pressed on it
  std::optional<std::size_t> framePane_;  // "Frame this view" chosen from a pane menu
  std::array<bool, 3> held_{};  // left, middle, right pressed over the scene
  double pointerX_ = -1, pointerY_ = -1;
  bool doubleClicked_ = false;  // the window saw a second click of the left button  // the last pointer position over the picture, in pixels
};

}  // namespace morl::ui
