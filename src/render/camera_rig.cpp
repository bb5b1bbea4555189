/*
 * Keeps two camera positions that share one target, and ortho_ decides which of them
 * activePosition() edits. Animated moves store a from/to snapshot in animation_, and update() must
 * run every frame to interpolate it. Drag-style moves stop any animation first. The framing
 * helpers turn a box into a centre, a radius, a distance and a zoom, then hand them to
 * animateCamera. frameBounds scans a selection mask word by word for cell bounds, and saved views
 * are replayed through goTo, which switches the camera before it animates.
 */
#include "render/camera_rig.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace morl {

namespace {

constexpr glm::dvec3 kWorldUp{0, 1, 0};

// All three components must be finite; place and animateCamera use this to drop NaN or infinite
// input whole.
bool finite(const glm::dvec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The unit vector along `v`, or `fallback` when v is too short (or not finite) to have one.
glm::dvec3 directionOr(const glm::dvec3& v, const glm::dvec3& fallback) {
  const double length = glm::length(v);
  // A NaN length fails isfinite, so a NaN vector gets the fallback just as a zero vector does.
  return std::isfinite(length) && length > 1e-12 ? v / length : fallback;
}

// From the target toward the camera when nothing else tells.
glm::dvec3 startDirection() { return glm::normalize(CameraRig::kStartPosition - CameraRig::kStartTarget); }

// Every zoom the rig stores passes through this, so zoom_ stays within 0.05 ... 80.
double clampZoom(double zoom) { return std::clamp(zoom, CameraRig::kMinZoom, CameraRig::kMaxZoom); }

// Halves round upward, so 2.35 gives 2.4 and -1.25 gives floor(-12.5 + 0.5) / 10 = -1.2.
double roundTenth(double value) { return std::floor(value * 10 + 0.5) / 10; }

glm::dvec3 cellVector(const std::array<int, 3>& cell) { return {cell[0], cell[1], cell[2]}; }

// Cells min ... max (inclusive) at `at` as a box of unit cubes.
Bounds3 cellBox(const glm::dvec3& at, const std::array<int, 3>& min, const std::array<int, 3>& max) {
  // Adding 1 to max makes the inclusive last cell a whole cube: min = max = (0, 0, 0) at the
  // origin gives (0, 0, 0) ... (1, 1, 1).
  return {at + cellVector(min), at + cellVector(max) + glm::dvec3(1.0)};
}

// The inclusive cell bounds of a non-empty mask, a chunk word at a time.
std::pair<std::array<int, 3>, std::array<int, 3>> maskBounds(const CellMask& mask) {
  // These zeros are returned only for an empty mask; frameBounds calls this only when the mask is
  // not empty.
  std::array<int, 3> low{0, 0, 0}, high{0, 0, 0};
  bool any = false;
  mask.forEachChunk([&](const MaskChunk& chunk) {
    const int bx = chunk.cx * kChunkSize, by = chunk.cy * kChunkSize, bz = chunk.cz * kChunkSize;
    for (int w = 0; w < kMaskWords; ++w) {
      const std::uint32_t bits = chunk.bits[static_cast<std::size_t>(w)];
      if (bits == 0) continue;
      // The word index holds the x offset in its bits above 5 (w >> 5) and the y offset in the
      // bits kept by kChunkMask; each bit is one z. For bits = 0b1100 the z run is countr_zero = 2
      // to 31 - countl_zero = 3.
      const std::array<int, 3> first{bx + (w >> 5), by + (w & kChunkMask), bz + std::countr_zero(bits)};
      // One word is one row along z, so the last cell shares the first cell's x and y.
      const std::array<int, 3> last{first[0], first[1], bz + 31 - std::countl_zero(bits)};
      for (std::size_t a = 0; a < 3; ++a) {
        // The first non-empty word seeds both bounds; after that they only widen.
        low[a] = any ? std::min(low[a], first[a]) : first[a];
        high[a] = any ? std::max(high[a], last[a]) : last[a];
      }
      any = true;
    }
  });
  return {low, high};
}

}  // namespace

CameraBasis cameraBasis(const glm::dvec3& position, const glm::dvec3& target) {
  CameraBasis basis;
  // If position and target coincide there is no direction, so the camera looks down -Z.
  basis.forward = directionOr(target - position, {0, 0, -1});
  glm::dvec3 right = glm::cross(basis.forward, kWorldUp);
  // Straight above or below the target: the picture's up is -Z, as a top view shows it.
  if (glm::length(right) < 1e-9) right = glm::cross(basis.forward, glm::dvec3(0, 0, -1));
  // The cross product of two unit vectors has length sin(angle), so it must be normalised.
  basis.right = glm::normalize(right);
  // Both right and forward are unit length and perpendicular, so up is already unit length. For
  // forward (0, 0, -1): right = (1, 0, 0) and up = (0, 1, 0).
  basis.up = glm::cross(basis.right, basis.forward);
  return basis;
}

CameraRig::CameraRig(const Clock& clock) : clock_(clock) {}

double CameraRig::distance() const { return glm::length(position() - target_); }

double CameraRig::visibleHalfHeight() const {
  // Halving with zoom: half-height 20 at zoom 2 shows 10 units.
  if (ortho_) return halfHeight_ / zoom_;
  // At 45 degrees and distance 10 this is 10 x tan(22.5°) ≈ 4.14.
  return distance() * std::tan(glm::radians(fieldOfView_) / 2);
}

double CameraRig::aspectOf(double paneWidth, double paneHeight) const {
  return paneWidth > 0 && paneHeight > 0 ? paneWidth / paneHeight : 1.0;
}

CameraView CameraRig::view(double aspect) const {
  // A NaN aspect fails the comparison and also falls back to 1.
  if (!(std::isfinite(aspect) && aspect > 0)) aspect = 1;
  CameraView camera;
  camera.eye = position();
  const CameraBasis axes = basis();
  // Looking along forward rather than at the target keeps the basis's up, including its -Z
  // fallback when the camera is straight overhead.
  camera.view = glm::lookAt(camera.eye, camera.eye + axes.forward, axes.up);
  if (ortho_) {
    const double halfHeight = halfHeight_ / zoom_;
    const double halfWidth = halfHeight * aspect;
    camera.projection = glm::ortho(-halfWidth, halfWidth, -halfHeight, halfHeight, kOrthoNear, kOrthoFar);
  } else {
    camera.projection = glm::perspective(glm::radians(fieldOfView_), aspect, kPerspectiveNear, kPerspectiveFar);
  }
  return camera;
}

CameraRay CameraRig::pointerRay(double x, double y, double paneWidth, double paneHeight) const {
  const double aspect = aspectOf(paneWidth, paneHeight);
  // Pixels map to -1 ... 1 with y flipped because pane y grows downward. In an 800 x 600 pane,
  // pixel (600, 150) gives nx = 0.5 and ny = 0.5.
  const double nx = paneWidth > 0 ? 2 * x / paneWidth - 1 : 0;
  const double ny = paneHeight > 0 ? 1 - 2 * y / paneHeight : 0;
  const CameraBasis axes = basis();
  CameraRay ray;
  if (ortho_) {
    const double halfHeight = halfHeight_ / zoom_;
    // The offset is taken on the view plane, then shifted by kOrthoNear (-5000) along forward, so
    // the ray starts on the near plane behind the eye.
    ray.origin = position() + axes.right * (nx * halfHeight * aspect) + axes.up * (ny * halfHeight) +
                 axes.forward * kOrthoNear;
    ray.direction = axes.forward;
  } else {
    const double slope = std::tan(glm::radians(fieldOfView_) / 2);
    ray.origin = position();
    // This aims through the point at unit depth; slope scales the half extents the way the
    // projection does.
    ray.direction = glm::normalize(axes.forward + axes.right * (nx * slope * aspect) + axes.up * (ny * slope));
  }
  return ray;
}

void CameraRig::setOrtho(bool on) {
  if (on == ortho_) return;
  // The animation's positions belong to the camera being left, so it is dropped.
  animation_.reset();
  if (on) {
    // Zoom 1 with this half-height shows about what the 45-degree lens shows at the target.
    halfHeight_ = std::max(1e-3, kOrthoSwitchScale * glm::length(perspectivePosition_ - target_));
    zoom_ = 1;
    // The orthographic camera starts where the perspective one was, so the view does not jump; a
    // distance of 50 gives half-height 21.
    orthoPosition_ = perspectivePosition_;
  } else {
    perspectivePosition_ = orthoPosition_;
  }
  // The flag flips last because the copies above name each position member directly.
  ortho_ = on;
}

void CameraRig::setFieldOfView(double degrees) {
  if (std::isfinite(degrees)) fieldOfView_ = std::clamp(degrees, 1.0, 170.0);
}

void CameraRig::place(const glm::dvec3& position, const glm::dvec3& target) {
  if (!finite(position) || !finite(target)) return;
  // A running animation keeps going, and its next update() overwrites these values.
  activePosition() = position;
  target_ = target;
}

void CameraRig::setZoom(double zoom) {
  if (std::isfinite(zoom)) zoom_ = clampZoom(zoom);
}

void CameraRig::setOrthoHalfHeight(double halfHeight) {
  if (std::isfinite(halfHeight) && halfHeight > 0) halfHeight_ = halfHeight;
}

// --- Animation --------------------------------------------------------------------------------

void CameraRig::animateCamera(const glm::dvec3& position, const glm::dvec3& target, std::optional<double> zoom) {
  if (!finite(position) || !finite(target)) return;
  Animation animation;
  // Snapshotting the current state is what lets a replacement animation continue from mid-flight.
  animation.start = clock_.steadyNow();
  animation.fromPosition = this->position();
  animation.toPosition = position;
  animation.fromTarget = target_;
  animation.toTarget = target;
  // fromZoom and toZoom are set together, which update() relies on when it dereferences fromZoom.
  if (ortho_ && zoom && std::isfinite(*zoom)) {
    animation.fromZoom = zoom_;
    animation.toZoom = clampZoom(*zoom);
  }
  animation_ = animation;
}

void CameraRig::finishAnimation() {
  if (!animation_) return;
  activePosition() = animation_->toPosition;
  target_ = animation_->toTarget;
  if (animation_->toZoom) zoom_ = *animation_->toZoom;
  animation_.reset();
}

bool CameraRig::update() {
  if (!animation_) return false;
  const Animation& a = *animation_;
  // This is the fraction of the 260 ms elapsed, clamped so a late frame never overshoots.
  const double t = std::clamp(std::chrono::duration<double>(clock_.steadyNow() - a.start) /
                                  std::chrono::duration<double>(kAnimation),
                              0.0, 1.0);
  // At the end the camera snaps exactly to the goal and the animation clears; the call still
  // reports a move.
  if (t >= 1) {
    finishAnimation();
    return true;
  }
  // The easing is an ease-out cubic: t = 0.5 gives 0.875 of the way.
  const double eased = 1 - (1 - t) * (1 - t) * (1 - t);
  activePosition() = a.fromPosition + (a.toPosition - a.fromPosition) * eased;
  target_ = a.fromTarget + (a.toTarget - a.fromTarget) * eased;
  if (a.toZoom) zoom_ = *a.fromZoom + (*a.toZoom - *a.fromZoom) * eased;
  return true;
}

// --- Framing ----------------------------------------------------------------------------------

double CameraRig::fittingDistance(double radius, double paneWidth, double paneHeight) const {
  // A pane narrower than it is tall fits with the horizontal half-angle. At w/h = 0.5 and 45°, a =
  // atan(0.207) ≈ 11.7°, so radius 4 needs 4 / 0.203 x 1.08 ≈ 21.3.
  const double narrow = paneWidth > 0 && paneHeight > 0 ? std::min(1.0, paneWidth / paneHeight) : 1.0;
  const double halfAngle = std::atan(std::tan(glm::radians(fieldOfView_) / 2) * narrow);
  // Dividing by sine rather than tangent keeps the whole sphere inside the cone.
  return radius / std::sin(halfAngle) * kFitMargin;
}

double CameraRig::fittingZoom(double radius, double paneWidth, double paneHeight) const {
  // A pane taller than wide shows less across than up: fit the width then.
  const double tall = paneWidth > 0 && paneHeight > 0 ? std::max(1.0, paneHeight / paneWidth) : 1.0;
  // With half-height 20, radius 4 and a square pane, the zoom is 20 / 4.4 ≈ 4.55.
  return clampZoom(halfHeight_ / (kOrthoFitMargin * radius * tall));
}

double CameraRig::frameRadius(const Bounds3& box) { return std::max(kFrameMinRadius, box.diagonal() / 2); }

void CameraRig::frame(const Bounds3& box, std::optional<glm::dvec3> direction, bool keepDistance, double paneWidth,
                      double paneHeight) {
  const glm::dvec3 centre = box.centre();
  const double radius = frameRadius(box);
  // The current direction runs from the target toward the camera; a camera sitting on the target
  // uses the start direction.
  const glm::dvec3 current = directionOr(position() - target_, startDirection());
  // A zero-length requested direction falls back to the current one.
  const glm::dvec3 along = direction ? directionOr(*direction, current) : current;
  const double distance = keepDistance ? this->distance() : fittingDistance(radius, paneWidth, paneHeight);
  std::optional<double> zoom;
  // When the distance is kept, the zoom is left alone too.
  if (ortho_ && !keepDistance) zoom = fittingZoom(radius, paneWidth, paneHeight);
  animateCamera(centre + along * distance, centre, zoom);
}

void CameraRig::frameBox(const Bounds3& box, double paneWidth, double paneHeight) {
  frame(box, std::nullopt, false, paneWidth, paneHeight);
}

void CameraRig::frameActive(const Project& project, double paneWidth, double paneHeight) {
  const SceneObject& active = project.active();
  const glm::dvec3 at(active.position.x, active.position.y, active.position.z);
  // Bounds are in the object's own cells, so they are offset by its position. With neither voxel
  // bounds nor a space box, nothing happens.
  if (const std::optional<Box> cells = active.volume->bounds()) {
    frameBox(cellBox(at, cells->min, cells->max), paneWidth, paneHeight);
  } else if (const std::optional<SpaceBox> space = project.spaceBox(active.id)) {
    frameBox(cellBox(at, space->min, space->max), paneWidth, paneHeight);
  }
}

std::optional<glm::dvec3> CameraRig::viewDirection(std::string_view name) {
  // The top views' small z keeps their cross product with world up above 1e-9, so cameraBasis uses
  // world up rather than its -Z fallback.
  static constexpr std::pair<std::string_view, glm::dvec3> kViews[] = {
      {"iso", {1, 0.8165, 1}}, {"front", {0, 0, 1}},     {"top", {0, 1, 0.002}},   {"side", {1, 0, 0}},
      {"x", {1, 0, 0}},        {"-x", {-1, 0, 0}},       {"y", {0, 1, 0.002}},     {"-y", {0, -1, 0.002}},
      {"z", {0, 0, 1}},        {"-z", {0, 0, -1}},
  };
  for (const auto& [viewName, direction] : kViews)
    if (viewName == name) return direction;
  return std::nullopt;
}

bool CameraRig::setView(std::string_view name, const Bounds3& box, double paneWidth, double paneHeight) {
  const std::optional<glm::dvec3> direction = viewDirection(name);
  if (!direction) return false;
  // Only "iso" changes the camera; the other names keep whichever camera is active.
  if (name == "iso") setOrtho(true);
  frame(box, direction, true, paneWidth, paneHeight);
  return true;
}

// --- Direct moves -----------------------------------------------------------------------------

void CameraRig::zoomBy(double k) {
  if (!(std::isfinite(k) && k > 0)) return;
  // From where a running move ends, so that pressing Zoom In twice zooms twice.
  const glm::dvec3 position = animation_ ? animation_->toPosition : this->position();
  const glm::dvec3 target = animation_ ? animation_->toTarget : target_;
  if (ortho_) {
    // Dividing by k: at zoom 1, k = 0.8 gives 1.25; animateCamera then clamps the result.
    const double zoom = animation_ && animation_->toZoom ? *animation_->toZoom : zoom_;
    animateCamera(position, target, zoom / k);
    return;
  }
  const glm::dvec3 offset = position - target;
  const double from = glm::length(offset);
  // A camera sitting on the target has no offset to scale.
  if (!(from > 0)) return;
  double to = from * k;
  // Coming closer stops at 1 but never pushes outward: from 1.1 with k = 0.8, to = 1; from 0.5, it
  // stays 0.5.
  if (k < 1 && to < kMinDistance) to = std::min(kMinDistance, from);
  animateCamera(target + offset * (to / from), target);
}

void CameraRig::orbitBy(double dx, double dy) {
  // The animation stops even when the input below is then ignored.
  stopAnimation();
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  const glm::dvec3 offset = position() - target_;
  const double radius = glm::length(offset);
  if (!(radius > 0)) return;
  // Azimuth is measured with atan2(x, z), matching the sin/cos placement of x and z in the rebuild
  // below.
  const double azimuth = std::atan2(offset.x, offset.z) - kOrbitPerPixel * dx;
  // Polar is measured from +Y and clamped away from both poles.
  const double polar = std::clamp(std::acos(std::clamp(offset.y / radius, -1.0, 1.0)) - kOrbitPerPixel * dy,
                                  kMinPolar, kMaxPolar);
  activePosition() = target_ + radius * glm::dvec3(std::sin(polar) * std::sin(azimuth), std::cos(polar),
                                                   std::sin(polar) * std::cos(azimuth));
}

void CameraRig::panBy(double dx, double dy, double paneHeight) {
  stopAnimation();
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  const double scale =
      ortho_ ? 2 * halfHeight_ / zoom_ / std::max(1.0, paneHeight) : kPanPerPixel * distance();
  const CameraBasis axes = basis();
  // Camera and target move together, so the view direction and distance stay the same.
  const glm::dvec3 move = (-dx * axes.right + dy * axes.up) * scale;
  activePosition() += move;
  target_ += move;
}

void CameraRig::dollyBy(double d) {
  stopAnimation();
  if (!std::isfinite(d)) return;
  if (ortho_) {
    // Positive d zooms in: d = 100 multiplies the zoom by e^0.6 ≈ 1.82.
    zoom_ = clampZoom(zoom_ * std::exp(kDollyPerPixel * d));
    return;
  }
  const glm::dvec3 offset = position() - target_;
  const double from = glm::length(offset);
  if (!(from > 0)) return;
  // d = 100 scales the distance by e^-0.6 ≈ 0.55, so 10 becomes 5.49. The factor never drops below
  // 0.05 and the result never below 1.
  const double to = std::max(kMinDistance, from * std::max(0.05, std::exp(-kDollyPerPixel * d)));
  activePosition() = target_ + offset * (to / from);
}

void CameraRig::setCameraHeight(double y) {
  stopAnimation();
  if (!std::isfinite(y)) return;
  glm::dvec3 moved = position();
  moved.y = y;
  if (glm::length(moved - target_) > 1e-9) activePosition() = moved;  // never onto the target
}

void CameraRig::setCameraDistance(double d) {
  stopAnimation();
  if (!std::isfinite(d)) return;
  // A camera on the target takes the start direction.
  activePosition() = target_ + directionOr(position() - target_, startDirection()) * std::max(kMinDistance, d);
}

CameraInfo CameraRig::cameraInfo() const { return {roundTenth(position().y), roundTenth(distance())}; }

bool CameraRig::focusOn(const std::optional<PickHit>& hit) {
  if (!hit || hit->ground) return false;
  // The target moves to the hit cell's centre.
  const glm::dvec3 centre = glm::dvec3(hit->cell) + glm::dvec3(0.5);
  const glm::dvec3 along = directionOr(position() - target_, startDirection());
  // The camera keeps its direction; a distance of 20 becomes 14.
  animateCamera(centre + along * (kFocusDistance * distance()), centre);
  return true;
}

// --- Saved views ------------------------------------------------------------------------------

SavedView CameraRig::currentView() const { return {position(), target_, ortho_, zoom_}; }

void CameraRig::goTo(const SavedView& view) {
  if (!usableSavedView(view)) return;
  // Switching first makes animateCamera move the view's camera, and keeps setOrtho's reset from
  // cancelling the new animation.
  setOrtho(view.ortho);
  animateCamera(view.pos, view.target, view.zoom);
}

Bounds3 frameBounds(const Project& project, const CellMask* selection, bool ignoreSelection) {
  if (selection && !selection->empty() && !ignoreSelection) {
    const Vec3& position = project.active().position;
    const auto [low, high] = maskBounds(*selection);
    // Mask cells are in the active object's cells, so they are offset by its position.
    return cellBox({position.x, position.y, position.z}, low, high);
  }
  if (const std::optional<Box> world = project.worldBounds(true)) return cellBox({0, 0, 0}, world->min, world->max);
  // This fixed box applies when there is no selection to frame and worldBounds has nothing.
  return {{-8, 0, -8}, {8, 4, 8}};
}

std::optional<std::string> saveView(const CameraRig& rig, ViewSettings& settings, int digit) {
  // Digits run from 1 to the number of view slots; anything else is rejected without storing.
  if (digit < 1 || digit > static_cast<int>(settings.views.size())) return std::nullopt;
  settings.views[static_cast<std::size_t>(digit - 1)] = rig.currentView();
  return savedViewText(digit);
}

std::optional<std::string> goToView(CameraRig& rig, const ViewSettings& settings, int digit) {
  const std::optional<SavedView>& view = settings.view(digit);
  // An empty slot and an unusable view both get the same answer, and the camera does not move.
  if (!view || !usableSavedView(*view)) return missingViewText(digit);
  rig.goTo(*view);
  return std::nullopt;
}

}  // namespace morl
