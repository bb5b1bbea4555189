/*
 * Tests OrbitControls, which turns pointer, wheel and key input into camera motion on a CameraRig
 * driven by a FakeClock. Each test builds a Bench or runs a script, sends input, then advances the
 * clock and calls update, because the controls move the rig only inside update. Damped motion is
 * checked after settle() has run enough frames for it to finish, and fly motion is checked after a
 * single timed frame. Frame-rate tests replay one input script at different frame rates and
 * require the same final pose.
 */
#include "render/orbit_controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

namespace morl {
namespace {

using namespace std::chrono_literals;
using enum PointerAction;

// Compares each component on its own with an absolute tolerance. The default of 1e-9 suits poses
// computed in closed form; the scripted runs loosen it to 1e-6, because different frame steps add
// up rounding differently.
void expectNear(const glm::dvec3& actual, const glm::dvec3& expected, double tolerance = 1e-9) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A rig and its controller on a fake clock, in an 800 x 600 pane.
struct Bench {
  // The order matters: the rig is placed and its projection set before the pane size, and the
  // first update at the clock's start time gives the controls a time origin. The first frame()
  // step is then measured from this point, which the damping test relies on.
  explicit Bench(glm::dvec3 position = {0, 5, 20}, glm::dvec3 target = {0, 0, 0}, bool ortho = false) {
    rig.place(position, target);
    rig.setOrtho(ortho);
    controls.setPaneSize(800, 600);
    controls.update(clock.steadyNow());
  }
  // The step is the elapsed time the controls see, so both damping and fly distance scale with it.
  void frame(std::chrono::milliseconds step) {
    clock.advance(step);
    controls.update(clock.steadyNow());
  }
  // Long enough for any damping to finish.
  void settle() {
    // 300 frames of 16 ms give 4.8 s of simulated time. The assertion fails the calling test if
    // motion is still pending after that.
    for (int i = 0; i < 300; ++i) frame(16ms);
    ASSERT_TRUE(controls.settled());
  }
  // The point at the target's depth under pane pixel (x, y).
  glm::dvec3 underPointer(double x, double y) const {
    // Intersects the pointer ray with the plane through the target that faces the view direction.
    // The ratio of the two dot products cancels the length of ray.direction, so it need not be
    // unit length.
    const CameraRay ray = rig.pointerRay(x, y, 800, 600);
    const glm::dvec3 forward = rig.basis().forward;
    const double along = glm::dot(rig.target() - ray.origin, forward) / glm::dot(ray.direction, forward);
    return ray.origin + ray.direction * along;
  }
  // How far `point` lies from the ray under pane pixel (x, y).
  double offRay(const glm::dvec3& point, double x, double y) const {
    // Measures the perpendicular distance by removing the component along the ray. This relies on
    // ray.direction having unit length, because the projection does not divide by it.
    const CameraRay ray = rig.pointerRay(x, y, 800, 600);
    const glm::dvec3 along = point - ray.origin;
    return glm::length(along - ray.direction * glm::dot(along, ray.direction));
  }

