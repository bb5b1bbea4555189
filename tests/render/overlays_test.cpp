/*
 * Tests OverlayBuilder, which turns a Project plus per-frame OverlayInputs (view mode, display
 * switches, mirror planes, selection mask, tool preview, camera, theme) into a list of keyed
 * OverlayItem geometry. The fixture builds one scene with an object of each kind, and each test
 * calls builder.build with changed inputs, then checks the items by key, by kind (key prefix), by
 * the extent of their positions and by colour, opacity and flags. Caching is checked through the
 * builder's counters (floorGridBuilds, shellBuilds, previewBuilds) and item revisions: content is
 * rebuilt only when its revision, box or position changes. The last test checks that overlayCamera
 * takes its up vector from a CameraRig view matrix.
 */
#include "render/overlays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include <glm/geometric.hpp>

#include "core/editor_loop.h"
#include "model/cell_mask.h"
#include "render/camera_rig.h"

namespace morl {
namespace {

// Linear search for the first item whose key matches exactly, or nullptr. The pointer points into
// the vector, so the vector must outlive its use.
const OverlayItem* findItem(const std::vector<OverlayItem>& items, std::string_view key) {
  const auto found = std::find_if(items.begin(), items.end(), [key](const OverlayItem& i) { return i.key == key; });
  return found == items.end() ? nullptr : &*found;
}

/// The kinds of items present: keys up to their first '.' or ':', sorted, space-separated.
std::string kinds(const std::vector<OverlayItem>& items) {
  std::set<std::string> out;
  // Keys with neither '.' nor ':' give npos, so substr keeps the whole key ("active-box"). The set
  // removes repeats and sorts, so "bulb:a" and "bulb:b" give one "bulb". No items give an empty
  // string, which the render case expects.
  for (const OverlayItem& i : items) out.insert(i.key.substr(0, i.key.find_first_of(".:")));
  std::string text;
  for (const std::string& kind : out) text += (text.empty() ? "" : " ") + kind;
  return text;
}

// Starts inverted (min 1e9, max -1e9) so the first point sets both bounds. With no positions it
// stays inverted.
struct Extent {
  glm::dvec3 min{1e9}, max{-1e9};
};
// Axis-aligned bounds of every position, in double. Dereferences geometry, so the item must have
// geometry.
Extent extentOf(const OverlayItem& item) {
  Extent e;
  for (const glm::vec3& p : item.geometry->positions) {
    e.min = glm::min(e.min, glm::dvec3(p));
    e.max = glm::max(e.max, glm::dvec3(p));
  }
  return e;
}

// Compares each component separately. The default 1e-4 leaves room for positions stored as float.
void expectNear(glm::dvec3 actual, glm::dvec3 expected, double tolerance = 1e-4) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

/// A scene with one of each kind of object. The active object "Model" holds cells (0, 0, 0) and
/// (3, 1, 2): voxel bounds (0, 0, 0) ... (4, 2, 3).
class OverlayTest : public ::testing::Test {
 protected:
  // first is read before any object is added. setActive(first) at the end makes it active again,
  // whatever the adds did.
  OverlayTest() {
    first = project.activeId();
    // No object id is passed, so the cells go to the active object. Cells 0 and 3 on x give voxel
    // bounds 0 ... 4, because a cell spans one unit.
    project.writeCells("Fill", std::vector<CellWrite>{{0, 0, 0, 1}, {3, 1, 2, 1}});
    otherId = add([](NewObject& o) {
      o.position = {10, 0, 0};
      o.cells = {{0, 0, 0, 1}};
    });
    ObjectPatch tag;
    tag.tag = 3;  // yellow
    project.setProps("Tag", otherId, tag);
    plainId = add([](NewObject& o) {
      o.position = {-10, 0, 0};
      o.cells = {{0, 0, 0, 1}};
    });
    lightId = add([](NewObject& o) {
      o.position = {2.5, 3.5, 4.5};  // as new lights are placed: in the middle of a cell
      o.light = PointLight{"#ff0000", 100};
    });
    // Captures this to read first: the cutter is a child of the active object.
    cutterId = add([this](NewObject& o) {
      o.parent = first;
      o.cut = true;
      o.cells = {{1, 0, 0, 1}};
    });
    boneId = add([](NewObject& o) {
      o.tip = Vec3{0, 2, 0};
      o.cells = {{0, 5, 0, 1}};
    });
    groupId = add([](NewObject& o) { o.group = true; });
    // Dereferences the returned optional directly. The linked copy sits at x 20, so its box later
    // spans 20 ... 24.
    linkedId = *project.addLinkedCopy(first, {20, 0, 0});
    project.setActive(first);
    selection.addCell(0, 0, 0);
    // Two neighbouring preview cells. When the revision changes they share one face, giving 10
    // outer faces, as the preview test counts.
    preview.cells = {packCell(0, 8, 0), packCell(1, 8, 0)};
  }

