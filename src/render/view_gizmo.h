// view_gizmo.h - The view gizmo and its navigation buttons without any drawing: where they sit,
// the gizmo's own camera, what lies under a point, the press / drag / click rules, and the
// gizmo's shapes as overlay items for a renderer.
//
// - The gizmo is a 96 x 96 pixel square 8 pixels from the top and right edges of the active
//   pane. It shows a small scene (a view cube, or coloured axes) through an orthographic camera
//   (+-1.5, near 0.1, far 10) standing 3 from the origin and turned as the ACTIVE pane's camera
//   is: with an extra pane active the gizmo follows that pane, not the main camera
//   (gizmoCameraBasis).
// - The gizmo's scene is in its own units: the cube's edge is 1.3, the axes reach 1. Points in
//   the square are pixels from its top left.
// - A column of round navigation buttons (orbit, pan, dolly, frame) hangs under the square.
// - GizmoPointer turns a press, moves and a release into camera moves (CameraNudge) or a view
//   to set. Orbiting is refused wherever the active pane cannot rotate (orthographic extra
//   panes): neither a gizmo drag nor the orbit button turns such a pane.
//
// Editor thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "render/camera_rig.h"
#include "render/camera_view.h"
#include "render/orbit_controls.h"
#include "render/overlays.h"
#include "render/panes.h"

