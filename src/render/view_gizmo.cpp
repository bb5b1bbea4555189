/*
 * Builds and hit-tests the view gizmo drawn in a corner of a pane: either a cube with bars on
 * three edges, or axis lines with spheres at both ends, seen by an orthographic camera that copies
 * the active pane's orientation. The shapes are made once and shared. gizmoItems turns them into
 * overlay items with fixed revisions, and hitShape casts the gizmo camera's ray through a point of
 * the square to find the view a shape selects. GizmoPointer follows one press at a time: press,
 * then moves, then release. On the square, a small move is still a click and a larger one orbits;
 * the buttons below the square nudge the camera while dragged.
 */
#include "render/view_gizmo.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <nlohmann/json.hpp>

#include "core/json_input.h"

namespace morl {

namespace {

// Indexed 0 X, 1 Y, 2 Z; these names form the shape keys and the view names that a hit answers.
constexpr std::array<std::string_view, 3> kAxisNames = {"x", "y", "z"};
constexpr std::array<std::string_view, 3> kNegativeNames = {"-x", "-y", "-z"};
constexpr std::array<std::string_view, 3> kAxisLetters = {"X", "Y", "Z"};

glm::dvec3 unit(int axis) {
  glm::dvec3 v{0.0};
  v[axis] = 1;
  return v;
}

// --- Ray casting ------------------------------------------------------------------------------

struct Ray {
  glm::dvec3 origin{0.0};
  glm::dvec3 direction{0, 0, -1};
};

// The gizmo camera's ray through square pixel (x, y): an orthographic camera's rays all run
// along its forward axis, from its near plane.
Ray gizmoRay(const CameraBasis& basis, double x, double y) {
  // Pixels map to -1 ... 1 across the square: x 0 gives -1 and x kSize gives 1. y is flipped
  // because pixel rows grow downward while camera up is positive.
  const double nx = 2 * x / gizmo::kSize - 1;
  const double ny = 1 - 2 * y / gizmo::kSize;
  // The eye sits kDistance behind the origin against forward, as in gizmoView, so the ray matches
  // the pixel that was drawn.
  const glm::dvec3 eye = -basis.forward * gizmo::kDistance;
  Ray ray;
  // The ray starts on the near plane, so its t counts depth past kNear, and kRayLength spans the
  // whole drawn depth.
  ray.origin = eye + basis.right * (nx * gizmo::kHalfExtent) + basis.up * (ny * gizmo::kHalfExtent) +
               basis.forward * gizmo::kNear;
  ray.direction = basis.forward;
  return ray;
}

constexpr double kRayLength = gizmo::kFar - gizmo::kNear;

struct BoxHit {
  double t = 0;
  int axis = 0;   // the axis of the face the ray enters through
  int side = 1;   // +1: the face on the positive side
};

// Where the ray enters the box centre +- half (slab test), within the camera's depth range.
std::optional<BoxHit> hitBox(const Ray& ray, const glm::dvec3& centre, const glm::dvec3& half) {
  // near starts at 0, not at minus infinity. A ray that starts inside the box reports t 0 and
  // keeps the default axis 0 and side 1.
  double near = 0, far = kRayLength;
  BoxHit hit;
  for (int a = 0; a < 3; ++a) {
    const double low = centre[a] - half[a], high = centre[a] + half[a];
    const double o = ray.origin[a], d = ray.direction[a];
    // A ray parallel to a slab can meet the box only when its origin lies within that slab.
    if (std::abs(d) < 1e-12) {
      if (o < low || o > high) return std::nullopt;
      continue;
    }
    double t1 = (low - o) / d, t2 = (high - o) / d;
    // When d is positive, t1 is at the low face, so the ray enters through the negative side. A
    // swap means d is negative and the entry is the high face, side +1.
    int side = -1;
    if (t1 > t2) {
      std::swap(t1, t2);
      side = 1;
    }
    // The slab entered last gives the entry face; the earliest exit closes the interval, and an
    // empty interval means a miss.
    if (t1 > near) {
      near = t1;
      hit.axis = a;
      hit.side = side;
    }
    far = std::min(far, t2);
    if (near > far) return std::nullopt;
  }
  hit.t = near;
  return hit;
}

// Uses the half-b form of the ray-sphere quadratic, which treats the direction as unit length.
std::optional<double> hitSphere(const Ray& ray, const glm::dvec3& centre, double radius) {
  const glm::dvec3 offset = ray.origin - centre;
  const double b = glm::dot(offset, ray.direction);
  const double c = glm::dot(offset, offset) - radius * radius;
  const double disc = b * b - c;
  if (disc < 0) return std::nullopt;
  const double root = std::sqrt(disc);
  // The nearer root comes first. When it lies behind the ray start, as it does for an origin
  // inside the sphere, the farther root is used.
  double t = -b - root;
  if (t < 0) t = -b + root;
  if (t < 0 || t > kRayLength) return std::nullopt;
  return t;
}

// The centre of the bar along `axis`: on the cube edge at -0.65 on the other two axes.
glm::dvec3 barCentre(int axis) {
  glm::dvec3 centre(-gizmo::kCubeEdge / 2);
  centre[axis] = 0;
  return centre;
}

// Thickness across the other two axes and kBarLength along its own. Hit tests pass
// kBarHitThickness here, so a bar's hit box can differ from the drawn bar.
glm::dvec3 barHalf(int axis, double thickness) {
  glm::dvec3 half(thickness / 2);
  half[axis] = gizmo::kBarLength / 2;
  return half;
}

// --- Shapes -----------------------------------------------------------------------------------

using Geometry = std::shared_ptr<const OverlayGeometry>;

// Appends the face of box centre +- half on `side` of `axis`, counter-clockwise seen from outside.
void addBoxFace(OverlayGeometry& g, const glm::dvec3& centre, const glm::dvec3& half, int axis, int side) {
  // u and v are the next two axes in cyclic order (for X: Y, Z; for Y: Z, X; for Z: X, Y), so u ×
  // v points along +axis.
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  const glm::dvec3 middle = centre + unit(axis) * (side * half[axis]);
  const glm::dvec3 du = unit(u) * half[u], dv = unit(v) * half[v];
  // Indices count from the vertices already in g, so several faces can be appended to one
  // geometry.
  const auto first = static_cast<std::uint32_t>(g.positions.size());
  for (const auto& [su, sv] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{1, 1}, std::pair{-1, 1}}) {
    g.positions.emplace_back(middle + du * double(su) + dv * double(sv));
  }
  // u x v points along +axis: the corners run counter-clockwise seen from the positive side.
  const std::array<std::uint32_t, 6> quad =
      side > 0 ? std::array<std::uint32_t, 6>{0, 1, 2, 0, 2, 3} : std::array<std::uint32_t, 6>{0, 2, 1, 0, 3, 2};
  for (const std::uint32_t i : quad) g.indices.push_back(first + i);
}

// Two faces per axis, positive side first. Corners are not shared, so the box has 24 vertices and
// 36 indices.
Geometry boxGeometry(const glm::dvec3& centre, const glm::dvec3& half) {
  OverlayGeometry g;
  g.primitive = OverlayPrimitive::Triangles;
  for (int axis = 0; axis < 3; ++axis)
    for (const int side : {1, -1}) addBoxFace(g, centre, half, axis, side);
  return std::make_shared<const OverlayGeometry>(std::move(g));
}

// A single cube face on its own, so each face can be drawn, keyed and hovered separately.
Geometry faceGeometry(int axis, int side) {
  OverlayGeometry g;
  g.primitive = OverlayPrimitive::Triangles;
  addBoxFace(g, glm::dvec3(0.0), glm::dvec3(gizmo::kCubeEdge / 2), axis, side);
  return std::make_shared<const OverlayGeometry>(std::move(g));
}

// Twelve edges: for each axis, the four lines parallel to it at the four corners across it. They
// are stored as vertex pairs, with no indices added.
Geometry cubeEdgesGeometry() {
  OverlayGeometry g;
  g.primitive = OverlayPrimitive::Lines;
  const double h = gizmo::kCubeEdge / 2;
  for (int axis = 0; axis < 3; ++axis) {
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    for (const auto& [su, sv] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{1, 1}, std::pair{-1, 1}}) {
      const glm::dvec3 across = unit(u) * (su * h) + unit(v) * (sv * h);
      g.positions.emplace_back(across - unit(axis) * h);
      g.positions.emplace_back(across + unit(axis) * h);
    }
  }
  return std::make_shared<const OverlayGeometry>(std::move(g));
}

