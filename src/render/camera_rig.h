// camera_rig.h - CameraRig: the viewport's main camera without any drawing: a perspective and an
// orthographic camera that share one orbit target, the switch between them, animated moves,
// framing, the standard and saved views, and the direct orbit, pan and dolly of the navigation
// buttons. The mouse, wheel and fly keys drive it through OrbitControls (orbit_controls.h).
//
// - Both cameras always look at the target with world up (0, 1, 0); a camera straight above or
//   below its target takes -Z as the picture's up instead, so a view matrix always exists.
// - The `ortho` flag picks the active camera; every operation acts on the active one. The other
//   keeps its place until the switch copies the active camera's position into it.
// - Moves that animate (animateCamera, frame, setView, zoomBy, focusOn, goToView) take 260 ms on
//   the clock given, eased by 1 - (1 - t)^3, and advance only in update(). Switching the camera
//   abandons an animation; any direct move (orbitBy, panBy, dollyBy, setCameraHeight,
//   setCameraDistance) stops it where it is.
// - Pane sizes are in pixels; a size that is not positive counts as a square pane.
//
// Editor thread only. Holds a reference to the clock, which must outlive it.
#pragma once

#include <chrono>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>

#include <glm/vec3.hpp>

#include "core/clock.h"
#include "editing/picker.h"
#include "model/cell_mask.h"
#include "model/project.h"
#include "render/camera_view.h"
#include "render/view_settings.h"
#include "render/viewport_scene.h"

namespace morl {

/// What the render workspace shows of the camera, each value rounded to 0.1.
struct CameraInfo {
  double height = 0;    // the camera's Y
  double distance = 0;  // from the camera to the target
  bool operator==(const CameraInfo&) const = default;
};

/// A camera's axes in world space: unit vectors, right-handed (right x up = -forward).
struct CameraBasis {
  glm::dvec3 forward{0, 0, -1};
  glm::dvec3 right{1, 0, 0};
  glm::dvec3 up{0, 1, 0};
};
/// The axes of a camera at `position` looking at `target` with world up.
CameraBasis cameraBasis(const glm::dvec3& position, const glm::dvec3& target);

/// A ray in world units; `direction` has length 1.
struct CameraRay {
  glm::dvec3 origin{0.0};
  glm::dvec3 direction{0, 0, -1};
};

/// "Point at the model, then press Alt+F": focusOn found no voxel under the pointer.
inline constexpr std::string_view kFocusMissText = "Point at the model, then press Alt+F";

class CameraRig {
 public:
  // --- The two cameras ------------------------------------------------------------------------
  static constexpr double kFieldOfView = 45;         // degrees, vertical; the initial lens
  static constexpr double kPerspectiveNear = 0.1;
  static constexpr double kPerspectiveFar = 5000;
  static constexpr double kOrthoHalfHeight = 20;     // initial frustum half-height at zoom 1
  static constexpr double kOrthoNear = -5000;        // the orthographic camera sees behind itself
  static constexpr double kOrthoFar = 5000;
  static constexpr glm::dvec3 kStartPosition{30, 26, 30};
  static constexpr glm::dvec3 kStartTarget{0, 2, 0};
  static constexpr double kOrthoSwitchScale = 0.42;  // half-height = this x the perspective distance

  // --- Moves ----------------------------------------------------------------------------------
  static constexpr std::chrono::milliseconds kAnimation{260};
  static constexpr double kMinZoom = 0.05;           // orthographic zoom, for every move that clamps
  static constexpr double kMaxZoom = 80;
  static constexpr double kMinDistance = 1;          // dolly and distance setting
  static constexpr double kMinPolar = 0.05;          // radians from straight up or down
  static constexpr double kMaxPolar = std::numbers::pi - kMinPolar;
  static constexpr double kOrbitPerPixel = 0.008;    // radians, orbitBy
  static constexpr double kPanPerPixel = 0.0018;     // x the distance, panBy of a perspective camera
  static constexpr double kDollyPerPixel = 0.006;    // exponent, dollyBy
  static constexpr double kFrameMinRadius = 4;
  static constexpr double kFitMargin = 1.08;         // fitting distance = radius / sin(a) x this
  static constexpr double kOrthoFitMargin = 1.1;     // visible half-height = radius x this
  static constexpr double kFocusDistance = 0.7;      // focusOn: x the current distance

  explicit CameraRig(const Clock& clock);