namespace morl {

// --- Style ----------------------------------------------------------------------------------------

enum class GizmoStyle { Cube, Axes };

/// "cube", "axes"; any other text is Cube.
GizmoStyle gizmoStyleFromText(std::string_view text);
std::string_view gizmoStyleText(GizmoStyle style);
/// The `gizmoStyle` field of the `ui` record; a missing or unknown value is Cube.
GizmoStyle gizmoStyleFromUiRecord(std::string_view record);
/// The record with "gizmoStyle" written; its other fields stay (a record that is not a JSON
/// object starts afresh).
std::string recordWithGizmoStyle(std::string_view record, GizmoStyle style);

namespace gizmo {
inline constexpr int kSize = 96;                 // pixels, the square's side
inline constexpr int kMargin = 8;                // pixels from the pane's top and right edges
inline constexpr double kHalfExtent = 1.5;       // the gizmo camera's frustum: +-1.5
inline constexpr double kNear = 0.1;
inline constexpr double kFar = 10;
inline constexpr double kDistance = 3;           // the gizmo camera from the origin

inline constexpr double kCubeEdge = 1.3;
inline constexpr std::uint32_t kFaceColour = 0xFFFFFF;
inline constexpr double kFaceOpacity = 0.04;
inline constexpr double kFaceHoverOpacity = 0.28;
inline constexpr std::uint32_t kEdgeColour = 0xD8D4C8;
inline constexpr double kEdgeOpacity = 0.75;
inline constexpr double kBarLength = 1.3;
inline constexpr double kBarThickness = 0.05;
inline constexpr double kBarHitThickness = 0.22;  // the invisible box that catches the pointer
inline constexpr double kBarHoverLighten = 0.45;  // share of the way to white under the pointer
inline constexpr std::array<std::uint32_t, 3> kBarColours = {0xE0574D, 0x82C45C, 0x5390E6};  // x, y, z

inline constexpr std::array<std::uint32_t, 3> kAxisColours = {0xE05A5A, 0x6CC46C, 0x5C95FF};  // x, y, z
inline constexpr double kAxisLineLength = 0.8;
inline constexpr double kPositiveRadius = 0.22;  // the sphere at +1
inline constexpr double kNegativeRadius = 0.15;  // the sphere at -1
inline constexpr double kNegativeOpacity = 0.45;
inline constexpr double kFrameRadius = 0.18;     // x kSize: a click this near the centre of "axes" frames

inline constexpr double kDragSlop = 3;           // pixels (|dx| + |dy|) a click may move

inline constexpr double kButtonRadius = 14;      // pixels
inline constexpr double kButtonGap = 6;          // pixels between two buttons, and under the square

/// What a click answers besides a view name: frame the scene.
inline constexpr std::string_view kFrame = "frame";
}  // namespace gizmo

// --- Placement and camera -------------------------------------------------------------------------

/// The gizmo's square in a pane: 96 x 96, 8 pixels from the pane's top and right edges, each
/// size times the interface's `scale` (rounded to whole pixels).
PaneRect gizmoRect(const PaneRect& pane, double scale = 1);
/// Square pixel (x, y) of `square` (a gizmoRect at any scale) in the 96-pixel square the gizmo's
/// hit rules (gizmoHit, gizmoClick) work in.
glm::dvec2 gizmoSquarePoint(const PaneRect& square, double x, double y);
/// The gizmo's camera: orthographic +-1.5, near 0.1, far 10, standing 3 from the origin against
/// `basis.forward`, with the basis's up.
CameraView gizmoView(const CameraBasis& basis);
/// The basis the gizmo turns with: the active pane's camera (the main camera for the main pane).
CameraBasis gizmoCameraBasis(const PaneLayout& panes, const CameraRig& main);

// --- Hit tests ------------------------------------------------------------------------------------

/// The view under point (x, y) of the square (pixels from its top left), along the gizmo
/// camera's ray there; none when nothing is hit.
/// - "cube": the axis bars' hit boxes (thickness 0.22) are tried first and answer "x", "y" or
///   "z"; then the faces +X, -X, +Y, -Y, +Z, -Z answer "x", "-x", "y", "-y", "z", "-z".
/// - "axes": the nearest sphere: at +1 (radius 0.22) "x", "y", "z"; at -1 (radius 0.15) "-x",
///   "-y", "-z".
std::optional<std::string> gizmoHit(GizmoStyle style, const CameraBasis& basis, double x, double y);
/// What a click at (x, y) of the square does: the view under it; with nothing under it in the
/// "axes" style, gizmo::kFrame within 0.18 x 96 pixels of the centre; else nothing.
std::optional<std::string> gizmoClick(GizmoStyle style, const CameraBasis& basis, double x, double y);
/// The key of the gizmoItems item under (x, y) of the square, by gizmoHit's rules ("gizmo.bar.x",
/// "gizmo.face.-y", "gizmo.sphere.z" ...): what lights up under the pointer.
std::optional<std::string> gizmoHoverKey(GizmoStyle style, const CameraBasis& basis, double x, double y);

// --- Shapes ---------------------------------------------------------------------------------------

/// The gizmo's shapes in its own units, for a renderer drawing them through gizmoView() over
/// the scene. `hoveredKey` is what gizmoHoverKey answers under the pointer: that face's opacity
/// rises to 0.28, that bar lightens 45 % toward white (the spheres stay as they are). Keys and
/// revisions are the same in every answer; the geometry never changes.
/// - "cube": edges (lines), bars, then faces (translucent, no depth write).
/// - "axes": lines from the centre to 0.8, spheres at +1, then the faint spheres at -1.
std::vector<OverlayItem> gizmoItems(GizmoStyle style, const std::optional<std::string>& hoveredKey);

/// A letter drawn by the renderer at a point of the gizmo's scene.
struct GizmoLabel {
  std::string text = {};
  glm::dvec3 position{0.0};
  std::uint32_t colour = 0;
};
/// "axes": "X", "Y", "Z" at +1 in their axis colours; "cube": none.
std::vector<GizmoLabel> gizmoLabels(GizmoStyle style);

/// 0xRRGGBB moved `share` of the way to white, each channel rounded.
std::uint32_t lightenColour(std::uint32_t colour, double share);

// --- Navigation buttons ---------------------------------------------------------------------------

enum class NavButtonKind { Orbit, Pan, Dolly, Frame };

/// A round button in viewport pixels.
struct NavButton {
  NavButtonKind kind = NavButtonKind::Orbit;
  std::string_view name = {};   // "orbit", "pan", "dolly", "frame"
  std::string_view title = {};  // the tooltip
  double centreX = 0;
  double centreY = 0;
  double radius = gizmo::kButtonRadius;
  bool contains(double x, double y) const;  // within the circle, its edge included
};

/// The column under the gizmo's square: orbit ("Drag to orbit around the model"), pan ("Drag to
/// pan (slide the view)"), dolly ("Drag up / down to move closer or further") and frame ("Frame
/// the model (F)"), centred under the square, 6 pixels below it and apart (sizes grown with the
/// square, as scaled by gizmoRect).
std::vector<NavButton> navButtons(const PaneRect& gizmoSquare);
/// The button under (x, y), if any.
std::optional<NavButtonKind> navButtonAt(const std::vector<NavButton>& buttons, double x, double y);

/// A direct camera move: CameraRig::orbitBy, panBy or dollyBy.
struct CameraNudge {
  PointerAction action = PointerAction::None;
  double dx = 0;     // Orbit, Pan: pixels to the right
  double dy = 0;     // Orbit, Pan: pixels down
  double dolly = 0;  // Dolly: dollyBy's amount, positive comes closer
  /// Applies the move to `rig` (the main pane's camera); `paneHeight` scales a pan.
  void applyTo(CameraRig& rig, double paneHeight) const;
  bool operator==(const CameraNudge&) const = default;
};

/// A drag of (dx, dy) pixels on a button: orbit and pan by the movement, dolly by minus the
/// vertical movement; none for the frame button, for no movement, and for orbit where rotation
/// is disabled.
std::optional<CameraNudge> navButtonNudge(NavButtonKind kind, double dx, double dy, bool rotationEnabled);

// --- Pointer --------------------------------------------------------------------------------------

/// The gizmo's and its buttons' share of the pointer: a press on either captures it until the
/// release. All points are viewport pixels.
/// - On the gizmo: moving more than 3 pixels from the press (|dx| + |dy|) turns the press into a
///   drag that orbits by the pointer's movement (the first step by the whole movement since the
///   press); a release before that is a click, answering gizmoClick at the press point.
/// - On a button: each move orbits, pans or dollies by the movement since the last point
///   (navButtonNudge); a release on the frame button answers gizmo::kFrame.
/// - Where rotation is disabled at the press, gizmo drags and the orbit button move nothing.
class GizmoPointer {
 public:
  /// True (captured) for a press inside `square` (gizmoRect of the active pane) or on one of
  /// navButtons(square).
  bool press(double x, double y, const PaneRect& square, bool rotationEnabled);
  /// While captured: the camera move for the pointer now at (x, y), if any.
  std::optional<CameraNudge> move(double x, double y);
  /// Ends the capture: the view to set or gizmo::kFrame for a click, else nothing. `style` and
  /// `basis` are the gizmo's as drawn at the press.
  std::optional<std::string> release(double x, double y, GizmoStyle style, const CameraBasis& basis);
  /// Drops the capture without answering anything (the window lost the pointer).
  void cancel() { part_ = Part::None; }

  bool captured() const { return part_ != Part::None; }
  bool dragging() const { return dragging_; }
  /// The button captured, if the press was on one.
  std::optional<NavButtonKind> button() const;

 private:
  enum class Part { None, Gizmo, Button };

  Part part_ = Part::None;
  NavButton button_ = {};
  PaneRect square_ = {};
  double pressX_ = 0, pressY_ = 0;
  double lastX_ = 0, lastY_ = 0;
  bool dragging_ = false;
  bool rotationEnabled_ = true;
};

}  // namespace morl
