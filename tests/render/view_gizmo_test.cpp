/*
 * Tests the view gizmo end to end: where its square sits in a pane and how it scales, the camera
 * it renders with, what a pane pixel under each style hits or clicks, the pointer that separates a
 * click from an orbit drag, the column of navigation buttons and the nudges they send, the overlay
 * shapes with their colours and hover state, and the style kept in the UI record. The fixtures
 * build camera bases from five sides. pixelOf projects a scene point through gizmoView into square
 * pixels, and kEdgeOffset derives from the cube's size, so the expected hit points follow from the
 * geometry.
 */
#include "render/view_gizmo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <nlohmann/json.hpp>

namespace morl {
namespace {

constexpr double kCentre = 48;          // of the 96-pixel square
constexpr double kPixelsPerUnit = 32;   // 96 pixels show 3 units
// 0.65 is the cube's half extent, as the solids test checks, so 0.65 × 32 gives the 20.8.
constexpr double kEdgeOffset = 0.65 * kPixelsPerUnit;  // a cube edge seen face on: 20.8 pixels from the centre

// The gizmo seen from a point of view (its camera stands on that side of the origin).
CameraBasis from(const glm::dvec3& side) { return cameraBasis(side * 3.0, glm::dvec3(0.0)); }

// Each camera stands 3 units out along a unit direction. kIso normalises its diagonal so its eye
// also lands at distance 3, as the placement test checks.
const CameraBasis kTop = from({0, 1, 0});
const CameraBasis kFront = from({0, 0, 1});
const CameraBasis kBack = from({0, 0, -1});
const CameraBasis kRight = from({1, 0, 0});
const CameraBasis kIso = from(glm::normalize(glm::dvec3(1, 1, 1)));

// A point of the gizmo's scene in pixels of the square.
std::array<double, 2> pixelOf(const CameraBasis& basis, const glm::dvec3& point) {
  // The view is rebuilt for each call; the basis alone decides the gizmo camera.
  const CameraView view = gizmoView(basis);
  const glm::dvec4 clip = view.projection * view.view * glm::dvec4(point, 1.0);
  // Maps normalised device coordinates -1..1 onto 0..96 and flips y, because pixel rows grow
  // downward: x/w = 1 gives 96 and y/w = 1 gives row 0.
  return {(clip.x / clip.w + 1) * 48, (1 - clip.y / clip.w) * 48};
}

// --- Placement and camera -------------------------------------------------------------------------

TEST(ViewGizmoPlace, SitsInTheTopRightCornerOfThePane) {
  // The square sits 8 pixels in from the top and right: 0 + 1001 - 8 - 96 = 897. For the offset
  // pane it is 500 + 501 - 8 - 96 = 897 and 300 + 8 = 308.
  EXPECT_EQ(gizmoRect({0, 0, 1001, 601}), (PaneRect{897, 8, 96, 96}));
  EXPECT_EQ(gizmoRect({500, 300, 501, 301}), (PaneRect{897, 308, 96, 96}));
}

TEST(ViewGizmoPlace, GrowsWithTheInterfaceScaleAndKeepsItsHitRules) {
  // At scale 1.25 the side is 96 × 1.25 = 120 and the margin is 8 × 1.25 = 10, so x = 1001 - 10 -
  // 120 = 871.
  const PaneRect square = gizmoRect({0, 0, 1001, 601}, 1.25);
  EXPECT_EQ(square, (PaneRect{871, 10, 120, 120}));
  // The buttons grow with the square: radius 17.5, 7.5 apart and below it.
  const std::vector<NavButton> buttons = navButtons(square);
  ASSERT_EQ(buttons.size(), 4u);
  EXPECT_DOUBLE_EQ(buttons[0].radius, 17.5);
  // The first centre sits at the square's bottom (10 + 120) plus the 7.5 gap plus the 17.5 radius:
  // 155.
  EXPECT_DOUBLE_EQ(buttons[0].centreY, 10 + 120 + 7.5 + 17.5);
  // Neighbouring centres are one diameter (35) plus one gap apart.
  EXPECT_DOUBLE_EQ(buttons[1].centreY - buttons[0].centreY, 35 + 7.5);
  // A point of the grown square maps to the same point of the 96-pixel one.
  EXPECT_EQ(gizmoSquarePoint(square, 871 + 60, 10 + 30), glm::dvec2(48, 24));
  // At scale 1 the offset passes through unchanged.
  EXPECT_EQ(gizmoSquarePoint(gizmoRect({0, 0, 1001, 601}), 897 + 48, 8 + 24), glm::dvec2(48, 24));
}

TEST(ViewGizmoPlace, ItsCameraLooksAtTheOriginFromThreeAway) {
  const CameraView view = gizmoView(kIso);
  EXPECT_NEAR(glm::length(view.eye), 3, 1e-12);
  // A dot of -1 means the eye sits exactly opposite the basis' forward, on the side the camera
  // looks from.
  EXPECT_NEAR(glm::dot(glm::normalize(view.eye), kIso.forward), -1, 1e-12);
  // +-1.5 fills the square; the up of the basis shows upward.
  const auto top = pixelOf(kFront, {1.5, 1.5, 0});
  // The corner (1.5, 1.5) lands on the square's top-right pixel (96, 0), so 3 units span the 96
  // pixels.
  EXPECT_NEAR(top[0], 96, 1e-9);
  EXPECT_NEAR(top[1], 0, 1e-9);
  const auto [x, y] = pixelOf(kTop, {0, 0, -1.5});  // the top view's up is -Z
  EXPECT_NEAR(x, kCentre, 1e-9);
  EXPECT_NEAR(y, 0, 1e-9);
}

// --- Hit tests ------------------------------------------------------------------------------------

TEST(ViewGizmoHit, CubeFacesAndBars) {
  struct Case {
    const char* name;
    CameraBasis basis;
    double x, y;
    // An empty view means the pixel hits nothing.
    std::optional<std::string> view;
  };
  // The X bar runs along the cube's -Y, -Z edge, so from the front it shows 20.8 pixels below the
  // centre.
  const double barRow = kCentre + kEdgeOffset;  // the X bar seen from the front: 68.8
  // The Y bar runs along the -X, -Z edge and shows 20.8 pixels left of the centre: 27.2.
  const double barColumn = kCentre - kEdgeOffset;
  const Case cases[] = {
      {"the +Y face from above", kTop, kCentre, kCentre, "y"},
      {"the +Z face from the front", kFront, kCentre, kCentre, "z"},
      {"the -Z face from the back", kBack, kCentre, kCentre, "-z"},
      {"the +X face from the right", kRight, kCentre + 10, kCentre - 10, "x"},
      {"the X bar in front of the +Z face", kFront, kCentre, barRow, "x"},
      {"the X bar's hit box beside the bar", kFront, kCentre, barRow + 3, "x"},
      {"the Y bar's hit box", kFront, barColumn - 3, kCentre + 5, "y"},
      {"the face beyond the hit box", kFront, kCentre, barRow - 5, "z"},
      {"below the cube", kFront, kCentre, barRow + 5, std::nullopt},
      {"a corner of the square", kFront, 2, 2, std::nullopt},
      // Seen from the right the Z bar lies behind the +X face: the bar still wins.
      {"the Z bar through the +X face", kRight, kCentre, barRow, "z"},
  };
  // The cases show the bar's hit box reaching at least 3 pixels past the bar but not 5. Five
  // pixels above the bar already hits the face, and five below misses the cube.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gizmoHit(GizmoStyle::Cube, c.basis, c.x, c.y), c.view);
    // For the cube style, hover and click give the same answer in every case.
    EXPECT_EQ(gizmoClick(GizmoStyle::Cube, c.basis, c.x, c.y), c.view);  // the cube never frames
  }
}

TEST(ViewGizmoHit, AxesSpheresAndTheCentre) {
  struct Case {
    const char* name;
    CameraBasis basis;
    double x, y;
    std::optional<std::string> hit;
    std::optional<std::string> click;
  };
  // The centre circle has a radius of 18 % of the square. It frames on a click only where no
  // sphere covers the pixel.
  const double frameRadius = 0.18 * 96;  // 17.28 pixels
  const Case cases[] = {
      {"+Z in front of -Z", kFront, kCentre, kCentre, "z", "z"},
      {"+Y from above", kTop, kCentre, kCentre, "y", "y"},
      {"the +X sphere", kFront, kCentre + kPixelsPerUnit, kCentre, "x", "x"},
      {"the edge of the +X sphere", kFront, kCentre + kPixelsPerUnit + 6.5, kCentre, "x", "x"},
      {"the -X sphere", kFront, kCentre - kPixelsPerUnit, kCentre, "-x", "-x"},
      {"beside the -X sphere, smaller", kFront, kCentre - kPixelsPerUnit - 6.5, kCentre, std::nullopt, std::nullopt},
      {"the centre seen diagonally frames", kIso, kCentre, kCentre, std::nullopt, "frame"},
      {"just inside the centre circle", kFront, kCentre, kCentre + frameRadius - 0.1, std::nullopt, "frame"},
      {"just outside it", kFront, kCentre, kCentre + frameRadius + 0.1, std::nullopt, std::nullopt},
  };
  // In the "just inside" case, 17.18 pixels below the centre lies past the +Z sphere's 0.22 × 32 =
  // 7.04-pixel radius. It also stops short of the -Y sphere, whose top edge is at 32 - 4.8 = 27.2,
  // so only the circle answers.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // hit stays empty over the centre circle, so framing shows no hover and only the click answers
    // "frame".
    EXPECT_EQ(gizmoHit(GizmoStyle::Axes, c.basis, c.x, c.y), c.hit);
    EXPECT_EQ(gizmoClick(GizmoStyle::Axes, c.basis, c.x, c.y), c.click);
  }
}

