// orbit_controls.h - OrbitControls: the mouse, the wheel and the fly keys driving a CameraRig:
// orbit, pan and dolly by button and navigation style, damping, zoom toward the pointer, orbit
// around the cell under the pointer, flying with W A S D, and the context-menu guard.
//
// Input arrives as plain calls in pane pixels (origin at the pane's top left); the window layer
// translates its events into them and calls update() once per frame. Nothing here knows the
// window system.
//
// Motion and damping. A drag or a wheel step does not move the camera at once: it changes the
// pose the camera is heading for, and each update() moves the camera a share of the way there:
// 1 - (1 - 0.18)^(elapsed seconds x 60), which is 0.18 per 1/60 s at any frame rate. Each input
// is worked out from the pose being headed for, not from the pose on screen, so the same input
// reaches the same settled pose whatever the frame rate. The pose is the orbit target, the
// azimuth and polar angle of the camera around it, the distance and the orthographic zoom.
// The controller notices when something else moved the rig (an animation, a direct move, the
// switch to the other camera) and drops whatever motion was still pending.
//
// Flying. While the right or middle button is held, the keys "W", "A", "S", "D", "Q", "E",
// "Space", "LeftCtrl", "LeftShift" and "RightShift" belong to the controller (key() answers
// true); each update moves camera and target together by
// max(4, distance) x 0.9 x fly speed x (3 with Shift) x the elapsed time, capped at 0.1 s: so
// below 10 frames a second flying covers less ground, on purpose, rather than jumping.
//
// Editor thread only. Holds a reference to the rig it drives, which must outlive it.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <glm/vec3.hpp>

#include "core/clock.h"
#include "editing/picker.h"
#include "render/camera_rig.h"
#include "render/view_settings.h"
#include "render/viewport_scene.h"

namespace morl {

enum class PointerButton { Left, Middle, Right };
/// What dragging a button does.
enum class PointerAction { None, Orbit, Pan, Dolly };

/// The modifier keys held at a press.
struct PointerMods {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

struct ButtonMapping {
  PointerAction left = PointerAction::None;
  PointerAction middle = PointerAction::None;
  PointerAction right = PointerAction::None;
  PointerAction of(PointerButton button) const;
  bool operator==(const ButtonMapping&) const = default;
};

/// The buttons of a navigation style:
/// - Magica: left none, middle pan, right orbit.
/// - Blender: middle orbit (pans when pressed with Shift or Ctrl), left and right none.
/// - Maya, Alt held: left orbit, middle pan, right dolly; Alt not held: as Magica.
ButtonMapping buttonMapping(NavStyle style, bool altHeld);

class OrbitControls {
 public:
  /// The controller's speeds; configure() sets rotateSpeed from the orbit speed setting.
  struct Tuning {
    double damping = 0.18;      // share of the pending motion done per 1/60 s
    double zoomSpeed = 0.8;     // a wheel notch scales the distance by 0.95^zoomSpeed
    double panSpeed = 0.8;      // 1 keeps the point at the target's depth under the pointer
    double rotateSpeed = 0.45;  // 2 pi x this radians per pane height of drag
  };

  static constexpr double kMaxFlyStep = 0.1;           // seconds of flying per update, at most
  static constexpr double kFlyRate = 0.9;              // x max(4, distance) per second
  static constexpr double kFlyMinReach = 4;
  static constexpr double kFlyShift = 3;               // with Shift held
  static constexpr double kFlyOrthoZoomRate = 1.5;     // Q/E on an orthographic camera: zoom x (1 + u x dt x this)
  static constexpr double kMinFlySpeed = 0.1;
  static constexpr double kMaxFlySpeed = 10;
  static constexpr double kFlySpeedUp = 1.25;          // a wheel step up while flying; down is x 0.8
  static constexpr double kMenuSlop = 5;               // pixels a right click may move and still open the menu
  static constexpr double kMaxDistance = 4000;         // dolly limit, within the far plane
  static constexpr double kDragDollyPerPixel = 0.0075; // x zoomSpeed: exponent per pixel of a dolly drag
  static constexpr double kOrbitPickMinDepth = 0.5;    // orbit around a cell only this far in front

  /// The pick under a pointer ray (ScenePicker::pick fits): origin and unit direction in world units.
  using PickFunction = std::function<std::optional<PickHit>(const glm::dvec3& origin, const glm::dvec3& direction)>;

  explicit OrbitControls(CameraRig& rig);
  OrbitControls(const OrbitControls&) = delete;
  OrbitControls& operator=(const OrbitControls&) = delete;

  // --- Set-up ---------------------------------------------------------------------------------
  /// Drives `rig` from now on (the camera of the pane that became active): pending motion and
  /// held fly keys are dropped. It must outlive the controller or the next bind.
  void bind(CameraRig& rig);
  const CameraRig& rig() const { return *rig_; }
  /// Takes the navigation style, the orbit speed and the two cursor switches.
  void configure(const ViewSettings& settings);
  Tuning& tuning() { return tuning_; }
  const Tuning& tuning() const { return tuning_; }
  NavStyle nav() const { return nav_; }
  void setPaneSize(double width, double height);  // pixels; 800 x 600 until told
  /// Orbiting is allowed in the main pane and in "persp" and "iso" panes only.
  void setRotationEnabled(bool enabled) { rotationEnabled_ = enabled; }
  bool rotationEnabled() const { return rotationEnabled_; }
  /// What orbiting around the cursor picks with; without one, orbits turn around the target.
  void setPicker(PickFunction pick) { pick_ = std::move(pick); }

