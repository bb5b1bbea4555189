/*
 * Checks how a viewport is split into panes, how each pane's camera is aimed and projected, and
 * how panes react to activation, closing, trading places with the main camera, menus and saved
 * settings. Every layout is built by layoutOf over the same odd-sized viewport and the scene box
 * kScene, so expected rectangles, camera distances and sizes can be written as exact numbers.
 * project turns a pane's CameraView into normalised device coordinates, so the on-screen direction
 * of a world offset can be checked. The menu tests record hook calls in order through MenuLog, and
 * the settings tests go through JSON records.
 */
#include "render/panes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <nlohmann/json.hpp>

namespace morl {
namespace {

// Tolerance for values that pass through floating-point camera maths.
constexpr double kEps = 1e-9;
constexpr int kWidth = 1001;  // odd sizes: the halves differ by one pixel
constexpr int kHeight = 601;

// Checks each component on its own, so a failure reports which axis is off.
void expectNear(const glm::dvec3& actual, const glm::dvec3& expected, double tolerance = kEps) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A world point in normalised device coordinates of a camera.
glm::dvec3 project(const CameraView& camera, const glm::dvec3& point) {
  // The point gets w = 1, and dividing by clip.w gives device coordinates in which visible points
  // lie within -1..1 on each axis.
  const glm::dvec4 clip = camera.projection * camera.view * glm::dvec4(point, 1.0);
  return glm::dvec3(clip) / clip.w;
}

// A scene of radius 10 around (1, 2, 3): half the diagonal of a 20 / sqrt(3) cube is 10.
const double kSide = 20 / std::sqrt(3.0);
// Box from centre minus half the side to centre plus half the side: its half diagonal is sqrt(3) *
// kSide / 2 = sqrt(3) * 10 / sqrt(3) = 10, matching kSceneRadius.
const Bounds3 kScene{glm::dvec3(1, 2, 3) - glm::dvec3(kSide / 2), glm::dvec3(1, 2, 3) + glm::dvec3(kSide / 2)};
const glm::dvec3 kSceneCentre{1, 2, 3};
// The expected pane sizes below are 1.15 times this radius and camera distances are 3 times it, so
// it must agree with what the layout derives from kScene.
constexpr double kSceneRadius = 10;

// controllerTarget goes to setLayout, and the main pane takes it as its stored target when it is
// active.
PaneLayout layoutOf(PaneSplit split, const glm::dvec3& controllerTarget = {0, 2, 0}) {
  PaneLayout layout;
  layout.setLayout(split, kWidth, kHeight, kScene, controllerTarget);
  return layout;
}

// Pane views in pane order, so whole layouts can be compared with one expected list.
std::vector<PaneView> viewsOf(const PaneLayout& layout) {
  std::vector<PaneView> views;
  for (const Pane& pane : layout.panes()) views.push_back(pane.view);
  return views;
}

// --- Layouts ------------------------------------------------------------------------------------

TEST(PaneLayoutRects, EveryLayoutSplitsTheViewportAtItsHalves) {
  // s = floor(1001 / 2) = 500 and t = floor(601 / 2) = 300: the right and bottom panes get the
  // odd pixel.
  struct Case {
    const char* text;
    std::vector<PaneRect> rects;
  };
  // Rectangles are {x, y, width, height}, and the first one is always the main pane, e.g. t-right
  // puts it at x 500 with width 501. Texts match case-sensitively, so "T-LEFT" falls back to
  // single just like "grid".
  const Case cases[] = {
      {"single", {{0, 0, 1001, 601}}},
      {"h2", {{0, 0, 1001, 300}, {0, 300, 1001, 301}}},
      {"v2", {{0, 0, 500, 601}, {500, 0, 501, 601}}},
      {"quad", {{0, 0, 500, 300}, {500, 0, 501, 300}, {0, 300, 500, 301}, {500, 300, 501, 301}}},
      {"t-left", {{0, 0, 500, 601}, {500, 0, 501, 300}, {500, 300, 501, 301}}},
      {"t-right", {{500, 0, 501, 601}, {0, 0, 500, 300}, {0, 300, 500, 301}}},
      {"t-top", {{0, 0, 1001, 300}, {0, 300, 500, 301}, {500, 300, 501, 301}}},
      {"t-bottom", {{0, 300, 1001, 301}, {0, 0, 500, 300}, {500, 0, 501, 300}}},
      {"grid", {{0, 0, 1001, 601}}},  // any other value counts as single
      {"T-LEFT", {{0, 0, 1001, 601}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PaneSplit split = paneSplitFromText(c.text);
    EXPECT_EQ(layoutRects(split, kWidth, kHeight), c.rects);
    // The free function paneCount must agree with the number of rectangles for the same split.
    EXPECT_EQ(paneCount(split), c.rects.size());
    // The layout lays its panes out the same way.
    const PaneLayout layout = layoutOf(split);
    // ASSERT, not EXPECT, so the loop below never indexes past the panes that exist.
    ASSERT_EQ(layout.paneCount(), c.rects.size());
    for (std::size_t i = 0; i < c.rects.size(); ++i) EXPECT_EQ(layout.pane(i).rect, c.rects[i]) << "pane " << i;
  }
}

TEST(PaneLayoutRects, TextsRoundTrip) {
  for (const PaneSplit split : {PaneSplit::Single, PaneSplit::H2, PaneSplit::V2, PaneSplit::Quad, PaneSplit::TLeft,
                                PaneSplit::TRight, PaneSplit::TTop, PaneSplit::TBottom}) {
    EXPECT_EQ(paneSplitFromText(paneSplitText(split)), split) << paneSplitText(split);
  }
  // Every view an extra pane can show must survive text and back; "main" also parses, though it is
  // not one of those views.
  for (const PaneView view : kExtraPaneViews) EXPECT_EQ(paneViewFromText(paneViewText(view)), view);
  EXPECT_EQ(paneViewFromText("main"), PaneView::Main);
  // An unknown name and a wrongly capitalised one both give an empty result.
  EXPECT_FALSE(paneViewFromText("side"));
  EXPECT_FALSE(paneViewFromText("Top"));
}

TEST(PaneLayoutChange, ANewPaneCountStartsAfreshFromTheMainPane) {
  PaneLayout layout = layoutOf(PaneSplit::Quad, {0, 2, 0});
  // Quad starts with the main pane and the default extra views Top, Front and Right.
  EXPECT_EQ(viewsOf(layout), (std::vector<PaneView>{PaneView::Main, PaneView::Top, PaneView::Front, PaneView::Right}));
  EXPECT_EQ(layout.active(), 0u);
  // The main pane's size is 20 here, twice the scene radius, while each extra pane gets 1.15 times
  // the radius.
  EXPECT_DOUBLE_EQ(layout.pane(0).size, 20);
  for (std::size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    expectNear(layout.pane(i).target, kSceneCentre);
    EXPECT_NEAR(layout.pane(i).size, 1.15 * kSceneRadius, kEps);
  }

  // The controller orbits pane 2 around a target of its own, then the layout loses panes: the
  // main pane is active again with the target it had, and the views come from paneViews.
  layout.activate(2, {0, 2, 0});
  layout.pane(3).size = 99;
  // True because the pane count drops from 4 to 3. Pane 2 was active, so {7, 7, 7} belongs to no
  // pane and the main pane keeps the {0, 2, 0} it stored when pane 2 was activated.
  EXPECT_TRUE(layout.setLayout(PaneSplit::TTop, kWidth, kHeight, kScene, {7, 7, 7}));
  EXPECT_EQ(layout.active(), 0u);
  expectNear(layout.pane(0).target, {0, 2, 0});
  EXPECT_EQ(viewsOf(layout), (std::vector<PaneView>{PaneView::Main, PaneView::Top, PaneView::Front}));

  // With the main pane active, the controller's target is the main pane's to keep.
  EXPECT_TRUE(layout.setLayout(PaneSplit::Single, kWidth, kHeight, kScene, {4, 5, 6}));
  expectNear(layout.pane(0).target, {4, 5, 6});
}

TEST(PaneLayoutChange, TheSameCountOrAResizeOnlyMovesRectangles) {
  PaneLayout layout = layoutOf(PaneSplit::TLeft);
  ASSERT_TRUE(layout.setPaneView(1, PaneView::Iso));
  layout.activate(2, {0, 2, 0});
  const std::vector<Pane> before = layout.panes();

  // Both T layouts have three panes, so this returns false and keeps the panes, their views and
  // the active index; only the rectangles move.
  EXPECT_FALSE(layout.setLayout(PaneSplit::TBottom, kWidth, kHeight, kScene, {9, 9, 9}));
  EXPECT_EQ(layout.layout(), PaneSplit::TBottom);
  EXPECT_EQ(layout.active(), 2u);
  EXPECT_EQ(layout.pane(0).rect, (PaneRect{0, 300, 1001, 301}));
  layout.resize(400, 200);
  // At 400 x 200 the halves are 200 and 100, so pane 2 of t-bottom is the upper right quarter.
  EXPECT_EQ(layout.pane(2).rect, (PaneRect{200, 0, 200, 100}));
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(i);
    // Copying the old pane and swapping in the new rectangle checks that nothing but the rectangle
    // changed.
    Pane expected = before[i];
    expected.rect = layout.pane(i).rect;
    EXPECT_EQ(layout.pane(i), expected);
  }
}

// --- Aiming and cameras ---------------------------------------------------------------------------

TEST(PaneAiming, EachViewLooksFromItsSideWithItsUp) {
  // `right` and `up` are the world directions that must show to the right and upward.
  struct Case {
    PaneView view;
    glm::dvec3 direction;  // from the centre toward the camera, before normalising
    glm::dvec3 up;
    glm::dvec3 right;
  };
  // Each direction is normalised before use, so only its ratios matter.
  const Case cases[] = {
      {PaneView::Top, {0, 1, 0}, {0, 0, -1}, {1, 0, 0}},
      {PaneView::Bottom, {0, -1, 0}, {0, 0, 1}, {1, 0, 0}},
      {PaneView::Front, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
      {PaneView::Back, {0, 0, -1}, {0, 1, 0}, {-1, 0, 0}},
      {PaneView::Right, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      {PaneView::Left, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {PaneView::Iso, {1, 0.8165, 1}, {0, 1, 0}, glm::normalize(glm::dvec3(1, 0, -1))},
      {PaneView::Persp, {1, 0.75, 1.2}, {0, 1, 0}, glm::normalize(glm::dvec3(1.2, 0, -1))},
  };
  FakeClock clock;
  // The main camera is needed only because paneView takes it; extra panes project from their own
  // cameras.
  const CameraRig main(clock);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(paneViewText(c.view)));
    PaneLayout layout = layoutOf(PaneSplit::V2);
    ASSERT_TRUE(layout.setPaneView(1, c.view));
    // Radius 4: the camera sits 3 * 4 = 12 from the centre and the pane's size becomes 1.15 * 4 =
    // 4.6.
    layout.aimPane(1, {1, 2, 3}, 4);
    const Pane& pane = layout.pane(1);
    expectNear(pane.camera.position, glm::dvec3(1, 2, 3) + glm::normalize(c.direction) * 12.0);
    expectNear(pane.camera.target, {1, 2, 3});
    expectNear(pane.target, {1, 2, 3});
    expectNear(pane.camera.up, c.up);
    // Aiming resets zoom to 1.
    EXPECT_DOUBLE_EQ(pane.camera.zoom, 1);
    EXPECT_DOUBLE_EQ(pane.size, 1.15 * 4);

    const CameraView view = layout.paneView(1, main);
    const glm::dvec3 centre = project(view, {1, 2, 3});
    // The aimed centre lands in the middle of the pane.
    EXPECT_NEAR(centre.x, 0, 1e-9);
    EXPECT_NEAR(centre.y, 0, 1e-9);
    // One unit along `right` must land right of centre on the same row, and one unit along `up`
    // above it.
    EXPECT_GT(project(view, glm::dvec3(1, 2, 3) + c.right).x, 0.01);
    EXPECT_NEAR(project(view, glm::dvec3(1, 2, 3) + c.right).y, 0, 1e-9);
    EXPECT_GT(project(view, glm::dvec3(1, 2, 3) + c.up).y, 0.01);
  }
}

TEST(PaneAiming, TheSceneRadiusIsAtLeastSix) {
  PaneLayout layout;
  const Bounds3 small{{0, 0, 0}, {2, 2, 2}};
  layout.setLayout(PaneSplit::V2, kWidth, kHeight, small, {0, 0, 0});
  // The 2-unit box has a half diagonal of sqrt(3), about 1.73, so the radius is raised to 6 and
  // the top camera sits 3 * 6 = 18 above the box centre (1, 1, 1).
  expectNear(layout.pane(1).camera.position, glm::dvec3(1, 1, 1) + glm::dvec3(0, 18, 0));  // top: 3 x 6 up
  EXPECT_DOUBLE_EQ(layout.pane(1).size, 1.15 * 6);
  // Re-aims the extra panes at kScene: radius 10 puts the top camera 30 above the scene centre.
  layout.aimAtScene(kScene);
  EXPECT_NEAR(layout.pane(1).size, 1.15 * kSceneRadius, kEps);
  expectNear(layout.pane(1).camera.position, kSceneCentre + glm::dvec3(0, 30, 0));
}

TEST(PaneCameras, EachPaneProjectsWithItsOwnAspect) {
  FakeClock clock;
  CameraRig main(clock);
  PaneLayout layout = layoutOf(PaneSplit::TLeft);  // pane 0: 500 x 601, panes 1, 2: 501 x 300 and 501 x 301

  // The main pane is the main camera seen through the main pane's rectangle.
  const CameraView mainView = layout.paneView(0, main);
  // The main pane's aspect is its own rectangle's, 500 / 601, not that of the whole viewport.
  const CameraView expected = main.view(500.0 / 601.0);
  EXPECT_EQ(mainView.projection, expected.projection);
  EXPECT_EQ(mainView.view, expected.view);

  // An orthographic pane shows `size` / zoom up and that times the aspect across.
  Pane& top = layout.pane(1);
  // With zoom 2, half the visible height is size / 2 rather than size.
  top.camera.zoom = 2;
  const CameraView topView = layout.paneView(1, main);
  const double halfHeight = top.size / 2;
  const double aspect = 501.0 / 300.0;
  // For the top view `up` on screen is world -z, so moving halfHeight along -z reaches the upper
  // edge, y = 1; moving halfHeight * aspect along +x reaches the right edge.
  EXPECT_NEAR(project(topView, top.camera.target + glm::dvec3(0, 0, -halfHeight)).y, 1, 1e-9);
  EXPECT_NEAR(project(topView, top.camera.target + glm::dvec3(halfHeight * aspect, 0, 0)).x, 1, 1e-9);
  // Orthographic panes see behind their camera, as far as 5000.
  EXPECT_LT(std::abs(project(topView, top.camera.position + glm::dvec3(0, 100, 0)).z), 1);

  // A "persp" pane: the 45-degree lens at the pane's aspect, near 0.1.
  ASSERT_TRUE(layout.setPaneView(2, PaneView::Persp));
  const CameraView perspView = layout.paneView(2, main);
  // A 45-degree vertical lens: 1 / tan(22.5 degrees), about 2.414, in the y scale of the
  // projection.
  const double focal = 1 / std::tan(glm::radians(22.5));
  EXPECT_NEAR(perspView.projection[1][1], focal, 1e-9);
  // Pane 2 of t-left is 501 x 301, so the x scale is the focal value divided by that aspect.
  EXPECT_NEAR(perspView.projection[0][0], focal / (501.0 / 301.0), 1e-9);
  // A point 0.1 ahead of the camera along the pane's forward axis sits on the near plane, depth
  // -1.
  EXPECT_NEAR(project(perspView, layout.pane(2).camera.position + layout.paneBasis(2, main).forward * 0.1).z, -1,
              1e-9);
}

TEST(PaneCameras, ChoosingAViewKeepsWhatThePaneLooksAtAndHowMuchItShows) {
  PaneLayout layout = layoutOf(PaneSplit::V2);
  Pane& pane = layout.pane(1);
  pane.camera.target = {5, 0, 5};
  // Size 11.5 at zoom 2 shows a half height of 5.75.
  pane.camera.zoom = 2;  // shows 11.5 / 2 up from the centre
  ASSERT_TRUE(layout.setPaneView(1, PaneView::Left));
  EXPECT_EQ(layout.pane(1).view, PaneView::Left);
  // paneViews holds only extra panes, so pane 1's view is entry 0.
  EXPECT_EQ(layout.paneViews()[0], PaneView::Left);
  expectNear(layout.pane(1).camera.target, {5, 0, 5});
  // The new view resets zoom to 1 and takes the shown height into size: 1.15 * 10 / 2 = 5.75, so
  // the visible height is unchanged.
  EXPECT_DOUBLE_EQ(layout.pane(1).camera.zoom, 1);
  EXPECT_NEAR(layout.pane(1).size, 1.15 * kSceneRadius / 2, kEps);
  // Rejected: an extra pane cannot show Main, the main pane's view cannot be set, and v2 has no
  // pane 2.
  EXPECT_FALSE(layout.setPaneView(1, PaneView::Main));
  EXPECT_FALSE(layout.setPaneView(0, PaneView::Top));
  EXPECT_FALSE(layout.setPaneView(2, PaneView::Top));
}

// --- Pointer ------------------------------------------------------------------------------------

TEST(PaneActivation, StoresTheControllersTargetAndRestoresThePanes) {
  PaneLayout layout = layoutOf(PaneSplit::Quad);
  layout.pane(3).target = {3, 3, 3};

  // Activating returns the pane's stored target for the controller and stores the controller's
  // current target in the pane that was active, here the main pane.
  expectNear(layout.activate(3, {10, 0, 0}), {3, 3, 3});
  EXPECT_EQ(layout.active(), 3u);
  expectNear(layout.pane(0).target, {10, 0, 0});  // the main pane keeps where the controller was

  // Pane 1 was never given a target, so it returns the scene centre it was aimed at.
  expectNear(layout.activate(1, {3, 4, 5}), kSceneCentre);
  expectNear(layout.pane(3).target, {3, 4, 5});
  expectNear(layout.activate(0, {1, 1, 1}), {10, 0, 0});
  expectNear(layout.pane(1).target, {1, 1, 1});

  // A pane that does not exist changes nothing.
  expectNear(layout.activate(4, {8, 8, 8}), {8, 8, 8});
  EXPECT_EQ(layout.active(), 0u);
  expectNear(layout.pane(0).target, {10, 0, 0});
}

TEST(PaneActivation, PaneUnderAPointAndWhereRotationIsAllowed) {
  const PaneLayout layout = layoutOf(PaneSplit::Quad);
  struct Case {
    double x, y;
    std::optional<std::size_t> pane;
  };
  // Rectangles are half-open: x 499.5 is still pane 0, x 500 starts pane 1, and x 1001, y 601 and
  // x -1 hit nothing.
  const Case cases[] = {
      {0, 0, 0},       {499.5, 299.5, 0}, {500, 0, 1},   {1000.9, 299, 1}, {0, 300, 2},
      {500, 300, 3},   {1000, 600, 3},    {1001, 10, {}}, {10, 601, {}},    {-1, 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    EXPECT_EQ(layout.paneAt(c.x, c.y), c.pane);
  }

  PaneLayout views = layoutOf(PaneSplit::V2);
  // Only the main pane and the persp and iso views may rotate; a pane that does not exist may not.
  EXPECT_TRUE(views.rotationEnabled(0));
  for (const PaneView view : kExtraPaneViews) {
    ASSERT_TRUE(views.setPaneView(1, view));
    EXPECT_EQ(views.rotationEnabled(1), view == PaneView::Persp || view == PaneView::Iso) << paneViewText(view);
  }
  EXPECT_FALSE(views.rotationEnabled(2));
}

// --- Closing and making main ----------------------------------------------------------------------

TEST(PaneClose, LeavesTheNextSmallerLayoutWithTheClosedViewLast) {
  struct Case {
    PaneSplit from;
    std::size_t closed;
    PaneSplit to;
    std::array<PaneView, 3> paneViews;
    std::vector<PaneView> shown;
  };
  using V = PaneView;
  // Closing moves the closed pane's view to the end of the three-entry list and leaves the others
  // in order. For t-top, closing pane 1, which shows Top, turns Top, Front, Right into Front,
  // Right, Top, and h2 then shows Main and Front.
  const Case cases[] = {
      {PaneSplit::TTop, 1, PaneSplit::H2, {V::Front, V::Right, V::Top}, {V::Main, V::Front}},
      {PaneSplit::TBottom, 2, PaneSplit::H2, {V::Top, V::Right, V::Front}, {V::Main, V::Top}},
      {PaneSplit::TLeft, 2, PaneSplit::V2, {V::Top, V::Right, V::Front}, {V::Main, V::Top}},
      {PaneSplit::TRight, 1, PaneSplit::V2, {V::Front, V::Right, V::Top}, {V::Main, V::Front}},
      {PaneSplit::Quad, 1, PaneSplit::TLeft, {V::Front, V::Right, V::Top}, {V::Main, V::Front, V::Right}},
      {PaneSplit::Quad, 3, PaneSplit::TLeft, {V::Top, V::Front, V::Right}, {V::Main, V::Top, V::Front}},
      {PaneSplit::V2, 1, PaneSplit::Single, {V::Front, V::Right, V::Top}, {V::Main}},
      {PaneSplit::H2, 1, PaneSplit::Single, {V::Front, V::Right, V::Top}, {V::Main}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << paneSplitText(c.from) << " closing " << c.closed);
    PaneLayout layout = layoutOf(c.from);
    // The closed pane is made active first, to show that closing returns control to the main pane
    // with the target stored on activation rather than {6, 6, 6}.
    layout.activate(c.closed, {0, 2, 0});
    ASSERT_TRUE(layout.close(c.closed, kScene, {6, 6, 6}));
    EXPECT_EQ(layout.layout(), c.to);
    EXPECT_EQ(layout.paneViews(), c.paneViews);
    EXPECT_EQ(viewsOf(layout), c.shown);
    EXPECT_EQ(layout.active(), 0u);
    expectNear(layout.pane(0).target, {0, 2, 0});
    EXPECT_EQ(layout.pane(0).rect, layoutRects(c.to, kWidth, kHeight)[0]);
  }

  // A view chosen in a pane is the one that goes last.
  PaneLayout layout = layoutOf(PaneSplit::Quad);
  ASSERT_TRUE(layout.setPaneView(2, PaneView::Back));
  ASSERT_TRUE(layout.close(2, kScene, {0, 2, 0}));
  // Pane 2 showed Back in place of its listed Front, and Back is what goes last.
  EXPECT_EQ(layout.paneViews(), (std::array<PaneView, 3>{PaneView::Top, PaneView::Right, PaneView::Back}));
  // The view the pane shows goes last, even when the list was changed after the layout.
  PaneLayout changed = layoutOf(PaneSplit::Quad);
  // The list changes but the panes already laid out keep showing Top, Front and Right, so closing
  // pane 1 moves Top, not Iso, to the end.
  changed.setPaneViews({PaneView::Iso, PaneView::Back, PaneView::Left});
  ASSERT_TRUE(changed.close(1, kScene, {0, 2, 0}));
  EXPECT_EQ(changed.paneViews(), (std::array<PaneView, 3>{PaneView::Back, PaneView::Left, PaneView::Top}));

  // The main pane cannot close, and the layout is now t-left, so pane 3 does not exist.
  EXPECT_FALSE(layout.close(0, kScene, {0, 2, 0}));
  EXPECT_FALSE(layout.close(3, kScene, {0, 2, 0}));
}

TEST(PaneMakeMain, TheMainCameraAndThePaneTradePlaces) {
  struct Case {
    const char* name;
    PaneView pane;
    bool mainOrtho;
    bool expectOrtho;
    PaneView expectView;
  };
  // The main camera turns orthographic exactly when the pane was orthographic, and the pane
  // becomes iso if the main camera was orthographic, else persp.
  const Case cases[] = {
      {"top pane, perspective main", PaneView::Top, false, true, PaneView::Persp},
      {"top pane, orthographic main", PaneView::Top, true, true, PaneView::Iso},
      {"persp pane, perspective main", PaneView::Persp, false, false, PaneView::Persp},
      {"persp pane, orthographic main", PaneView::Persp, true, false, PaneView::Iso},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    CameraRig main(clock);
    main.setOrtho(c.mainOrtho);
    const glm::dvec3 mainPosition = main.position();
    const glm::dvec3 mainTarget = main.target();
    const double mainHalfHeight = main.visibleHalfHeight();

    PaneLayout layout = layoutOf(PaneSplit::TLeft);
    ASSERT_TRUE(layout.setPaneView(1, c.pane));
    const PaneCamera paneCamera = layout.pane(1).camera;
    // Activating pane 1 first checks that makeMain returns control to the main pane.
    layout.activate(1, main.target());

    ASSERT_TRUE(layout.makeMain(1, main, paneCamera.target));
    EXPECT_EQ(main.ortho(), c.expectOrtho);
    expectNear(main.position(), paneCamera.position);
    expectNear(main.target(), paneCamera.target);
    // The swap is immediate, with no camera animation left running.
    EXPECT_FALSE(main.animating());
    // An orthographic main camera shows the height the pane showed.
    if (c.expectOrtho) {
      // The pane showed 1.15 * 10 up from its centre, and the main camera keeps that half height.
      EXPECT_NEAR(main.visibleHalfHeight(), 1.15 * kSceneRadius, 1e-9);
    }

    const Pane& pane = layout.pane(1);
    EXPECT_EQ(pane.view, c.expectView);
    EXPECT_EQ(layout.paneViews()[0], c.expectView);
    expectNear(pane.camera.position, mainPosition);
    expectNear(pane.camera.target, mainTarget);
    expectNear(pane.target, mainTarget);
    if (c.mainOrtho) {
      // Likewise an iso pane made from an orthographic main camera takes its visible half height
      // as its size.
      EXPECT_NEAR(pane.size, mainHalfHeight, 1e-9);  // an "iso" pane shows what the main camera did
    }
    EXPECT_EQ(layout.active(), 0u);
    expectNear(layout.pane(0).target, main.target());
    EXPECT_EQ(layout.paneCount(), 3u);
  }
}

// --- Labels and menu ------------------------------------------------------------------------------

TEST(PaneLabels, ShownWithTwoOrMorePanes) {
  // A single pane has no label; with two or more, the main pane's label names the projection
  // chosen by the bool argument and extra panes name their view.
  EXPECT_FALSE(layoutOf(PaneSplit::Single).paneLabel(0, false));
  const PaneLayout layout = layoutOf(PaneSplit::Quad);
  EXPECT_EQ(layout.paneLabel(0, false), "Main · perspective ▾");
  EXPECT_EQ(layout.paneLabel(0, true), "Main · orthographic ▾");
  EXPECT_EQ(layout.paneLabel(1, false), "Top ▾");
  EXPECT_EQ(layout.paneLabel(3, true), "Right ▾");
  // A pane index past the last pane gives no label.
  EXPECT_FALSE(layout.paneLabel(4, false));
  EXPECT_EQ(PaneLayout::paneTitle(0), "Main free camera. Use the view buttons above to change it.");
  EXPECT_EQ(PaneLayout::paneTitle(2), "Change what this view shows");
}

// One row of a menu as text: "# heading", "-" for a separator, else the label with "*" when
// checked, " (off)" when disabled and " [key]" with a shortcut.
std::vector<std::string> rows(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const MenuItem& item : items) {
    if (item.kind == MenuItem::Kind::Separator) {
      out.push_back("-");
      continue;
    }
    // A heading gets "# " in front; checked, disabled and shortcut marks follow in that order.
    std::string row = item.kind == MenuItem::Kind::Heading ? "# " + item.label : item.label;
    if (item.checked) row += " *";
    if (item.disabled) row += " (off)";
    if (!item.shortcut.empty()) row += " [" + item.shortcut + "]";
    out.push_back(row);
  }
  return out;
}

// Only Action items match, so a heading with the same text is skipped.
const MenuItem& itemNamed(const std::vector<MenuItem>& items, const std::string& label) {
  for (const MenuItem& item : items)
    if (item.label == label && item.kind == MenuItem::Kind::Action) return item;
  // Records a failure and returns a shared default item instead of aborting, so the rest of the
  // test still runs.
  ADD_FAILURE() << "no item " << label;
  static const MenuItem kNone;
  return kNone;
}

// Records each hook call as a string in call order; scene and controllerTarget always answer
// kScene and {0, 2, 0}.
struct MenuLog {
  std::vector<std::string> calls;
  PaneMenuHooks hooks() {
    PaneMenuHooks h;
    h.frame = [this](std::size_t pane) { calls.push_back("frame " + std::to_string(pane)); };
    h.setOrtho = [this](bool ortho) { calls.push_back(ortho ? "ortho" : "persp"); };
    h.scene = [] { return kScene; };
    h.controllerTarget = [] { return glm::dvec3(0, 2, 0); };
    h.changed = [this] { calls.push_back("changed"); };
    return h;
  }
};

TEST(PaneMenu, TheMainPaneChoosesItsCamera) {
  FakeClock clock;
  CameraRig main(clock);
  PaneLayout layout = layoutOf(PaneSplit::V2);
  MenuLog log;
  std::vector<MenuItem> menu = layout.paneMenu(0, main, log.hooks());
  EXPECT_EQ(rows(menu), (std::vector<std::string>{"# Main view", "Perspective *", "Orthographic", "-",
                                                  "Frame this view [F]"}));
  // Main pane items only call hooks: ortho asks for an orthographic main camera and framing names
  // pane 0.
  itemNamed(menu, "Orthographic").run();
  itemNamed(menu, "Frame this view").run();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"ortho", "frame 0"}));