  // Lets each caller fill only the NewObject fields it needs. addObject returns the new object's
  // id.
  template <class F>
  std::string add(F options) {
    NewObject o;
    options(o);
    return project.addObject("Add", o, false);
  }
  // Goes through setProps, so project.undo() can undo it, as the hidden-object test does.
  void patch(const std::string& id, ObjectPatch p) { project.setProps("Change", id, std::move(p)); }

  // Points at the fixture's selection and preview, so later changes to them reach the builder.
  // selectionRevision is fixed at 1 and the preview revision is left as it is, so content changes
  // alone do not cause a rebuild.
  OverlayInputs inputs(ViewMode mode = {}) const {
    OverlayInputs in;
    in.mode = mode;
    in.selection = &selection;
    in.selectionRevision = 1;
    in.preview = &preview;
    return in;
  }

  // Members are initialised in declaration order: the loop needs the clock, the project needs
  // both, and the builder needs the project.
  FakeClock clock;
  EditorLoop loop{clock};
  Project project{clock, &loop};
  OverlayBuilder builder{project};
  std::string first, otherId, plainId, lightId, cutterId, boneId, groupId, linkedId;
  CellMask selection;
  ToolPreview preview;
};

// The second ViewMode field picks world view, the only difference between these two modes.
const ViewMode kModelView{Workspace::Model, false};
const ViewMode kWorldView{Workspace::Model, true};

TEST_F(OverlayTest, WorkspaceViewAndSwitchesChooseTheItems) {
  struct Case {
    const char* name;
    ViewMode mode;
    bool grid, frames, mirror, withSelection;
    const char* expected;
  };
  // Frames replace the active box. Paint shows the world grid and no floor grid or boxes. Animate
  // shows no mirror or selection. Render shows nothing. Dropping the selection pointer removes the
  // selection kind.
  const Case cases[] = {
      {"model view", kModelView, true, false, true, true,
       "active-box bulb bulb-ring floor-grid linked-box mirror preview selection space-box"},
      {"model view, grid off", kModelView, false, false, false, true,
       "active-box bulb bulb-ring linked-box preview selection space-box"},
      {"model view, frames", kModelView, true, true, false, false,
       "bulb bulb-ring floor-grid frame linked-box preview space-box"},
      {"world view", kWorldView, true, false, false, true,
       "active-box bulb bulb-ring linked-box preview selection world-box world-grid"},
      {"world view, grid off", kWorldView, false, false, false, false,
       "active-box bulb bulb-ring linked-box preview world-box"},
      {"paint",
       {Workspace::Paint, false},
       true,
       false,
       true,
       true,
       "active-box bulb bulb-ring mirror preview selection world-grid"},
      {"paint, frames", {Workspace::Paint, false}, true, true, false, false, "bulb bulb-ring preview world-grid"},
      {"animate", {Workspace::Animate, false}, true, false, false, true, "bulb bulb-ring preview world-grid"},
      {"render", {Workspace::Render, false}, true, true, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OverlayInputs in = inputs(c.mode);
    in.display.grid = c.grid;
    in.display.frames = c.frames;
    in.mirror.on[0] = c.mirror;
    if (!c.withSelection) in.selection = nullptr;
    // Each row changes only the grid and frames switches, the x mirror and the selection pointer.
    // Everything else keeps inputs()'s defaults.
    EXPECT_EQ(kinds(builder.build(in)), c.expected);
  }
}

TEST_F(OverlayTest, AHiddenOrGroupActiveObjectHasNoFloorGridSpaceBoxOrActiveBox) {
  const char* const kAlways = "bulb bulb-ring linked-box preview selection";
  ObjectPatch hide;
  hide.visible = false;
  patch(first, hide);
  // Hiding the active object removes floor-grid, space-box and active-box, but keeps the items
  // that do not depend on its space.
  EXPECT_EQ(kinds(builder.build(inputs(kModelView))), kAlways);
  project.undo();
  // Undo restores visibility. With the cell-less group active, the linked copy of first also loses
  // its linked-box.
  project.setActive(groupId);
  EXPECT_EQ(kinds(builder.build(inputs(kModelView))), "bulb bulb-ring preview selection");
}

TEST_F(OverlayTest, AnEmptySelectionOrPreviewDrawsNothing) {
  CellMask none;
  ToolPreview nothing;
  OverlayInputs in = inputs(kModelView);
  in.selection = &none;
  in.preview = &nothing;
  const std::string shown = kinds(builder.build(in));
  EXPECT_EQ(shown.find("selection"), std::string::npos);
  EXPECT_EQ(shown.find("preview"), std::string::npos);
  // Empty inputs are caught before any geometry is made, so neither build counter goes up.
  EXPECT_EQ(builder.shellBuilds() + builder.previewBuilds(), 0U);
}

TEST_F(OverlayTest, FloorGridHasALineAtEveryCellBoundaryAndEveryEighthIsMajor) {
  struct Case {
    const char* name;
    SpaceBox box;
    Vec3 position;
    std::set<double> majorX, majorZ;  // world coordinates of the major lines across each axis
    std::size_t minorLines;
  };
  // Third row: x -10 ... 9 is 20 cells, 21 boundaries, majors -10, -2, 6, 10, 17 minors; z 3 ...
  // 18 is 16 cells, 17 boundaries, majors 3, 11, 19, 14 minors.
  const Case cases[] = {
      // 20 cells: boundaries 0 ... 20, majors at 0, 8, 16 and the last one.
      {"20 by 20", {{0, 0, 0}, {19, 9, 19}}, {5, 2, -3}, {5, 13, 21, 25}, {-3, 5, 13, 17}, 2 * 17},
      // 16 cells: the last boundary is also the third eighth.
      {"16 by 16", {{0, 0, 0}, {15, 3, 15}}, {0, 0, 0}, {0, 8, 16}, {0, 8, 16}, 2 * 14},
      // Counted from the minimum edge, wherever it lies.
      {"20 by 16 from -10", {{-10, -4, 3}, {9, 4, 18}}, {0, 0, 0}, {-10, -2, 6, 10}, {3, 11, 19}, 17 + 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectPatch p;
    p.box = c.box;
    p.position = c.position;
    patch(first, p);
    const auto items = builder.build(inputs(kModelView));
    const OverlayItem* major = findItem(items, "floor-grid.major");
    const OverlayItem* minor = findItem(items, "floor-grid.minor");
    ASSERT_TRUE(major && minor);
    EXPECT_EQ(minor->geometry->positions.size(), 2 * c.minorLines);
    std::set<double> majorX, majorZ;
    // The grid floats 0.002 above the box floor. In row one: 2 + 0 + 0.002 = 2.002.
    const double floor = c.position.y + c.box.min[1] + 0.002;
    const std::vector<glm::vec3>& points = major->geometry->positions;
    // Positions come in pairs, one segment each. Equal x means the segment runs along z, and equal
    // z means it runs along x.
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
      EXPECT_NEAR(points[i].y, floor, 1e-5);
      EXPECT_NEAR(points[i + 1].y, floor, 1e-5);
      if (points[i].x == points[i + 1].x) majorX.insert(points[i].x);  // runs along z
      if (points[i].z == points[i + 1].z) majorZ.insert(points[i].z);  // runs along x
    }
    EXPECT_EQ(majorX, c.majorX);
    EXPECT_EQ(majorZ, c.majorZ);
    // Two points per expected major line, so no other major segments exist.
    EXPECT_EQ(points.size(), 2 * (c.majorX.size() + c.majorZ.size()));
    // Every line spans the box.
    const Extent all = extentOf(*minor);
    // Box max is an inclusive cell index, so the far edge adds 1. Row one: -3 + 19 + 1 = 17.
    EXPECT_EQ(all.min.x, c.position.x + c.box.min[0]);
    EXPECT_EQ(all.max.z, c.position.z + c.box.max[2] + 1);
  }
}

TEST_F(OverlayTest, FloorGridCentreLinesRunThroughTheRoundedMiddle) {
  ObjectPatch p;
  p.box = SpaceBox{{-10, 1, 0}, {9, 5, 14}};  // x -10 ... 10 (middle 0), z 0 ... 15 (middle 7.5)
  patch(first, p);
  const auto items = builder.build(inputs(kModelView));
  const OverlayItem* alongX = findItem(items, "floor-grid.centre-x");
  const OverlayItem* alongZ = findItem(items, "floor-grid.centre-z");
  ASSERT_TRUE(alongX && alongZ);
  EXPECT_EQ(alongX->colour, 0xE0574DU);
  EXPECT_EQ(alongZ->colour, 0x5390E6U);
  EXPECT_DOUBLE_EQ(alongX->opacity, 0.6);
  // The z middle 7.5 rounds up to 8, so the x centre line lies at z 8. Height 1.003 is box min 1
  // plus 0.003, a little above the 0.002 lift of the other floor-grid lines.
  expectNear(extentOf(*alongX).min, {-10, 1.003, 8});
  expectNear(extentOf(*alongX).max, {10, 1.003, 8});
  expectNear(extentOf(*alongZ).min, {0, 1.003, 0});
  expectNear(extentOf(*alongZ).max, {0, 1.003, 15});
}

TEST_F(OverlayTest, GridColoursFollowTheTheme) {
  struct Case {
    const char* theme;
    std::uint32_t minor, major, worldLines, worldCentre;
  };
  // Dark, grey and contrast share one palette. Only light differs.
  const Case cases[] = {
      {"dark", 0x4A4B44, 0x66675E, 0x3F403A, 0x55564E},
      {"grey", 0x4A4B44, 0x66675E, 0x3F403A, 0x55564E},
      {"contrast", 0x4A4B44, 0x66675E, 0x3F403A, 0x55564E},
      {"light", 0xCFCCC3, 0xAEAA9F, 0xD2CFC6, 0xB4B0A5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theme);
    OverlayInputs in = inputs(kModelView);
    // overlayTheme maps the theme name to an OverlayTheme.
    in.theme = overlayTheme(c.theme);
    const auto model = builder.build(in);
    in.mode = kWorldView;
    const auto world = builder.build(in);
    ASSERT_TRUE(findItem(model, "floor-grid.minor") && findItem(world, "world-grid.lines"));
    EXPECT_EQ(findItem(model, "floor-grid.minor")->colour, c.minor);
    EXPECT_EQ(findItem(model, "floor-grid.major")->colour, c.major);
    EXPECT_EQ(findItem(world, "world-grid.lines")->colour, c.worldLines);
    EXPECT_EQ(findItem(world, "world-grid.centre")->colour, c.worldCentre);
  }
}

TEST_F(OverlayTest, WorldGridIsA512SquareWithALineEveryEightUnits) {
  const auto items = builder.build(inputs(kWorldView));
  const OverlayItem* lines = findItem(items, "world-grid.lines");
  const OverlayItem* centre = findItem(items, "world-grid.centre");
  ASSERT_TRUE(lines && centre);
  EXPECT_EQ(lines->geometry->positions.size() / 2, 2U * 64);  // 65 lines a direction, the centre ones apart
  EXPECT_EQ(centre->geometry->positions.size() / 2, 2U);
  expectNear(extentOf(*lines).min, {-256, -0.002, -256});
  expectNear(extentOf(*lines).max, {256, -0.002, 256});
  for (const glm::vec3& p : centre->geometry->positions) EXPECT_TRUE(p.x == 0 || p.z == 0);
  std::set<float> across;  // where the lines along z cross the x axis
  const std::vector<glm::vec3>& points = lines->geometry->positions;
  for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
    if (points[i].x == points[i + 1].x) across.insert(points[i].x);
  }
  // Lines at every 8 from -256 to 256 give 65 values. The line at 0 belongs to the centre item,
  // leaving 64 crossings that include -248 and 8 but not 0.
  EXPECT_EQ(across.size(), 64U);
  EXPECT_EQ(across.count(0), 0U);
  EXPECT_EQ(across.count(-248), 1U);
  EXPECT_EQ(across.count(8), 1U);
  EXPECT_DOUBLE_EQ(lines->opacity, 0.6);
}

TEST_F(OverlayTest, WorldBoxesShowSpaceBoxesColouredByActiveAndTag) {
  OverlayInputs in = inputs(kWorldView);
  in.display.boxes = true;
  const auto items = builder.build(in);
  struct Case {
    const char* name;
    const std::string& id;
    bool shown;
    std::uint32_t colour;
    double opacity;
  };
  // Active boxes are orange, tagged boxes take their tag colour, and untagged objects and linked
  // copies are grey. Lights, cutters, bones and groups get no world box.
  const Case cases[] = {
      {"active", first, true, 0xE9A53F, 0.95},
      {"tagged yellow", otherId, true, 0xE2C044, 0.8},
      {"untagged", plainId, true, 0x8A887E, 0.45},
      {"linked copy", linkedId, true, 0x8A887E, 0.45},
      {"light", lightId, false, 0, 0},
      {"cutter", cutterId, false, 0, 0},
      {"bone", boneId, false, 0, 0},
      {"group", groupId, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OverlayItem* box = findItem(items, "world-box:" + c.id);
    ASSERT_EQ(box != nullptr, c.shown);
    if (!box) continue;
    EXPECT_EQ(box->colour, c.colour);
    EXPECT_DOUBLE_EQ(box->opacity, c.opacity);
    // 24 positions are the 12 edges of a box, as segment pairs.
    EXPECT_EQ(box->geometry->positions.size(), 24U);
  }
  // The space box moved by the position: the default box of 32 cells around the voxels.
  const SpaceBox space = *project.spaceBox(otherId);
  const Extent other = extentOf(*findItem(items, "world-box:" + otherId));
  expectNear(other.min, {10 + space.min[0], space.min[1], space.min[2]});
  // The position shifts x by 10. Max edges add 1 because the space box holds inclusive cell
  // indices.
  expectNear(other.max, {11 + space.max[0], space.max[1] + 1, space.max[2] + 1});

  in.display.boxes = false;
  std::size_t boxes = 0;
  for (const OverlayItem& i : builder.build(in)) boxes += i.key.starts_with("world-box:");
  // With boxes off, exactly one world box is still drawn.
  EXPECT_EQ(boxes, 1U);
}

TEST_F(OverlayTest, FramesActiveBoxAndLinkedBoxesOutlineVoxelBounds) {
  OverlayInputs in = inputs(kModelView);
  in.display.frames = true;
  // With others off, only the active object's frame is drawn. Its extent is the voxel bounds, not
  // the space box.
  in.display.others = false;
  auto items = builder.build(in);
  std::size_t frames = 0;
  for (const OverlayItem& i : items) frames += i.key.starts_with("frame:");
  EXPECT_EQ(frames, 1U);
  const OverlayItem* own = findItem(items, "frame:" + first);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->colour, 0xE9A53FU);
  EXPECT_DOUBLE_EQ(own->opacity, 0.9);
  expectNear(extentOf(*own).min, {0, 0, 0});
  expectNear(extentOf(*own).max, {4, 2, 3});

  in.display.others = true;
  items = builder.build(in);
  const OverlayItem* other = findItem(items, "frame:" + otherId);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->colour, 0x8A887EU);
  EXPECT_DOUBLE_EQ(other->opacity, 0.5);
  // The other object's frame starts at its position, x 10. Lights and groups have no frame.
  expectNear(extentOf(*other).min, {10, 0, 0});
  EXPECT_FALSE(findItem(items, "frame:" + lightId));
  EXPECT_FALSE(findItem(items, "frame:" + groupId));

