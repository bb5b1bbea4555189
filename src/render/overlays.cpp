/*
 * Builds the viewport's overlay list for one frame as plain geometry plus colour, opacity, draw
 * order and depth flags, and nothing here issues draw calls. build runs the add* steps in a fixed
 * order, stable-sorts the items by order, then gives revisions to the items made afresh. The world
 * grid, floor grid, selection shell and tool preview are cached in builder members and get their
 * revisions through versioned, which keeps an old revision when the new bytes match. Every other
 * item leaves with revision 0 and assignRevisions matches it by key against the previous build.
 * Both paths draw from the one lastRevision_ counter, so a builder never hands out a revision
 * twice.
 */
#include "render/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <span>

#include <glm/geometric.hpp>

#include "model/cell_mask.h"
#include "model/cell_queries.h"
#include "model/palette.h"

namespace morl {
namespace {

using Geometry = std::shared_ptr<const OverlayGeometry>;

// Only the grid lines follow the theme: one pair of colours for the floor grid and one pair for
// the world grid.
struct ThemeColours {
  std::uint32_t gridMinor, gridMajor;     // floor grid
  std::uint32_t worldCentre, worldLines;  // world grid
};
constexpr ThemeColours kDarkColours{0x4A4B44, 0x66675E, 0x55564E, 0x3F403A};
constexpr ThemeColours kLightColours{0xCFCCC3, 0xAEAA9F, 0xB4B0A5, 0xD2CFC6};

constexpr double kGridMinorOpacity = 0.7;
constexpr double kGridMajorOpacity = 0.9;
constexpr double kCentreOpacity = 0.6;
constexpr double kWorldGridOpacity = 0.6;
constexpr std::uint32_t kSpaceBoxColour = 0xD9D6CC;
constexpr double kSpaceBoxOpacity = 0.7;
constexpr double kPlaneOpacity = 0.06;
constexpr double kPlaneOutlineOpacity = 0.7;
constexpr double kShellFaceOpacity = 0.3;
constexpr double kShellEdgeOpacity = 0.55;
constexpr double kPreviewFaceOpacity = 0.16;
constexpr double kPreviewEdgeOpacity = 0.75;
constexpr std::uint32_t kDefaultLightColour = 0xFFD9A8;  // PointLight's default "#ffd9a8"
constexpr int kBulbSegments = 12;                        // around the axis
constexpr int kBulbRings = 8;                            // pole to pole
// The bulb ring's segment count: each segment is one quad of two triangles between the inner and
// outer radius.
constexpr int kRingSegments = 32;

// Any value other than Light, including one outside the enum, gets the dark set.
const ThemeColours& coloursOf(OverlayTheme theme) {
  return theme == OverlayTheme::Light ? kLightColours : kDarkColours;
}

// Geometry is computed in double and narrowed to float only when it is stored.
glm::vec3 point(double x, double y, double z) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

glm::dvec3 toVec(const Vec3& v) { return {v.x, v.y, v.z}; }

// Appends one Lines segment as two consecutive points, so a caller must always push in pairs.
void addSegment(std::vector<glm::vec3>& out, glm::dvec3 a, glm::dvec3 b) {
  out.push_back(point(a.x, a.y, a.z));
  out.push_back(point(b.x, b.y, b.z));
}

// Wraps line points with no indices, since Lines geometry pairs up consecutive positions.
Geometry lines(std::vector<glm::vec3> positions) {
  return std::make_shared<const OverlayGeometry>(OverlayGeometry{OverlayPrimitive::Lines, std::move(positions), {}});
}

/// The twelve edges of the box lo ... hi.
Geometry boxEdges(glm::dvec3 lo, glm::dvec3 hi) {
  std::vector<glm::vec3> out;
  out.reserve(24);
  // For each axis a, the four edges parallel to it start at the corners that vary the other two
  // axes, with bit 1 picking hi on b and bit 2 picking hi on c. For example, a = 0 and corner 3
  // give the edge from (lo.x, hi.y, hi.z) to (hi.x, hi.y, hi.z). That is 3 × 4 = 12 edges, which
  // matches the 24 points reserved.
  for (int a = 0; a < 3; ++a) {
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    for (int corner = 0; corner < 4; ++corner) {
      glm::dvec3 from = lo;
      from[b] = corner & 1 ? hi[b] : lo[b];
      from[c] = corner & 2 ? hi[c] : lo[c];
      glm::dvec3 to = from;
      to[a] = hi[a];
      addSegment(out, from, to);
    }
  }
  return lines(std::move(out));
}

// A world-space box whose max is the far face, not the last cell.
struct WorldBox {
  glm::dvec3 min{0.0}, max{0.0};
};

// Cell bounds are inclusive cell indices, so max gets +1 to reach the far face: cells 0 ... 3 at
// position 10 span 10 ... 14. Returns nothing when the volume reports no bounds.
std::optional<WorldBox> voxelBounds(const SceneObject& object) {
  const std::optional<Box> cells = object.volume->bounds();
  if (!cells) return std::nullopt;
  const glm::dvec3 at = toVec(object.position);
  return WorldBox{at + glm::dvec3(cells->min[0], cells->min[1], cells->min[2]),
                  at + glm::dvec3(cells->max[0] + 1, cells->max[1] + 1, cells->max[2] + 1)};
}

// Same conversion as voxelBounds, but from the project's space box for the object. Returns nothing
// when the project has none.
std::optional<WorldBox> spaceBounds(const Project& project, const SceneObject& object) {
  const std::optional<SpaceBox> box = project.spaceBox(object.id);
  if (!box) return std::nullopt;
  const glm::dvec3 at = toVec(object.position);
  return WorldBox{at + glm::dvec3(box->min[0], box->min[1], box->min[2]),
                  at + glm::dvec3(box->max[0] + 1, box->max[1] + 1, box->max[2] + 1)};
}

/// An item; `revision` 0 leaves its revision to assignRevisions.
OverlayItem item(std::string key, Geometry geometry, std::uint32_t colour, double opacity, int order,
                 std::uint64_t revision = 0) {
  OverlayItem out;
  out.key = std::move(key);
  out.revision = revision;
  out.geometry = std::move(geometry);
  out.colour = colour;
  out.opacity = opacity;
  out.order = order;
  return out;
}

/// Faces of an outline mesh (18 floats a face) as indexed triangles moved by `offset`, each
/// face's four corners kept once. The outline lists a face as corners 0-1-2, 0-2-3 (or 0-2-1,
/// 0-3-2 from the negative side); any other listing falls back to a search.
Geometry outlineFaces(std::span<const float> tri, glm::vec3 offset) {
  OverlayGeometry out;
  out.primitive = OverlayPrimitive::Triangles;
  // Whole faces only: any floats past a multiple of 18 are ignored.
  const std::size_t faces = tri.size() / 18;
  out.positions.reserve(faces * 4);
  out.indices.reserve(faces * 6);
  for (std::size_t f = 0; f < faces; ++f) {
    const float* v = tri.data() + f * 18;
    std::array<glm::vec3, 6> corner;
    for (std::size_t k = 0; k < 6; ++k) corner[k] = glm::vec3(v[3 * k], v[3 * k + 1], v[3 * k + 2]) + offset;
    // Indices are absolute into out.positions, so each face's local corner numbers are offset by
    // where its corners start.
    const auto first = static_cast<std::uint32_t>(out.positions.size());
    // For the 0-1-2, 0-2-3 listing, corners 3 and 4 repeat 0 and 2, so corners 0, 1, 2, 5 are
    // stored once and the indices rebuild both triangles with their listed winding.
    if (corner[3] == corner[0] && corner[4] == corner[2]) {
      for (const std::size_t k : {0, 1, 2, 5}) out.positions.push_back(corner[k]);
      for (const std::uint32_t i : {0, 1, 2, 0, 2, 3}) out.indices.push_back(first + i);
    } else if (corner[3] == corner[0] && corner[5] == corner[1]) {
      for (const std::size_t k : {0, 1, 2, 4}) out.positions.push_back(corner[k]);
      for (const std::uint32_t i : {0, 1, 2, 0, 3, 1}) out.indices.push_back(first + i);
    } else {
      // The fallback searches only the positions added since first, which are this face's own.
      // Corners are shared within a face but never across faces, and a face can hold up to six
      // positions.
      for (const glm::vec3& c : corner) {
        std::uint32_t index = first;
        while (index < out.positions.size() && out.positions[index] != c) ++index;
        if (index == out.positions.size()) out.positions.push_back(c);
        out.indices.push_back(index);
      }
    }
  }
  return std::make_shared<const OverlayGeometry>(std::move(out));
}

/// Edges of an outline mesh (24 floats a face) moved by `offset`.
Geometry outlineEdges(std::span<const float> seg, glm::vec3 offset) {
  // Every three floats make one point and consecutive points pair into segments. Floats past a
  // multiple of 3 are dropped.
  std::vector<glm::vec3> out(seg.size() / 3);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = glm::vec3(seg[3 * i], seg[3 * i + 1], seg[3 * i + 2]) + offset;
  return lines(std::move(out));
}

/// Equal geometry, compared as bytes: quick for the large cached items (a -0 against a 0 only
/// costs an upload).
bool sameGeometry(const OverlayGeometry& a, const OverlayGeometry& b) {
  // Sizes are compared first, and memcmp is skipped for empty vectors, whose data() may be null.
  const auto sameBytes = [](const auto& x, const auto& y) {
    return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0);
  };
  return a.primitive == b.primitive && sameBytes(a.positions, b.positions) && sameBytes(a.indices, b.indices);
}

/// A sphere of radius 1 around the origin: poles on y, counter-clockwise seen from outside.
const OverlayGeometry& unitSphere() {
  // Built once, on the first call, as a function-local static. The layout is index 0 for the north
  // pole, then kBulbRings - 1 = 7 rings of 12 points, then the south pole: 86 positions in all.
  static const OverlayGeometry sphere = [] {
    OverlayGeometry s;
    s.primitive = OverlayPrimitive::Triangles;
    s.positions.push_back({0, 1, 0});
    // Ring r sits at polar angle pi * r / 8 from +y. Rings run 1 ... 7 so the poles are not
    // repeated.
    for (int ring = 1; ring < kBulbRings; ++ring) {
      const double polar = std::numbers::pi * ring / kBulbRings;
      for (int j = 0; j < kBulbSegments; ++j) {
        const double around = 2 * std::numbers::pi * j / kBulbSegments;
        s.positions.push_back(
            point(std::sin(polar) * std::cos(around), std::cos(polar), std::sin(polar) * std::sin(around)));
      }
    }
    s.positions.push_back({0, -1, 0});
    // j wraps modulo the segment count so that j + 1 on the last segment joins back to point 0 of
    // the ring. For example, at(2, 12) = 1 + 12 + 0 = 13, the same as at(2, 0).
    const auto at = [](int ring, int j) {  // ring 1 ... kBulbRings - 1
      return static_cast<std::uint32_t>(1 + (ring - 1) * kBulbSegments + (j % kBulbSegments));
    };
    // The south pole is the last position pushed, index 85.
    const auto south = static_cast<std::uint32_t>(s.positions.size() - 1);
    const auto add = [&s](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
      s.indices.insert(s.indices.end(), {a, b, c});
    };
    // Seen from outside, angle `around` turns clockwise about +y, so "next" comes before "this".
    for (int j = 0; j < kBulbSegments; ++j) {
      // Each j adds one north cap triangle, two triangles for each of the 6 bands between rings,
      // and one south cap triangle: 14 per j, 168 triangles in all.
      add(0, at(1, j + 1), at(1, j));
      for (int ring = 1; ring + 1 < kBulbRings; ++ring) {
        add(at(ring, j), at(ring, j + 1), at(ring + 1, j + 1));
        add(at(ring, j), at(ring + 1, j + 1), at(ring + 1, j));
      }
      add(south, at(kBulbRings - 1, j), at(kBulbRings - 1, j + 1));
    }
    return s;
  }();
  return sphere;
}

Geometry bulb(glm::dvec3 centre) {
  // Copies the cached unit sphere and then scales and moves the copy, so the static sphere is
  // never changed.
  OverlayGeometry out = unitSphere();
  for (glm::vec3& p : out.positions) p = glm::vec3(glm::dvec3(p) * overlay::kBulbRadius + centre);
  return std::make_shared<const OverlayGeometry>(std::move(out));
}

/// A flat ring around `centre` square to the line of sight from the eye.
Geometry ring(glm::dvec3 centre, const OverlayCamera& camera) {
  // The ring's normal points from the centre toward the eye. When the eye sits on the centre, +z
  // is used instead.
  glm::dvec3 normal = camera.eye - centre;
  normal = glm::length(normal) > 1e-9 ? glm::normalize(normal) : glm::dvec3(0, 0, 1);
  // right is the camera's up crossed with the normal. If they are parallel, the x axis and then
  // the z axis are tried, and a unit normal cannot be parallel to both.
  glm::dvec3 right = glm::cross(camera.up, normal);
  if (glm::length(right) < 1e-9) right = glm::cross(glm::dvec3(1, 0, 0), normal);
  if (glm::length(right) < 1e-9) right = glm::cross(glm::dvec3(0, 0, 1), normal);
  right = glm::normalize(right);
  // right and normal are unit length and perpendicular, so their cross product is already unit
  // length and completes the frame.
  const glm::dvec3 up = glm::cross(normal, right);
  OverlayGeometry out;
  out.primitive = OverlayPrimitive::Triangles;
  // Vertices are interleaved: 2i is on the inner radius and 2i + 1 on the outer, both along the
  // same direction.
  for (int i = 0; i < kRingSegments; ++i) {
    const double angle = 2 * std::numbers::pi * i / kRingSegments;
    const glm::dvec3 direction = std::cos(angle) * right + std::sin(angle) * up;
    out.positions.push_back(glm::vec3(centre + direction * overlay::kRingInner));
    out.positions.push_back(glm::vec3(centre + direction * overlay::kRingOuter));
  }
  for (int i = 0; i < kRingSegments; ++i) {
    // next wraps the last segment back to vertex 0. With 32 segments that gives 64 vertices and 64
    // triangles.
    const auto inner = static_cast<std::uint32_t>(2 * i),
               next = static_cast<std::uint32_t>(2 * ((i + 1) % kRingSegments));
    out.indices.insert(out.indices.end(), {inner, inner + 1, next + 1, inner, next + 1, next});
  }
  return std::make_shared<const OverlayGeometry>(std::move(out));
}

std::uint32_t previewColour(PreviewMode mode) {
  // The switch names every mode, and the return after it covers values outside the enum.
  switch (mode) {
    case PreviewMode::Erase:
      return 0xE0574D;
    case PreviewMode::Paint:
      return overlay::kAccent;
    case PreviewMode::Attach:
      return 0xF2EFE6;
    case PreviewMode::Select:
    case PreviewMode::Move:
      return overlay::kSelection;
  }
  return overlay::kSelection;
}

}  // namespace