  // Members are built in declaration order, so the clock must come before the rig that reads it,
  // and the rig before the controls that steer it.
  FakeClock clock;
  CameraRig rig{clock};
  OrbitControls controls{rig};
};

// Gives the heading of the camera around the vertical axis, seen from the target. It is 0 for
// Bench's default camera at (0, 5, 20). A pan moves camera and target together and leaves it
// unchanged, so a change means an orbit.
double azimuthOf(const CameraRig& rig) {
  const glm::dvec3 offset = rig.position() - rig.target();
  return std::atan2(offset.x, offset.z);
}

// --- The same input at any frame rate ---------------------------------------------------------

struct Pose {
  // The end state of one scripted run, compared between frame rates.
  glm::dvec3 position{0.0}, target{0.0};
  double zoom = 1;
};

// runScript consumes steps in order and stops at the first one not yet due, so a script must be
// sorted by atMs.
struct ScriptStep {
  int atMs;  // delivered right after the frame at this time
  std::function<void(OrbitControls&)> input;
};

// Frames at round(i x 1000 / fps) ms until `endMs`; an input goes in right after the first frame
// at or after its time. Multiples of 1000 ms are frame times at 5, 12 and 60 frames per second,
// multiples of 250 ms at 12 and 60.
Pose runScript(int fps, bool ortho, const std::vector<ScriptStep>& script, int endMs) {
  // Each run builds its own clock, rig and controls, so runs at different rates share no state.
  FakeClock clock;
  CameraRig rig(clock);
  rig.place({4, 9, 24}, {1, 2, 0});
  rig.setOrtho(ortho);
  OrbitControls controls(rig);
  controls.setPaneSize(800, 600);
  std::size_t next = 0;
  // Holds the time of the last frame, so the clock advances by whole-millisecond differences. At
  // 12 fps these are 83 or 84 ms: frames at 0, 83, 167, 250.
  long long now = 0;
  for (int i = 0;; ++i) {
    // For example, i = 3 at 12 fps gives round(250.0) = 250, and i = 48 at 60 fps gives 800.
    const long long at = std::llround(i * 1000.0 / fps);
    // The last frame is the last one at or before endMs.
    if (at > endMs) break;
    clock.advance(std::chrono::milliseconds(at - now));
    now = at;
    // The frame runs before the inputs due at this time, so an input takes effect from the next
    // frame on.
    controls.update(clock.steadyNow());
    while (next < script.size() && script[next].atMs <= at) script[next++].input(controls);
  }
  return {rig.position(), rig.target(), rig.zoom()};
}

TEST(OrbitControlsFrameRate, TheSameInputSettlesOnTheSamePose) {
  const PointerMods none;
  // Times such as 790 fall between frames. At 60 fps it arrives with the frame at 800, while at 12
  // fps it waits for the frame at 833 (after 750), so each run meets the damping at another stage.
  const std::vector<ScriptStep> script = {
      // Orbit with the right button.
      {0, [&](OrbitControls& c) { c.pointerDown(PointerButton::Right, 400, 300, none); }},
      {250, [](OrbitControls& c) { c.pointerMove(430, 290); }},
      {500, [](OrbitControls& c) { c.pointerMove(470, 262); }},
      {500, [](OrbitControls& c) { c.pointerUp(PointerButton::Right, 470, 262); }},
      // Pan with the middle button while the orbit still settles, and wheel toward two places:
      // between frames, so the input reaches each run at another moment of the damping.
      {790, [&](OrbitControls& c) { c.pointerDown(PointerButton::Middle, 200, 200, none); }},
      {1010, [](OrbitControls& c) { c.pointerUp(PointerButton::Middle, 260, 231); }},
      {1290, [](OrbitControls& c) { c.wheel(2, 600, 150); }},
      {1530, [](OrbitControls& c) { c.wheel(-1, 100, 500); }},
      // Fly forward and to the right for half a second.
      {1750, [&](OrbitControls& c) { c.pointerDown(PointerButton::Right, 400, 300, none); }},
      {1750, [](OrbitControls& c) { c.key("W", true); }},
      {1750, [](OrbitControls& c) { c.key("D", true); }},
      {2250, [](OrbitControls& c) { c.key("W", false); }},
      {2250, [](OrbitControls& c) { c.key("D", false); }},
      {2250, [](OrbitControls& c) { c.pointerUp(PointerButton::Right, 400, 300); }},
  };
  for (const bool ortho : {false, true}) {
    SCOPED_TRACE(ortho ? "orthographic" : "perspective");
    // The last input is at 2250 ms, so 6000 ms leaves several seconds for the damping to finish
    // before the poses are compared.
    const Pose slow = runScript(12, ortho, script, 6000);
    const Pose fast = runScript(60, ortho, script, 6000);
    expectNear(slow.position, fast.position, 1e-6);
    expectNear(slow.target, fast.target, 1e-6);
    EXPECT_NEAR(slow.zoom, fast.zoom, 1e-6);
    // Guards against the trivial pass where neither run moved the camera at all.
    EXPECT_GT(glm::length(fast.position - glm::dvec3(4, 9, 24)), 1) << "the script moves the camera";
    EXPECT_GT(glm::length(fast.target - glm::dvec3(1, 2, 0)), 1);
  }
}

// Input at 1000 and 3000 ms lands on a frame at 5, 12 and 60 fps, so every run flies from the
// frame at 1000 ms to the one at 3000 ms.
TEST(OrbitControlsFrameRate, BelowTenFramesASecondFlyingCoversLess) {
  const PointerMods none;
  const std::vector<ScriptStep> script = {
      {1000, [&](OrbitControls& c) { c.pointerDown(PointerButton::Right, 400, 300, none); }},
      {1000, [](OrbitControls& c) { c.key("W", true); }},
      {3000, [](OrbitControls& c) { c.pointerUp(PointerButton::Right, 400, 300); }},
  };
  // Two seconds at 0.9 x the distance (10) a second along -Z; at 5 frames a second each 0.2 s
  // frame counts as 0.1 s.
  const double distance = std::sqrt(3.0 * 3.0 + 7.0 * 7.0 + 24.0 * 24.0);
  // Unit vector from the camera (4, 9, 24) to the target (1, 2, 0); distance is sqrt(634), about
  // 25.18.
  const glm::dvec3 forward = -glm::dvec3(3, 7, 24) / distance;
  // At 12 fps the 83 and 84 ms steps still count in full, giving 2.0 s. Only the 5 fps run, with
  // 200 ms steps, loses half.
  for (const auto& [fps, seconds] : {std::pair{60, 2.0}, std::pair{12, 2.0}, std::pair{5, 1.0}}) {
    SCOPED_TRACE(fps);
    const Pose pose = runScript(fps, false, script, 4000);
    // Only the target is checked; flying moves the camera by the same vector.
    expectNear(pose.target, glm::dvec3(1, 2, 0) + forward * (distance * 0.9 * seconds), 1e-6);
  }
}

// --- Buttons ----------------------------------------------------------------------------------

TEST(OrbitControlsButtons, EachStyleMapsTheButtons) {
  struct Case {
    NavStyle style;
    bool alt;
    ButtonMapping expected;  // left, middle, right
  };
  // Blender's mapping is the same with and without Alt; Maya's changes only with Alt.
  const Case cases[] = {
      {NavStyle::Magica, false, {None, Pan, Orbit}}, {NavStyle::Magica, true, {None, Pan, Orbit}},
      {NavStyle::Blender, false, {None, Orbit, None}}, {NavStyle::Blender, true, {None, Orbit, None}},
      {NavStyle::Maya, false, {None, Pan, Orbit}},   {NavStyle::Maya, true, {Orbit, Pan, Dolly}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(navStyleText(c.style)) + (c.alt ? " with Alt" : ""));
    EXPECT_EQ(buttonMapping(c.style, c.alt), c.expected);
  }
}

// The steps run one after another on a single bench, so each expectation depends on the steps
// before it.
TEST(OrbitControlsButtons, MayaFollowsAltDownUpAndBlur) {
  Bench bench;
  ViewSettings settings;
  settings.nav = NavStyle::Maya;
  bench.controls.configure(settings);
  const ButtonMapping plain{None, Pan, Orbit}, withAlt{Orbit, Pan, Dolly};
  struct Step {
    const char* name;
    std::function<void(OrbitControls&)> act;
    ButtonMapping expected;
    bool leftTaken;  // a left press without Alt in its modifiers
  };
  // key("Alt", ...) returns false, so the controls track Alt without taking the key away from the
  // rest of the editor.
  const Step steps[] = {
      {"at first", [](OrbitControls&) {}, plain, false},
      {"Alt down", [](OrbitControls& c) { EXPECT_FALSE(c.key("Alt", true)); }, withAlt, true},
      {"Alt up", [](OrbitControls& c) { EXPECT_FALSE(c.key("Alt", false)); }, plain, false},
      {"Alt down again", [](OrbitControls& c) { c.key("Alt", true); }, withAlt, true},
      {"the window loses the focus", [](OrbitControls& c) { c.blur(); }, plain, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act(bench.controls);
    EXPECT_EQ(bench.controls.mapping(), step.expected);
    // The press modifiers are empty here, yet the left press is taken while Alt is held. This
    // shows the mapping follows Alt key events, and blur() clears that state.
    EXPECT_EQ(bench.controls.takesLeftPress({}), step.leftTaken);
  }
  // Alt can also arrive only in the press modifiers, with no Alt key event.
  PointerMods alt;
  alt.alt = true;
  EXPECT_TRUE(bench.controls.takesLeftPress(alt));
  EXPECT_TRUE(bench.controls.pointerDown(PointerButton::Left, 10, 10, alt)) << "Alt+left orbits";
  bench.controls.pointerUp(PointerButton::Left, 10, 10);

  // Reconfiguring to Magica drops the left-button orbit even when Alt is set.
  settings.nav = NavStyle::Magica;
  bench.controls.configure(settings);
  EXPECT_FALSE(bench.controls.takesLeftPress(alt));
  EXPECT_FALSE(bench.controls.pointerDown(PointerButton::Left, 10, 10, alt)) << "left belongs to the tools";
}

TEST(OrbitControlsButtons, ADragOrbitsPansOrDollies) {
  struct Case {
    const char* name;
    NavStyle style;
    PointerButton button;
    PointerMods mods;
    bool rotationEnabled;
    bool turns, slides, nears;  // azimuth changes, target moves, distance shrinks
  };
  PointerMods shift, ctrl, alt;
  shift.shift = true;
  ctrl.ctrl = true;
  alt.alt = true;
  // One drag checks three outcomes: orbit turns, pan slides the target, and dolly shortens the
  // distance. A button the style leaves unmapped, or an orbit while rotation is off, must do none
  // of them.
  const Case cases[] = {
      {"magica right", NavStyle::Magica, PointerButton::Right, {}, true, true, false, false},
      {"magica right, rotation off", NavStyle::Magica, PointerButton::Right, {}, false, false, false, false},
      {"magica middle", NavStyle::Magica, PointerButton::Middle, {}, true, false, true, false},
      {"magica left", NavStyle::Magica, PointerButton::Left, {}, true, false, false, false},
      {"blender middle", NavStyle::Blender, PointerButton::Middle, {}, true, true, false, false},
      {"blender Shift+middle", NavStyle::Blender, PointerButton::Middle, shift, true, false, true, false},
      {"blender Ctrl+middle", NavStyle::Blender, PointerButton::Middle, ctrl, true, false, true, false},
      {"blender right", NavStyle::Blender, PointerButton::Right, {}, true, false, false, false},
      {"maya Alt+left", NavStyle::Maya, PointerButton::Left, alt, true, true, false, false},
      {"maya Alt+middle", NavStyle::Maya, PointerButton::Middle, alt, true, false, true, false},
      {"maya Alt+right", NavStyle::Maya, PointerButton::Right, alt, true, false, false, true},
      {"maya right", NavStyle::Maya, PointerButton::Right, {}, true, true, false, false},
  };
  // A fresh bench per case, so earlier drags leave no damped motion behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    ViewSettings settings;
    settings.nav = c.style;
    bench.controls.configure(settings);
    bench.controls.setRotationEnabled(c.rotationEnabled);
    const double azimuth = azimuthOf(bench.rig), distance = bench.rig.distance();
    bench.controls.pointerDown(c.button, 400, 300, c.mods);
    // A move of (-20, -50) pixels, large enough that any mapped action moves the camera well past
    // 1e-6.
    bench.controls.pointerMove(380, 250);  // left and up
    bench.controls.pointerUp(c.button, 380, 250);
    bench.settle();
    EXPECT_EQ(std::abs(azimuthOf(bench.rig) - azimuth) > 1e-6, c.turns);
    // The target starts at the origin, so its length measures how far a pan slid it.
    EXPECT_EQ(glm::length(bench.rig.target()) > 1e-6, c.slides);
    EXPECT_EQ(bench.rig.distance() < distance - 1e-6, c.nears);
  }
}

TEST(OrbitControlsButtons, DampingMovesAShareEachFrame) {
  Bench bench;
  bench.controls.pointerDown(PointerButton::Middle, 400, 300, {});
  bench.controls.pointerMove(300, 300);
  // The move only records the motion; the rig changes in the next update.
  EXPECT_EQ(bench.rig.target(), glm::dvec3(0.0)) << "nothing moves before the frame";
  // Integer chrono division truncates 1000/60 to 16 ms, which is why the expected shares use 0.016
  // s.
  bench.frame(1000ms / 60);
  const double first = bench.rig.target().x;
  bench.frame(1000ms / 60);
  const double second = bench.rig.target().x;
  bench.settle();
  const double all = bench.rig.target().x;
  // 18 % of the way per 1/60 s (the clock counts whole milliseconds: 16 of 16.7).
  EXPECT_NEAR(first / all, 1 - std::pow(0.82, 0.016 * 60), 1e-9);
  EXPECT_NEAR(second / all, 1 - std::pow(0.82, 0.032 * 60), 1e-9);
  // update returns false when it leaves the rig unchanged.
  EXPECT_FALSE(bench.controls.update(bench.clock.steadyNow())) << "a settled camera does not move";
}

TEST(OrbitControlsButtons, APanAtSpeedOneKeepsThePointUnderThePointer) {
  for (const bool ortho : {false, true}) {
    SCOPED_TRACE(ortho ? "orthographic" : "perspective");
    Bench bench({3, 5, 20}, {1, 0, -2}, ortho);
    // With panSpeed 1 the pan follows the pointer exactly, which the offRay checks below require.
    bench.controls.tuning().panSpeed = 1;
    const glm::dvec3 grabbed = bench.underPointer(300, 200);
    bench.controls.pointerDown(PointerButton::Middle, 300, 200, {});
    bench.controls.pointerMove(330, 260);
    bench.controls.pointerMove(370, 250);
    bench.controls.pointerUp(PointerButton::Middle, 370, 250);
    bench.settle();
    EXPECT_LT(bench.offRay(grabbed, 370, 250), 1e-6);
    // Checks that the pan really moved, so the check above cannot pass on a camera that stayed
    // put.
    EXPECT_GT(bench.offRay(grabbed, 300, 200), 1);
  }
}

TEST(OrbitControlsButtons, TheWheelZoomsTowardThePointer) {
  for (const bool ortho : {false, true}) {
    for (const bool towardCursor : {true, false}) {
      SCOPED_TRACE(std::string(ortho ? "orthographic" : "perspective") + (towardCursor ? ", to the cursor" : ""));
      Bench bench({3, 5, 20}, {1, 0, -2}, ortho);
      ViewSettings settings;
      settings.zoomToCursor = towardCursor;
      bench.controls.configure(settings);
      const glm::dvec3 pointed = bench.underPointer(650, 120);
      const double distance = bench.rig.distance(), zoom = bench.rig.zoom();
      // The animation runs before the wheel turn, which must cancel it.
      bench.rig.animateCamera({50, 50, 50}, {0, 0, 0});
      // The wheel returns a message only while flying; a dolly returns none.
      EXPECT_EQ(bench.controls.wheel(3, 650, 120), std::nullopt);
      EXPECT_FALSE(bench.rig.animating()) << "the wheel takes over from an animation";
      bench.settle();
      // Worked number: 0.95^2.4 ≈ 0.884. Three notches bring a perspective camera to about 88 % of
      // its distance, and raise orthographic zoom by about 13 %.
      const double scale = std::pow(0.95, 0.8 * 3);  // closer
      if (ortho) {
        EXPECT_NEAR(bench.rig.zoom(), zoom / scale, 1e-9);
      } else {
        EXPECT_NEAR(bench.rig.distance(), distance * scale, 1e-9);
      }
      // Zoom toward the cursor keeps the pointed point on its pixel's ray. Without it, the target
      // stays put.
      if (towardCursor) {
        EXPECT_LT(bench.offRay(pointed, 650, 120), 1e-6);
      } else {
        expectNear(bench.rig.target(), {1, 0, -2});
      }
    }
  }
}

// A rig change by other code must drop the orbit still being damped, or the next frames would pull
// the camera back.
TEST(OrbitControlsButtons, AMoveByOthersDropsPendingMotion) {
  Bench bench;
  bench.controls.pointerDown(PointerButton::Right, 400, 300, {});
  bench.controls.pointerMove(600, 300);
  bench.controls.pointerUp(PointerButton::Right, 600, 300);
  bench.frame(16ms);
  // Confirms that motion is still pending, so the test below really exercises dropping it.
  ASSERT_FALSE(bench.controls.settled());
  bench.rig.setCameraDistance(50);
  const glm::dvec3 placed = bench.rig.position();
  bench.settle();
  // The placed pose survives all the frames of settle().
  expectNear(bench.rig.position(), placed);
}

// --- Orbit around the cursor ------------------------------------------------------------------

TEST(OrbitControlsOrbitAroundCursor, TheTargetMovesToThePickedDepth) {
  struct Case {
    const char* name;
    std::optional<PickHit> hit;
    PointerButton button;
    bool orbitAroundCursor, rotationEnabled;
    std::optional<glm::dvec3> target;  // none: stays at the origin
  };
  // Builds a hit on a voxel cell; ground hits are flagged separately below.
  const auto voxel = [](int x, int y, int z) {
    PickHit hit;
    hit.cell = {x, y, z};
    hit.objId = "obj_a";
    return hit;
  };
  PickHit ground;
  ground.cell = {2, -1, 5};
  ground.ground = true;
  // Camera at (0, 0, 20) looking down -Z: the depth of a point is 20 - z.
  const Case cases[] = {
      {"a cell in front", voxel(3, 1, 5), PointerButton::Right, true, true, glm::dvec3(0, 0, 5.5)},
      {"a ground hit: above the cell's corner", ground, PointerButton::Right, true, true, glm::dvec3(0, 0, 5.5)},
      {"exactly 0.5 in front", voxel(0, 0, 19), PointerButton::Right, true, true, std::nullopt},
      {"1.5 in front", voxel(0, 0, 18), PointerButton::Right, true, true, glm::dvec3(0, 0, 18.5)},
      {"behind the camera", voxel(0, 0, 30), PointerButton::Right, true, true, std::nullopt},
      {"nothing under the pointer", std::nullopt, PointerButton::Right, true, true, std::nullopt},
      {"switched off", voxel(3, 1, 5), PointerButton::Right, false, true, std::nullopt},
      {"rotation off", voxel(3, 1, 5), PointerButton::Right, true, false, std::nullopt},
      {"a pan press", voxel(3, 1, 5), PointerButton::Middle, true, true, std::nullopt},
  };
  // A cell hit at z moves the target to the cell centre's depth on the view axis, not to the cell
  // itself. Cell (3, 1, 5) has its centre at z = 5.5, depth 14.5, giving target (0, 0, 5.5). Cell
  // z = 19 gives depth exactly 0.5, which is not enough, while z = 18 gives 1.5, which is. Cells
  // behind the camera leave the target alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench({0, 0, 20}, {0, 0, 0});
    ViewSettings settings;
    settings.orbitAroundCursor = c.orbitAroundCursor;
    bench.controls.configure(settings);
    bench.controls.setRotationEnabled(c.rotationEnabled);
    int picks = 0;
    // The picker must receive the camera position and the normalized ray under the press. The
    // counter shows whether it was asked at all.
    bench.controls.setPicker([&](const glm::dvec3& origin, const glm::dvec3& direction) {
      ++picks;
      expectNear(origin, {0, 0, 20});
      expectNear(direction, glm::normalize(bench.rig.pointerRay(250, 100, 800, 600).direction));
      return c.hit;
    });
    // No frame runs after this, so the position checks below show the press did not advance the
    // animation.
    bench.rig.animateCamera({9, 9, 9}, {1, 1, 1});
    bench.controls.pointerDown(c.button, 250, 100, {});
    expectNear(bench.rig.position(), {0, 0, 20});
    expectNear(bench.rig.target(), c.target.value_or(glm::dvec3(0.0)));
    // Picking happens only for an orbit press with the option and rotation both on.
    EXPECT_EQ(picks, c.orbitAroundCursor && c.rotationEnabled && c.button == PointerButton::Right ? 1 : 0);
    if (c.rotationEnabled && c.button == PointerButton::Right) {
      EXPECT_FALSE(bench.rig.animating()) << "a press that starts an orbit stops the animation";
      // The orbit then turns around that target.
      bench.controls.pointerMove(300, 100);
      bench.controls.pointerUp(c.button, 300, 100);
      bench.settle();
      // After the orbit drag, the target stays at the picked depth while the camera turns around
      // it.
      expectNear(bench.rig.target(), c.target.value_or(glm::dvec3(0.0)), 1e-9);
      EXPECT_NE(bench.rig.position(), glm::dvec3(0, 0, 20));
    }
  }
}

// --- The context menu -------------------------------------------------------------------------

TEST(OrbitControlsContextMenu, OnlyAStillRightClickOpensIt) {
  struct Case {
    const char* name;
    NavStyle style;
    bool alt;
    double moveX, moveY;  // the largest excursion during the press
    bool fly;
    Workspace workspace;
    bool opens;
  };
  // A press stays a click up to a 5 pixel excursion: (3, 4) is exactly 5 and opens, (6, 0) does
  // not. Flying, the Paint workspace, and Maya's Alt+right, which dollies, all block the menu.
  const Case cases[] = {
      {"a click", NavStyle::Magica, false, 0, 0, false, Workspace::Model, true},
      {"moved 5 pixels", NavStyle::Magica, false, 3, 4, false, Workspace::Model, true},
      {"moved 6 pixels", NavStyle::Magica, false, 6, 0, false, Workspace::Model, false},
      {"flew", NavStyle::Magica, false, 0, 0, true, Workspace::Model, false},
      {"paint workspace", NavStyle::Magica, false, 0, 0, false, Workspace::Paint, false},
      {"maya with Alt", NavStyle::Maya, true, 0, 0, false, Workspace::Model, false},
      {"maya", NavStyle::Maya, false, 0, 0, false, Workspace::Model, true},
      {"blender", NavStyle::Blender, false, 0, 0, false, Workspace::Model, true},
      {"blender with Alt", NavStyle::Blender, true, 0, 0, false, Workspace::Model, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    ViewSettings settings;
    settings.nav = c.style;
    bench.controls.configure(settings);
    EXPECT_FALSE(bench.controls.contextMenuAllowed(c.workspace)) << "no right release yet";
    PointerMods mods;
    mods.alt = c.alt;
    // Alt is sent both as a key event and in the press modifiers, since Maya's mapping follows the
    // key state.
    if (c.alt) bench.controls.key("Alt", true);
    bench.controls.pointerDown(PointerButton::Right, 100, 100, mods);
    bench.controls.pointerMove(100 + c.moveX, 100 + c.moveY);
    // Moving back to the start shows that the largest excursion counts, not the final position.
    bench.controls.pointerMove(100, 100);  // and back
    if (c.fly) {
      bench.controls.key("S", true);
      // The frame lets the held S key actually fly before release.
      bench.frame(16ms);
    }
    bench.controls.pointerUp(PointerButton::Right, 100, 100);
    EXPECT_EQ(bench.controls.contextMenuAllowed(c.workspace), c.opens);
    // A second release, whose press went elsewhere, opens nothing.
    bench.controls.pointerUp(PointerButton::Right, 100, 100);
    // The first check consumed the release, so the menu can open only once per press.
    EXPECT_FALSE(bench.controls.contextMenuAllowed(c.workspace));
  }
}

// --- Fly keys ---------------------------------------------------------------------------------

TEST(OrbitControlsFly, KeysMoveCameraAndTargetAlongTheirAxes) {
  struct Case {
    const char* name;
    bool ortho;
    PointerButton button;
    std::vector<const char*> keys;
    glm::dvec3 move;  // of camera and target, after one frame of 0.1 s
    double zoom;      // afterwards, the orthographic camera's
  };
  // Camera at (0, 10, 10) looking at the origin: forward (0, -1, -1) / sqrt 2, up (0, 1, -1) /
  // sqrt 2, right +X; a step is sqrt 200 x 0.9 x 0.1 = 0.9 sqrt 2.
  const double step = std::sqrt(200.0) * 0.09;
  // One component of a step along a diagonal axis such as forward.
  const double half = step / std::sqrt(2.0);
  // With the middle button, W moves along camera up and E and Q along forward and back.
  // Orthographic views turn forward motion into zoom, by 15 % over the 0.1 s frame.
  const Case cases[] = {
      {"W: forward", false, PointerButton::Right, {"W"}, {0, -half, -half}, 1},
      {"S: back", false, PointerButton::Right, {"S"}, {0, half, half}, 1},
      {"D: right", false, PointerButton::Right, {"D"}, {step, 0, 0}, 1},
      {"A and left Ctrl: left and down", false, PointerButton::Right, {"A", "LeftCtrl"}, {-step, -step, 0}, 1},
      {"E: world up", false, PointerButton::Right, {"E"}, {0, step, 0}, 1},
      {"Space: world up", false, PointerButton::Right, {"Space"}, {0, step, 0}, 1},
      {"Shift: three times", false, PointerButton::Right, {"W", "RightShift"}, {0, -3 * half, -3 * half}, 1},
      {"middle W: camera up", false, PointerButton::Middle, {"W"}, {0, half, -half}, 1},
      {"middle E: forward", false, PointerButton::Middle, {"E"}, {0, -half, -half}, 1},
      {"middle Q: back", false, PointerButton::Middle, {"Q"}, {0, half, half}, 1},
      {"orthographic W: camera up", true, PointerButton::Right, {"W"}, {0, half, -half}, 1},
      {"orthographic E: zooms in", true, PointerButton::Right, {"E"}, {0, 0, 0}, 1.15},
      {"orthographic Q: zooms out", true, PointerButton::Right, {"Q"}, {0, 0, 0}, 0.85},
      {"orthographic middle Space", true, PointerButton::Middle, {"Space"}, {0, 0, 0}, 1.15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench({0, 10, 10}, {0, 0, 0}, c.ortho);
    // The fly button must be down first; key returning true means the controls took the key.
    bench.controls.pointerDown(c.button, 400, 300, {});
    for (const char* key : c.keys) EXPECT_TRUE(bench.controls.key(key, true)) << key;
    // A single 100 ms frame gives the exact step, so fly motion is not damped.
    bench.frame(100ms);
    expectNear(bench.rig.target(), c.move);
    expectNear(bench.rig.position(), glm::dvec3(0, 10, 10) + c.move);
    EXPECT_NEAR(bench.rig.zoom(), c.zoom, 1e-12);
  }
}

// At distance 2 the speed is based on 4 units: 4 × 0.9 × 0.1 s = 0.36.
TEST(OrbitControlsFly, AShortDistanceStillFliesFourUnitsASecond) {
  Bench bench({0, 0, 2}, {0, 0, 0});
  bench.controls.pointerDown(PointerButton::Right, 400, 300, {});
  bench.controls.key("W", true);
  bench.frame(100ms);
  expectNear(bench.rig.target(), {0, 0, -0.36});
}

TEST(OrbitControlsFly, KeysAreTakenOnlyWhileAFlyButtonIsHeld) {
  struct Case {
    const char* name;
    std::function<void(Bench&)> between;  // after W went down with the right button held
    bool flies;
  };
  const Case cases[] = {
      {"still held", [](Bench&) {}, true},
      {"button released and pressed again",
       [](Bench& b) {
         b.controls.pointerUp(PointerButton::Right, 400, 300);
         b.controls.pointerDown(PointerButton::Right, 400, 300, {});
       },
       false},
      {"the window lost the focus", [](Bench& b) { b.controls.blur(); }, false},
      {"the pointer left the window", [](Bench& b) { b.controls.pointerLeave(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    // Without a fly button held, the key is left to the editor.
    EXPECT_FALSE(bench.controls.key("W", true)) << "no button: the editor's key";
    bench.controls.key("W", false);
    bench.controls.pointerDown(PointerButton::Right, 400, 300, {});
    EXPECT_TRUE(bench.controls.key("W", true));
    EXPECT_FALSE(bench.controls.key("F", true)) << "not a fly key";
    c.between(bench);
    EXPECT_EQ(bench.controls.flying(), c.flies);
    bench.frame(50ms);
    // The target starts at the origin, so any change from it means the camera flew.
    EXPECT_EQ(bench.rig.target() != glm::dvec3(0.0), c.flies);
  }
}

TEST(OrbitControlsFly, TheWheelWhileFlyingSetsTheFlySpeed) {
  Bench bench;
  bench.controls.pointerDown(PointerButton::Right, 400, 300, {});
  bench.controls.key("LeftShift", true);
  // Shift is taken as a speed modifier, but no movement key is down yet.
  ASSERT_FALSE(bench.controls.flying()) << "Shift alone is not flying";
  EXPECT_EQ(bench.controls.wheel(1, 400, 300), std::nullopt) << "so the wheel dollies";
  bench.controls.key("W", true);
  // Each notch multiplies the fly speed by 1.25: 1.25, then 1.5625, shown as 1.6. Back down, it
  // goes 1.25, 1.0, 0.8.
  ASSERT_TRUE(bench.controls.wheel(1, 400, 300));  // 1.25
  EXPECT_EQ(bench.controls.wheel(1, 400, 300), "Fly speed 1.6×");  // 1.5625
  bench.controls.wheel(-1, 400, 300);
  EXPECT_EQ(bench.controls.wheel(-1, 400, 300), "Fly speed 1.0×");
  EXPECT_EQ(bench.controls.wheel(-1, 400, 300), "Fly speed 0.8×");
  for (int i = 0; i < 30; ++i) bench.controls.wheel(1, 400, 300);
  // 1.25^11 ≈ 11.6, so 30 notches up reach the upper limit, and it holds at exactly 10.
  EXPECT_EQ(bench.controls.flySpeed(), 10);
  EXPECT_EQ(bench.controls.wheel(1, 400, 300), "Fly speed 10.0×");
  for (int i = 0; i < 60; ++i) bench.controls.wheel(-1, 400, 300);
  // 60 notches down pass far below 0.1, so the lower limit holds at exactly 0.1.
  EXPECT_EQ(bench.controls.flySpeed(), 0.1);
  EXPECT_EQ(bench.controls.wheel(-1, 400, 300), "Fly speed 0.1×");
}

}  // namespace
}  // namespace morl
