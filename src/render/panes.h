// panes.h - PaneLayout: the split of the viewport into up to four panes, without any drawing:
// the layouts and their rectangles, the extra panes' own cameras and how they are aimed, which
// pane is active, making a pane the main view, closing one, the pane menu as data, the labels,
// and the `layout` and `paneViews` fields of the `ui` record.
//
// - Pane 0 is always the main pane: it shows the main camera (a CameraRig the caller owns) and
//   has no camera of its own. Extra panes 1 ... 3 each have a camera: perspective (45 degrees,
//   near 0.1, far 5000) for "persp", orthographic (near -5000, far 5000, half-height `size` over
//   the camera's zoom) for every other view.
// - One pane is active: it receives pointer input and owns the orbit controller. Each pane keeps
//   the controller's target while another is active; activate() hands it over.
// - `paneViews` follows what the extra panes show: choosing a pane's view, resetting it or
//   making it the main view writes its slot, so the views come back after a restart and a
//   closed pane's view goes to the end of the list.
// - Rectangles are in viewport pixels, origin at the top left. A size that is not positive
//   counts as 0; a pane that is 0 high counts as square where an aspect is needed.
//
// Editor thread only. Menu items answered by paneMenu() call back into the layout: it must
// outlive the menu.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "core/popup_menu.h"
#include "render/camera_rig.h"
#include "render/camera_view.h"
#include "render/viewport_scene.h"

namespace morl {

// --- Views and layouts ----------------------------------------------------------------------------

/// What a pane shows. Main is pane 0's only; the other eight are the extra panes' views.
enum class PaneView { Main, Persp, Iso, Top, Bottom, Front, Back, Left, Right };

/// "main", "persp", "iso", "top", "bottom", "front", "back", "left", "right".
std::string_view paneViewText(PaneView view);
/// The view of one of those texts (exact); none for any other.
std::optional<PaneView> paneViewFromText(std::string_view text);
/// "Main", "Perspective", "Iso", "Top", "Bottom", "Front", "Back", "Left", "Right".
std::string_view paneViewName(PaneView view);
/// The eight views an extra pane may show, in the pane menu's order.
inline constexpr std::array<PaneView, 8> kExtraPaneViews = {PaneView::Persp, PaneView::Iso,   PaneView::Top,
                                                            PaneView::Bottom, PaneView::Front, PaneView::Back,
                                                            PaneView::Left,  PaneView::Right};
/// The view extra pane `index` shows by default: top, front and right for panes 1, 2 and 3,
/// front for any other.
PaneView defaultPaneView(std::size_t index);

/// How the viewport is split (the `layout` setting).
enum class PaneSplit { Single, H2, V2, Quad, TLeft, TRight, TTop, TBottom };

/// Every split, in the menu's order.
inline constexpr std::array<PaneSplit, 8> kPaneSplits = {PaneSplit::Single, PaneSplit::H2,    PaneSplit::V2,
                                                         PaneSplit::Quad,   PaneSplit::TLeft, PaneSplit::TRight,
                                                         PaneSplit::TTop,   PaneSplit::TBottom};
/// "single", "h2", "v2", "quad", "t-left", "t-right", "t-top", "t-bottom".
std::string_view paneSplitText(PaneSplit split);
/// The split of one of those texts (exact); any other text is Single.
PaneSplit paneSplitFromText(std::string_view text);
/// 1, 2 or 4 for Single, H2 / V2, Quad; 3 for the four t- layouts.
std::size_t paneCount(PaneSplit split);

/// A pane's place in viewport pixels.
struct PaneRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  /// x <= px < x + w and y <= py < y + h.
  bool contains(double px, double py) const;
  double aspect() const { return w > 0 && h > 0 ? static_cast<double>(w) / h : 1.0; }
  bool operator==(const PaneRect&) const = default;
};