// Only the exact, case-sensitive name "light" selects the light theme.
OverlayTheme overlayTheme(std::string_view themeName) {
  return themeName == "light" ? OverlayTheme::Light : OverlayTheme::Dark;
}

OverlayCamera overlayCamera(const CameraView& view) {
  // The view matrix's second row is the camera's up direction in world coordinates.
  return {view.eye, glm::dvec3(view.view[0][1], view.view[1][1], view.view[2][1])};
}

// The Render workspace gets an empty list. assignRevisions still runs on it and empties
// published_, so uncached items come back with new revisions on the next build.
std::vector<OverlayItem> OverlayBuilder::build(const OverlayInputs& inputs) {
  std::vector<OverlayItem> items;
  if (inputs.mode.workspace != Workspace::Render) {
    addGrids(inputs, items);
    addBoxes(inputs, items);
    addMirrorPlanes(inputs, items);
    addSelection(inputs, items);
    addPreview(inputs, items);
    addBulbs(inputs, items);
  }
  // A stable sort keeps the add* order among items of equal order, which is the order the header
  // promises.
  std::stable_sort(items.begin(), items.end(),
                   [](const OverlayItem& a, const OverlayItem& b) { return a.order < b.order; });
  // Runs after the sort and touches only items still at revision 0.
  assignRevisions(items);
  return items;
}