  // --- State ----------------------------------------------------------------------------------
  bool ortho() const { return ortho_; }
  const glm::dvec3& position() const { return ortho_ ? orthoPosition_ : perspectivePosition_; }
  const glm::dvec3& target() const { return target_; }
  double distance() const;                             // active camera to target
  double zoom() const { return zoom_; }                // the orthographic camera's, 1 = half-height shown whole
  double orthoHalfHeight() const { return halfHeight_; }  // before zoom
  double fieldOfView() const { return fieldOfView_; }  // degrees, the perspective camera's
  const glm::dvec3& perspectivePosition() const { return perspectivePosition_; }
  const glm::dvec3& orthoPosition() const { return orthoPosition_; }
  CameraBasis basis() const { return cameraBasis(position(), target_); }
  /// Half the height the active camera shows at the target's depth, in world units.
  double visibleHalfHeight() const;

  /// The active camera's matrices for a pane of this width / height: the perspective camera
  /// takes the aspect; the orthographic one keeps its half-height (over zoom) and widens or
  /// narrows with the aspect.
  CameraView view(double aspect) const;
  /// The ray under pane pixel (x, y), from the top left of a pane of w x h pixels: from the
  /// perspective camera's eye, or from the orthographic camera's near plane (behind it).
  CameraRay pointerRay(double x, double y, double paneWidth, double paneHeight) const;

  // --- Switch and lens ------------------------------------------------------------------------
  /// Turning on: the half-height becomes 0.42 x the perspective camera's distance to the target,
  /// the zoom 1, and the orthographic camera takes the perspective camera's position. Turning
  /// off: the perspective camera takes the orthographic camera's position. Either way an
  /// animation is abandoned. Setting the current value does nothing.
  void setOrtho(bool on);
  /// The perspective lens (a render workspace changes it), clamped to 1 ... 170 degrees; a value
  /// that is not finite is ignored.
  void setFieldOfView(double degrees);

  /// Moves the active camera and the target at once, without stopping an animation: for a
  /// controller that owns the motion. Values that are not finite are ignored.
  void place(const glm::dvec3& position, const glm::dvec3& target);
  /// The orthographic camera's zoom, clamped to 0.05 ... 80 (a controller's own limits apply first).
  void setZoom(double zoom);
  /// The orthographic frustum's half-height at zoom 1 (a pane's `size`); a value that is not
  /// finite and positive is ignored.
  void setOrthoHalfHeight(double halfHeight);

  // --- Animation ------------------------------------------------------------------------------
  /// Moves the active camera to `position` and the target to `target` over 260 ms; an
  /// orthographic camera also eases its zoom to `zoom` (clamped) when given. A perspective camera
  /// ignores `zoom`. Replaces a running animation, starting from where the camera is now.
  void animateCamera(const glm::dvec3& position, const glm::dvec3& target, std::optional<double> zoom = {});
  bool animating() const { return animation_.has_value(); }
  void stopAnimation() { animation_.reset(); }
  /// Puts the camera where the running animation ends, at once.
  void finishAnimation();
  /// Advances the animation to the clock's now; true when the camera moved.
  bool update();

  // --- Framing --------------------------------------------------------------------------------
  /// The distance at which a sphere of `radius` fills a pane of w x h: with the perspective lens
  /// (used for both cameras) a = atan(tan(fov / 2) x min(1, w / h)), then radius / sin(a) x 1.08.
  double fittingDistance(double radius, double paneWidth, double paneHeight) const;
  /// The orthographic zoom showing a sphere of `radius` in a w x h pane: half-height over
  /// (1.1 radius x max(1, h / w)), clamped to 0.05 ... 80.
  double fittingZoom(double radius, double paneWidth, double paneHeight) const;
  /// The radius `frame` gives a box: max(4, half its diagonal).
  static double frameRadius(const Bounds3& box);
  /// Animates to look at the box's centre c with radius r = frameRadius(box), from
  /// `direction` (normalised; else from the target toward the camera), at the current distance
  /// when `keepDistance`, else at the fitting distance; an orthographic camera also animates to
  /// the fitting zoom unless the distance is kept.
  void frame(const Bounds3& box, std::optional<glm::dvec3> direction, bool keepDistance, double paneWidth,
             double paneHeight);
  /// frame() from the current direction at the fitting distance (and zoom).
  void frameBox(const Bounds3& box, double paneWidth, double paneHeight);
  /// frameBox of the active object's voxel bounds at its position, or of its space box when it
  /// has no voxels.
  void frameActive(const Project& project, double paneWidth, double paneHeight);