TEST(ViewGizmoHit, FollowsTheActivePanesCamera) {
  FakeClock clock;
  CameraRig main(clock);
  main.place({30, 0, 0}, {0, 0, 0});  // the main camera looks from +X
  PaneLayout panes;
  // The quad layout is given the scene bounds and the main camera's target.
  panes.setLayout(PaneSplit::Quad, 1001, 601, {{-8, 0, -8}, {8, 4, 8}}, main.target());

  struct Case {
    std::size_t active;
    std::string view;  // under the centre of the cube
  };
  // The cube name under the centre shows which side each pane's camera looks from. Pane 1 comes up
  // twice to check that a pane gives the same answer when activated again.
  for (const Case& c : {Case{0, "x"}, Case{1, "y"}, Case{2, "z"}, Case{3, "x"}, Case{1, "y"}}) {
    SCOPED_TRACE(c.active);
    panes.activate(c.active, main.target());
    EXPECT_EQ(gizmoClick(GizmoStyle::Cube, gizmoCameraBasis(panes, main), kCentre, kCentre), c.view);
  }
  // The top pane's gizmo shows -Z upward, as the pane does: the X bar, on the cube's -Z edge,
  // lies above the centre.
  panes.activate(1, main.target());
  const CameraBasis basis = gizmoCameraBasis(panes, main);
  // The top pane's camera basis has -Z as its up.
  EXPECT_NEAR(glm::dot(basis.up, glm::dvec3(0, 0, -1)), 1, 1e-12);
  // The X bar's -Z edge therefore shows 20.8 pixels above the centre: 27.2.
  EXPECT_EQ(gizmoHit(GizmoStyle::Cube, basis, kCentre, kCentre - kEdgeOffset), "x");
  // No bar runs along the +Z edge, so the same distance below the centre answers with the +Y face.
  EXPECT_EQ(gizmoHit(GizmoStyle::Cube, basis, kCentre, kCentre + kEdgeOffset), "y");
}