void OverlayBuilder::addGrids(const OverlayInputs& inputs, std::vector<OverlayItem>& items) {
  if (!inputs.display.grid) return;
  const ThemeColours& colours = coloursOf(inputs.theme);
  const ViewMode mode = inputs.mode;
  // The world grid appears in world view of Model, and in Paint and Animate whatever the view.
  const bool worldGrid = (mode.workspace == Workspace::Model && mode.worldView) || mode.workspace == Workspace::Paint ||
                         mode.workspace == Workspace::Animate;
  if (worldGrid) {
    // The world grid depends on no input, so it is made once per builder. Passing nullptr to
    // versioned gives each half a fresh revision.
    if (!worldGridLines_.geometry) {
      // 512 / 64 gives a step of 8 and a half size of 256. i runs 0 ... 64, which is 65 lines in
      // each direction.
      constexpr double half = overlay::kWorldGridSize / 2;
      constexpr double step = overlay::kWorldGridSize / overlay::kWorldGridDivisions;
      constexpr double y = overlay::kWorldGridHeight;
      std::vector<glm::vec3> centre, others;
      for (int i = 0; i <= overlay::kWorldGridDivisions; ++i) {
        const double at = -half + step * i;
        // Only i = 32, where at = 0, goes to the centre pair: the two lines through the origin.
        std::vector<glm::vec3>& out = 2 * i == overlay::kWorldGridDivisions ? centre : others;
        addSegment(out, {at, y, -half}, {at, y, half});
        addSegment(out, {-half, y, at}, {half, y, at});
      }
      worldGridCentre_ = versioned(lines(std::move(centre)), nullptr);
      worldGridLines_ = versioned(lines(std::move(others)), nullptr);
    }
    items.push_back(item("world-grid.lines", worldGridLines_.geometry, colours.worldLines, kWorldGridOpacity,
                         overlay::kOrderGrid, worldGridLines_.revision));
    items.push_back(item("world-grid.centre", worldGridCentre_.geometry, colours.worldCentre, kWorldGridOpacity,
                         overlay::kOrderGrid, worldGridCentre_.revision));
  }

  const SceneObject& active = project_.active();
  // The floor grid, like the space box, is only for a visible, non-group active object in model
  // view.
  if (!mode.modelView() || active.isGroup() || !project_.isVisible(active.id)) return;
  const std::optional<WorldBox> box = spaceBounds(project_, active);
  if (!box) return;
  // The grid is lifted by kFloorLift so it sits just above the bottom face of the space box.
  const double floor = box->min.y + overlay::kFloorLift;
  // The cache key covers the x and z extent and the floor height, so a change to the box's top
  // alone never rebuilds the grid.
  const std::array<double, 5> key = {box->min.x, box->max.x, box->min.z, box->max.z, floor};
  if (!floorGrid_ || floorGrid_->key != key) {
    ++floorGridBuilds_;
    std::vector<glm::vec3> minor, major;
    // Lines at every cell boundary, counted from the minimum edge; every 8th and the last are major.
    const auto boundaries = [&](int axis, int across) {
      // For a box running x 0 ... 20: count is 20, lines fall at 0 ... 20, and 0, 8, 16 and 20
      // (the last) are major.
      const int count = static_cast<int>(std::lround(box->max[axis] - box->min[axis]));
      for (int i = 0; i <= count; ++i) {
        glm::dvec3 from(0, floor, 0), to(0, floor, 0);
        from[axis] = to[axis] = box->min[axis] + i;
        from[across] = box->min[across];
        to[across] = box->max[across];
        addSegment(i % overlay::kGridMajorEvery == 0 || i == count ? major : minor, from, to);
      }
    };
    // First the lines at each x boundary, running along z; then the lines at each z boundary,
    // running along x.
    boundaries(0, 2);
    boundaries(2, 0);
    const double lift = floor + overlay::kCentreLift;
    // The centre lines pass through the box midpoint rounded by roundHalfUp: for x 0 ... 5 the
    // midpoint is 2.5 before rounding.
    const double middleX = roundHalfUp((box->min.x + box->max.x) / 2);
    const double middleZ = roundHalfUp((box->min.z + box->max.z) / 2);
    std::vector<glm::vec3> alongX, alongZ;
    addSegment(alongX, {box->min.x, lift, middleZ}, {box->max.x, lift, middleZ});
    addSegment(alongZ, {middleX, lift, box->min.z}, {middleX, lift, box->max.z});
    // Each new piece is compared with its old counterpart, so a piece whose bytes did not change
    // keeps its revision and is not uploaded again.
    const FloorGrid* old = floorGrid_ ? &*floorGrid_ : nullptr;
    FloorGrid grid;
    grid.key = key;
    grid.minor = versioned(lines(std::move(minor)), old ? &old->minor : nullptr);
    grid.major = versioned(lines(std::move(major)), old ? &old->major : nullptr);
    grid.centreX = versioned(lines(std::move(alongX)), old ? &old->centreX : nullptr);
    grid.centreZ = versioned(lines(std::move(alongZ)), old ? &old->centreZ : nullptr);
    floorGrid_ = std::move(grid);
  }
  // Colours are applied here rather than cached, so a theme change swaps colours without
  // rebuilding geometry.
  items.push_back(item("floor-grid.minor", floorGrid_->minor.geometry, colours.gridMinor, kGridMinorOpacity,
                       overlay::kOrderGrid, floorGrid_->minor.revision));
  items.push_back(item("floor-grid.major", floorGrid_->major.geometry, colours.gridMajor, kGridMajorOpacity,
                       overlay::kOrderGrid, floorGrid_->major.revision));
  items.push_back(item("floor-grid.centre-x", floorGrid_->centreX.geometry, overlay::kAxisColours[0], kCentreOpacity,
                       overlay::kOrderGrid, floorGrid_->centreX.revision));
  items.push_back(item("floor-grid.centre-z", floorGrid_->centreZ.geometry, overlay::kAxisColours[2], kCentreOpacity,
                       overlay::kOrderGrid, floorGrid_->centreZ.revision));
}