  /// The direction of a standard view, from the target toward the camera (not normalised):
  /// "iso" (1, 0.8165, 1), "front" (0, 0, 1), "top" (0, 1, 0.002), "side" (1, 0, 0), and the
  /// gizmo's "x", "-x", "y", "-y", "z", "-z". None for any other name.
  static std::optional<glm::dvec3> viewDirection(std::string_view name);
  /// A standard view: "iso" first switches to the orthographic camera; then frames `box` along
  /// the view's direction, keeping the current distance. False (nothing done) for an unknown name.
  bool setView(std::string_view name, const Bounds3& box, double paneWidth, double paneHeight);

  // --- Direct moves ---------------------------------------------------------------------------
  /// Zoom In (0.8) and Zoom Out (1.25), animated: an orthographic camera's zoom goes to zoom / k
  /// (within 0.05 ... 80), a perspective camera to target + (position - target) x k (at least 1
  /// from the target when it comes closer). A factor that is not finite and positive is ignored.
  void zoomBy(double k);
  /// Around the target: azimuth - 0.008 dx, polar angle - 0.008 dy kept within 0.05 ... pi - 0.05.
  void orbitBy(double dx, double dy);
  /// Camera and target slide by (-dx x right + dy x up) x scale, where scale is the frustum
  /// height / zoom / pane height for the orthographic camera, else 0.0018 x the distance.
  void panBy(double dx, double dy, double paneHeight);
  /// Orthographic: zoom x e^(0.006 d) within 0.05 ... 80; perspective: the offset from the
  /// target x max(0.05, e^(-0.006 d)), at least 1 long. Positive d comes closer.
  void dollyBy(double d);
  /// Sets the camera's Y; it keeps looking at the target.
  void setCameraHeight(double y);
  /// Keeps the direction from the target, at distance max(1, d).
  void setCameraDistance(double d);
  CameraInfo cameraInfo() const;
  /// Frame What's Under the Cursor, given the pick under the last pointer position: animates so
  /// the target is the hit cell's centre and the camera keeps its direction at 0.7 x its
  /// distance. False (nothing done) when no voxel was hit; the caller then reports kFocusMissText.
  bool focusOn(const std::optional<PickHit>& hit);

  // --- Saved views ----------------------------------------------------------------------------
  /// The active camera as a saved view.
  SavedView currentView() const;
  /// Switches to the view's camera, then animates to its position, target and zoom. An unusable
  /// view (usableSavedView) is ignored.
  void goTo(const SavedView& view);

 private:
  glm::dvec3& activePosition() { return ortho_ ? orthoPosition_ : perspectivePosition_; }
  double aspectOf(double paneWidth, double paneHeight) const;

  struct Animation {
    Clock::TimePoint start{};
    glm::dvec3 fromPosition{0.0}, toPosition{0.0};
    glm::dvec3 fromTarget{0.0}, toTarget{0.0};
    std::optional<double> fromZoom, toZoom;  // set only for the orthographic camera
  };

  const Clock& clock_;
  bool ortho_ = false;
  glm::dvec3 perspectivePosition_ = kStartPosition;
  glm::dvec3 orthoPosition_ = kStartPosition;
  glm::dvec3 target_ = kStartTarget;
  double fieldOfView_ = kFieldOfView;
  double halfHeight_ = kOrthoHalfHeight;
  double zoom_ = 1;
  std::optional<Animation> animation_;
};

/// The box `frame` looks at: with a non-empty `selection` (the active object's selection, in its
/// own cells) and `ignoreSelection` off, the selected cells as unit cubes at the object's
/// position; otherwise the union of the visible objects' voxel bounds; (-8, 0, -8) ... (8, 4, 8)
/// when that is empty too.
Bounds3 frameBounds(const Project& project, const CellMask* selection, bool ignoreSelection);

/// Ctrl+Alt+digit: stores the rig's camera as view `digit` and answers savedViewText; none for a
/// digit outside 1 ... 9.
std::optional<std::string> saveView(const CameraRig& rig, ViewSettings& settings, int digit);
/// Alt+digit: goes to view `digit` and answers nothing, or answers missingViewText when there is
/// no usable view under that digit (the camera stays).
std::optional<std::string> goToView(CameraRig& rig, const ViewSettings& settings, int digit);

}  // namespace morl