Geometry axisLineGeometry(int axis) {
  OverlayGeometry g;
  g.primitive = OverlayPrimitive::Lines;
  g.positions = {glm::vec3(0.0f), glm::vec3(unit(axis) * gizmo::kAxisLineLength)};
  return std::make_shared<const OverlayGeometry>(std::move(g));
}

// A latitude-longitude grid of 9 rings of 13 vertices. The last segment repeats the first azimuth,
// so the quads need no wrap-around; this gives 117 vertices and 192 triangles.
Geometry sphereGeometry(const glm::dvec3& centre, double radius) {
  constexpr int kRings = 8, kSegments = 12;
  OverlayGeometry g;
  g.primitive = OverlayPrimitive::Triangles;
  for (int ring = 0; ring <= kRings; ++ring) {
    const double polar = std::numbers::pi * ring / kRings;
    for (int segment = 0; segment <= kSegments; ++segment) {
      const double azimuth = 2 * std::numbers::pi * segment / kSegments;
      // polar runs from the +Y pole (cos 1) down to -Y, and azimuth turns from +Z toward +X.
      const glm::dvec3 normal(std::sin(polar) * std::sin(azimuth), std::cos(polar), std::sin(polar) * std::cos(azimuth));
      g.positions.emplace_back(centre + normal * radius);
    }
  }
  // Row-major by ring: ring 1, segment 2 is 1 * 13 + 2 = 15.
  const auto at = [](int ring, int segment) { return static_cast<std::uint32_t>(ring * (kSegments + 1) + segment); };
  for (int ring = 0; ring < kRings; ++ring) {
    for (int segment = 0; segment < kSegments; ++segment) {
      const std::uint32_t a = at(ring, segment), b = at(ring + 1, segment);
      const std::uint32_t c = at(ring + 1, segment + 1), d = at(ring, segment + 1);
      g.indices.insert(g.indices.end(), {a, b, c, a, c, d});  // counter-clockwise from outside
    }
  }
  return std::make_shared<const OverlayGeometry>(std::move(g));
}