void OverlayBuilder::addBoxes(const OverlayInputs& inputs, std::vector<OverlayItem>& items) const {
  const ViewMode mode = inputs.mode;
  const DisplaySettings& display = inputs.display;
  const SceneObject& active = project_.active();
  const std::string& activeId = project_.activeId();
  const bool activeShown = project_.isVisible(activeId);
  const bool model = mode.workspace == Workspace::Model;

  if (mode.modelView() && activeShown && !active.isGroup()) {
    // The space box is rebuilt on every build, and assignRevisions keeps its revision while the
    // bytes stay the same.
    if (const auto box = spaceBounds(project_, active)) {
      items.push_back(
          item("space-box", boxEdges(box->min, box->max), kSpaceBoxColour, kSpaceBoxOpacity, overlay::kOrderBoxes));
    }
  }

  if (model && mode.worldView) {
    for (const SceneObject* object : project_.objects()) {
      const bool isActive = object->id == activeId;
      // The active object's box shows even with boxes off. Groups, lights, objects with a tip,
      // cutters and hidden objects are always skipped.
      if (!(display.boxes || isActive) || object->isGroup() || object->isLight() || object->tip ||
          project_.isCutter(*object) || !project_.isVisible(object->id)) {
        continue;
      }
      const auto box = spaceBounds(project_, *object);
      if (!box) continue;
      // Only tags 1 ... size - 1 index kColourTags. Tag 0, negative tags and tags past the end
      // fall back to neutral.
      const bool tagged = object->tag >= 1 && object->tag < static_cast<int>(kColourTags.size());
      const std::uint32_t colour = isActive ? overlay::kAccent
                                   : tagged ? kColourTags[static_cast<std::size_t>(object->tag)].rgb
                                            : overlay::kNeutral;
      const double opacity = isActive ? 0.95 : tagged ? 0.8 : 0.45;
      items.push_back(
          item("world-box:" + object->id, boxEdges(box->min, box->max), colour, opacity, overlay::kOrderBoxes));
    }
  }

  if (display.frames && model) {
    for (const SceneObject* object : project_.objects()) {
      const bool isActive = object->id == activeId;
      if (!(display.others || isActive) || !project_.isVisible(object->id)) continue;
      // Objects whose voxel bounds are empty get no frame.
      const auto bounds = voxelBounds(*object);
      if (!bounds) continue;
      items.push_back(item("frame:" + object->id, boxEdges(bounds->min, bounds->max),
                           isActive ? overlay::kAccent : overlay::kNeutral, isActive ? 0.9 : 0.5,
                           overlay::kOrderBoxes));
    }
  }

  // Computed once and shared by the active box and the linked boxes below.
  const std::optional<WorldBox> activeBounds = voxelBounds(active);
  if (!display.frames && mode.workspace != Workspace::Animate && activeShown && activeBounds &&
      project_.objectCount() > 1) {
    // The active box is grown by kActiveBoxGrowth on every side, so it lies just outside the voxel
    // bounds.
    const glm::dvec3 grow(overlay::kActiveBoxGrowth);
    items.push_back(item("active-box", boxEdges(activeBounds->min - grow, activeBounds->max + grow), overlay::kAccent,
                         1, overlay::kOrderBoxes));
  }

  if (model && activeBounds) {
    for (const std::string& id : project_.linkedWith(activeId)) {
      const SceneObject* copy = project_.object(id);
      if (!copy || !project_.isVisible(id)) continue;
      // Each linked copy gets the active object's voxel bounds moved by the difference between the
      // two positions.
      const glm::dvec3 shift = toVec(copy->position) - toVec(active.position);
      OverlayItem linked = item("linked-box:" + id, boxEdges(activeBounds->min + shift, activeBounds->max + shift),
                                overlay::kAccent, 0.45, overlay::kOrderSelection);
      // Drawn with no depth test, so a linked copy's box shows even through geometry in front of
      // it.
      linked.depthTest = false;
      items.push_back(std::move(linked));
    }
  }
}