/// The rectangles of `split` in a viewport of width x height, main pane first. With
/// s = floor(width / 2) and t = floor(height / 2):
///   single   (0, 0, W, H)
///   h2       (0, 0, W, t), (0, t, W, H - t)
///   v2       (0, 0, s, H), (s, 0, W - s, H)
///   quad     (0, 0, s, t), (s, 0, W - s, t), (0, t, s, H - t), (s, t, W - s, H - t)
///   t-left   (0, 0, s, H), (s, 0, W - s, t), (s, t, W - s, H - t)
///   t-right  (s, 0, W - s, H), (0, 0, s, t), (0, t, s, H - t)
///   t-top    (0, 0, W, t), (0, t, s, H - t), (s, t, W - s, H - t)
///   t-bottom (0, t, W, H - t), (0, 0, s, t), (s, 0, W - s, t)
std::vector<PaneRect> layoutRects(PaneSplit split, int width, int height);

// --- Panes ------------------------------------------------------------------------------------------

namespace panes {
inline constexpr double kFieldOfView = 45;  // degrees, a "persp" pane's lens
inline constexpr double kPerspectiveNear = 0.1;
inline constexpr double kPerspectiveFar = 5000;
inline constexpr double kOrthoNear = -5000;  // an orthographic pane sees behind its camera
inline constexpr double kOrthoFar = 5000;
inline constexpr double kStartSize = 20;      // every pane's `size` when the pane count changes
inline constexpr double kAimDistance = 3;     // an aimed camera stands this x the radius away
inline constexpr double kAimSize = 1.15;      // an aimed pane's `size` is this x the radius
inline constexpr double kSceneMinRadius = 6;  // aiming at the whole scene: at least this radius
}  // namespace panes

/// An extra pane's camera: it stands at `position`, looks at `target` and holds `up` upward.
struct PaneCamera {
  glm::dvec3 position{0, 0, 1};
  glm::dvec3 target{0.0};
  glm::dvec3 up{0, 1, 0};
  double zoom = 1;  // orthographic: the frustum's half-height is size / zoom
  bool operator==(const PaneCamera&) const = default;
};

struct Pane {
  PaneView view = PaneView::Main;
  PaneRect rect = {};
  glm::dvec3 target{0.0};            // the orbit target, kept while another pane is active
  double size = panes::kStartSize;   // half-height of an orthographic pane's frustum at zoom 1
  PaneCamera camera = {};            // extra panes only
  bool operator==(const Pane&) const = default;
};

/// Where the camera of an extra pane showing `view` stands, seen from the point it looks at:
/// top (0, 1, 0), bottom (0, -1, 0), front (0, 0, 1), back (0, 0, -1), right (1, 0, 0),
/// left (-1, 0, 0), iso (1, 0.8165, 1), persp (1, 0.75, 1.2); normalised. Main gives front's.
glm::dvec3 paneViewDirection(PaneView view);
/// The up of such a camera: (0, 0, -1) for top, (0, 0, 1) for bottom, else (0, 1, 0).
glm::dvec3 paneViewUp(PaneView view);

/// The ray under pixel (x, y) of a pane of width x height showing `view` (from its top left): from
/// the near plane through the far plane, so it fits a perspective and an orthographic camera
/// alike. A pane that is not positive in size counts as 1 x 1.
CameraRay viewRay(const CameraView& view, double x, double y, double width, double height);

// --- Settings ---------------------------------------------------------------------------------------

/// The panes' fields of the `ui` record, with their defaults.
struct PaneSettings {
  PaneSplit layout = PaneSplit::Single;
  std::array<PaneView, 3> paneViews = {PaneView::Top, PaneView::Front, PaneView::Right};  // of panes 1, 2, 3
  bool operator==(const PaneSettings&) const = default;
};

