// overlays.h - The viewport's overlays as plain data: grids, boxes, frames, mirror planes, the
// selection shell, the tool preview and the light bulbs, with their colours, opacities, draw
// orders and the rules that show them. Nothing here touches OpenGL: the GL viewport draws the
// items OverlayBuilder answers, uploading an item's geometry again only when its revision moves.
//
// Which items show (nothing at all in the `render` workspace):
//   world grid      `grid` on, in world view of `model`, or in `paint` or `animate`
//   floor grid      `grid` on, in model view, for a visible active object that is not a group
//   space box       in model view, for a visible active object that is not a group
//   world boxes     in world view: the active object's, or with `boxes` on every visible object's
//                   that is not a group, cutter, light or bone (an object with a `tip`)
//   frames          `frames` on, in `model`: each visible object with voxels (only the active
//                   one with `others` off)
//   active box      `frames` off, not in `animate`, more than one object, and the active object
//                   visible with voxels
//   linked boxes    in `model`: the active object's voxel bounds at each visible linked copy
//   mirror planes   each axis switched on in MirrorPlanes: across the active object's voxel
//                   bounds widened by 3 cells (an empty object: -10 ... 10 by 0 ... 12 around its
//                   position), reaching down to y = 0 at least
//   selection shell a non-empty selection, not in `animate`
//   tool preview    a preview with cells: its first 30,000
//   light bulbs     each visible light object: a sphere at its position (the point the light
//                   shines from) and a ring facing the camera, on top
// The shell and the preview have edges only up to kOutlineLineFaceLimit faces.
//
// "Voxel bounds" are the bounds of the object's own Volume (cells its cutters remove included),
// in world units: position + min ... position + max + 1. The theme changes colours only: no
// geometry is made again for it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "editing/preview_sink.h"
#include "model/project.h"
#include "render/camera_view.h"
#include "render/viewport_scene.h"

namespace morl {

class CellMask;

// --- Items ---------------------------------------------------------------------------------------

enum class OverlayPrimitive { Lines, Triangles };

/// The shape of one item, in world units.
struct OverlayGeometry {
  OverlayPrimitive primitive = OverlayPrimitive::Lines;
  std::vector<glm::vec3> positions = {};    // Lines: each pair of points is one segment
  std::vector<std::uint32_t> indices = {};  // Triangles: three per triangle; Lines: empty
  bool operator==(const OverlayGeometry&) const = default;
};

/// One thing to draw: one geometry in one colour at one opacity.
struct OverlayItem {
  std::string key = {};        // stable from build to build: "floor-grid.major", "world-box:" + object id...
  std::uint64_t revision = 0;  // moves only when the geometry changes; never reused by one builder (see build)
  std::shared_ptr<const OverlayGeometry> geometry = {};  // never null; shared with the builder's caches
  std::uint32_t colour = 0;                              // 0xRRGGBB, sRGB (the drawer converts)
  double opacity = 1;                                    // 0 ... 1
  int order = 0;                                         // draw order: lower first; see overlay::kOrder...
  bool depthTest = true;                                 // false: drawn on top of everything
  bool depthWrite = true;    // false for translucent faces that must not hide what lies behind
  bool doubleSided = false;  // triangles seen from behind are drawn too
};

namespace overlay {
inline constexpr int kOrderGrid = 0;
inline constexpr int kOrderBoxes = 1;      // boxes, frames, bulbs
inline constexpr int kOrderPlanes = 2;     // mirror planes
inline constexpr int kOrderSelection = 3;  // selection shell, linked-copy boxes
inline constexpr int kOrderPreview = 4;
inline constexpr int kOrderOnTop = 5;  // bulb rings

inline constexpr std::uint32_t kAccent = 0xE9A53F;   // the active object
inline constexpr std::uint32_t kNeutral = 0x8A887E;  // other objects
inline constexpr std::uint32_t kSelection = 0x4FC3DC;
inline constexpr std::array<std::uint32_t, 3> kAxisColours = {0xE0574D, 0x82C45C, 0x5390E6};  // x, y, z

inline constexpr int kGridMajorEvery = 8;     // floor grid: every 8th line from the box's minimum edge
inline constexpr double kFloorLift = 0.002;   // floor grid above the space box's floor
inline constexpr double kCentreLift = 0.001;  // its centre lines above the grid
inline constexpr double kWorldGridSize = 512;
inline constexpr int kWorldGridDivisions = 64;
inline constexpr double kWorldGridHeight = -0.002;
inline constexpr double kActiveBoxGrowth = 0.02;
inline constexpr double kMirrorMargin = 3;  // cells around the voxel bounds
inline constexpr std::size_t kPreviewCellLimit = 30000;
inline constexpr double kBulbRadius = 0.42;
inline constexpr double kRingInner = 0.62;
inline constexpr double kRingOuter = 0.74;
}  // namespace overlay

// --- Inputs --------------------------------------------------------------------------------------

/// The grid and line colours follow the interface theme: light, or dark for every other.
enum class OverlayTheme { Dark, Light };
/// "light" gives Light; "dark", "grey", "contrast" and any other name give Dark.
OverlayTheme overlayTheme(std::string_view themeName);

/// The mirror planes of the drawing tools, one per axis (x, y, z).
struct MirrorPlanes {
  std::array<bool, 3> on = {};
  std::array<double, 3> offset = {};  // world coordinate of each plane on its own axis
  bool operator==(const MirrorPlanes&) const = default;
};

/// Where the camera is; only the bulbs' rings, which face it, use it.
struct OverlayCamera {
  glm::dvec3 eye{0.0, 0.0, 48.0};
  glm::dvec3 up{0.0, 1.0, 0.0};  // the camera's up direction, in world
};
OverlayCamera overlayCamera(const CameraView& view);

/// What one build looks at besides the document. The pointers are only read during build().
struct OverlayInputs {
  DisplaySettings display = {};
  ViewMode mode = {};
  OverlayTheme theme = OverlayTheme::Dark;
  OverlayCamera camera = {};
  MirrorPlanes mirror = {};
  const CellMask* selection = nullptr;  // the active object's selected cells, object-local; null: none
  /// Must move whenever the selected cells change, or another mask is given (the shell is built
  /// again only when this, the active object or its position changes).
  std::uint64_t selectionRevision = 0;
  const ToolPreview* preview = nullptr;  // null: none; built again only when its revision moves
};

// --- Builder -------------------------------------------------------------------------------------

/// Builds the overlay items of each frame from the document and the inputs, keeping the
/// expensive ones (world and floor grids, selection shell, tool preview) until their own inputs
/// change. It reads the Project it was made with, which must outlive it. Editor thread only.
class OverlayBuilder {
 public:
  explicit OverlayBuilder(const Project& project) : project_(project) {}