void OverlayBuilder::addMirrorPlanes(const OverlayInputs& inputs, std::vector<OverlayItem>& items) const {
  static constexpr const char* kAxisNames[3] = {"x", "y", "z"};
  // With no axis switched on there are no planes, and the bounds are never computed.
  if (!inputs.mirror.on[0] && !inputs.mirror.on[1] && !inputs.mirror.on[2]) return;
  const SceneObject& active = project_.active();
  // The span: the voxel bounds and a margin, or a stage around an empty object's position.
  WorldBox span;
  if (const auto bounds = voxelBounds(active)) {
    span = {bounds->min - glm::dvec3(overlay::kMirrorMargin), bounds->max + glm::dvec3(overlay::kMirrorMargin)};
  } else {
    const glm::dvec3 at = toVec(active.position);
    span = {at + glm::dvec3(-10, 0, -10), at + glm::dvec3(10, 12, 10)};
  }
  // The span is pulled down to y = 0 whenever it starts above it, and a span already lower is
  // kept.
  span.min.y = std::min(span.min.y, 0.0);
  for (int a = 0; a < 3; ++a) {
    if (!inputs.mirror.on[static_cast<std::size_t>(a)]) continue;
    // b and c are the other two axes. Corners go (min, min), (max, min), (max, max), (min, max) in
    // (b, c), which makes a closed loop for the outline. For a = 0 every corner sits at x =
    // offset[0].
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    std::array<glm::dvec3, 4> corners;
    for (int k = 0; k < 4; ++k) {
      corners[static_cast<std::size_t>(k)][a] = inputs.mirror.offset[static_cast<std::size_t>(a)];
      corners[static_cast<std::size_t>(k)][b] = k == 1 || k == 2 ? span.max[b] : span.min[b];
      corners[static_cast<std::size_t>(k)][c] = k >= 2 ? span.max[c] : span.min[c];
    }
    OverlayGeometry plane;
    plane.primitive = OverlayPrimitive::Triangles;
    std::vector<glm::vec3> outline;
    for (std::size_t k = 0; k < 4; ++k) {
      plane.positions.push_back(glm::vec3(corners[k]));
      addSegment(outline, corners[k], corners[(k + 1) % 4]);
    }
    // Two triangles cover the quad. The face is double-sided, so their winding does not matter.
    plane.indices = {0, 1, 2, 0, 2, 3};
    const std::uint32_t colour = overlay::kAxisColours[static_cast<std::size_t>(a)];
    const std::string name = std::string("mirror.") + kAxisNames[a];
    OverlayItem face = item(name + ".plane", std::make_shared<const OverlayGeometry>(std::move(plane)), colour,
                            kPlaneOpacity, overlay::kOrderPlanes);
    face.doubleSided = true;
    // The planes are translucent and must not write depth, or they would hide items drawn after
    // them.
    face.depthWrite = false;
    items.push_back(std::move(face));
    items.push_back(
        item(name + ".outline", lines(std::move(outline)), colour, kPlaneOutlineOpacity, overlay::kOrderPlanes));
  }
}