// One shape of the gizmo: its key, geometry and what it means under the pointer.
struct Shape {
  std::string key;
  Geometry geometry;
  std::string view;  // the view it selects; empty for edges and lines
};

// The shapes, made once: cube edges, bars, faces; then axis lines, spheres at +1 and at -1.
struct Shapes {
  Shape edges;
  std::array<Shape, 3> bars;
  std::array<Shape, 6> faces;  // +X, -X, +Y, -Y, +Z, -Z
  std::array<Shape, 3> lines;
  std::array<Shape, 3> positive;
  std::array<Shape, 3> negative;
};

// A function-local static is initialised once, on the first call. Pointers into it stay valid from
// then on, and hitShape returns such pointers.
const Shapes& shapes() {
  static const Shapes made = [] {
    Shapes s;
    s.edges = {"gizmo.edges", cubeEdgesGeometry(), {}};
    for (int a = 0; a < 3; ++a) {
      const std::string name(kAxisNames[static_cast<std::size_t>(a)]);
      const std::string negative(kNegativeNames[static_cast<std::size_t>(a)]);
      const auto i = static_cast<std::size_t>(a);
      // Faces sit at 2i for the positive side and 2i + 1 for the negative one, the order hitShape
      // indexes. The -x face selects view "-x" and bar x selects "x".
      s.bars[i] = {"gizmo.bar." + name, boxGeometry(barCentre(a), barHalf(a, gizmo::kBarThickness)), name};
      s.faces[2 * i] = {"gizmo.face." + name, faceGeometry(a, 1), name};
      s.faces[2 * i + 1] = {"gizmo.face." + negative, faceGeometry(a, -1), negative};
      s.lines[i] = {"gizmo.line." + name, axisLineGeometry(a), {}};
      s.positive[i] = {"gizmo.sphere." + name, sphereGeometry(unit(a), gizmo::kPositiveRadius), name};
      s.negative[i] = {"gizmo.sphere." + negative, sphereGeometry(-unit(a), gizmo::kNegativeRadius), negative};
    }
    return s;
  }();
  return made;
}