// --- Pointer ------------------------------------------------------------------------------------

const PaneRect kSquare = gizmoRect({0, 0, 1001, 601});  // (897, 8, 96, 96)
// Presses land on the square's centre, given in pane coordinates.
const double kPressX = kSquare.x + kCentre;
const double kPressY = kSquare.y + kCentre;

// The fourth field carries the dolly amount and stays zero for an orbit.
CameraNudge orbit(double dx, double dy) { return {PointerAction::Orbit, dx, dy, 0}; }

TEST(ViewGizmoPointer, AClickSetsAViewAndADragOrbits) {
  struct Step {
    double dx, dy;  // from the press point
    std::optional<CameraNudge> nudge;
  };
  struct Case {
    const char* name;
    bool rotationEnabled;
    std::vector<Step> moves;
    double releaseDx, releaseDy;
    // An empty answer means the release selects no view.
    std::optional<std::string> answer;
  };
  const Case cases[] = {
      {"a click", true, {}, 0, 0, "z"},
      {"wobbling within 3 pixels is still a click", true, {{2, 1, {}}, {-1, -2, {}}}, 1, 2, "z"},
      {"more than 3 pixels orbits by the whole movement",
       true,
       {{2, 1, {}}, {3, 1, orbit(3, 1)}, {8, -1, orbit(5, -2)}, {8, -1, {}}},
       8,
       -1,
       {}},
      {"the way back is still a drag", true, {{0, 4, orbit(0, 4)}, {0, 0, orbit(0, -4)}}, 0, 0, {}},
      {"a release far away is no click", true, {}, 10, 0, {}},
      {"no orbit where rotation is disabled", false, {{2, 1, {}}, {6, 0, {}}, {20, 9, {}}}, 20, 9, {}},
      {"but a click still sets the view", false, {}, 0, 0, "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GizmoPointer pointer;
    // A press at the centre misses every nav button, so button() is empty.
    ASSERT_TRUE(pointer.press(kPressX, kPressY, kSquare, c.rotationEnabled));
    EXPECT_TRUE(pointer.captured());
    EXPECT_FALSE(pointer.button());
    for (const Step& step : c.moves) {
      SCOPED_TRACE(testing::Message() << "move to " << step.dx << ", " << step.dy);
      EXPECT_EQ(pointer.move(kPressX + step.dx, kPressY + step.dy), step.nudge);
    }
    // The click answers what lies under the press point, wherever the release is.
    EXPECT_EQ(pointer.release(kPressX + c.releaseDx, kPressY + c.releaseDy, GizmoStyle::Cube, kFront), c.answer);
    // Every release ends the capture, whatever it answers.
    EXPECT_FALSE(pointer.captured());
  }
}

TEST(ViewGizmoPointer, PressesOutsideAreNotCaptured) {
  GizmoPointer pointer;
  // The three presses fall just left of the square, half a pixel below its bottom edge, and far
  // away in the pane.
  for (const auto& [x, y] : {std::pair{kSquare.x - 1.0, kPressY}, std::pair{kPressX, kSquare.y + 96.5},
                             std::pair{10.0, 10.0}}) {
    SCOPED_TRACE(testing::Message() << x << ", " << y);
    EXPECT_FALSE(pointer.press(x, y, kSquare, true));
    EXPECT_FALSE(pointer.captured());
    // Without a capture, move and release return nothing.
    EXPECT_FALSE(pointer.move(x + 20, y));
    EXPECT_FALSE(pointer.release(x, y, GizmoStyle::Cube, kFront));
  }
  // The axes' centre rule applies at the press point.
  ASSERT_TRUE(pointer.press(kPressX, kPressY, kSquare, true));
  // Even on an uncaptured release, the answer comes from the style and basis passed to release.
  // The centre pixel seen diagonally frames, as in the hit tests.
  EXPECT_EQ(pointer.release(kPressX, kPressY, GizmoStyle::Axes, kIso), "frame");
}

// --- Navigation buttons ---------------------------------------------------------------------------

TEST(ViewGizmoButtons, AColumnUnderTheGizmo) {
  const std::vector<NavButton> buttons = navButtons(kSquare);
  ASSERT_EQ(buttons.size(), 4u);
  struct Expected {
    NavButtonKind kind;
    const char* name;
    const char* title;
  };
  const Expected expected[] = {
      {NavButtonKind::Orbit, "orbit", "Drag to orbit around the model"},
      {NavButtonKind::Pan, "pan", "Drag to pan (slide the view)"},
      {NavButtonKind::Dolly, "dolly", "Drag up / down to move closer or further"},
      {NavButtonKind::Frame, "frame", "Frame the model (F)"},
  };
  // Each button must start strictly below the previous bottom, so the buttons neither touch nor
  // overlap each other or the square.
  double lastBottom = kSquare.y + kSquare.h;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    const NavButton& b = buttons[i];
    EXPECT_EQ(b.kind, expected[i].kind);
    EXPECT_EQ(b.name, expected[i].name);
    EXPECT_EQ(b.title, expected[i].title);
    // The buttons form a column centred on the square.
    EXPECT_DOUBLE_EQ(b.centreX, kSquare.x + 48);
    EXPECT_GT(b.centreY - b.radius, lastBottom);  // below the square and the one before, apart
    lastBottom = b.centreY + b.radius;
    EXPECT_EQ(navButtonAt(buttons, b.centreX, b.centreY), b.kind);
    // The offset (0.75r, 0.75r) lies sqrt(2) × 0.75 ≈ 1.06 radii from the centre, so the miss
    // shows that hits are round, not square.
    EXPECT_EQ(navButtonAt(buttons, b.centreX + b.radius * 0.75, b.centreY + b.radius * 0.75), std::nullopt);
  }
}