  // --- Input ----------------------------------------------------------------------------------
  /// A button goes down: true when it navigates (the tools must not see it). A press that starts
  /// an orbit, with rotation enabled, stops the rig's animation and, with orbit around the
  /// cursor on, moves the target along the view direction to the depth of the cell under the
  /// pointer (a ground hit: 0.5, 1, 0.5 above the cell's corner) when that lies more than 0.5 in
  /// front of the camera; the camera itself stays.
  bool pointerDown(PointerButton button, double x, double y, PointerMods mods);
  void pointerMove(double x, double y);
  void pointerUp(PointerButton button, double x, double y);
  /// A wheel step: `delta` in notches, positive away from the user (zooms in). It dollies, toward
  /// the pointer with zoom toward the cursor on; while flying it changes the fly speed instead
  /// and answers the toast "Fly speed 1.3×".
  std::optional<std::string> wheel(double delta, double x, double y);
  /// A key by name: a fly key (see the note at the top) or "Alt". True when the key is taken from
  /// the rest of the editor: fly keys going down while the right or middle button is held, and
  /// their release. Alt going down or up re-applies the button mapping and is never taken.
  bool key(std::string_view name, bool down);
  /// The window lost the focus: Alt counts as released and the held fly keys are dropped.
  void blur();
  /// The pointer left the window: the held fly keys are dropped.
  void pointerLeave();
  /// One frame: advances the rig's animation, the damping and flying to `now`. True when the
  /// camera moved.
  bool update(Clock::TimePoint now);

  // --- Queries --------------------------------------------------------------------------------
  ButtonMapping mapping() const { return buttonMapping(nav_, altHeld_); }
  /// In the Maya style a left press with Alt navigates and never reaches the tools.
  bool takesLeftPress(PointerMods mods) const;
  /// After a right release: whether it opens the viewport's context menu. Only when the pointer
  /// stayed within 5 pixels of the press, nothing was flown during the press, the workspace is
  /// `model`, and not in the Maya style with Alt held.
  bool contextMenuAllowed(Workspace workspace) const;
  /// The right or middle button is held with a movement key (not Shift alone).
  bool flying() const;
  double flySpeed() const { return flySpeed_; }
  /// No motion is pending.
  bool settled() const;

 private:
  // The orbit pose: the camera stands at target + e^logRadius x (sin polar sin azimuth,
  // cos polar, sin polar cos azimuth).
  struct Pose {
    glm::dvec3 target{0.0};
    double azimuth = 0;
    double polar = 0;
    double logRadius = 0;
    double logZoom = 0;  // the orthographic camera's
  };
  // What the controller last put into the rig, to notice moves made by others.
  struct Written {
    glm::dvec3 position{0.0};
    glm::dvec3 target{0.0};
    double zoom = 1;
    bool ortho = false;
    bool operator==(const Written&) const = default;
  };
  struct Drag {
    PointerButton button = PointerButton::Left;
    PointerAction action = PointerAction::None;
    double x = 0, y = 0;  // the last position seen
  };
  struct RightRelease {
    bool moved = false;
    bool flew = false;
    bool altHeld = false;
  };
  enum FlyKey { W, A, S, D, Q, E, Space, LeftCtrl, LeftShift, RightShift, kFlyKeys };

  Pose goal() const;
  Written fromRig() const;
  void sync();       // takes the rig's pose when someone else moved it
  void takeOver();   // input moves the camera: stop the rig's animation and sync
  void write();      // puts the current pose into the rig
  bool damp(double seconds);
  double halfVisible(const Pose& pose) const;  // half the height shown at the target's depth
  bool fly(double seconds);
  void orbitAroundCursor(double x, double y);
  void rotate(double dx, double dy);
  void pan(double dx, double dy);
  void dolly(double logScale, std::optional<std::array<double, 2>> pointer);
  bool flyButtonHeld() const { return held_[1] || held_[2]; }
  void dropFlyKeys() { keys_ = {}; }
  PointerAction actionFor(PointerButton button, PointerMods mods) const;

  CameraRig* rig_;
  Tuning tuning_;
  NavStyle nav_ = NavStyle::Magica;
  bool zoomToCursor_ = true;
  bool orbitAroundCursor_ = true;
  bool rotationEnabled_ = true;
  PickFunction pick_;
  double paneWidth_ = 800;
  double paneHeight_ = 600;

  Pose current_;
  Pose pending_;  // goal - current
  std::optional<Written> written_;
  std::optional<Clock::TimePoint> lastUpdate_;

  std::array<bool, 3> held_{};  // left, middle, right
  std::optional<Drag> drag_;
  bool altHeld_ = false;
  double rightPressX_ = 0, rightPressY_ = 0;
  bool rightMoved_ = false;
  bool flewDuringRight_ = false;
  std::optional<RightRelease> lastRightRelease_;
  std::array<bool, kFlyKeys> keys_{};
  double flySpeed_ = 1;
};

}  // namespace morl
