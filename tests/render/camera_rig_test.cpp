/*
 * Tests CameraRig against a FakeClock: its starting lens, the orthographic switch, eased
 * animations, box framing, standard and saved views, and direct moves such as orbit, pan, dolly,
 * zoom and focus. Animated moves only record where the camera should go; each test advances the
 * clock and calls update to apply them, and the helper finish does both for a whole animation. The
 * helpers turn the camera-to-target offset into polar and azimuth angles, and project a box's
 * eight corners through view and projection to measure how much of the pane they fill. Most cases
 * build their own clock and rig, so no state carries between them.
 */
#include "render/camera_rig.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

namespace morl {
namespace {

using namespace std::chrono_literals;

// Default tolerance for expectNear; looser checks pass their own.
constexpr double kEps = 1e-9;

// Checks each axis on its own, so a failure names the component that is off.
void expectNear(const glm::dvec3& actual, const glm::dvec3& expected, double tolerance = kEps) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Angle of the camera from the +Y axis around the target, using acos of y over the length: 0 is
// straight above, pi straight below. An offset of (0, 0, 10) gives acos(0) = pi/2.
double polarOf(const CameraRig& rig) {
  const glm::dvec3 offset = rig.position() - rig.target();
  return std::acos(offset.y / glm::length(offset));
}

// Angle around Y, measured from +Z toward +X, using atan2(x, z): an offset of (0, 0, 10) gives 0,
// and (10, 0, 0) gives pi/2.
double azimuthOf(const CameraRig& rig) {
  const glm::dvec3 offset = rig.position() - rig.target();
  return std::atan2(offset.x, offset.z);
}

// Runs an animation to its end.
void finish(FakeClock& clock, CameraRig& rig) {
  // Advancing by the full kAnimation brings the eased share to 1, as the 260ms case of the easing
  // test shows; update then applies the final pose.
  clock.advance(CameraRig::kAnimation);
  rig.update();
  ASSERT_FALSE(rig.animating());
}

// Bit 0 of i picks the x bound, bit 1 the y bound and bit 2 the z bound. For example, i = 5
// (binary 101) gives (max.x, min.y, max.z).
std::array<glm::dvec3, 8> corners(const Bounds3& box) {
  std::array<glm::dvec3, 8> all;
  for (int i = 0; i < 8; ++i) {
    all[static_cast<std::size_t>(i)] = {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                                        (i & 4) ? box.max.z : box.min.z};
  }
  return all;
}

// The largest |x| or |y| of the box's corners in normalised device coordinates; fails for a
// corner behind a perspective camera.
double widestCorner(const CameraRig& rig, const Bounds3& box, double width, double height) {
  // view only takes the aspect, so the pane size matters here only through width / height.
  const CameraView camera = rig.view(width / height);
  double widest = 0;
  for (const glm::dvec3& corner : corners(box)) {
    // Dividing by w gives normalised device coordinates. A corner with w <= 0 would flip sign and
    // could look inside the pane, hence the check on w.
    const glm::dvec4 clip = camera.projection * camera.view * glm::dvec4(corner, 1.0);
    EXPECT_GT(clip.w, 0) << "a corner behind the camera";
    widest = std::max({widest, std::abs(clip.x / clip.w), std::abs(clip.y / clip.w)});
  }
  return widest;
}

// --- The cameras and the switch ---------------------------------------------------------------

TEST(CameraRigCameras, StartAsTheViewportShowsThem) {
  FakeClock clock;
  CameraRig rig(clock);
  EXPECT_FALSE(rig.ortho());
  expectNear(rig.position(), {30, 26, 30});
  expectNear(rig.target(), {0, 2, 0});
  EXPECT_EQ(rig.fieldOfView(), 45);
  EXPECT_EQ(rig.orthoHalfHeight(), 20);
  EXPECT_EQ(rig.zoom(), 1);

  // The lens: 45 degrees vertically, whatever the aspect; the target in the middle.
  for (const double aspect : {0.5, 1.0, 2.0}) {
    SCOPED_TRACE(aspect);
    const CameraView camera = rig.view(aspect);
    // projection[1][1] is 1 / tan(fov / 2), about 2.414 for 45 degrees. [0][0] divides that by the
    // aspect, so a wider pane sees more sideways: at aspect 2 it is about 1.207.
    EXPECT_NEAR(camera.projection[1][1], 1 / std::tan(std::numbers::pi / 8), 1e-9);
    EXPECT_NEAR(camera.projection[0][0], 1 / std::tan(std::numbers::pi / 8) / aspect, 1e-9);
    const glm::dvec4 centre = camera.projection * camera.view * glm::dvec4(rig.target(), 1.0);
    EXPECT_NEAR(centre.x / centre.w, 0, 1e-9);
    EXPECT_NEAR(centre.y / centre.w, 0, 1e-9);
    expectNear(camera.eye, rig.position());
  }
}

TEST(CameraRigCameras, TheOrthographicSwitchCopiesPlaceAndScale) {
  FakeClock clock;
  CameraRig rig(clock);
  rig.place({0, 0, 50}, {0, 0, 0});
  rig.setOrtho(true);
  ASSERT_TRUE(rig.ortho());
  // The switch sets the half-height to 0.42 times the camera's distance: 0.42 x 50 = 21.
  EXPECT_NEAR(rig.orthoHalfHeight(), 0.42 * 50, kEps);
  expectNear(rig.position(), {0, 0, 50});

  // The orthographic camera keeps its half-height over zoom and takes the pane's width: a point
  // at (aspect x h, h) from the target lands on the corner.
  rig.setZoom(2);
  // At zoom 2 the visible half-height is 21 / 2 = 10.5. At aspect 1.5 the half-width is 15.75, so
  // the point (15.75, 10.5, -7) lands on (1, 1); its z does not change x or y.
  const double shown = 0.42 * 50 / 2;
  for (const double aspect : {0.5, 1.5}) {
    SCOPED_TRACE(aspect);
    const CameraView camera = rig.view(aspect);
    const glm::dvec4 corner = camera.projection * camera.view * glm::dvec4(shown * aspect, shown, -7, 1.0);
    EXPECT_NEAR(corner.x / corner.w, 1, 1e-9);
    EXPECT_NEAR(corner.y / corner.w, 1, 1e-9);
  }
  // Things behind the orthographic camera still show: its near plane is 5000 behind it.
  const CameraView camera = rig.view(1);
  // This point lies 350 units behind the eye at z = 50, yet its depth still falls inside (-1, 1).
  const glm::dvec4 behind = camera.projection * camera.view * glm::dvec4(0, 0, 400, 1.0);
  EXPECT_LT(std::abs(behind.z / behind.w), 1);

  // Off again: the perspective camera comes to where the orthographic one went.
  rig.orbitBy(100, 0);
  const glm::dvec3 moved = rig.position();
  rig.setOrtho(false);
  EXPECT_FALSE(rig.ortho());
  expectNear(rig.position(), moved);
  expectNear(rig.perspectivePosition(), moved);
}

// --- Animation --------------------------------------------------------------------------------

TEST(CameraRigAnimation, EasesOutOverItsTime) {
  struct Case {
    const char* name;
    std::chrono::milliseconds after;
    double share;  // 1 - (1 - t)^3
    bool running;
  };
  // The share uses t = after / 260ms. At 65ms, t = 0.25 and the share is 1 - 0.75^3 = 0.578125. At
  // 400ms, t is held at 1.
  const Case cases[] = {
      {"start", 0ms, 0, true},          {"a quarter", 65ms, 0.578125, true}, {"half", 130ms, 0.875, true},
      {"three quarters", 195ms, 0.984375, true}, {"end", 260ms, 1, false},  {"later", 400ms, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    CameraRig rig(clock);
    // Orthographic, so the zoom argument of 3 is animated too: the zoom goes from 1 to 1 + 2 x
    // share, for example 2.75 at half time.
    rig.setOrtho(true);
    const glm::dvec3 from = rig.position(), fromTarget = rig.target();
    const glm::dvec3 to{10, 20, -40}, toTarget{4, 0, 8};
    rig.animateCamera(to, toTarget, 3.0);
    EXPECT_EQ(rig.position(), from) << "nothing moves before update";
    clock.advance(c.after);
    // update returns true on each of these calls, including the one that ends the animation and
    // the late one at 400ms.
    EXPECT_TRUE(rig.update());
    EXPECT_EQ(rig.animating(), c.running);
    expectNear(rig.position(), from + (to - from) * c.share);
    expectNear(rig.target(), fromTarget + (toTarget - fromTarget) * c.share);
    EXPECT_NEAR(rig.zoom(), 1 + 2 * c.share, kEps);
  }
}

// Each action runs 100ms into an animation. Afterwards the pose must stay where the action left it
// through 500ms more.
TEST(CameraRigAnimation, SwitchingTheCameraAbandonsItAndDirectMovesStopIt) {
  struct Case {
    const char* name;
    void (*act)(CameraRig&);
  };
  const Case cases[] = {
      {"switch to orthographic", [](CameraRig& rig) { rig.setOrtho(true); }},
      {"orbitBy", [](CameraRig& rig) { rig.orbitBy(5, 0); }},
      {"panBy", [](CameraRig& rig) { rig.panBy(5, 0, 600); }},
      {"dollyBy", [](CameraRig& rig) { rig.dollyBy(5); }},
      {"setCameraHeight", [](CameraRig& rig) { rig.setCameraHeight(9); }},
      {"setCameraDistance", [](CameraRig& rig) { rig.setCameraDistance(30); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    CameraRig rig(clock);
    rig.animateCamera({-40, 5, 3}, {1, 1, 1});
    clock.advance(100ms);
    rig.update();
    c.act(rig);
    EXPECT_FALSE(rig.animating());
    const glm::dvec3 position = rig.position(), target = rig.target();
    clock.advance(500ms);
    EXPECT_FALSE(rig.update());
    EXPECT_EQ(rig.position(), position);
    EXPECT_EQ(rig.target(), target);
  }
}

TEST(CameraRigAnimation, APerspectiveCameraIgnoresAZoom) {
  FakeClock clock;
  CameraRig rig(clock);
  // The zoom of 7 is dropped because the camera is perspective, but the position still reaches its
  // goal.
  rig.animateCamera({1, 2, 30}, {0, 0, 0}, 7.0);
  finish(clock, rig);
  EXPECT_EQ(rig.zoom(), 1);
  expectNear(rig.position(), {1, 2, 30});
}

// --- Framing ----------------------------------------------------------------------------------

TEST(CameraRigFraming, FittingDistanceUsesTheLensAndTheNarrowerSide) {
  struct Case {
    const char* name;
    double fov, radius, width, height, distance;  // r / sin(atan(tan(fov / 2) x min(1, w / h))) x 1.08
  };
  // Worked example for "45, wide": the narrower side gives min(1, 800/600) = 1, the angle stays
  // 22.5 degrees, sin is 0.38268, and 10 / 0.38268 x 1.08 = 28.22. For "45, tall", 0.41421 x 0.75
  // gives about 17.26 degrees and 36.40.
  const Case cases[] = {
      {"45, wide", 45, 10, 800, 600, 28.2217600413},
      {"45, tall", 45, 10, 600, 800, 36.4036076315},
      {"30, wide", 30, 10, 800, 600, 41.7279956957},
      {"30, tall", 30, 10, 600, 800, 54.8159850940},
      {"45, very tall", 45, 5, 300, 900, 39.4812919573},
      {"45, square", 45, 10, 500, 500, 28.2217600413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    CameraRig rig(clock);
    rig.setFieldOfView(c.fov);
    EXPECT_NEAR(rig.fittingDistance(c.radius, c.width, c.height), c.distance, 1e-6);
  }
}

TEST(CameraRigFraming, EveryCornerOfTheBoxShowsInThePane) {
  const Bounds3 boxes[] = {
      {{-8, 0, -8}, {8, 4, 8}},       // flat and wide
      {{3, -2, 5}, {5, 40, 7}},       // a tall thin tower off the origin
      {{-1, -1, -1}, {1, 1, 1}},      // small: the radius is at least 4
      {{100, 0, -300}, {160, 10, -200}},
  };
  const std::array<double, 2> panes[] = {{800, 600}, {600, 800}, {300, 900}, {1600, 400}};
  // nullopt keeps the current direction. (0, 1, 0.002) looks down almost straight.
  const std::optional<glm::dvec3> directions[] = {std::nullopt, glm::dvec3(0, 1, 0.002), glm::dvec3(-1, 0.3, 0.2)};
  for (const bool ortho : {false, true}) {
    for (const double fov : {30.0, 45.0}) {
      for (const Bounds3& box : boxes) {
        for (const auto& [width, height] : panes) {
          for (const auto& direction : directions) {
            SCOPED_TRACE(testing::Message() << (ortho ? "orthographic" : "perspective") << " fov " << fov << " box "
                                            << box.min.x << ".." << box.max.x << " pane " << width << "x" << height
                                            << (direction ? " along a direction" : " from here"));
            FakeClock clock;
            CameraRig rig(clock);
            rig.setFieldOfView(fov);
            rig.setOrtho(ortho);
            // false asks for the fitting distance; the keep-distance case in the next test passes
            // true.
            rig.frame(box, direction, false, width, height);
            finish(clock, rig);
            expectNear(rig.target(), box.centre());
            const double widest = widestCorner(rig, box, width, height);
            // Every corner within plus or minus 1 means the whole box is inside the pane.
            EXPECT_LE(widest, 1.0);
            // The tower seen from the top is a small square inside its tall bounding sphere.
            const bool endOn = box.max.y - box.min.y > 20 && direction && direction->y == 1;
            if (!endOn) {
              // Corners reaching at least 0.2 show the box was brought close enough to fill part
              // of the pane.
              EXPECT_GT(widest, 0.2) << "framed, not lost in the distance";
            }
          }
        }
      }
    }
  }
}

TEST(CameraRigFraming, KeepingTheDistanceKeepsDistanceAndZoom) {
  FakeClock clock;
  CameraRig rig(clock);
  rig.setOrtho(true);
  rig.setZoom(3);
  const double distance = rig.distance();
  const Bounds3 box{{0, 0, 0}, {10, 10, 10}};
  // Only the direction of (0, 0, 5) counts: the camera ends at the target plus (0, 0, distance),
  // with the zoom unchanged.
  rig.frame(box, glm::dvec3(0, 0, 5), true, 800, 600);
  finish(clock, rig);
  expectNear(rig.target(), {5, 5, 5});
  expectNear(rig.position(), glm::dvec3(5, 5, 5) + glm::dvec3(0, 0, distance));
  EXPECT_EQ(rig.zoom(), 3);

  // frameBox: the current direction, the fitting distance, and the zoom showing 1.1 r.
  rig.frameBox(box, 800, 600);
  finish(clock, rig);
  // The radius is half the box diagonal: sqrt(10^2 + 10^2 + 10^2) / 2, about 8.66.
  const double radius = std::sqrt(300.0) / 2;
  // A zoom of halfHeight / (1.1 r) makes the visible half-height 1.1 r, about 9.53.
  EXPECT_NEAR(rig.zoom(), rig.orthoHalfHeight() / (1.1 * radius), kEps);
  expectNear(glm::normalize(rig.position() - rig.target()), {0, 0, 1});
  EXPECT_NEAR(rig.distance(), rig.fittingDistance(radius, 800, 600), 1e-6);
}

TEST(CameraRigFraming, FrameActiveLooksAtTheActiveObject) {
  FakeClock clock;
  Project project(clock);
  CameraRig rig(clock);
  // No voxels: the space box (-16, 0, -16) ... (15, 31, 15), as cells, at the object's position.
  ObjectPatch move;
  move.position = Vec3{10, 0, 0};
  project.setProps("Move", project.activeId(), move);
  rig.frameActive(project, 800, 600);
  finish(clock, rig);
  // Cells -16 to 15 span -16 to 16, so the box centre is (0, 16, 0); the move adds 10 to x.
  expectNear(rig.target(), {10, 16, 0});
  // With voxels: their bounds.
  project.writeCells("Fill", std::vector<CellWrite>{{0, 0, 0, 1}, {3, 5, 1, 1}});
  rig.frameActive(project, 800, 600);
  finish(clock, rig);
  // Cells (0,0,0) and (3,5,1) span 0..4, 0..6 and 0..2, giving centre (2, 3, 1); adding the
  // position (10, 0, 0) gives (12, 3, 1).
  expectNear(rig.target(), {12, 3, 1});
}

TEST(CameraRigFraming, TheBoxIsTheSelectionOrEverythingVisible) {
  FakeClock clock;
  Project project(clock);
  const std::string first = project.activeId();
  project.writeCells("Fill", std::vector<CellWrite>{{0, 0, 0, 1}, {2, 3, 4, 1}});
  NewObject other;
  other.position = {20, 0, 0};
  other.cells = {{0, 0, 0, 1}};
  project.addObject("Other", other, false);
  NewObject hidden;
  hidden.position = {-50, 0, 0};
  hidden.cells = {{0, 0, 0, 1}};
  const std::string hiddenId = project.addObject("Hidden", hidden, false);
  ObjectPatch hide;
  hide.visible = false;
  project.setProps("Hide", hiddenId, hide);
  ObjectPatch move;
  move.position = Vec3{5, 0, 0};
  project.setProps("Move", first, move);

  CellMask selection;
  selection.addCell(1, 1, 1);
  // The two cells span 1..2, 1..3 and 1..41; shifted by the object's x of 5, that is (6, 1, 1) to
  // (7, 3, 41).
  selection.addCell(1, 2, 40);  // a second chunk
  CellMask none;

  struct Case {
    const char* name;
    const CellMask* selection;
    bool ignoreSelection;
    Bounds3 expected;
  };
  // The first object's cells span 0..3, 0..4 and 0..5, shifted to x 5..8; the other object's cell
  // spans 20..21. The hidden object at -50 is left out.
  const Bounds3 everything{{5, 0, 0}, {21, 4, 5}};
  const Case cases[] = {
      {"the selection, at the object's position", &selection, false, {{6, 1, 1}, {7, 3, 41}}},
      {"Frame Everything ignores the selection", &selection, true, everything},
      {"an empty selection", &none, false, everything},
      {"no selection", nullptr, false, everything},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bounds3 box = frameBounds(project, c.selection, c.ignoreSelection);
    expectNear(box.min, c.expected.min);
    expectNear(box.max, c.expected.max);
  }
  EXPECT_EQ(selection.size(), 2) << "the selection stays as it was";

  FakeClock emptyClock;
  Project empty(emptyClock);
  // A project with nothing in it frames the same default box as the flat, wide box in the framing
  // test.
  const Bounds3 box = frameBounds(empty, nullptr, false);
  expectNear(box.min, {-8, 0, -8});
  expectNear(box.max, {8, 4, 8});
}

// --- Standard views ---------------------------------------------------------------------------

TEST(CameraRigViews, LookAlongTheirDirectionKeepingTheDistance) {
  struct Case {
    const char* name;
    glm::dvec3 direction;
    bool ortho;  // afterwards, from a perspective camera
  };
  const Case cases[] = {
      {"iso", {1, 0.8165, 1}, true},   {"front", {0, 0, 1}, false}, {"top", {0, 1, 0.002}, false},
      {"side", {1, 0, 0}, false},      {"x", {1, 0, 0}, false},     {"-x", {-1, 0, 0}, false},
      {"y", {0, 1, 0.002}, false},     {"-y", {0, -1, 0.002}, false}, {"z", {0, 0, 1}, false},
      {"-z", {0, 0, -1}, false},
  };
  const Bounds3 box{{-2, 0, -2}, {6, 4, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    CameraRig rig(clock);
    const double distance = rig.distance();
    // setView returns true for a known name and keeps the current distance while turning to that
    // direction.
    ASSERT_TRUE(rig.setView(c.name, box, 800, 600));
    EXPECT_EQ(rig.ortho(), c.ortho);
    finish(clock, rig);
    expectNear(rig.target(), box.centre());
    EXPECT_NEAR(rig.distance(), distance, 1e-9);
    expectNear(glm::normalize(rig.position() - rig.target()), glm::normalize(c.direction));
    EXPECT_TRUE(std::isfinite(rig.view(1.3).view[0][0])) << "a view matrix even looking straight down";
  }
  FakeClock clock;
  CameraRig rig(clock);
  // An unknown name returns false and starts no animation.
  EXPECT_FALSE(rig.setView("diagonal", box, 800, 600));
  EXPECT_FALSE(rig.animating());
}

// --- Direct moves -----------------------------------------------------------------------------

TEST(CameraRigMoves, OrbitKeepsThePolarAngleOffThePoles) {
  struct Case {
    const char* name;
    glm::dvec3 position;
    double dx, dy;
    double polar;  // expected afterwards
  };
  const double pi = std::numbers::pi;
  // A dy of 50 turns the camera by 0.4, so 0.008 per unit. Starting from above at a polar angle of
  // about 0.002, a dy of -10 adds 0.08. Large steps stop at 0.05 from either pole.
  const Case cases[] = {
      {"over the top", {0, 0, 10}, 0, 1000, 0.05},
      {"under the bottom", {0, 0, 10}, 0, -1000, pi - 0.05},
      {"a small step up", {0, 0, 10}, 0, 50, pi / 2 - 0.4},
      {"from straight above", {0, 10, 0.02}, 0, -10, 0.002 + 0.08},
      {"turning only", {0, 0, 10}, 100, 0, pi / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    CameraRig rig(clock);
    rig.place(c.position, {0, 0, 0});
    const double distance = rig.distance();
    rig.orbitBy(c.dx, c.dy);
    EXPECT_NEAR(polarOf(rig), c.polar, 1e-6);
    EXPECT_NEAR(rig.distance(), distance, 1e-9);
    EXPECT_GE(polarOf(rig), 0.05 - 1e-12);
    EXPECT_LE(polarOf(rig), pi - 0.05 + 1e-12);
  }
  FakeClock clock;
  CameraRig rig(clock);
  rig.place({0, 0, 10}, {0, 0, 0});
  rig.orbitBy(100, 0);
  // Orbiting uses the same 0.008 per unit sideways: a dx of 100 turns the azimuth to -0.8, toward
  // -X.
  EXPECT_NEAR(azimuthOf(rig), -0.8, 1e-12);
}

TEST(CameraRigMoves, PanDollyHeightAndDistance) {
  struct Case {
    const char* name;
    bool ortho;
    void (*act)(CameraRig&);
    glm::dvec3 position, target;
    double zoom;
  };
  // Perspective: camera at (0, 0, 10) looking at the origin; right is +X, up is +Y.
  // Orthographic: the same place, half-height 0.42 x 10 = 4.2.
  const Case cases[] = {
      {"pan perspective", false, [](CameraRig& rig) { rig.panBy(100, 50, 600); }, {-1.8, 0.9, 10}, {-1.8, 0.9, 0}, 1},
      {"pan orthographic", true, [](CameraRig& rig) { rig.panBy(100, 0, 600); },
       {-2 * 4.2 / 2 / 600 * 100, 0, 10}, {-2 * 4.2 / 2 / 600 * 100, 0, 0}, 2},
      {"dolly closer", false, [](CameraRig& rig) { rig.dollyBy(100); }, {0, 0, 5.488116360940264}, {0, 0, 0}, 1},
      {"dolly away", false, [](CameraRig& rig) { rig.dollyBy(-100); }, {0, 0, 18.221188003905088}, {0, 0, 0}, 1},
      {"dolly no closer than 1", false, [](CameraRig& rig) { rig.dollyBy(1000); }, {0, 0, 1}, {0, 0, 0}, 1},
      {"dolly orthographic", true, [](CameraRig& rig) { rig.dollyBy(100); }, {0, 0, 10}, {0, 0, 0},
       2 * 1.8221188003905089},
      {"dolly orthographic to the limit", true, [](CameraRig& rig) { rig.dollyBy(1e4); }, {0, 0, 10}, {0, 0, 0}, 80},
      {"height", false, [](CameraRig& rig) { rig.setCameraHeight(7); }, {0, 7, 10}, {0, 0, 0}, 1},
      {"distance", false, [](CameraRig& rig) { rig.setCameraDistance(25); }, {0, 0, 25}, {0, 0, 0}, 1},
      {"distance at least 1", false, [](CameraRig& rig) { rig.setCameraDistance(0.2); }, {0, 0, 1}, {0, 0, 0}, 1},
      {"no number", false, [](CameraRig& rig) { rig.setCameraDistance(std::nan("")); }, {0, 0, 10}, {0, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    CameraRig rig(clock);
    rig.place({0, 0, 10}, {0, 0, 0});
    if (c.ortho) {
      rig.setOrtho(true);
      rig.setZoom(2);
    }
    c.act(rig);
    expectNear(rig.position(), c.position);
    expectNear(rig.target(), c.target);
    EXPECT_NEAR(rig.zoom(), c.zoom, kEps);
  }
}

TEST(CameraRigMoves, ZoomSteps) {
  FakeClock clock;
  CameraRig rig(clock);
  rig.place({0, 0, 10}, {0, 0, 0});
  rig.zoomBy(0.8);
  // The second step starts from where the first was going: 10 x 0.8 x 0.8 = 6.4.
  rig.zoomBy(0.8);  // before the first has ended: both count
  finish(clock, rig);
  expectNear(rig.position(), {0, 0, 6.4});
  rig.zoomBy(1.25);
  finish(clock, rig);
  expectNear(rig.position(), {0, 0, 8});

  rig.setOrtho(true);
  // An orthographic zoom step divides the factor into the zoom: 1 / 0.8 = 1.25; the position stays
  // put.
  rig.zoomBy(0.8);
  finish(clock, rig);
  EXPECT_NEAR(rig.zoom(), 1.25, kEps);
  expectNear(rig.position(), {0, 0, 8});
}

TEST(CameraRigMoves, CameraInfoRoundsToATenth) {
  FakeClock clock;
  CameraRig rig(clock);
  rig.place({3.04, 5.56, 0}, {0, 5.56, 0});
  EXPECT_EQ(rig.cameraInfo(), (CameraInfo{5.6, 3.0}));
  // The height is the camera's own y. The distance is the straight line to the target:
  // sqrt(12.96^2 + 2.26^2) is about 13.16, which rounds to 13.2.
  rig.place({0, -2.26, 0}, {0, 0, -12.96});
  EXPECT_NEAR(rig.cameraInfo().height, -2.3, 1e-12);
  EXPECT_NEAR(rig.cameraInfo().distance, 13.2, 1e-12);
}

TEST(CameraRigMoves, FocusGoesToTheCellUnderThePointer) {
  FakeClock clock;
  CameraRig rig(clock);
  rig.place({0, 0, 20}, {0, 0, 0});
  EXPECT_FALSE(rig.focusOn(std::nullopt));
  PickHit ground;
  ground.cell = {1, 0, 1};
  ground.ground = true;
  EXPECT_FALSE(rig.focusOn(ground)) << "the ground is not the model";
  EXPECT_FALSE(rig.animating());
  EXPECT_EQ(kFocusMissText, "Point at the model, then press Alt+F");

  PickHit voxel;
  voxel.cell = {4, 2, -3};
  voxel.objId = "obj_a";
  ASSERT_TRUE(rig.focusOn(voxel));
  finish(clock, rig);
  // The target goes to the centre of the cell. The camera keeps its direction, +Z, but moves to a
  // distance of 14.
  expectNear(rig.target(), {4.5, 2.5, -2.5});
  expectNear(rig.position(), glm::dvec3(4.5, 2.5, -2.5) + glm::dvec3(0, 0, 14));
}

// --- Saved views ------------------------------------------------------------------------------

TEST(CameraRigSavedViews, GoingBeforeSavingOnlyReports) {
  FakeClock clock;
  CameraRig rig(clock);
  ViewSettings settings;
  EXPECT_EQ(goToView(rig, settings, 5), "No view 5 yet. Ctrl+Alt+5 saves the current one.");
  EXPECT_FALSE(rig.animating());
  expectNear(rig.position(), CameraRig::kStartPosition);

  rig.setOrtho(true);
  rig.setZoom(2.5);
  rig.place({1, 2, 3}, {4, 5, 6});
  EXPECT_EQ(saveView(rig, settings, 5), "Saved view 5. Alt+5 brings you back here.");
  EXPECT_EQ(saveView(rig, settings, 10), std::nullopt);
  ASSERT_TRUE(settings.view(5));
  EXPECT_EQ(*settings.view(5), (SavedView{{1, 2, 3}, {4, 5, 6}, true, 2.5}));

  rig.setOrtho(false);
  rig.place({40, 40, 40}, {0, 0, 0});
  // No message means success. The saved orthographic flag applies at once, before the animation
  // moves the camera.
  EXPECT_EQ(goToView(rig, settings, 5), std::nullopt);
  EXPECT_TRUE(rig.ortho());
  finish(clock, rig);
  expectNear(rig.position(), {1, 2, 3});
  expectNear(rig.target(), {4, 5, 6});
  EXPECT_NEAR(rig.zoom(), 2.5, kEps);

  // A view that reached the settings unchecked is still refused.
  settings.views[6] = SavedView{{std::nan(""), 0, 0}, {0, 0, 0}, false, 1};
  EXPECT_EQ(goToView(rig, settings, 7), missingViewText(7));
  EXPECT_TRUE(std::isfinite(rig.position().x));
}

}  // namespace
}  // namespace morl