OverlayItem item(const Shape& shape, std::uint64_t revision, std::uint32_t colour, double opacity, int order) {
  OverlayItem out;
  out.key = shape.key;
  out.revision = revision;
  out.geometry = shape.geometry;
  out.colour = colour;
  out.opacity = opacity;
  out.order = order;
  return out;
}

}  // namespace

// --- Style ------------------------------------------------------------------------------------

GizmoStyle gizmoStyleFromText(std::string_view text) { return text == "axes" ? GizmoStyle::Axes : GizmoStyle::Cube; }

// gizmoStyleFromText reads anything but "axes" as Cube, so a round trip turns unknown text into
// "cube".
std::string_view gizmoStyleText(GizmoStyle style) { return style == GizmoStyle::Axes ? "axes" : "cube"; }

// A missing gizmoStyle field, or one that is not a string, reads as Cube.
GizmoStyle gizmoStyleFromUiRecord(std::string_view record) {
  const nlohmann::ordered_json json = parseRecordObject(record);
  const auto style = json.find("gizmoStyle");
  if (style == json.end() || !style->is_string()) return GizmoStyle::Cube;
  return gizmoStyleFromText(style->get_ref<const std::string&>());
}

// Sets only gizmoStyle; ordered_json keeps the record's other keys in the order they were parsed.
std::string recordWithGizmoStyle(std::string_view record, GizmoStyle style) {
  nlohmann::ordered_json json = parseRecordObject(record);
  json["gizmoStyle"] = std::string(gizmoStyleText(style));
  return recordText(json);
}

// --- Placement and camera ---------------------------------------------------------------------

PaneRect gizmoRect(const PaneRect& pane, double scale) {
  // The square measures kSize logical pixels scaled and rounded, and sits kMargin from the pane's
  // top right corner. For example, a pane at x 0 and width 800, with a scaled size of 100 and a
  // margin of 10, gives x 690.
  const int size = static_cast<int>(std::lround(gizmo::kSize * scale));
  const int margin = static_cast<int>(std::lround(gizmo::kMargin * scale));
  return {pane.x + pane.w - margin - size, pane.y + margin, size, size};
}

glm::dvec2 gizmoSquarePoint(const PaneRect& square, double x, double y) {
  // Converts to the square's own kSize units, so hit tests do not depend on display scale. A
  // square of zero width leaves the offset unscaled.
  const double unit = square.w > 0 ? gizmo::kSize / static_cast<double>(square.w) : 1.0;
  return {(x - square.x) * unit, (y - square.y) * unit};
}

CameraView gizmoView(const CameraBasis& basis) {
  CameraView view;
  view.eye = -basis.forward * gizmo::kDistance;
  view.view = glm::lookAt(view.eye, glm::dvec3(0.0), basis.up);
  // The same ±kHalfExtent and near/far range that gizmoRay and kRayLength use, so picks agree with
  // the picture.
  view.projection = glm::ortho(-gizmo::kHalfExtent, gizmo::kHalfExtent, -gizmo::kHalfExtent, gizmo::kHalfExtent,
                               gizmo::kNear, gizmo::kFar);
  return view;
}

CameraBasis gizmoCameraBasis(const PaneLayout& panes, const CameraRig& main) {
  // The gizmo takes the orientation of the active pane's camera.
  return panes.paneBasis(panes.active(), main);
}

// --- Hit tests --------------------------------------------------------------------------------