/// Reads "layout" (a text; any other value is "single") and "paneViews" (an array whose entries
/// 0 ... 2 each name an extra pane's view; a missing or other entry, or a value that is not an
/// array, gives the default of its slot) from the `ui` record. A record that is not a JSON
/// object gives the defaults.
PaneSettings paneSettingsFromUiRecord(std::string_view record);
/// The record with "layout" and "paneViews" written from `settings` (a slot holding Main is
/// written as its default); its other fields stay. A record that is not a JSON object starts
/// afresh.
std::string recordWithPaneSettings(std::string_view record, const PaneSettings& settings);

// --- The layout -------------------------------------------------------------------------------------

/// What the pane menu asks of its caller. Each may be empty: its items then do nothing beyond
/// the layout's own work.
struct PaneMenuHooks {
  std::function<void(std::size_t pane)> frame = {};   // "Frame this view"
  std::function<void(bool ortho)> setOrtho = {};      // the main pane's "Perspective" / "Orthographic"
  std::function<Bounds3()> scene = {};                // worldBounds(), asked when an item runs
  std::function<glm::dvec3()> controllerTarget = {};  // the orbit controller's target when an item runs
  /// After one of the layout's own items ran (a view chosen, reset, made main, closed): the
  /// caller binds the controller to the active pane with its target and saves the settings.
  std::function<void()> changed = {};
};

class PaneLayout {
 public:
  /// "Main free camera. Use the view buttons above to change it."
  static constexpr std::string_view kMainTitle = "Main free camera. Use the view buttons above to change it.";
  /// "Change what this view shows"
  static constexpr std::string_view kExtraTitle = "Change what this view shows";

  /// A single main pane with an empty rectangle and the default pane views.
  PaneLayout();