void OverlayBuilder::addSelection(const OverlayInputs& inputs, std::vector<OverlayItem>& items) {
  if (!inputs.selection || inputs.selection->empty() || inputs.mode.workspace == Workspace::Animate) return;
  const SceneObject& active = project_.active();
  const glm::dvec3 position = toVec(active.position);
  // The shell is rebuilt when the active object, the caller's selection revision or the position
  // changes. The position is compared exactly.
  if (!shell_ || shell_->objectId != active.id || shell_->revision != inputs.selectionRevision ||
      shell_->position != position) {
    ++shellBuilds_;
    const OutlineMesh mesh = outlineMesh(*inputs.selection);
    // Offset by the active object's position, narrowed to float, to place the object-local cells
    // in the world.
    const glm::vec3 offset(position);
    Shell shell{active.id, inputs.selectionRevision, position, {}, {}};
    shell.faces = versioned(outlineFaces(mesh.tri, offset), shell_ ? &shell_->faces : nullptr);
    // With no segments the new shell has no edges geometry, so the edges item is left out and its
    // old revision is not carried over.
    if (!mesh.seg.empty()) shell.edges = versioned(outlineEdges(mesh.seg, offset), shell_ ? &shell_->edges : nullptr);
    shell_ = std::move(shell);
  }
  OverlayItem faces = item("selection.faces", shell_->faces.geometry, overlay::kSelection, kShellFaceOpacity,
                           overlay::kOrderSelection, shell_->faces.revision);
  faces.doubleSided = true;
  faces.depthWrite = false;
  items.push_back(std::move(faces));
  if (shell_->edges.geometry) {
    items.push_back(item("selection.edges", shell_->edges.geometry, overlay::kSelection, kShellEdgeOpacity,
                         overlay::kOrderSelection, shell_->edges.revision));
  }
}