namespace {

// The shape under (x, y) of the square: its bar, face or sphere.
const Shape* hitShape(GizmoStyle style, const CameraBasis& basis, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return nullptr;
  const Shapes& s = shapes();
  const Ray ray = gizmoRay(basis, x, y);
  if (style == GizmoStyle::Cube) {
    // The bars lie on the cube's edges, half inside it: they win over the faces wherever their
    // hit boxes are, or a bar seen through a face could never be clicked.
    const Shape* bar = nullptr;
    double nearest = std::numeric_limits<double>::infinity();
    for (int a = 0; a < 3; ++a) {
      const std::optional<BoxHit> hit = hitBox(ray, barCentre(a), barHalf(a, gizmo::kBarHitThickness));
      if (hit && hit->t < nearest) {
        nearest = hit->t;
        bar = &s.bars[static_cast<std::size_t>(a)];
      }
    }
    if (bar) return bar;
    // The cube is centred at the origin. The entry face's axis and side choose the face: entering
    // through -Y gives index 2 * 1 + 1 = 3, view "-y".
    const std::optional<BoxHit> face = hitBox(ray, glm::dvec3(0.0), glm::dvec3(gizmo::kCubeEdge / 2));
    if (!face) return nullptr;
    return &s.faces[static_cast<std::size_t>(2 * face->axis + (face->side > 0 ? 0 : 1))];
  }
  // Axes style: the nearest sphere along the ray wins. The comparison is strict, so on a tie the
  // earlier one in the order +x, -x, +y, -y, +z, -z is kept.
  const Shape* sphere = nullptr;
  double nearest = std::numeric_limits<double>::infinity();
  for (int a = 0; a < 3; ++a) {
    const auto i = static_cast<std::size_t>(a);
    const std::optional<double> positive = hitSphere(ray, unit(a), gizmo::kPositiveRadius);
    if (positive && *positive < nearest) {
      nearest = *positive;
      sphere = &s.positive[i];
    }
    const std::optional<double> negative = hitSphere(ray, -unit(a), gizmo::kNegativeRadius);
    if (negative && *negative < nearest) {
      nearest = *negative;
      sphere = &s.negative[i];
    }
  }
  return sphere;
}

}  // namespace

// hitShape answers only bars, faces and spheres, so the view is never the empty one held by edges
// and lines.
std::optional<std::string> gizmoHit(GizmoStyle style, const CameraBasis& basis, double x, double y) {
  if (const Shape* shape = hitShape(style, basis, x, y)) return shape->view;
  return std::nullopt;
}

std::optional<std::string> gizmoHoverKey(GizmoStyle style, const CameraBasis& basis, double x, double y) {
  if (const Shape* shape = hitShape(style, basis, x, y)) return shape->key;
  return std::nullopt;
}

// When the axes style hits no sphere, a click within kFrameRadius × kSize of the square's centre
// answers kFrame.
std::optional<std::string> gizmoClick(GizmoStyle style, const CameraBasis& basis, double x, double y) {
  if (std::optional<std::string> view = gizmoHit(style, basis, x, y)) return view;
  if (style != GizmoStyle::Axes) return std::nullopt;
  const double centre = gizmo::kSize / 2.0;
  if (std::hypot(x - centre, y - centre) <= gizmo::kFrameRadius * gizmo::kSize) return std::string(gizmo::kFrame);
  return std::nullopt;
}

// --- Shapes -----------------------------------------------------------------------------------

std::uint32_t lightenColour(std::uint32_t colour, double share) {
  // Moves each of the three low bytes toward 255 by share and rounds half up. For example, channel
  // 100 with share 0.5 gives floor(100 + 77.5 + 0.5) = 178. Bits above the low 24 come back as
  // zero.
  std::uint32_t out = 0;
  for (const int shift : {16, 8, 0}) {
    const double channel = (colour >> shift) & 0xFF;
    const double lightened = std::clamp(std::floor(channel + (255 - channel) * share + 0.5), 0.0, 255.0);
    out |= static_cast<std::uint32_t>(lightened) << shift;
  }
  return out;
}