  main.setOrtho(true);
  // The check mark follows the main camera's current projection.
  EXPECT_EQ(rows(layout.paneMenu(0, main, log.hooks()))[2], "Orthographic *");
}

TEST(PaneMenu, AnExtraPaneChangesItsViewAndClosesThroughTheLayout) {
  FakeClock clock;
  CameraRig main(clock);
  PaneLayout layout = layoutOf(PaneSplit::Quad);
  MenuLog log;
  std::vector<MenuItem> menu = layout.paneMenu(2, main, log.hooks());
  // The heading names the pane's view, "Show:" is a disabled caption, the current view Front is
  // checked and Main is not offered.
  EXPECT_EQ(rows(menu), (std::vector<std::string>{"# Front view", "Make this the main view", "-", "Show: (off)",
                                                  "Perspective", "Iso", "Top", "Bottom", "Front *", "Back", "Left",
                                                  "Right", "-", "Frame this view [F]", "Reset to its default view",
                                                  "Close this view"}));

  itemNamed(menu, "Bottom").run();
  EXPECT_EQ(layout.pane(2).view, PaneView::Bottom);
  // Choosing Bottom also re-aims the camera with the Bottom view's up, +z.
  expectNear(layout.pane(2).camera.up, {0, 0, 1});
  EXPECT_EQ(rows(layout.paneMenu(2, main, log.hooks()))[0], "# Bottom view");

  itemNamed(menu, "Reset to its default view").run();
  // Reset restores the pane's default view for quad, Front, and writes it back to paneViews entry
  // 1.
  EXPECT_EQ(layout.pane(2).view, PaneView::Front);
  EXPECT_EQ(layout.paneViews()[1], PaneView::Front);

  itemNamed(menu, "Frame this view").run();
  itemNamed(menu, "Close this view").run();
  EXPECT_EQ(layout.layout(), PaneSplit::TLeft);
  // One "changed" each for Bottom, reset and close; framing calls the frame hook with the pane
  // index instead.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"changed", "changed", "frame 2", "changed"}));

  // The panes were laid out afresh: the old menu's items now do nothing, though a pane 2 exists.
  itemNamed(menu, "Close this view").run();
  itemNamed(menu, "Frame this view").run();
  EXPECT_EQ(layout.layout(), PaneSplit::TLeft);
  EXPECT_EQ(log.calls.size(), 4u);

  std::vector<MenuItem> first = layout.paneMenu(1, main, log.hooks());
  // Pane 1 of t-left now shows Top; with a perspective main camera the main camera turns
  // orthographic and the pane becomes persp.
  itemNamed(first, "Make this the main view").run();
  EXPECT_TRUE(main.ortho());
  EXPECT_EQ(layout.pane(1).view, PaneView::Persp);
  EXPECT_EQ(log.calls.back(), "changed");
}

// --- Settings -----------------------------------------------------------------------------------

TEST(PaneSettingsRecord, ReadsTypedAndCheckedFields) {
  using V = PaneView;
  struct Case {
    const char* record;
    PaneSettings expected;
  };
  // Empty or non-object records give the defaults: single, with Top, Front and Right. A short list
  // is padded from those defaults, and entries that are invalid, of the wrong type, Main or
  // wrongly capitalised fall back to the default for their slot, so ["main", 3, "side", "top"]
  // gives Top, Front, Right and the fourth entry is ignored.
  const Case cases[] = {
      {"", {}},
      {"[1]", {}},
      {R"({"layout": "quad", "paneViews": ["iso", "back", "persp"]})", {PaneSplit::Quad, {V::Iso, V::Back, V::Persp}}},
      {R"({"layout": "t-bottom", "paneViews": ["left"]})", {PaneSplit::TBottom, {V::Left, V::Front, V::Right}}},
      {R"({"layout": "mosaic", "paneViews": ["main", 3, "side", "top"]})", {PaneSplit::Single, {V::Top, V::Front, V::Right}}},
      {R"({"layout": 2, "paneViews": "top"})", {}},
      {R"({"paneViews": [null, "bottom", "Right"]})", {PaneSplit::Single, {V::Top, V::Bottom, V::Right}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(paneSettingsFromUiRecord(c.record), c.expected);
  }
}

TEST(PaneSettingsRecord, WritesItsFieldsAndKeepsTheOthers) {
  const PaneSettings settings{PaneSplit::TRight, {PaneView::Iso, PaneView::Main, PaneView::Left}};
  // The record keeps its other keys, such as "nav", overwrites "layout" and writes Main as its
  // slot's default, Front.
  const std::string record = recordWithPaneSettings(R"({"nav": "maya", "layout": "quad"})", settings);
  const nlohmann::json json = nlohmann::json::parse(record);
  EXPECT_EQ(json["nav"], "maya");
  EXPECT_EQ(json["layout"], "t-right");
  EXPECT_EQ(json["paneViews"], nlohmann::json::array({"iso", "front", "left"}));
  EXPECT_EQ(paneSettingsFromUiRecord(record),
            (PaneSettings{PaneSplit::TRight, {PaneView::Iso, PaneView::Front, PaneView::Left}}));
  // Text that is not JSON is replaced by a new record with the default settings.
  EXPECT_EQ(nlohmann::json::parse(recordWithPaneSettings("oops", {}))["layout"], "single");

  PaneLayout layout;
  // setPaneViews also replaces Main with the slot's default.
  layout.setPaneViews({PaneView::Back, PaneView::Main, PaneView::Persp});
  EXPECT_EQ(layout.paneViews(), (std::array<PaneView, 3>{PaneView::Back, PaneView::Front, PaneView::Persp}));
  layout.setLayout(PaneSplit::Quad, kWidth, kHeight, kScene, {0, 2, 0});
  EXPECT_EQ(viewsOf(layout), (std::vector<PaneView>{PaneView::Main, PaneView::Back, PaneView::Front, PaneView::Persp}));
  // settings() reports the current split together with the stored extra views.
  EXPECT_EQ(layout.settings(), (PaneSettings{PaneSplit::Quad, layout.paneViews()}));
}

}  // namespace
}  // namespace morl