void OverlayBuilder::addPreview(const OverlayInputs& inputs, std::vector<OverlayItem>& items) {
  const ToolPreview* preview = inputs.preview;
  if (!preview || preview->cells.empty()) return;
  // Only the preview's revision triggers a rebuild. The mode only sets the colour, so a mode
  // change reuses the cached geometry.
  if (!preview_ || preview_->revision != preview->revision) {
    ++previewBuilds_;
    // Only the first kPreviewCellLimit cells are outlined, and a shorter list is used whole.
    const std::span<const CellKey> cells(preview->cells.data(),
                                         std::min(preview->cells.size(), overlay::kPreviewCellLimit));
    const OutlineMesh mesh = outlineMesh(cells);
    Preview made{preview->revision, {}, {}};
    // The preview cells are outlined where they are, with no offset.
    made.faces = versioned(outlineFaces(mesh.tri, glm::vec3(0)), preview_ ? &preview_->faces : nullptr);
    if (!mesh.seg.empty()) {
      made.edges = versioned(outlineEdges(mesh.seg, glm::vec3(0)), preview_ ? &preview_->edges : nullptr);
    }
    preview_ = std::move(made);
  }
  const std::uint32_t colour = previewColour(preview->mode);
  OverlayItem faces = item("preview.faces", preview_->faces.geometry, colour, kPreviewFaceOpacity,
                           overlay::kOrderPreview, preview_->faces.revision);
  faces.doubleSided = true;
  faces.depthWrite = false;
  items.push_back(std::move(faces));
  if (preview_->edges.geometry) {
    items.push_back(item("preview.edges", preview_->edges.geometry, colour, kPreviewEdgeOpacity, overlay::kOrderPreview,
                         preview_->edges.revision));
  }
}

