/*
 * Turns pointer, wheel and key calls into a damped orbit pose that is pushed into a CameraRig once
 * per frame. Drags and wheel steps add to pending_, the difference between the pose being headed
 * for and current_, and each is computed from goal(). update() first syncs from the rig, which
 * drops pending motion when the rig no longer shows what write() last put there, then damps and
 * flies and writes back once. Drags are routed by the navigation style's button mapping. held_,
 * drag_ and the right-press fields also decide when fly keys are taken and whether a right release
 * may open the context menu.
 */
#include "render/orbit_controls.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

namespace morl {

namespace {

constexpr glm::dvec3 kWorldUp{0, 1, 0};
constexpr double kWheelStep = 0.95;  // distance scale of one notch at zoom speed 1

// Pending motion this small is done at once, so a settled camera stops exactly on its goal.
constexpr double kSettledAngle = 1e-10;
constexpr double kSettledLog = 1e-10;
constexpr double kSettledMove = 1e-10;  // x (1 + the distance)

// From `from` toward `to`, but never beyond [low, high] in the direction of travel: a value
// already outside the range may move back toward it and is not pushed in at once.
double limitedStep(double from, double to, double low, double high) {
  // Example with range [0, 6]: from 5 to 7 gives min(7, max(5, 6)) = 6; from 8 to 9 gives min(9,
  // max(8, 6)) = 8, so it stays put; from 8 to 7 goes to 7.
  return to < from ? std::max(to, std::min(from, low)) : std::min(to, std::max(from, high));
}

}  // namespace

PointerAction ButtonMapping::of(PointerButton button) const {
  switch (button) {
    case PointerButton::Left: return left;
    case PointerButton::Middle: return middle;
    case PointerButton::Right: return right;
  }
  // Reached only for a value outside the three enumerators.
  return PointerAction::None;
}

ButtonMapping buttonMapping(NavStyle style, bool altHeld) {
  using enum PointerAction;
  switch (style) {
    case NavStyle::Blender: return {None, Orbit, None};
    // Maya without Alt falls back to the same mapping as Magica.
    case NavStyle::Maya: return altHeld ? ButtonMapping{Orbit, Pan, Dolly} : ButtonMapping{None, Pan, Orbit};
    case NavStyle::Magica: break;
  }
  return {None, Pan, Orbit};
}

OrbitControls::OrbitControls(CameraRig& rig) : rig_(&rig) {}

void OrbitControls::bind(CameraRig& rig) {
  // Rebinding the same rig keeps pending motion; for a new rig, clearing written_ makes the next
  // sync() read that rig's pose.
  if (rig_ == &rig) return;
  rig_ = &rig;
  pending_ = {};
  written_.reset();
  dropFlyKeys();
}

void OrbitControls::configure(const ViewSettings& settings) {
  nav_ = settings.nav;
  tuning_.rotateSpeed = orbitSpeedValue(settings.orbitSpeed);
  zoomToCursor_ = settings.zoomToCursor;
  orbitAroundCursor_ = settings.orbitAroundCursor;
}

void OrbitControls::setPaneSize(double width, double height) {
  // Non-finite or sub-pixel sizes are ignored, so the per-pixel divisions by the pane size never
  // divide by zero.
  if (std::isfinite(width) && width >= 1) paneWidth_ = width;
  if (std::isfinite(height) && height >= 1) paneHeight_ = height;
}

// --- The pose ---------------------------------------------------------------------------------

namespace {

glm::dvec3 outward(double azimuth, double polar) {
  // Unit vector from the target toward the camera: polar 0 is straight up (+Y); polar pi/2 with
  // azimuth 0 is +Z.
  return {std::sin(polar) * std::sin(azimuth), std::cos(polar), std::sin(polar) * std::cos(azimuth)};
}

// The axes of a camera at this azimuth and polar angle; they match cameraBasis() of the rig,
// straight above the target included.
CameraBasis poseBasis(double azimuth, double polar) {
  CameraBasis axes;
  axes.forward = -outward(azimuth, polar);
  // Right depends only on the azimuth, so it stays defined at polar 0, where forward is vertical.
  axes.right = {std::cos(azimuth), 0, -std::sin(azimuth)};
  axes.up = glm::cross(axes.right, axes.forward);
  return axes;
}

}  // namespace

OrbitControls::Pose OrbitControls::goal() const {
  return {current_.target + pending_.target, current_.azimuth + pending_.azimuth, current_.polar + pending_.polar,
          current_.logRadius + pending_.logRadius, current_.logZoom + pending_.logZoom};
}

OrbitControls::Written OrbitControls::fromRig() const {
  return {rig_->position(), rig_->target(), rig_->zoom(), rig_->ortho()};
}

void OrbitControls::sync() {
  const Written now = fromRig();
  // While the rig still shows what this controller last wrote, current_ and pending_ are kept;
  // otherwise the pose is read back and pending motion is dropped.
  if (written_ && *written_ == now) return;
  const glm::dvec3 offset = now.position - now.target;
  const double radius = glm::length(offset);
  current_.target = now.target;
  // atan2(x, z) inverts outward(): an offset along +Z gives azimuth 0, one along +X gives pi/2.
  current_.azimuth = std::atan2(offset.x, offset.z);
  // A zero offset has no direction, so polar falls back to the horizon.
  current_.polar = radius > 0 ? std::acos(std::clamp(offset.y / radius, -1.0, 1.0)) : std::numbers::pi / 2;
  // The floor of 1e-9 keeps the log finite when camera and target coincide.
  current_.logRadius = std::log(std::max(radius, 1e-9));
  current_.logZoom = std::log(now.zoom);
  pending_ = {};
  written_ = now;
}

void OrbitControls::takeOver() {
  // Stopping first means sync() captures the rig as input begins to steer it.
  rig_->stopAnimation();
  sync();
}

void OrbitControls::write() {
  const glm::dvec3 position =
      current_.target + std::exp(current_.logRadius) * outward(current_.azimuth, current_.polar);
  rig_->place(position, current_.target);
  // Zoom is only pushed into an orthographic rig; logZoom is still carried for a perspective one.
  if (rig_->ortho()) rig_->setZoom(std::exp(current_.logZoom));
  // Reading back what the rig now holds, not what was computed, lets the next sync() compare
  // exactly.
  written_ = fromRig();
}

bool OrbitControls::settled() const {
  // Exact zeros are reachable because damp() snaps the remainder to zero once it is small.
  return pending_.target == glm::dvec3(0.0) && pending_.azimuth == 0 && pending_.polar == 0 &&
         pending_.logRadius == 0 && pending_.logZoom == 0;
}

bool OrbitControls::damp(double seconds) {
  // The negated comparison also rejects a NaN time step.
  if (settled() || !(seconds > 0)) return false;
  // At 60 frames a second seconds × 60 = 1, so left = 0.82 and done = 0.18; a 1/30 s frame gives
  // left = 0.82² ≈ 0.672, the same as two 1/60 s frames.
  const double left = std::pow(1 - tuning_.damping, seconds * 60);
  const double done = 1 - left;
  current_.target += pending_.target * done;
  current_.azimuth += pending_.azimuth * done;
  current_.polar += pending_.polar * done;
  current_.logRadius += pending_.logRadius * done;
  current_.logZoom += pending_.logZoom * done;
  pending_.target *= left;
  pending_.azimuth *= left;
  pending_.polar *= left;
  pending_.logRadius *= left;
  pending_.logZoom *= left;
  // Once every remainder is under its threshold (the move scaled by 1 + distance), the goal is
  // taken exactly, so settled() becomes true instead of decaying forever.
  const bool small = glm::length(pending_.target) <= kSettledMove * (1 + std::exp(current_.logRadius)) &&
                     std::abs(pending_.azimuth) <= kSettledAngle && std::abs(pending_.polar) <= kSettledAngle &&
                     std::abs(pending_.logRadius) <= kSettledLog && std::abs(pending_.logZoom) <= kSettledLog;
  if (small) {
    current_ = goal();
    pending_ = {};
  }
  // True whenever motion was applied, so update() writes the pose.
  return true;
}

double OrbitControls::halfVisible(const Pose& pose) const {
  // Perspective example: distance 10 with a 40° field of view gives 10 × tan 20° ≈ 3.64.
  if (rig_->ortho()) return rig_->orthoHalfHeight() / std::exp(pose.logZoom);
  return std::exp(pose.logRadius) * std::tan(glm::radians(rig_->fieldOfView()) / 2);
}

// --- Drags and the wheel ----------------------------------------------------------------------

void OrbitControls::rotate(double dx, double dy) {
  const Pose g = goal();
  // With pane height 600 and rotateSpeed 0.45 this is about 0.0047 radians per pixel, so a
  // full-height drag turns 0.9 pi.
  const double perPixel = 2 * std::numbers::pi * tuning_.rotateSpeed / paneHeight_;
  pending_.azimuth -= perPixel * dx;
  // The goal's polar, not the step, is clamped, so repeated drags stop at the rig's limits;
  // azimuth has no limit.
  const double polar = std::clamp(g.polar - perPixel * dy, CameraRig::kMinPolar, CameraRig::kMaxPolar);
  pending_.polar += polar - g.polar;
}

void OrbitControls::pan(double dx, double dy) {
  const Pose g = goal();
  const CameraBasis axes = poseBasis(g.azimuth, g.polar);
  // World units per pixel at the target's depth: a pan at speed 1 keeps that point under the pointer.
  const double perPixel = 2 * halfVisible(g) / paneHeight_;
  // Dragging right moves the target along -right, so the scene follows the pointer; pane y grows
  // downward, so +dy moves the target up.
  pending_.target += (-dx * axes.right + dy * axes.up) * (perPixel * tuning_.panSpeed);
}

void OrbitControls::dolly(double logScale, std::optional<std::array<double, 2>> pointer) {
  const Pose g = goal();
  std::optional<glm::dvec3> focus;  // the point under the pointer at the target's depth
  if (pointer) {
    const CameraBasis axes = poseBasis(g.azimuth, g.polar);
    // Pane pixels to -1 ... 1: the top left becomes (-1, 1), the pane centre (0, 0).
    const double nx = 2 * (*pointer)[0] / paneWidth_ - 1;
    const double ny = 1 - 2 * (*pointer)[1] / paneHeight_;
    // x is scaled by the aspect ratio because halfVisible() is a half height.
    focus = g.target + (axes.right * (nx * paneWidth_ / paneHeight_) + axes.up * ny) * halfVisible(g);
  }
  if (rig_->ortho()) {
    // A negative logScale (wheel away from the user) raises the zoom, as it lowers the radius in
    // the perspective branch.
    const double zoom = limitedStep(g.logZoom, g.logZoom - logScale, std::log(CameraRig::kMinZoom),
                                    std::log(CameraRig::kMaxZoom));
    const double step = zoom - g.logZoom;
    // The focus keeps its place on screen: the target moves toward it as the view narrows.
    if (focus) pending_.target += (*focus - g.target) * (1 - std::exp(-step));
    pending_.logZoom += step;
  } else {
    const double radius = limitedStep(g.logRadius, g.logRadius + logScale, std::log(CameraRig::kMinDistance),
                                      std::log(kMaxDistance));
    const double step = radius - g.logRadius;
    // Camera and target both scale about the focus, which so stays on its pointer ray.
    if (focus) pending_.target += (*focus - g.target) * (1 - std::exp(step));
    pending_.logRadius += step;
  }
}

void OrbitControls::orbitAroundCursor(double x, double y) {
  const CameraRay ray = rig_->pointerRay(x, y, paneWidth_, paneHeight_);
  const std::optional<PickHit> hit = pick_(ray.origin, ray.direction);
  if (!hit) return;
  // A ground hit pivots on the top centre of the cell, any other hit on the cell's centre.
  const glm::dvec3 point = glm::dvec3(hit->cell) + (hit->ground ? glm::dvec3(0.5, 1, 0.5) : glm::dvec3(0.5));
  const glm::dvec3 camera = rig_->position();
  const CameraBasis axes = rig_->basis();
  // Depth is taken along the view direction, so the new target lies on the screen's centre ray,
  // not on the hit itself.
  const double depth = glm::dot(point - camera, axes.forward);
  // The negated comparison also rejects NaN; hits behind or within 0.5 of the camera leave the
  // pivot unchanged.
  if (!(depth > kOrbitPickMinDepth)) return;
  const glm::dvec3 target = camera + axes.forward * depth;
  rig_->place(camera, target);
  // The camera stays: only the target and the distance change, the angles are the same.
  current_.target = target;
  current_.logRadius = std::log(depth);
  // Recording the rig now stops the next sync() from taking this move for someone else's and
  // dropping pending motion.
  written_ = fromRig();
}

PointerAction OrbitControls::actionFor(PointerButton button, PointerMods mods) const {
  const PointerAction action = mapping().of(button);
  // Blender turns an orbit press with Shift or Ctrl into a pan.
  if (nav_ == NavStyle::Blender && action == PointerAction::Orbit && (mods.shift || mods.ctrl)) {
    return PointerAction::Pan;
  }
  return action;
}

bool OrbitControls::pointerDown(PointerButton button, double x, double y, PointerMods mods) {
  altHeld_ = mods.alt;  // the press knows the keys better than key events that may have gone astray
  held_[static_cast<std::size_t>(button)] = true;
  // A right press starts a new context-menu candidate; the previous release no longer counts.
  if (button == PointerButton::Right) {
    rightPressX_ = x;
    rightPressY_ = y;
    rightMoved_ = false;
    flewDuringRight_ = false;
    lastRightRelease_.reset();
  }
  const PointerAction action = actionFor(button, mods);
  if (action == PointerAction::None) return false;
  if (drag_) return true;  // one drag at a time; the first button keeps it
  drag_ = Drag{button, action, x, y};
  // Taking over at the press stops any animation before the pivot is picked from the rig's
  // position.
  if (action == PointerAction::Orbit && rotationEnabled_) {
    takeOver();
    if (orbitAroundCursor_ && pick_) orbitAroundCursor(x, y);
  }
  return true;
}

void OrbitControls::pointerMove(double x, double y) {
  // Index 2 is the right button; once it strays more than kMenuSlop pixels from its press, its
  // release cannot open the menu, even if it comes back.
  if (held_[2] && std::hypot(x - rightPressX_, y - rightPressY_) > kMenuSlop) rightMoved_ = true;
  if (!drag_) return;
  const double dx = x - drag_->x, dy = y - drag_->y;
  drag_->x = x;
  drag_->y = y;
  // Zero or non-finite movement changes nothing.
  if ((dx == 0 && dy == 0) || !std::isfinite(dx) || !std::isfinite(dy)) return;
  switch (drag_->action) {
    case PointerAction::Orbit:
      // An orbit drag in a pane without rotation does nothing but still holds the drag.
      if (!rotationEnabled_) return;
      takeOver();
      rotate(dx, dy);
      break;
    case PointerAction::Pan:
      takeOver();
      pan(dx, dy);
      break;
    case PointerAction::Dolly:
      takeOver();
      dolly(kDragDollyPerPixel * tuning_.zoomSpeed * dy, std::nullopt);  // dragging up comes closer
      break;
    case PointerAction::None: break;
  }
}

void OrbitControls::pointerUp(PointerButton button, double x, double y) {
  // The release position is applied as a last move, so motion up to the release is kept.
  pointerMove(x, y);
  const bool wasHeld = held_[static_cast<std::size_t>(button)];
  held_[static_cast<std::size_t>(button)] = false;
  // Only the button that started the drag ends it; releasing another leaves the drag running.
  if (drag_ && drag_->button == button) drag_.reset();
  if (button == PointerButton::Right) {
    // A release whose press went elsewhere opens nothing.
    lastRightRelease_.reset();
    if (wasHeld) lastRightRelease_ = RightRelease{rightMoved_, flewDuringRight_, altHeld_};
  }
  // A middle or right release may end the fly-button hold, so held fly keys are dropped.
  if (button != PointerButton::Left) dropFlyKeys();
}

std::optional<std::string> OrbitControls::wheel(double delta, double x, double y) {
  if (!std::isfinite(delta) || delta == 0) return std::nullopt;
  if (flying()) {
    // Example: speed 1 becomes 1.25 on a step away and 0.8 on a step toward, within 0.1 ... 10.
    flySpeed_ = std::clamp(flySpeed_ * (delta > 0 ? kFlySpeedUp : 1 / kFlySpeedUp), kMinFlySpeed, kMaxFlySpeed);
    return fmt::format("Fly speed {:.1f}×", flySpeed_);
  }
  takeOver();
  std::optional<std::array<double, 2>> pointer;
  if (zoomToCursor_ && std::isfinite(x) && std::isfinite(y)) pointer = std::array<double, 2>{x, y};
  // With zoomSpeed 0.8, one notch away gives logScale 0.8 × ln 0.95 ≈ -0.041, a distance factor of
  // about 0.96.
  dolly(tuning_.zoomSpeed * delta * std::log(kWheelStep), pointer);
  return std::nullopt;
}

// --- Keys and flying --------------------------------------------------------------------------

namespace {

// The order matches the FlyKey enumerators, so a name's position here is its index in keys_.
constexpr std::string_view kFlyKeyNames[] = {"W", "A", "S", "D", "Q", "E", "Space", "LeftCtrl", "LeftShift",
                                             "RightShift"};

}  // namespace

bool OrbitControls::key(std::string_view name, bool down) {
  if (name == "Alt") {
    altHeld_ = down;  // mapping() follows at once
    return false;
  }
  const auto found = std::find(std::begin(kFlyKeyNames), std::end(kFlyKeyNames), name);
  if (found == std::end(kFlyKeyNames)) return false;
  bool& held = keys_[static_cast<std::size_t>(found - std::begin(kFlyKeyNames))];
  // A release is taken only when the controller held the key, so keys pressed before the fly
  // button went down reach the editor.
  if (!down) {
    const bool wasHeld = held;
    held = false;
    return wasHeld;
  }
  // A press is taken only while the middle or right button is held.
  if (!flyButtonHeld()) return false;
  held = true;
  return true;
}

void OrbitControls::blur() {
  altHeld_ = false;
  dropFlyKeys();
}

void OrbitControls::pointerLeave() { dropFlyKeys(); }

bool OrbitControls::flying() const {
  if (!flyButtonHeld()) return false;
  // Shift alone is left out: it only scales the speed.
  for (const FlyKey k : {W, A, S, D, Q, E, Space, LeftCtrl})
    if (keys_[k]) return true;
  return false;
}

bool OrbitControls::fly(double seconds) {
  if (!flyButtonHeld() || !(seconds > 0)) return false;
  const double forward = double(keys_[W]) - double(keys_[S]);
  const double strafe = double(keys_[D]) - double(keys_[A]);
  // E or Space lifts, Q or LeftCtrl lowers; both at once cancel.
  const double lift = double(keys_[E] || keys_[Space]) - double(keys_[Q] || keys_[LeftCtrl]);
  if (forward == 0 && strafe == 0 && lift == 0) return false;
  // Along the pose being headed for, so a flight does not depend on the frame rate either.
  const Pose g = goal();
  const CameraBasis axes = poseBasis(g.azimuth, g.polar);
  const bool shift = keys_[LeftShift] || keys_[RightShift];
  // Example: distance 2 is floored to 4, so at fly speed 1 without Shift a 1/60 s frame moves 4 ×
  // 0.9 / 60 = 0.06.
  const double step = std::max(kFlyMinReach, std::exp(g.logRadius)) * kFlyRate * flySpeed_ *
                      (shift ? kFlyShift : 1.0) * seconds;
  // With the right button, W/S go along the view and Q/E straight up; with only the middle button,
  // W/S go along the screen's up and Q/E along the view.
  const bool right = held_[2];
  // Flying changes current_ directly, so it is not damped.
  glm::dvec3 move{0.0};
  if (rig_->ortho()) {
    move = axes.up * forward + axes.right * strafe;
    if (lift != 0) {
      // Example: Q/E held for a 0.1 s step scales the zoom by 1 + 0.1 × 1.5 = 1.15.
      const double factor = 1 + lift * seconds * kFlyOrthoZoomRate;
      current_.logZoom = std::clamp(current_.logZoom + std::log(factor), std::log(CameraRig::kMinZoom),
                                    std::log(CameraRig::kMaxZoom));
    }
  } else if (right) {
    move = axes.forward * forward + axes.right * strafe + kWorldUp * lift;
  } else {
    move = axes.up * forward + axes.right * strafe + axes.forward * lift;
  }
  current_.target += move * step;  // the camera follows: it stands relative to the target
  if (right) flewDuringRight_ = true;
  return true;
}

bool OrbitControls::update(Clock::TimePoint now) {
  double seconds = 0;
  // The first update counts as zero seconds, and so does a clock that runs backwards.
  if (lastUpdate_) seconds = std::max(0.0, std::chrono::duration<double>(now - *lastUpdate_).count());
  lastUpdate_ = now;
  if (flying()) rig_->stopAnimation();
  // Order: the rig's animation runs, sync() picks up whatever it or anything else moved, then
  // damping and flying add this controller's motion before one write().
  const bool animated = rig_->update();
  sync();
  bool changed = damp(seconds);
  // fly() is called before || so it runs even when damping already changed the pose; each step
  // covers at most kMaxFlyStep seconds.
  changed = fly(std::min(seconds, kMaxFlyStep)) || changed;
  if (changed) write();
  return animated || changed;
}

// --- Queries ----------------------------------------------------------------------------------

bool OrbitControls::takesLeftPress(PointerMods mods) const {
  // Either the press's own Alt or the Alt tracked from key events counts.
  return nav_ == NavStyle::Maya && (mods.alt || altHeld_);
}

bool OrbitControls::contextMenuAllowed(Workspace workspace) const {
  if (!lastRightRelease_ || workspace != Workspace::Model) return false;
  const RightRelease& release = *lastRightRelease_;
  // A Maya right release with Alt never opens the menu, even when the pointer did not move.
  return !release.moved && !release.flew && !(nav_ == NavStyle::Maya && release.altHeld);
}

}  // namespace morl