TEST(ViewGizmoButtons, DraggingNudgesTheCamera) {
  struct Case {
    NavButtonKind kind;
    double dx, dy;
    bool rotationEnabled;
    std::optional<CameraNudge> nudge;
  };
  const Case cases[] = {
      {NavButtonKind::Orbit, 5, -3, true, orbit(5, -3)},
      {NavButtonKind::Orbit, 5, -3, false, std::nullopt},
      {NavButtonKind::Pan, 5, -3, false, CameraNudge{PointerAction::Pan, 5, -3, 0}},
      {NavButtonKind::Dolly, 4, 10, true, CameraNudge{PointerAction::Dolly, 0, 0, -10}},
      {NavButtonKind::Dolly, 4, 0, true, std::nullopt},
      {NavButtonKind::Frame, 5, -3, true, std::nullopt},
      {NavButtonKind::Pan, 0, 0, true, std::nullopt},
  };
  const std::vector<NavButton> buttons = navButtons(kSquare);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " by " << c.dx << ", " << c.dy);
    EXPECT_EQ(navButtonNudge(c.kind, c.dx, c.dy, c.rotationEnabled), c.nudge);
    // Through the pointer: each move nudges by the movement since the last one.
    const NavButton& button = buttons[static_cast<std::size_t>(c.kind)];
    GizmoPointer pointer;
    ASSERT_TRUE(pointer.press(button.centreX, button.centreY, kSquare, c.rotationEnabled));
    EXPECT_EQ(pointer.button(), c.kind);
    EXPECT_EQ(pointer.move(button.centreX + c.dx, button.centreY + c.dy), c.nudge);
    // The second move by the same step gives the same nudge, so each nudge comes from the last
    // pointer position, not from the press.
    EXPECT_EQ(pointer.move(button.centreX + 2 * c.dx, button.centreY + 2 * c.dy), c.nudge);
    const std::optional<std::string> released = pointer.release(button.centreX, button.centreY, GizmoStyle::Cube, kFront);
    // Releasing back on its button frames for the frame button even after a drag; the others
    // answer nothing.
    EXPECT_EQ(released, c.kind == NavButtonKind::Frame ? std::optional<std::string>("frame") : std::nullopt);
  }

  // Clicking the frame button frames; letting go elsewhere does not.
  const NavButton& frame = buttons[3];
  GizmoPointer pointer;
  ASSERT_TRUE(pointer.press(frame.centreX, frame.centreY, kSquare, false));
  // Three pixels off the centre is still on the button, so the release frames.
  EXPECT_EQ(pointer.release(frame.centreX + 3, frame.centreY, GizmoStyle::Cube, kFront), "frame");
  ASSERT_TRUE(pointer.press(frame.centreX, frame.centreY, kSquare, true));
  // Forty pixels away is off the button, so the release gives no frame.
  EXPECT_FALSE(pointer.release(frame.centreX + 40, frame.centreY, GizmoStyle::Cube, kFront));
}