  // --- State ----------------------------------------------------------------------------------
  PaneSplit layout() const { return layout_; }
  const std::array<PaneView, 3>& paneViews() const { return paneViews_; }
  PaneSettings settings() const { return {layout_, paneViews_}; }
  /// Sets the views extra panes take when the pane count next changes; a slot holding Main takes
  /// its default. Panes already shown keep their views.
  void setPaneViews(const std::array<PaneView, 3>& views);
  std::size_t paneCount() const { return panes_.size(); }
  const std::vector<Pane>& panes() const { return panes_; }
  /// Pane `index`; it must exist. The mutable one is for whoever moves an extra pane's camera.
  const Pane& pane(std::size_t index) const { return panes_.at(index); }
  Pane& pane(std::size_t index) { return panes_.at(index); }
  std::size_t active() const { return active_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // --- Layout ---------------------------------------------------------------------------------
  /// Lays the panes out as `split` in a viewport of width x height. When the number of panes
  /// changes: `controllerTarget` is stored into the active pane, the main pane becomes active
  /// and keeps its target, extra pane i shows paneViews[i - 1], every pane's `size` starts at 20
  /// and the extra panes are aimed at `scene` (aimAtScene) - answering true. Otherwise only the
  /// rectangles change, and nothing else is touched (false).
  bool setLayout(PaneSplit split, int width, int height, const Bounds3& scene, const glm::dvec3& controllerTarget);
  /// The same layout in a viewport of a new size: views, cameras and the active pane stay.
  void resize(int width, int height);

  /// Aims extra pane `index` at `centre` with radius r: its camera stands at
  /// centre + paneViewDirection(view) x 3r looking at the centre with paneViewUp(view), zoom 1;
  /// the pane's target is the centre and its `size` 1.15 r. The main pane and a radius that is
  /// not finite and positive are ignored.
  void aimPane(std::size_t index, const glm::dvec3& centre, double radius);
  /// Aims every extra pane at the centre of `scene` (worldBounds()) with
  /// r = max(6, half its diagonal).
  void aimAtScene(const Bounds3& scene);

  // --- Cameras --------------------------------------------------------------------------------
  /// What pane `index` shows, for its rectangle's aspect: the main pane the main camera's view;
  /// an extra pane its own camera. Identity matrices for a pane that does not exist.
  CameraView paneView(std::size_t index, const CameraRig& main) const;
  /// The axes of the camera pane `index` shows (an extra pane's with its own up).
  CameraBasis paneBasis(std::size_t index, const CameraRig& main) const;

  // --- Pointer --------------------------------------------------------------------------------
  /// Makes pane `index` active: `controllerTarget` is stored into the previously active pane and
  /// the new pane's target is answered, for the controller to take. An index that does not exist
  /// changes nothing and answers `controllerTarget`.
  glm::dvec3 activate(std::size_t index, const glm::dvec3& controllerTarget);
  /// The pane under viewport point (x, y); none outside every pane.
  std::optional<std::size_t> paneAt(double x, double y) const;
  /// Orbiting is allowed in the main pane and in "persp" and "iso" panes only.
  bool rotationEnabled(std::size_t index) const;

  // --- Pane operations (extra panes only; other indexes do nothing and answer false) ------------
  /// Shows `view` (not Main) in extra pane `index`, aimed at what the pane's camera looks at with
  /// the radius that keeps the height it shows; writes the pane's `paneViews` slot.
  bool setPaneView(std::size_t index, PaneView view);
  /// "Reset to its default view": the slot's default view, aimed at `scene` as aimAtScene does.
  bool resetPane(std::size_t index, const Bounds3& scene);
  /// "Make this the main view": the main camera takes the pane camera's position and target and
  /// becomes orthographic unless the pane was "persp" (an orthographic main camera also takes the
  /// height the pane showed, as far as its zoom allows); the pane then shows "iso" if the main
  /// camera was orthographic, else "persp", from where the main camera stood. `controllerTarget`
  /// is stored into the active pane first; the main pane becomes active.
  bool makeMain(std::size_t index, CameraRig& main, const glm::dvec3& controllerTarget);
  /// "Close this view": the pane's view moves to the end of `paneViews`; the layout becomes
  /// single for one remaining pane, h2 (from t-top or t-bottom) or v2 for two, t-left for three,
  /// laid out as setLayout does.
  bool close(std::size_t index, const Bounds3& scene, const glm::dvec3& controllerTarget);

  // --- Labels and menu ------------------------------------------------------------------------
  /// "Main · orthographic ▾" / "Main · perspective ▾" for the main pane, else the view's name
  /// and " ▾" ("Top ▾"); none with fewer than two panes or for a pane that does not exist.
  std::optional<std::string> paneLabel(std::size_t index, bool mainOrtho) const;
  /// kMainTitle for the main pane, kExtraTitle for the others.
  static std::string_view paneTitle(std::size_t index) { return index == 0 ? kMainTitle : kExtraTitle; }
  /// The pane menu. Heading "Main view" or "{view name} view". The main pane: "Perspective" and
  /// "Orthographic" (the main camera's one checked; they call hooks.setOrtho). An extra pane:
  /// "Make this the main view", a disabled "Show:" and the eight views (the current one checked).
  /// Then "Frame this view" (shortcut "F", calls hooks.frame), and for an extra pane "Reset to its
  /// default view" and "Close this view". Groups are parted by separators. `main` must outlive
  /// the menu. Once the pane count has changed (a pane closed, another layout), the extra pane
  /// items and "Frame this view" of an older menu do nothing.
  std::vector<MenuItem> paneMenu(std::size_t index, CameraRig& main, PaneMenuHooks hooks);

 private:
  bool extraPane(std::size_t index) const { return index > 0 && index < panes_.size(); }
  void placeRects();

  PaneSplit layout_ = PaneSplit::Single;
  std::array<PaneView, 3> paneViews_ = PaneSettings{}.paneViews;
  std::vector<Pane> panes_;
  std::size_t active_ = 0;
  std::uint64_t generation_ = 0;  // moves whenever the panes are made afresh
  int width_ = 0;
  int height_ = 0;
};

}  // namespace morl