  /// The items to draw, sorted by draw order (items of one order in the order listed at the top
  /// of this file). Item keys are unique within one answer. A revision stays while the item's
  /// geometry does; the cached items (grids, shell, preview) keep theirs across builds that leave
  /// them out, the others (boxes, planes, bulbs) come back with a new one after such a build.
  std::vector<OverlayItem> build(const OverlayInputs& inputs);

  /// Times each cached item was made (for tests: they must not follow unrelated inputs).
  std::uint64_t floorGridBuilds() const { return floorGridBuilds_; }
  std::uint64_t shellBuilds() const { return shellBuilds_; }
  std::uint64_t previewBuilds() const { return previewBuilds_; }

 private:
  using Geometry = std::shared_ptr<const OverlayGeometry>;
  /// A cached geometry with the revision it was published under.
  struct Versioned {
    Geometry geometry;
    std::uint64_t revision = 0;
  };
  struct FloorGrid {
    std::array<double, 5> key = {};  // world min x, max x, min z, max z, floor height
    Versioned minor, major, centreX, centreZ;
  };
  struct Shell {
    std::string objectId;
    std::uint64_t revision = 0;
    glm::dvec3 position{0.0};
    Versioned faces, edges;  // edges without geometry above the outline's line-face limit
  };
  struct Preview {
    std::uint64_t revision = 0;
    Versioned faces, edges;
  };

  void addGrids(const OverlayInputs& inputs, std::vector<OverlayItem>& items);
  void addBoxes(const OverlayInputs& inputs, std::vector<OverlayItem>& items) const;
  void addMirrorPlanes(const OverlayInputs& inputs, std::vector<OverlayItem>& items) const;
  void addSelection(const OverlayInputs& inputs, std::vector<OverlayItem>& items);
  void addPreview(const OverlayInputs& inputs, std::vector<OverlayItem>& items);
  void addBulbs(const OverlayInputs& inputs, std::vector<OverlayItem>& items) const;
  /// A freshly made geometry for a cache: the old one, revision and all, when they are equal.
  Versioned versioned(Geometry fresh, const Versioned* old);
  /// Gives each item made this build (revision 0) a revision: the one its key had in the last
  /// build when the geometry is the same, else a new one.
  void assignRevisions(std::vector<OverlayItem>& items);

  const Project& project_;
  Versioned worldGridCentre_, worldGridLines_;
  std::optional<FloorGrid> floorGrid_;
  std::optional<Shell> shell_;
  std::optional<Preview> preview_;
  std::unordered_map<std::string, Versioned> published_;  // the last build's items made afresh
  std::uint64_t lastRevision_ = 0;
  std::uint64_t floorGridBuilds_ = 0;
  std::uint64_t shellBuilds_ = 0;
  std::uint64_t previewBuilds_ = 0;
};

}  // namespace morl
