/*
 * Splits a viewport into one to four panes and keeps each extra pane's camera. Two lookup tables
 * map views and splits to their texts, names, directions and pane counts; layoutRects turns a
 * split into rectangles that tile the viewport. PaneLayout owns the panes, the views saved per
 * slot, the active index and a generation counter. setLayout rebuilds the panes only when the pane
 * count changes and bumps the generation then, while resize only moves rectangles. Menu items
 * built by paneMenu check that generation when they run, so a stale menu does nothing.
 */
#include "render/panes.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>
#include <nlohmann/json.hpp>

#include "core/json_input.h"

namespace morl {

namespace {

// Direction runs from the point looked at to the camera; paneViewDirection normalises it when
// read, so the table can hold readable ratios.
struct PaneViewEntry {
  PaneView view;
  std::string_view text, name;
  glm::dvec3 direction;  // not normalised
};

constexpr PaneViewEntry kPaneViews[] = {
    {PaneView::Main, "main", "Main", {0, 0, 1}},
    {PaneView::Persp, "persp", "Perspective", {1, 0.75, 1.2}},
    {PaneView::Iso, "iso", "Iso", {1, 0.8165, 1}},
    {PaneView::Top, "top", "Top", {0, 1, 0}},
    {PaneView::Bottom, "bottom", "Bottom", {0, -1, 0}},
    {PaneView::Front, "front", "Front", {0, 0, 1}},
    {PaneView::Back, "back", "Back", {0, 0, -1}},
    {PaneView::Left, "left", "Left", {-1, 0, 0}},
    {PaneView::Right, "right", "Right", {1, 0, 0}},
};

// Linear scan; a value missing from the table falls back to Main's entry, so it reads as "main" /
// "Main".
const PaneViewEntry& entry(PaneView view) {
  for (const PaneViewEntry& e : kPaneViews)
    if (e.view == view) return e;
  return kPaneViews[0];
}

struct PaneSplitEntry {
  PaneSplit split;
  std::string_view text;
  std::size_t panes;
};

// Each count must equal the number of rectangles layoutRects returns for that split, because
// placeRects pairs panes and rectangles by index.
constexpr PaneSplitEntry kPaneSplitEntries[] = {
    {PaneSplit::Single, "single", 1}, {PaneSplit::H2, "h2", 2},         {PaneSplit::V2, "v2", 2},
    {PaneSplit::Quad, "quad", 4},     {PaneSplit::TLeft, "t-left", 3},  {PaneSplit::TRight, "t-right", 3},
    {PaneSplit::TTop, "t-top", 3},    {PaneSplit::TBottom, "t-bottom", 3},
};

// A split missing from the table falls back to Single's entry and a count of 1.
const PaneSplitEntry& entry(PaneSplit split) {
  for (const PaneSplitEntry& e : kPaneSplitEntries)
    if (e.split == split) return e;
  return kPaneSplitEntries[0];
}

constexpr std::string_view kFrameKey = "F";  // the shortcut shown beside "Frame this view"

// Used to refuse a NaN or infinite controller target rather than store it into a pane.
bool finite(const glm::dvec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Example: a diagonal of 20 gives radius 10; a diagonal of 4 gives 2, raised to 6, so a tiny or
// empty scene still frames a usable region.
double sceneRadius(const Bounds3& scene) { return std::max(panes::kSceneMinRadius, scene.diagonal() / 2); }

}  // namespace

std::string_view paneViewText(PaneView view) { return entry(view).text; }

std::optional<PaneView> paneViewFromText(std::string_view text) {
  for (const PaneViewEntry& e : kPaneViews)
    if (e.text == text) return e.view;
  return std::nullopt;
}

std::string_view paneViewName(PaneView view) { return entry(view).name; }

// Takes the pane number (1 to 3), not the 0-based slot; the slot users below pass slot + 1. Pane 0
// and numbers of 4 and up get Front.
PaneView defaultPaneView(std::size_t index) {
  switch (index) {
    case 1: return PaneView::Top;
    case 3: return PaneView::Right;
    default: return PaneView::Front;
  }
}

std::string_view paneSplitText(PaneSplit split) { return entry(split).text; }

// Unlike paneViewFromText, an unknown text is not reported; it quietly becomes Single, so a
// misspelt layout reads as one pane.
PaneSplit paneSplitFromText(std::string_view text) {
  for (const PaneSplitEntry& e : kPaneSplitEntries)
    if (e.text == text) return e.split;
  return PaneSplit::Single;
}

std::size_t paneCount(PaneSplit split) { return entry(split).panes; }

// Half-open on both axes, so a point on an edge shared by two panes belongs only to the right or
// lower one, and paneAt finds at most one pane.
bool PaneRect::contains(double px, double py) const { return px >= x && px < x + w && py >= y && py < y + h; }

// Odd sizes give the extra pixel to the right or lower pane: width 801 gives s = 400, so a left
// pane 400 wide and a right pane 401 wide starting at x = 400. The rectangles tile the viewport
// with no gap or overlap.
std::vector<PaneRect> layoutRects(PaneSplit split, int width, int height) {
  const int W = std::max(0, width), H = std::max(0, height);
  const int s = W / 2, t = H / 2;  // floor: both are non-negative
  switch (split) {
    case PaneSplit::Single: break;
    case PaneSplit::H2: return {{0, 0, W, t}, {0, t, W, H - t}};
    case PaneSplit::V2: return {{0, 0, s, H}, {s, 0, W - s, H}};
    case PaneSplit::Quad: return {{0, 0, s, t}, {s, 0, W - s, t}, {0, t, s, H - t}, {s, t, W - s, H - t}};
    case PaneSplit::TLeft: return {{0, 0, s, H}, {s, 0, W - s, t}, {s, t, W - s, H - t}};
    case PaneSplit::TRight: return {{s, 0, W - s, H}, {0, 0, s, t}, {0, t, s, H - t}};
    case PaneSplit::TTop: return {{0, 0, W, t}, {0, t, s, H - t}, {s, t, W - s, H - t}};
    case PaneSplit::TBottom: return {{0, t, W, H - t}, {0, 0, s, t}, {s, 0, W - s, t}};
  }
  // Single falls out of the switch to the whole viewport.
  return {{0, 0, W, H}};
}

glm::dvec3 paneViewDirection(PaneView view) { return glm::normalize(entry(view).direction); }

// Pixel to normalised device coordinates: x = 0 gives nx = -1 and x = width gives 1. y is flipped
// because pixel y grows downward, so y = 0 gives ny = 1. Points on the near (z = -1) and far (z =
// 1) planes are then unprojected and divided by w.
CameraRay viewRay(const CameraView& view, double x, double y, double width, double height) {
  width = width > 0 ? width : 1;
  height = height > 0 ? height : 1;
  const double nx = 2 * x / width - 1, ny = 1 - 2 * y / height;
  const glm::dmat4 inverse = glm::inverse(view.projection * view.view);
  const glm::dvec4 nearPoint = inverse * glm::dvec4(nx, ny, -1, 1), farPoint = inverse * glm::dvec4(nx, ny, 1, 1);
  CameraRay ray;
  ray.origin = glm::dvec3(nearPoint) / nearPoint.w;
  const glm::dvec3 along = glm::dvec3(farPoint) / farPoint.w - ray.origin;
  // A zero-length span leaves ray.direction as CameraRay constructs it.
  if (glm::length(along) > 0) ray.direction = glm::normalize(along);
  return ray;
}

// Top and bottom cameras look along the Y axis, where world up would lie on the line of sight.
// Their ups lie along Z instead.
glm::dvec3 paneViewUp(PaneView view) {
  if (view == PaneView::Top) return {0, 0, -1};
  if (view == PaneView::Bottom) return {0, 0, 1};
  return {0, 1, 0};
}

// --- Settings -----------------------------------------------------------------------------------

PaneSettings paneSettingsFromUiRecord(std::string_view record) {
  // Starts from the defaults; each field is replaced only when present with the right JSON type.
  PaneSettings settings;
  const nlohmann::ordered_json json = parseRecordObject(record);
  if (const auto layout = json.find("layout"); layout != json.end() && layout->is_string()) {
    settings.layout = paneSplitFromText(layout->get_ref<const std::string&>());
  }
  if (const auto views = json.find("paneViews"); views != json.end() && views->is_array()) {
    // At most three entries are read. Extra entries are ignored, and a short array leaves the
    // later slots at their defaults: ["iso"] gives Iso, Front, Right.
    for (std::size_t slot = 0; slot < settings.paneViews.size() && slot < views->size(); ++slot) {
      const nlohmann::ordered_json& value = (*views)[slot];
      if (!value.is_string()) continue;
      const std::optional<PaneView> view = paneViewFromText(value.get_ref<const std::string&>());
      // Main and unknown texts leave the slot's default, so a saved record can never make an extra
      // pane show the main camera.
      if (view && *view != PaneView::Main) settings.paneViews[slot] = *view;
    }
  }
  return settings;
}

std::string recordWithPaneSettings(std::string_view record, const PaneSettings& settings) {
  nlohmann::ordered_json json = parseRecordObject(record);
  // Always written, replacing whatever value the record held, even one that is not a string.
  json["layout"] = std::string(paneSplitText(settings.layout));
  nlohmann::ordered_json views = nlohmann::ordered_json::array();
  for (std::size_t slot = 0; slot < settings.paneViews.size(); ++slot) {
    const PaneView view = settings.paneViews[slot];
    // A slot holding Main is written as its pane's default: slot 0 is pane 1, so "top".
    views.push_back(std::string(paneViewText(view == PaneView::Main ? defaultPaneView(slot + 1) : view)));
  }
  json["paneViews"] = std::move(views);
  // ordered_json keeps the record's other fields in their original order.
  return recordText(json);
}

// --- The layout ---------------------------------------------------------------------------------

PaneLayout::PaneLayout() : panes_(1) {}

void PaneLayout::setPaneViews(const std::array<PaneView, 3>& views) {
  for (std::size_t slot = 0; slot < views.size(); ++slot) {
    // Only stored here; panes already built keep their views until setLayout rebuilds them.
    paneViews_[slot] = views[slot] == PaneView::Main ? defaultPaneView(slot + 1) : views[slot];
  }
}

void PaneLayout::placeRects() {
  const std::vector<PaneRect> rects = layoutRects(layout_, width_, height_);
  // The min of both sizes guards the index, though the count table keeps the two sizes equal.
  for (std::size_t i = 0; i < panes_.size() && i < rects.size(); ++i) panes_[i].rect = rects[i];
}

bool PaneLayout::setLayout(PaneSplit split, int width, int height, const Bounds3& scene,
                           const glm::dvec3& controllerTarget) {
  layout_ = split;
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  const std::size_t count = morl::paneCount(split);
  // An equal count (v2 to h2, or t-left to t-top) only moves the rectangles. Views, cameras, the
  // active pane and the generation all stay.
  if (count == panes_.size()) {
    placeRects();
    return false;
  }
  // The live target goes into the active pane first, so if the main pane was active, mainTarget
  // below reads the current value.
  if (finite(controllerTarget)) panes_[active_].target = controllerTarget;
  const glm::dvec3 mainTarget = panes_[0].target;
  // Bumped before rebuilding so that closures from an older paneMenu see a mismatch and do
  // nothing.
  ++generation_;
  // Every pane starts from a default Pane: view Main, size kStartSize, default camera.
  panes_.assign(count, Pane{});
  panes_[0].target = mainTarget;
  for (std::size_t i = 1; i < count; ++i) {
    // Extra pane i takes slot i - 1; at most four panes means i - 1 is at most 2.
    panes_[i].view = i - 1 < paneViews_.size() ? paneViews_[i - 1] : PaneView::Front;
  }
  active_ = 0;
  placeRects();
  // Aiming overwrites each extra pane's size with 1.15 r. Only the main pane, or a pane whose
  // scene centre is not finite, keeps kStartSize.
  aimAtScene(scene);
  return true;
}

void PaneLayout::resize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  placeRects();
}

void PaneLayout::aimPane(std::size_t index, const glm::dvec3& centre, double radius) {
  // Written as !(finite && > 0) so that a NaN radius is also rejected.
  if (!extraPane(index) || !finite(centre) || !(std::isfinite(radius) && radius > 0)) return;
  Pane& pane = panes_[index];
  // Example: a Top pane with radius 10 stands 30 above the centre, and its size becomes 11.5.
  pane.camera.position = centre + paneViewDirection(pane.view) * (panes::kAimDistance * radius);
  pane.camera.target = centre;
  pane.camera.up = paneViewUp(pane.view);
  // Zoom goes back to 1 so that size alone sets the shown half-height.
  pane.camera.zoom = 1;
  pane.target = centre;
  pane.size = panes::kAimSize * radius;
}

void PaneLayout::aimAtScene(const Bounds3& scene) {
  for (std::size_t i = 1; i < panes_.size(); ++i) aimPane(i, scene.centre(), sceneRadius(scene));
}

// --- Cameras ------------------------------------------------------------------------------------

CameraBasis PaneLayout::paneBasis(std::size_t index, const CameraRig& main) const {
  // The main pane, or an index past the panes, answers the main rig's axes.
  if (!extraPane(index)) return main.basis();
  const PaneCamera& camera = panes_[index].camera;
  CameraBasis basis = cameraBasis(camera.position, camera.target);
  // Example for a top pane: forward (0, -1, 0) crossed with up (0, 0, -1) gives right (1, 0, 0).
  const glm::dvec3 right = glm::cross(basis.forward, camera.up);
  const double length = glm::length(right);
  // An up along the line of sight (or not finite) says nothing: keep the world-up basis then.
  if (std::isfinite(length) && length > 1e-9) {
    basis.right = right / length;
    // Recomputed from right and forward, so up is perpendicular to forward even when camera.up was
    // not; for the top pane it stays (0, 0, -1).
    basis.up = glm::cross(basis.right, basis.forward);
  }
  return basis;
}

CameraView PaneLayout::paneView(std::size_t index, const CameraRig& main) const {
  if (index >= panes_.size()) return {};
  const Pane& pane = panes_[index];
  const double aspect = pane.rect.aspect();
  if (index == 0) return main.view(aspect);
  CameraView view;
  view.eye = pane.camera.position;
  const CameraBasis axes = paneBasis(index, main);
  // Looks along the corrected forward axis from the eye rather than at the target, so the up
  // vector passed here is the orthogonalised one.
  view.view = glm::lookAt(view.eye, view.eye + axes.forward, axes.up);
  // Only Persp uses perspective; Iso and the six axis views are orthographic.
  if (pane.view == PaneView::Persp) {
    view.projection =
        glm::perspective(glm::radians(panes::kFieldOfView), aspect, panes::kPerspectiveNear, panes::kPerspectiveFar);
  } else {
    // A zero, negative or non-finite zoom counts as 1, so the division below never divides by
    // zero.
    const double zoom = std::isfinite(pane.camera.zoom) && pane.camera.zoom > 0 ? pane.camera.zoom : 1.0;
    // Example: size 11.5 at zoom 2 shows a half-height of 5.75; with aspect 1.5 the half-width is
    // 8.625.
    const double halfHeight = pane.size / zoom;
    const double halfWidth = halfHeight * aspect;
    view.projection = glm::ortho(-halfWidth, halfWidth, -halfHeight, halfHeight, panes::kOrthoNear, panes::kOrthoFar);
  }
  return view;
}

// --- Pointer ------------------------------------------------------------------------------------

glm::dvec3 PaneLayout::activate(std::size_t index, const glm::dvec3& controllerTarget) {
  if (index >= panes_.size()) return controllerTarget;
  // When index is already active, the target is stored and handed straight back, so the controller
  // keeps its own target.
  if (finite(controllerTarget)) panes_[active_].target = controllerTarget;
  active_ = index;
  return panes_[index].target;
}

std::optional<std::size_t> PaneLayout::paneAt(double x, double y) const {
  for (std::size_t i = 0; i < panes_.size(); ++i)
    if (panes_[i].rect.contains(x, y)) return i;
  return std::nullopt;
}

bool PaneLayout::rotationEnabled(std::size_t index) const {
  if (index >= panes_.size()) return false;
  const PaneView view = panes_[index].view;
  // Pane 0 keeps Main because setPaneView, resetPane and makeMain refuse index 0. The six axis
  // views are fixed and cannot orbit.
  return view == PaneView::Main || view == PaneView::Persp || view == PaneView::Iso;
}

// --- Pane operations ----------------------------------------------------------------------------

bool PaneLayout::setPaneView(std::size_t index, PaneView view) {
  if (!extraPane(index) || view == PaneView::Main) return false;
  Pane& pane = panes_[index];
  // The shown half-height is captured before the view changes.
  const double zoom = std::isfinite(pane.camera.zoom) && pane.camera.zoom > 0 ? pane.camera.zoom : 1.0;
  const double shownHalfHeight = pane.size / zoom;
  pane.view = view;
  paneViews_[index - 1] = view;
  // The radius is chosen so that aimPane's size (1.15 r) equals the old shown height at zoom 1.
  // Example: size 11.5 at zoom 2 shows 5.75, radius 5, so the camera stands 15 away. If that
  // radius is not positive and finite, aimPane does nothing and the old camera stays under the new
  // view.
  aimPane(index, pane.camera.target, shownHalfHeight / panes::kAimSize);
  return true;
}

bool PaneLayout::resetPane(std::size_t index, const Bounds3& scene) {
  if (!extraPane(index)) return false;
  // Takes the pane number, so pane 1 resets to Top.
  const PaneView view = defaultPaneView(index);
  panes_[index].view = view;
  paneViews_[index - 1] = view;
  aimPane(index, scene.centre(), sceneRadius(scene));
  return true;
}

bool PaneLayout::makeMain(std::size_t index, CameraRig& main, const glm::dvec3& controllerTarget) {
  if (!extraPane(index)) return false;
  if (finite(controllerTarget)) panes_[active_].target = controllerTarget;
  Pane& pane = panes_[index];
  // Copied by value because the pane's camera is overwritten further down.
  const PaneCamera taken = pane.camera;
  const double takenZoom = std::isfinite(taken.zoom) && taken.zoom > 0 ? taken.zoom : 1.0;
  const double takenHalfHeight = pane.size / takenZoom;
  // Every view but Persp, Iso included, hands over as orthographic.
  const bool paneOrtho = pane.view != PaneView::Persp;

  const bool mainWasOrtho = main.ortho();
  // The main camera's pose and visible height are captured before it is moved or switched below.
  const PaneCamera left{main.position(), main.target(), main.basis().up, 1};
  const double leftHalfHeight = main.visibleHalfHeight();

  main.setOrtho(paneOrtho);
  main.stopAnimation();
  main.place(taken.position, taken.target);
  // Example: the ortho half-height is 10 and the pane showed 5, giving zoom 2. A non-positive
  // taken height leaves the zoom alone.
  if (paneOrtho && takenHalfHeight > 0) main.setZoom(main.orthoHalfHeight() / takenHalfHeight);

  // The pane takes the main camera's old pose; Iso keeps an orthographic camera orthographic.
  pane.view = mainWasOrtho ? PaneView::Iso : PaneView::Persp;
  paneViews_[index - 1] = pane.view;
  pane.camera = left;
  pane.target = left.target;
  // A perspective main camera leaves the pane's old size in place.
  if (mainWasOrtho && std::isfinite(leftHalfHeight) && leftHalfHeight > 0) pane.size = leftHalfHeight;

  panes_[0].target = main.target();
  active_ = 0;
  return true;
}

bool PaneLayout::close(std::size_t index, const Bounds3& scene, const glm::dvec3& controllerTarget) {
  if (!extraPane(index)) return false;
  // The closed pane's view goes last, so the panes that stay keep theirs.
  const PaneView closed = panes_[index].view;
  // Shifts the later slots left by one: closing pane 1 with [Top, Front, Right] gives [Front,
  // Right, Top], so old pane 2 becomes pane 1 and still shows Front.
  std::rotate(paneViews_.begin() + static_cast<std::ptrdiff_t>(index - 1),
              paneViews_.begin() + static_cast<std::ptrdiff_t>(index), paneViews_.end());
  paneViews_.back() = closed;

  PaneSplit next = PaneSplit::Single;
  // The count that remains: 3 gives t-left, 2 gives h2 or v2, and 1 falls to Single.
  switch (panes_.size() - 1) {
    case 2: next = layout_ == PaneSplit::TTop || layout_ == PaneSplit::TBottom ? PaneSplit::H2 : PaneSplit::V2; break;
    case 3: next = PaneSplit::TLeft; break;
    default: break;
  }
  // The count always changes here, so setLayout rebuilds. It re-aims every extra pane at the
  // scene, makes the main pane active and bumps the generation.
  setLayout(next, width_, height_, scene, controllerTarget);
  return true;
}

// --- Labels and menu ----------------------------------------------------------------------------

std::optional<std::string> PaneLayout::paneLabel(std::size_t index, bool mainOrtho) const {
  // No labels in a single-pane layout.
  if (panes_.size() < 2 || index >= panes_.size()) return std::nullopt;
  if (index == 0) return mainOrtho ? "Main · orthographic ▾" : "Main · perspective ▾";
  return fmt::format("{} ▾", paneViewName(panes_[index].view));
}

std::vector<MenuItem> PaneLayout::paneMenu(std::size_t index, CameraRig& main, PaneMenuHooks hooks) {
  std::vector<MenuItem> items;
  if (index >= panes_.size()) return items;
  // Items of a menu made before the panes were laid out afresh would act on other panes.
  const auto fresh = [this, generation = generation_, index] {
    return generation == generation_ && index < panes_.size();
  };
  // Without a scene hook, a fixed box from (-8, 0, -8) to (8, 4, 8) stands in for the scene
  // bounds.
  const auto bounds = [hooks] { return hooks.scene ? hooks.scene() : Bounds3{{-8, 0, -8}, {8, 4, 8}}; };
  const auto target = [this, hooks] {
    // Without a target hook, the active pane's stored target is used.
    return hooks.controllerTarget ? hooks.controllerTarget() : panes_[active_].target;
  };
  // Runs one of the layout's own operations, then tells the caller.
  const auto own = [hooks, fresh](auto operation) {
    return [hooks, fresh, operation] {
      if (fresh() && operation() && hooks.changed) hooks.changed();
    };
  };

  if (index == 0) {
    items.push_back(MenuItem::heading("Main view"));
    for (const bool ortho : {false, true}) {
      MenuItem item = MenuItem::action(ortho ? "Orthographic" : "Perspective", [hooks, ortho] {
        if (hooks.setOrtho) hooks.setOrtho(ortho);  // the main pane never goes stale
      });
      item.checked = main.ortho() == ortho;
      items.push_back(std::move(item));
    }
  } else {
    const PaneView current = panes_[index].view;
    items.push_back(MenuItem::heading(fmt::format("{} view", paneViewName(current))));
    items.push_back(MenuItem::action("Make this the main view",
                                     own([this, index, &main, target] { return makeMain(index, main, target()); })));
    items.push_back(MenuItem::separator());
    MenuItem show = MenuItem::action("Show:", {});
    show.disabled = true;
    items.push_back(std::move(show));
    for (const PaneView view : kExtraPaneViews) {
      MenuItem item = MenuItem::action(std::string(paneViewName(view)),
                                       own([this, index, view] { return setPaneView(index, view); }));
      item.checked = view == current;
      items.push_back(std::move(item));
    }
  }
  items.push_back(MenuItem::separator());
  // Checks freshness too, unlike the main pane's Perspective and Orthographic items.
  items.push_back(MenuItem::action("Frame this view", [hooks, fresh, index] {
    if (hooks.frame && fresh()) hooks.frame(index);
  }));
  items.back().shortcut = std::string(kFrameKey);
  if (index > 0) {
    items.push_back(MenuItem::action("Reset to its default view",
                                     own([this, index, bounds] { return resetPane(index, bounds()); })));
    items.push_back(MenuItem::action("Close this view",
                                     own([this, index, bounds, target] { return close(index, bounds(), target()); })));
  }
  return items;
}

}  // namespace morl