TEST(ViewGizmoButtons, NudgesMoveTheMainCamera) {
  FakeClock clock;
  CameraRig rig(clock);
  const double distance = rig.distance();
  // A positive dolly brings the camera closer.
  CameraNudge{PointerAction::Dolly, 0, 0, 50}.applyTo(rig, 600);
  EXPECT_LT(rig.distance(), distance);
  const glm::dvec3 target = rig.target();
  CameraNudge{PointerAction::Pan, 10, 0, 0}.applyTo(rig, 600);
  EXPECT_GT(glm::length(rig.target() - target), 0);
  const glm::dvec3 position = rig.position();
  const double orbitDistance = rig.distance();
  orbit(20, 0).applyTo(rig, 600);
  EXPECT_GT(glm::length(rig.position() - position), 0);
  // An orbit moves the eye but keeps its distance to the target.
  EXPECT_NEAR(rig.distance(), orbitDistance, 1e-9);
}

// --- Shapes ---------------------------------------------------------------------------------------

const OverlayItem* itemWithKey(const std::vector<OverlayItem>& items, const std::string& key) {
  // The loop returns the first item with the key, or null. The pointer points into items and must
  // not outlive that vector.
  for (const OverlayItem& item : items)
    if (item.key == key) return &item;
  return nullptr;
}