void OverlayBuilder::addBulbs(const OverlayInputs& inputs, std::vector<OverlayItem>& items) const {
  for (const SceneObject* object : project_.objects()) {
    if (!object->isLight() || !project_.isVisible(object->id)) continue;
    // A light's position is the point it shines from (new lights sit in the middle of a cell).
    const glm::dvec3 centre = toVec(object->position);
    // If the light's colour string does not parse, the default bulb colour is used.
    const std::uint32_t colour = parseHexColor(object->light->color).value_or(kDefaultLightColour);
    // The bulb depends only on the position. The ring also follows the camera, so every camera
    // move gives it new bytes and a new revision.
    items.push_back(item("bulb:" + object->id, bulb(centre), colour, 1, overlay::kOrderBoxes));
    const bool isActive = object->id == project_.activeId();
    OverlayItem rim = item("bulb-ring:" + object->id, ring(centre, inputs.camera),
                           isActive ? overlay::kAccent : 0xFFFFFF, isActive ? 1 : 0.5, overlay::kOrderOnTop);
    rim.depthTest = false;
    rim.doubleSided = true;
    items.push_back(std::move(rim));
  }
}

OverlayBuilder::Versioned OverlayBuilder::versioned(Geometry fresh, const Versioned* old) {
  // fresh is dereferenced, so it must not be null. Equal bytes return the old entry whole, and the
  // drawer skips the upload.
  if (old && old->geometry && sameGeometry(*old->geometry, *fresh)) return *old;
  return {std::move(fresh), ++lastRevision_};
}

void OverlayBuilder::assignRevisions(std::vector<OverlayItem>& items) {
  // next replaces published_, so only keys seen in this build are remembered. A key absent for one
  // build gets a new revision when it returns.
  std::unordered_map<std::string, Versioned> next;
  for (OverlayItem& out : items) {
    if (out.revision != 0) continue;  // from a cache
    const auto last = published_.find(out.key);
    if (last != published_.end() &&
        (last->second.geometry == out.geometry || sameGeometry(*last->second.geometry, *out.geometry))) {
      out.revision = last->second.revision;
    } else {
      out.revision = ++lastRevision_;
    }
    // Keys are unique within one build, so no entry is overwritten here.
    next[out.key] = {out.geometry, out.revision};
  }
  published_ = std::move(next);
}

}  // namespace morl