  in.display.frames = false;
  items = builder.build(in);
  const OverlayItem* active = findItem(items, "active-box");
  ASSERT_TRUE(active);
  // The active box is padded by 0.02 on every side of the voxel bounds.
  expectNear(extentOf(*active).min, {-0.02, -0.02, -0.02});
  expectNear(extentOf(*active).max, {4.02, 2.02, 3.02});

  const OverlayItem* linked = findItem(items, "linked-box:" + linkedId);
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->colour, 0xE9A53FU);
  EXPECT_DOUBLE_EQ(linked->opacity, 0.45);
  EXPECT_EQ(linked->order, 3);
  // Without a depth test, the linked copy's outline shows through geometry in front of it.
  EXPECT_FALSE(linked->depthTest);
  expectNear(extentOf(*linked).min, {20, 0, 0});
  expectNear(extentOf(*linked).max, {24, 2, 3});
}

TEST_F(OverlayTest, TheActiveBoxNeedsAnotherObject) {
  // loadNewProject leaves one object, and with no other object there is no active box.
  project.loadNewProject();  // one object
  EXPECT_FALSE(findItem(builder.build(inputs(kModelView)), "active-box"));
}

TEST_F(OverlayTest, MirrorPlanesSpanTheVoxelBoundsWithAMargin) {
  struct Case {
    const char* name;
    bool empty;
    Vec3 position;
    int axis;
    double offset;
    glm::dvec3 min, max;
  };
  // Voxel bounds (0, 0, 0) ... (4, 2, 3) at the position, 3 cells around, the bottom at most 0.
  const Case cases[] = {
      {"x at the origin", false, {0, 0, 0}, 0, 2, {2, -3, -3}, {2, 5, 6}},
      {"z raised", false, {5, 4, 0}, 2, 1.5, {2, 0, 1.5}, {12, 9, 1.5}},
      {"y", false, {0, 0, 0}, 1, 7, {-3, 7, -3}, {7, 7, 6}},
      {"x, empty object", true, {0, 0, 0}, 0, -1, {-1, 0, -10}, {-1, 12, 10}},
      {"y, empty object moved", true, {4, 20, 0}, 1, 3, {-6, 3, -10}, {14, 3, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Slot 0 is used for the empty-object rows and slot 1 for the filled ones, on the same two
    // cells.
    const int slot = c.empty ? 0 : 1;
    project.writeCells("Cells", std::vector<CellWrite>{{0, 0, 0, slot}, {3, 1, 2, slot}}, first);
    ObjectPatch p;
    p.position = c.position;
    patch(first, p);
    OverlayInputs in = inputs(kModelView);
    in.mirror.on[static_cast<std::size_t>(c.axis)] = true;
    in.mirror.offset[static_cast<std::size_t>(c.axis)] = c.offset;
    const auto items = builder.build(in);
    // Indexing the literal "xyz" picks the axis letter, giving "mirror.x" and so on.
    const std::string name = std::string("mirror.") + "xyz"[c.axis];
    const OverlayItem* plane = findItem(items, name + ".plane");
    const OverlayItem* outline = findItem(items, name + ".outline");
    ASSERT_TRUE(plane && outline);
    expectNear(extentOf(*plane).min, c.min);
    expectNear(extentOf(*plane).max, c.max);
    expectNear(extentOf(*outline).min, c.min);
    expectNear(extentOf(*outline).max, c.max);
    // The plane is one quad of two triangles (6 indices), and its outline is 4 segments (8
    // positions).
    EXPECT_EQ(plane->geometry->indices.size(), 6U);
    EXPECT_EQ(outline->geometry->positions.size(), 8U);
    EXPECT_EQ(plane->colour, overlay::kAxisColours[static_cast<std::size_t>(c.axis)]);
    EXPECT_EQ(outline->colour, plane->colour);
    EXPECT_DOUBLE_EQ(plane->opacity, 0.06);
    EXPECT_DOUBLE_EQ(outline->opacity, 0.7);
    // Drawn from both sides without writing depth, so the faint plane hides nothing behind it.
    EXPECT_TRUE(plane->doubleSided);
    EXPECT_FALSE(plane->depthWrite);
  }
}

TEST_F(OverlayTest, TheFloorGridIsBuiltAgainOnlyWhenItsBoxMoves) {
  OverlayInputs in = inputs(kModelView);
  const auto firstBuild = builder.build(in);
  ASSERT_EQ(builder.floorGridBuilds(), 1U);
  const std::uint64_t majorRevision = findItem(firstBuild, "floor-grid.major")->revision;
  const std::uint64_t boxRevision = findItem(firstBuild, "space-box")->revision;
  // The space box is made on every build, but keeps its revision while it does not move.
  OverlayInputs orbited = in;
  orbited.camera.eye = {-30, 5, 2};
  EXPECT_EQ(findItem(builder.build(orbited), "space-box")->revision, boxRevision);

  // Inputs that leave the box alone: the camera, the theme, the mode, other overlays.
  const std::vector<std::pair<const char*, void (*)(OverlayInputs&)>> unrelated = {
      {"camera orbits",
       [](OverlayInputs& i) {
         i.camera = {{30, 20, -10}, {0, 1, 0}};
       }},
      {"light theme", [](OverlayInputs& i) { i.theme = OverlayTheme::Light; }},
      {"world view and back", [](OverlayInputs& i) { i.mode = kWorldView; }},
      {"mirror on", [](OverlayInputs& i) { i.mirror.on[1] = true; }},
      {"frames on", [](OverlayInputs& i) { i.display.frames = true; }},
      {"selection moves on", [](OverlayInputs& i) { i.selectionRevision = 7; }},
      {"no preview", [](OverlayInputs& i) { i.preview = nullptr; }},
  };
  // The changes pile up on in: each step keeps the earlier ones. It is built once changed, then
  // once with default inputs, and the grid is never rebuilt.
  for (const auto& [name, change] : unrelated) {
    SCOPED_TRACE(name);
    change(in);
    builder.build(in);
    const auto items = builder.build(inputs(kModelView));
    EXPECT_EQ(builder.floorGridBuilds(), 1U);
    EXPECT_EQ(findItem(items, "floor-grid.major")->revision, majorRevision);
  }

  const std::uint64_t lastBoxRevision = findItem(builder.build(inputs(kModelView)), "space-box")->revision;
  ObjectPatch wider;
  wider.box = SpaceBox{{0, 0, 0}, {40, 8, 8}};
  // Resizing the box rebuilds the grid and gives the space box a new revision. Moving the object
  // (below) rebuilds it as well.
  patch(first, wider);
  auto items = builder.build(inputs(kModelView));
  EXPECT_EQ(builder.floorGridBuilds(), 2U);
  EXPECT_NE(findItem(items, "floor-grid.major")->revision, majorRevision);
  EXPECT_NE(findItem(items, "space-box")->revision, lastBoxRevision);

  ObjectPatch moved;
  moved.position = Vec3{0, 3, 0};
  patch(first, moved);
  builder.build(inputs(kModelView));
  EXPECT_EQ(builder.floorGridBuilds(), 3U);
}

TEST_F(OverlayTest, TheSelectionShellFollowsItsRevisionAndTheObjectsPosition) {
  OverlayInputs in = inputs(kModelView);
  ObjectPatch moved;
  moved.position = Vec3{5, 0, 0};
  patch(first, moved);
  auto items = builder.build(in);
  EXPECT_EQ(builder.shellBuilds(), 1U);
  const OverlayItem* faces = findItem(items, "selection.faces");
  const OverlayItem* edges = findItem(items, "selection.edges");
  ASSERT_TRUE(faces && edges);
  EXPECT_EQ(faces->geometry->primitive, OverlayPrimitive::Triangles);
  // One cell, 6 faces, each a quad of 4 positions and 6 indices. The edges are 4 segments, or 8
  // positions, per face.
  EXPECT_EQ(faces->geometry->indices.size(), 6U * 6);  // six faces of one cell, two triangles each
  EXPECT_EQ(faces->geometry->positions.size(), 6U * 4);
  EXPECT_EQ(edges->geometry->positions.size(), 6U * 8);
  // The shell is pushed out by 0.012 around the cell, which sits at x 5 after the move.
  expectNear(extentOf(*faces).min, {5 - 0.012, -0.012, -0.012});
  expectNear(extentOf(*faces).max, {6.012, 1.012, 1.012});
  EXPECT_EQ(faces->colour, 0x4FC3DCU);
  EXPECT_DOUBLE_EQ(faces->opacity, 0.3);
  EXPECT_DOUBLE_EQ(edges->opacity, 0.55);
  EXPECT_TRUE(faces->doubleSided);
  EXPECT_FALSE(faces->depthWrite);
  // Order 3 puts the shell among the later-drawn items. The draw-order test requires items to be
  // sorted by order.
  EXPECT_EQ(faces->order, 3);
  EXPECT_EQ(edges->order, 3);

  // The revision is the key: new cells under the same revision are not looked at.
  selection.addCell(1, 0, 0);
  in.camera.eye = {-40, 10, 3};
  builder.build(in);
  // Neither the new cell nor the camera move rebuilds the shell while the revision stays 1.
  EXPECT_EQ(builder.shellBuilds(), 1U);
  in.selectionRevision = 2;
  items = builder.build(in);
  EXPECT_EQ(builder.shellBuilds(), 2U);
  // Two neighbouring cells hide their shared face: 12 - 2 = 10 faces.
  EXPECT_EQ(findItem(items, "selection.faces")->geometry->indices.size(), 10U * 6);

  moved.position = Vec3{6, 0, 0};
  patch(first, moved);
  // Moving the object rebuilds the shell even though the revision is unchanged.
  builder.build(in);
  EXPECT_EQ(builder.shellBuilds(), 3U);
}

TEST_F(OverlayTest, ALargeSelectionShellHasFacesButNoEdges) {
  // 20,001 cells apart from each other: 120,006 faces, above the outline's line-face limit.
  CellMask scattered;
  // Cells two apart share no faces: 200 per row over 101 rows, each with all 6 faces.
  for (int i = 0; i <= 20000; ++i) scattered.addCell(2 * (i % 200), 0, 2 * (i / 200));
  OverlayInputs in = inputs(kModelView);
  in.selection = &scattered;
  const auto items = builder.build(in);
  ASSERT_TRUE(findItem(items, "selection.faces"));
  EXPECT_EQ(findItem(items, "selection.faces")->geometry->indices.size(), 120006U * 6);
  EXPECT_FALSE(findItem(items, "selection.edges"));
}

TEST_F(OverlayTest, ThePreviewFollowsItsRevisionAloneAndItsModesColour) {
  struct Case {
    PreviewMode mode;
    std::uint32_t colour;
  };
  // Select and Move share the selection colour, and Paint uses the active orange.
  const Case cases[] = {{PreviewMode::Erase, 0xE0574D},
                        {PreviewMode::Paint, 0xE9A53F},
                        {PreviewMode::Attach, 0xF2EFE6},
                        {PreviewMode::Select, 0x4FC3DC},
                        {PreviewMode::Move, 0x4FC3DC}};
  OverlayInputs in = inputs(kModelView);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    preview.mode = c.mode;
    const auto items = builder.build(in);
    const OverlayItem* faces = findItem(items, "preview.faces");
    const OverlayItem* edges = findItem(items, "preview.edges");
    ASSERT_TRUE(faces && edges);
    EXPECT_EQ(faces->colour, c.colour);
    EXPECT_EQ(edges->colour, c.colour);
    EXPECT_DOUBLE_EQ(faces->opacity, 0.16);
    EXPECT_DOUBLE_EQ(edges->opacity, 0.75);
  }
  // The colour follows the mode on each build, but only one geometry build happened across all
  // five modes.
  EXPECT_EQ(builder.previewBuilds(), 1U);

  // Same revision, other cells (more of them, other ends): taken as unchanged.
  preview.cells.push_back(packCell(9, 9, 9));
  builder.build(in);
  EXPECT_EQ(builder.previewBuilds(), 1U);
  preview.revision = 1;
  const auto items = builder.build(in);
  EXPECT_EQ(builder.previewBuilds(), 2U);
  // Cells (0,8,0) and (1,8,0) are joined (10 faces). (9,9,9) stands apart (6 faces).
  EXPECT_EQ(findItem(items, "preview.faces")->geometry->indices.size(), (10U + 6) * 6);  // two joined, one apart
}

TEST_F(OverlayTest, ThePreviewDrawsTheFirst30000Cells) {
  for (int x = 0; x < 30005; ++x) preview.cells.push_back(packCell(x, 40, 0));
  // Removes the two fixture cells, leaving the row x 0 ... 30004.
  preview.cells.erase(preview.cells.begin(), preview.cells.begin() + 2);  // only the row
  preview.revision = 5;
  const auto items = builder.build(inputs(kModelView));
  const OverlayItem* faces = findItem(items, "preview.faces");
  ASSERT_TRUE(faces);
  // A row of 30000 joined cells shows 4 side faces each plus 2 end faces: 120,002 faces. The
  // extent stops at 30000 plus the 0.012 push-out.
  EXPECT_EQ(faces->geometry->indices.size(), (4U * 30000 + 2) * 6);  // a row of cells 0 ... 29999
  EXPECT_NEAR(extentOf(*faces).max.x, 30000.012, 1e-2);
  EXPECT_FALSE(findItem(items, "preview.edges"));  // 120,002 faces: above the line-face limit
}

TEST_F(OverlayTest, LightBulbsAreRoundAndTheirRingsFaceTheCamera) {
  OverlayInputs in = inputs(kModelView);
  // The eye sits at offset (0, 10, 10) from the light, so the ring must be perpendicular to that
  // direction.
  in.camera = {{2.5, 13.5, 14.5}, {0, 1, 0}};
  auto items = builder.build(in);
  const OverlayItem* bulb = findItem(items, "bulb:" + lightId);
  const OverlayItem* ring = findItem(items, "bulb-ring:" + lightId);
  ASSERT_TRUE(bulb && ring);
  EXPECT_EQ(bulb->colour, 0xFF0000U);
  const glm::dvec3 centre(2.5, 3.5, 4.5);
  const OverlayGeometry& sphere = *bulb->geometry;
  ASSERT_EQ(sphere.primitive, OverlayPrimitive::Triangles);
  for (const glm::vec3& p : sphere.positions) EXPECT_NEAR(glm::length(glm::dvec3(p) - centre), 0.42, 1e-5);
  // Every triangle winds counter-clockwise seen from outside.
  for (std::size_t t = 0; t + 2 < sphere.indices.size(); t += 3) {
    const glm::dvec3 a(sphere.positions[sphere.indices[t]]), b(sphere.positions[sphere.indices[t + 1]]),
        c(sphere.positions[sphere.indices[t + 2]]);
    // The cross product of two edges points outward when its dot with the offset from the centroid
    // to the centre is positive.
    EXPECT_GT(glm::dot(glm::cross(b - a, c - a), (a + b + c) / 3.0 - centre), 0) << "triangle " << t / 3;
  }
  EXPECT_GE(sphere.indices.size() / 3, 96U);

  EXPECT_FALSE(ring->depthTest);
  EXPECT_EQ(ring->colour, 0xFFFFFFU);
  EXPECT_DOUBLE_EQ(ring->opacity, 0.5);
  const glm::dvec3 toEye = glm::normalize(in.camera.eye - centre);
  for (const glm::vec3& p : ring->geometry->positions) {
    const double radius = glm::length(glm::dvec3(p) - centre);
    // Every ring point lies on one of two radii (inner 0.62, outer 0.74) and in the plane facing
    // the eye.
    EXPECT_TRUE(std::abs(radius - 0.62) < 1e-5 || std::abs(radius - 0.74) < 1e-5) << radius;
    EXPECT_NEAR(glm::dot(glm::dvec3(p) - centre, toEye), 0, 1e-5);
  }

  // Orbiting turns the ring only; the active light's ring is the accent colour, opaque.
  const std::uint64_t bulbRevision = bulb->revision, ringRevision = ring->revision;
  project.setActive(lightId);
  // The new eye lies along +x from the light, so the ring turns into the plane x = 2.5. The sphere
  // keeps its revision.
  in.camera.eye = {40, 3.5, 4.5};
  items = builder.build(in);
  EXPECT_EQ(findItem(items, "bulb:" + lightId)->revision, bulbRevision);
  ring = findItem(items, "bulb-ring:" + lightId);
  EXPECT_NE(ring->revision, ringRevision);
  EXPECT_EQ(ring->colour, 0xE9A53FU);
  EXPECT_DOUBLE_EQ(ring->opacity, 1);
  for (const glm::vec3& p : ring->geometry->positions) EXPECT_NEAR(p.x, 2.5, 1e-5);
}

TEST_F(OverlayTest, ItemsComeInDrawOrderWithUniqueKeys) {
  OverlayInputs in = inputs(kWorldView);
  in.display.boxes = true;
  // Turns on every optional item so the check covers as many keys as possible.
  in.mirror.on = {true, true, true};
  const auto items = builder.build(in);
  std::set<std::string> keys;
  for (const OverlayItem& i : items) {
    EXPECT_TRUE(keys.insert(i.key).second) << i.key;
    EXPECT_TRUE(i.geometry) << i.key;
  }
  // is_sorted with < allows ties, so equal orders may sit next to each other.
  EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                             [](const OverlayItem& a, const OverlayItem& b) { return a.order < b.order; }));
}

TEST(OverlayCameraTest, TheUpDirectionComesFromTheViewMatrix) {
  FakeClock clock;
  CameraRig rig(clock);
  rig.place({10, 40, 12}, {1, 2, 3});
  // The up vector must be perpendicular to the view direction, of unit length and pointing upward
  // (positive y).
  const OverlayCamera camera = overlayCamera(rig.view(1.5));
  expectNear(camera.eye, rig.position());
  const glm::dvec3 forward = glm::normalize(rig.target() - rig.position());
  EXPECT_NEAR(glm::dot(camera.up, forward), 0, 1e-9);
  EXPECT_GT(camera.up.y, 0);
  EXPECT_NEAR(glm::length(camera.up), 1, 1e-9);
}

}  // namespace
}  // namespace morl