TEST(ViewGizmoShapes, CubeColoursAndHover) {
  const std::vector<OverlayItem> plain = gizmoItems(GizmoStyle::Cube, std::nullopt);
  std::set<std::string> keys;
  for (const OverlayItem& item : plain) keys.insert(item.key);
  EXPECT_EQ(keys, (std::set<std::string>{"gizmo.edges", "gizmo.bar.x", "gizmo.bar.y", "gizmo.bar.z", "gizmo.face.x",
                                         "gizmo.face.-x", "gizmo.face.y", "gizmo.face.-y", "gizmo.face.z",
                                         "gizmo.face.-z"}));
  const OverlayItem* edges = itemWithKey(plain, "gizmo.edges");
  ASSERT_TRUE(edges);
  EXPECT_EQ(edges->colour, 0xD8D4C8u);
  EXPECT_DOUBLE_EQ(edges->opacity, 0.75);
  // The edges are a line list: 12 edges × 2 endpoints = 24 positions.
  EXPECT_EQ(edges->geometry->positions.size(), 24u);  // twelve edges

  // Hovering the X bar lights the bar, not the +X face that selects the same view.
  const std::string barKey = *gizmoHoverKey(GizmoStyle::Cube, kFront, kCentre, kCentre + kEdgeOffset);
  EXPECT_EQ(barKey, "gizmo.bar.x");
  const std::vector<OverlayItem> hovered = gizmoItems(GizmoStyle::Cube, barKey);
  EXPECT_EQ(itemWithKey(plain, "gizmo.bar.x")->colour, 0xE0574Du);
  // Each channel moves 45 % of its way to 255 and rounds, for example red 0xE0 = 224 → 224 + 0.45
  // × 31 ≈ 238 = 0xEE.
  EXPECT_EQ(itemWithKey(hovered, "gizmo.bar.x")->colour, 0xEEA39Du);  // 45 % toward white
  // Only the hovered bar lightens; the other bars keep their colours.
  EXPECT_EQ(itemWithKey(hovered, "gizmo.bar.y")->colour, 0x82C45Cu);
  EXPECT_EQ(itemWithKey(hovered, "gizmo.bar.z")->colour, 0x5390E6u);
  EXPECT_DOUBLE_EQ(itemWithKey(hovered, "gizmo.face.x")->opacity, 0.04);

  const std::vector<OverlayItem> face = gizmoItems(GizmoStyle::Cube, "gizmo.face.-y");
  for (const OverlayItem& item : face) {
    // rfind with position 0 works as a starts-with test, so the non-face items are skipped.
    if (item.key.rfind("gizmo.face.", 0) != 0) continue;
    SCOPED_TRACE(item.key);
    EXPECT_EQ(item.colour, 0xFFFFFFu);
    // Faces stay white. The hovered face rises to 0.28 opacity and the rest stay faint at 0.04.
    EXPECT_DOUBLE_EQ(item.opacity, item.key == "gizmo.face.-y" ? 0.28 : 0.04);
    EXPECT_FALSE(item.depthWrite);
    // An equal revision shows that hovering changes only colour and opacity, so the geometry need
    // not be uploaded again.
    EXPECT_EQ(item.revision, itemWithKey(plain, item.key)->revision);  // the geometry is the same
  }
}