std::vector<OverlayItem> gizmoItems(GizmoStyle style, const std::optional<std::string>& hoveredKey) {
  const Shapes& s = shapes();
  const auto isHovered = [&hoveredKey](const Shape& shape) { return hoveredKey && *hoveredKey == shape.key; };
  std::vector<OverlayItem> items;
  std::uint64_t revision = 0;  // fixed per key: the geometry never changes
  if (style == GizmoStyle::Cube) {
    // The cube's items take revisions 1 to 10: edges, three bars, six faces. They use order 0 for
    // edges, 1 for bars and 2 for faces. Hover lightens a bar and switches a face to
    // kFaceHoverOpacity.
    items.push_back(item(s.edges, ++revision, gizmo::kEdgeColour, gizmo::kEdgeOpacity, 0));
    for (std::size_t a = 0; a < 3; ++a) {
      const std::uint32_t colour = gizmo::kBarColours[a];
      items.push_back(item(s.bars[a], ++revision,
                           isHovered(s.bars[a]) ? lightenColour(colour, gizmo::kBarHoverLighten) : colour, 1, 1));
    }
    for (const Shape& face : s.faces) {
      OverlayItem out = item(face, ++revision, gizmo::kFaceColour,
                             isHovered(face) ? gizmo::kFaceHoverOpacity : gizmo::kFaceOpacity, 2);
      out.depthWrite = false;
      items.push_back(std::move(out));
    }
    return items;
  }
  revision = 100;  // apart from the cube's, so a style switch never reuses one
  // The axes items take revisions 101 to 109: lines, positive spheres, then negative spheres. The
  // negative spheres use order 2 and do not write depth.
  for (std::size_t a = 0; a < 3; ++a) items.push_back(item(s.lines[a], ++revision, gizmo::kAxisColours[a], 1, 0));
  for (std::size_t a = 0; a < 3; ++a) items.push_back(item(s.positive[a], ++revision, gizmo::kAxisColours[a], 1, 1));
  for (std::size_t a = 0; a < 3; ++a) {
    OverlayItem out = item(s.negative[a], ++revision, gizmo::kAxisColours[a], gizmo::kNegativeOpacity, 2);
    out.depthWrite = false;
    items.push_back(std::move(out));
  }
  return items;
}

// Labels exist only in the axes style, one letter at each positive axis end, in that axis colour.
std::vector<GizmoLabel> gizmoLabels(GizmoStyle style) {
  std::vector<GizmoLabel> labels;
  if (style != GizmoStyle::Axes) return labels;
  for (int a = 0; a < 3; ++a) {
    const auto i = static_cast<std::size_t>(a);
    labels.push_back({std::string(kAxisLetters[i]), unit(a), gizmo::kAxisColours[i]});
  }
  return labels;
}

// --- Navigation buttons -----------------------------------------------------------------------

bool NavButton::contains(double x, double y) const { return std::hypot(x - centreX, y - centreY) <= radius; }

// Four buttons stacked below the square on its centre line, with radius and gap scaled by the
// square's width over kSize. For example, a square at y 10, h 100, with radius 12 and gap 4, puts
// the first centre at 126 and the next at 154.
std::vector<NavButton> navButtons(const PaneRect& gizmoSquare) {
  struct Entry {
    NavButtonKind kind;
    std::string_view name, title;
  };
  static constexpr Entry kButtons[] = {
      {NavButtonKind::Orbit, "orbit", "Drag to orbit around the model"},
      {NavButtonKind::Pan, "pan", "Drag to pan (slide the view)"},
      {NavButtonKind::Dolly, "dolly", "Drag up / down to move closer or further"},
      {NavButtonKind::Frame, "frame", "Frame the model (F)"},
  };
  std::vector<NavButton> buttons;
  const double x = gizmoSquare.x + gizmoSquare.w / 2.0;
  const double scale = gizmoSquare.w / static_cast<double>(gizmo::kSize);
  const double radius = gizmo::kButtonRadius * scale, gap = gizmo::kButtonGap * scale;
  double y = gizmoSquare.y + gizmoSquare.h + gap + radius;
  for (const Entry& entry : kButtons) {
    buttons.push_back({entry.kind, entry.name, entry.title, x, y, radius});
    y += 2 * radius + gap;
  }
  return buttons;
}

// The first button containing the point wins.
std::optional<NavButtonKind> navButtonAt(const std::vector<NavButton>& buttons, double x, double y) {
  for (const NavButton& button : buttons)
    if (button.contains(x, y)) return button.kind;
  return std::nullopt;
}

void CameraNudge::applyTo(CameraRig& rig, double paneHeight) const {
  switch (action) {
    case PointerAction::Orbit: rig.orbitBy(dx, dy); break;
    case PointerAction::Pan: rig.panBy(dx, dy, paneHeight); break;
    case PointerAction::Dolly: rig.dollyBy(dolly); break;
    case PointerAction::None: break;
  }
}