TEST(ViewGizmoShapes, AxesColoursAndLabels) {
  const std::vector<OverlayItem> items = gizmoItems(GizmoStyle::Axes, std::nullopt);
  // The nine items are three axis lines and six spheres.
  EXPECT_EQ(items.size(), 9u);
  struct Case {
    const char* axis;
    const char* negative;
    std::uint32_t colour;
    glm::dvec3 tip;
  };
  const Case cases[] = {
      {"x", "-x", 0xE05A5A, {0.8, 0, 0}}, {"y", "-y", 0x6CC46C, {0, 0.8, 0}}, {"z", "-z", 0x5C95FF, {0, 0, 0.8}}};
  const std::vector<GizmoLabel> labels = gizmoLabels(GizmoStyle::Axes);
  ASSERT_EQ(labels.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.axis);
    const OverlayItem* line = itemWithKey(items, std::string("gizmo.line.") + c.axis);
    const OverlayItem* positive = itemWithKey(items, std::string("gizmo.sphere.") + c.axis);
    const OverlayItem* negative = itemWithKey(items, std::string("gizmo.sphere.") + c.negative);
    ASSERT_TRUE(line && positive && negative);
    EXPECT_EQ(line->colour, c.colour);
    ASSERT_EQ(line->geometry->positions.size(), 2u);
    // Each line ends at 0.8 along its axis.
    EXPECT_NEAR(glm::length(glm::dvec3(line->geometry->positions[1]) - c.tip), 0, 1e-6);
    EXPECT_EQ(positive->colour, c.colour);
    EXPECT_DOUBLE_EQ(positive->opacity, 1);
    EXPECT_EQ(negative->colour, c.colour);
    EXPECT_DOUBLE_EQ(negative->opacity, 0.45);
    EXPECT_EQ(labels[i].colour, c.colour);
    // Each label sits at the sphere centre, 1.0 along its axis (tip / 0.8).
    EXPECT_NEAR(glm::length(labels[i].position - c.tip / 0.8), 0, 1e-12);
  }
  EXPECT_EQ(labels[0].text, "X");
  // The cube style draws no labels.
  EXPECT_TRUE(gizmoLabels(GizmoStyle::Cube).empty());
}