// A zero or non-finite move gives no nudge, and Orbit also needs rotation enabled. Dolly follows
// the vertical move only, negated, so dragging up gives a positive dolly value. Frame acts on
// release, never while dragging.
std::optional<CameraNudge> navButtonNudge(NavButtonKind kind, double dx, double dy, bool rotationEnabled) {
  if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0 && dy == 0)) return std::nullopt;
  switch (kind) {
    case NavButtonKind::Orbit:
      if (!rotationEnabled) return std::nullopt;
      return CameraNudge{PointerAction::Orbit, dx, dy, 0};
    case NavButtonKind::Pan: return CameraNudge{PointerAction::Pan, dx, dy, 0};
    case NavButtonKind::Dolly:
      if (dy == 0) return std::nullopt;
      return CameraNudge{PointerAction::Dolly, 0, 0, -dy};
    case NavButtonKind::Frame: break;
  }
  return std::nullopt;
}

// --- Pointer ----------------------------------------------------------------------------------

bool GizmoPointer::press(double x, double y, const PaneRect& square, bool rotationEnabled) {
  // Each press starts afresh, so after a press that misses, move and release answer nothing.
  part_ = Part::None;
  dragging_ = false;
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  // The square is tested before the buttons. button_ keeps a copy of the pressed button, so
  // release can test it without laying the buttons out again.
  if (square.contains(x, y)) {
    part_ = Part::Gizmo;
  } else {
    for (const NavButton& button : navButtons(square)) {
      if (!button.contains(x, y)) continue;
      part_ = Part::Button;
      button_ = button;
      break;
    }
    if (part_ == Part::None) return false;
  }
  square_ = square;
  pressX_ = lastX_ = x;
  pressY_ = lastY_ = y;
  rotationEnabled_ = rotationEnabled;
  return true;
}

std::optional<CameraNudge> GizmoPointer::move(double x, double y) {
  if (part_ == Part::None || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  const double dx = x - lastX_, dy = y - lastY_;
  // A button nudges from the first moved pixel, each time by the move since the last one.
  if (part_ == Part::Button) {
    lastX_ = x;
    lastY_ = y;
    dragging_ = dragging_ || dx != 0 || dy != 0;
    return navButtonNudge(button_.kind, dx, dy, rotationEnabled_);
  }
  // Within kDragSlop of the press, measured as a Manhattan distance, the press can still be a
  // click. lastX_ advances only once that is passed, so the first orbit step covers the whole way
  // from the press.
  if (!dragging_ && std::abs(x - pressX_) + std::abs(y - pressY_) <= gizmo::kDragSlop) return std::nullopt;
  dragging_ = true;
  lastX_ = x;
  lastY_ = y;
  // Without rotation, a drag still cancels the click but moves nothing.
  if (!rotationEnabled_ || (dx == 0 && dy == 0)) return std::nullopt;
  return CameraNudge{PointerAction::Orbit, dx, dy, 0};
}

std::optional<std::string> GizmoPointer::release(double x, double y, GizmoStyle style, const CameraBasis& basis) {
  // part_ is cleared first, so a second release answers nothing; the next press resets dragging_.
  const Part part = part_;
  part_ = Part::None;
  if (part == Part::Button) {
    // Frame fires only when the release is still over its button; the other buttons act only while
    // moving.
    if (button_.kind == NavButtonKind::Frame && button_.contains(x, y)) return std::string(gizmo::kFrame);
    return std::nullopt;
  }
  if (part != Part::Gizmo || dragging_) return std::nullopt;
  // A release that jumped away without a move in between was a drag too.
  if (std::isfinite(x) && std::isfinite(y) && std::abs(x - pressX_) + std::abs(y - pressY_) > gizmo::kDragSlop) {
    return std::nullopt;
  }
  // The click is tested at the press point, not the release point, mapped into square units.
  const glm::dvec2 at = gizmoSquarePoint(square_, pressX_, pressY_);
  return gizmoClick(style, basis, at.x, at.y);
}

// Answers the pressed button only while a button press is under way.
std::optional<NavButtonKind> GizmoPointer::button() const {
  if (part_ != Part::Button) return std::nullopt;
  return button_.kind;
}

}  // namespace morl