TEST(ViewGizmoShapes, SolidsFaceOutwardAndHaveTheirSizes) {
  // Every triangle turns its front away from a point inside its solid; the extents match.
  struct Case {
    GizmoStyle style;
    const char* key;
    glm::dvec3 low, high;
    glm::dvec3 inside;
  };
  const Case cases[] = {
      {GizmoStyle::Cube, "gizmo.face.x", {0.65, -0.65, -0.65}, {0.65, 0.65, 0.65}, {0, 0, 0}},
      {GizmoStyle::Cube, "gizmo.face.-y", {-0.65, -0.65, -0.65}, {0.65, -0.65, 0.65}, {0, 0, 0}},
      {GizmoStyle::Cube, "gizmo.bar.x", {-0.65, -0.675, -0.675}, {0.65, -0.625, -0.625}, {0, -0.65, -0.65}},
      {GizmoStyle::Cube, "gizmo.bar.y", {-0.675, -0.65, -0.675}, {-0.625, 0.65, -0.625}, {-0.65, 0, -0.65}},
      {GizmoStyle::Cube, "gizmo.bar.z", {-0.675, -0.675, -0.65}, {-0.625, -0.625, 0.65}, {-0.65, -0.65, 0}},
      {GizmoStyle::Axes, "gizmo.sphere.y", {-0.22, 0.78, -0.22}, {0.22, 1.22, 0.22}, {0, 1, 0}},
      {GizmoStyle::Axes, "gizmo.sphere.-z", {-0.15, -0.15, -1.15}, {0.15, 0.15, -0.85}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::vector<OverlayItem> items = gizmoItems(c.style, std::nullopt);
    const OverlayItem* item = itemWithKey(items, c.key);
    ASSERT_TRUE(item);
    const OverlayGeometry& g = *item->geometry;
    ASSERT_EQ(g.primitive, OverlayPrimitive::Triangles);
    ASSERT_EQ(g.indices.size() % 3, 0u);
    // The bounds start from sentinels far outside any position, so the first point replaces both.
    glm::dvec3 low(1e9), high(-1e9);
    for (const glm::vec3& p : g.positions) {
      low = glm::min(low, glm::dvec3(p));
      high = glm::max(high, glm::dvec3(p));
    }
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(low[a], c.low[a], 1e-6) << "axis " << a;
      EXPECT_NEAR(high[a], c.high[a], 1e-6) << "axis " << a;
    }
    int outward = 0;
    for (std::size_t i = 0; i < g.indices.size(); i += 3) {
      const glm::dvec3 a(g.positions[g.indices[i]]), b(g.positions[g.indices[i + 1]]), d(g.positions[g.indices[i + 2]]);
      // With front-facing winding, this cross product points out of the front. A positive dot with
      // the centroid minus the interior point means the triangle faces outward.
      const glm::dvec3 normal = glm::cross(b - a, d - a);
      if (glm::length(normal) < 1e-9) continue;  // a sliver at a sphere's pole
      EXPECT_GT(glm::dot(normal, (a + b + d) / 3.0 - c.inside), 0) << "triangle " << i / 3;
      ++outward;
    }
    // At least one triangle must pass the check, so a mesh made only of slivers cannot pass by
    // default.
    EXPECT_GT(outward, 0);
  }
}

// --- Settings -----------------------------------------------------------------------------------

TEST(ViewGizmoStyle, ReadAndWrittenInTheUiRecord) {
  struct Case {
    const char* record;
    GizmoStyle style;
  };
  // Style text is matched exactly. An empty record, another case ("Axes") or a non-text value all
  // give the cube.
  const Case cases[] = {
      {"", GizmoStyle::Cube},
      {R"({"gizmoStyle": "axes"})", GizmoStyle::Axes},
      {R"({"gizmoStyle": "cube"})", GizmoStyle::Cube},
      {R"({"gizmoStyle": "Axes"})", GizmoStyle::Cube},
      {R"({"gizmoStyle": 1})", GizmoStyle::Cube},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(gizmoStyleFromUiRecord(c.record), c.style);
  }
  const std::string record = recordWithGizmoStyle(R"({"layout": "quad"})", GizmoStyle::Axes);
  // The records are compared as parsed JSON, so key order and spacing do not matter; the existing
  // "layout" key must survive.
  EXPECT_EQ(nlohmann::json::parse(record), nlohmann::json::parse(R"({"layout": "quad", "gizmoStyle": "axes"})"));
}

}  // namespace
}  // namespace morl
