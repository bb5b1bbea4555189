/*
 * Tests the scene rules the viewport draws by: which objects show, the material each one draws
 * with, the world bounds, the sun and ground fitted to those bounds, the frame scheduler's drawing
 * cadence, and the display switches in the UI record. The fixture gives the active object two
 * cells, a child, an unrelated object at x 10 and a cutter child with one far cell. Each rule is
 * then checked against the display switches and the view mode.
 */
#include "render/viewport_scene.h"

#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>

#include "core/editor_loop.h"

namespace morl {
namespace {

using namespace std::chrono_literals;

class SceneRulesTest : public ::testing::Test {
 protected:
  SceneRulesTest() {
    // The active id is read before the other objects are added. Passing false to addObject does
    // not make the new objects active, since later cases still treat the first object as active.
    first = project.activeId();
    // The cells at (0, 0, 0) and (3, 1, 2) fill unit cubes, giving the 0..4 × 0..2 × 0..3 extent
    // used by the bounds test.
    project.writeCells("Fill", std::vector<CellWrite>{{0, 0, 0, 1}, {3, 1, 2, 1}});
    NewObject child;
    child.parent = first;
    // The child's cell at y 5 stretches the active tree's height to 6.
    child.cells = {{0, 5, 0, 1}};
    childId = project.addObject("Child", child, false);
    NewObject other;
    other.position = {10, 0, 0};
    other.cells = {{0, 0, 0, 1}};
    otherId = project.addObject("Other", other, false);
    NewObject cutter;
    cutter.parent = first;
    cutter.cut = true;
    // The cutter's cell at 40 lies far off, so the bounds test can show that cutters are left out.
    cutter.cells = {{40, 40, 40, 1}};
    cutterId = project.addObject("Cutter", cutter, false);
  }

  // The id must name an existing object, since the result is dereferenced directly.
  const SceneObject& get(const std::string& id) const { return *project.object(id); }

  FakeClock clock;
  EditorLoop loop{clock};
  // Members are built in declaration order, so the clock and loop exist before the project that
  // takes them.
  Project project{clock, &loop};
  std::string first, childId, otherId, cutterId;
};

TEST_F(SceneRulesTest, VisibilityAndMaterialFollowTheActiveTreeAndTheSwitches) {
  struct Case {
    const char* name;
    bool others, flat;
    ViewMode mode;
    bool otherShown;
    ChunkMaterial active, child, other;
  };
  // The flag in ViewMode selects the world view.
  const ViewMode model{Workspace::Model, false}, world{Workspace::Model, true}, animate{Workspace::Animate, false};
  // The active tree always shows. Other objects show only with "others" on or in the Animate
  // workspace. They draw as ghosts only in the plain model view, and flat shading applies only to
  // the active tree.
  const Case cases[] = {
      {"model view", true, false, model, true, ChunkMaterial::Lit, ChunkMaterial::Lit, ChunkMaterial::Ghost},
      {"model view, flat", true, true, model, true, ChunkMaterial::Flat, ChunkMaterial::Flat, ChunkMaterial::Ghost},
      {"isolated", false, false, model, false, ChunkMaterial::Lit, ChunkMaterial::Lit, ChunkMaterial::Ghost},
      {"world view", true, false, world, true, ChunkMaterial::Lit, ChunkMaterial::Lit, ChunkMaterial::Lit},
      {"world view isolated", false, false, world, false, ChunkMaterial::Lit, ChunkMaterial::Lit, ChunkMaterial::Lit},
      {"animate isolated", false, false, animate, true, ChunkMaterial::Lit, ChunkMaterial::Lit, ChunkMaterial::Lit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplaySettings display;
    display.others = c.others;
    display.flat = c.flat;
    EXPECT_TRUE(objectShown(project, get(first), display, c.mode));
    EXPECT_TRUE(objectShown(project, get(childId), display, c.mode));
    EXPECT_EQ(objectShown(project, get(otherId), display, c.mode), c.otherShown);
    EXPECT_EQ(chunkMaterial(project, get(first), display, c.mode), c.active);
    EXPECT_EQ(chunkMaterial(project, get(childId), display, c.mode), c.child);
    EXPECT_EQ(chunkMaterial(project, get(otherId), display, c.mode), c.other);
    // A cutter keeps the Cutter material in every mode.
    EXPECT_EQ(chunkMaterial(project, get(cutterId), display, c.mode), ChunkMaterial::Cutter);
  }
}

TEST_F(SceneRulesTest, HiddenObjectsStayHiddenEvenWhenActive) {
  ObjectPatch hide;
  hide.visible = false;
  project.setProps("Hide", first, hide);
  EXPECT_FALSE(objectShown(project, get(first), {}, {}));
  // Hiding applies even to the active object and its tree.
  EXPECT_FALSE(objectShown(project, get(childId), {}, {})) << "a hidden parent hides its children";
}

TEST_F(SceneRulesTest, WorldBoundsCoverVisibleVoxelObjectsOnly) {
  const Bounds3 bounds = worldBounds(project, {});
  // The active object (0..4 x 0..6 x 0..3 with its child) and "Other" at x 10; the cutter's far
  // cell is left out.
  EXPECT_EQ(bounds.min, glm::dvec3(0, 0, 0));
  // "Other" at x 10 spans 10..11, which sets the maximum x.
  EXPECT_EQ(bounds.max, glm::dvec3(11, 6, 3));
  ObjectPatch hide;
  hide.visible = false;
  project.setProps("Hide", otherId, hide);
  // With "Other" hidden, only the active tree's 4 × 6 × 3 box remains.
  EXPECT_EQ(worldBounds(project, {}).max, glm::dvec3(4, 6, 3));
}

TEST(SceneRules, EmptySceneBoundsAndTheLightsFittedToThem) {
  FakeClock clock;
  EditorLoop loop{clock};
  Project project{clock, &loop};
  const Bounds3 bounds = worldBounds(project, {});
  // An empty project reports a default box of -8..8 × 0..4 × -8..8.
  EXPECT_EQ(bounds.min, glm::dvec3(-8, 0, -8));
  EXPECT_EQ(bounds.max, glm::dvec3(8, 4, 8));
  // In world view an object without voxels counts with its space box.
  const Bounds3 world = worldBounds(project, {Workspace::Model, true});
  EXPECT_EQ(world.min, glm::dvec3(-16, 0, -16));
  EXPECT_EQ(world.max, glm::dvec3(16, 32, 16));

  const SunRig sun = fitSun(bounds);
  // The diagonal is sqrt(16² + 4² + 16²) = sqrt(528) ≈ 22.98, so s ≈ 17.23. The sun stands 2s from
  // its target, with its far plane at 4s.
  const double s = 0.75 * std::sqrt(16.0 * 16 + 4 * 4 + 16 * 16);
  EXPECT_NEAR(sun.halfSize, s, 1e-9);
  EXPECT_NEAR(glm::length(sun.position - sun.target), 2 * s, 1e-9);
  EXPECT_NEAR(sun.farPlane, 4 * s, 1e-9);
  EXPECT_NEAR(sun.direction.y / sun.direction.x, 1 / 0.6, 1e-9);
  // A unit cube would give 0.75 × sqrt(3) ≈ 1.3, which is raised to 8.
  EXPECT_EQ(fitSun(Bounds3{{0, 0, 0}, {1, 1, 1}}).halfSize, 8) << "never smaller than 8";

  DisplaySettings display;
  GroundLayout layout = layoutGround(bounds, display, {});
  EXPECT_FALSE(layout.ground);
  EXPECT_TRUE(layout.catcher);
  EXPECT_NEAR(layout.catcherSide, 4 * s, 1e-9);
  layout = layoutGround(bounds, display, {Workspace::Model, true});
  EXPECT_TRUE(layout.ground) << "world view shows the ground";
  EXPECT_FALSE(layout.catcher);
  // The ground side is 6 × max(16, 22.98) ≈ 137.9.
  EXPECT_NEAR(layout.groundSide, 6 * std::max(16.0, bounds.diagonal()), 1e-9);
  display.shadows = false;
  // The shadow catcher needs shadows on.
  EXPECT_FALSE(layoutGround(bounds, display, {}).catcher);
}

TEST(FrameSchedulerTest, DrawsWhileAwakeThenOnceASecond) {
  FakeClock clock;
  FrameScheduler frames(clock);
  // The first pass draws whatever the inputs.
  EXPECT_TRUE(frames.pass({}));  // the first pass always draws
  // The second argument also marks the shadows stale.
  frames.wake(400ms, true);
  EXPECT_TRUE(frames.shadowsStale());
  int drawn = 0;
  for (int i = 0; i < 25; ++i) {  // 400 ms of 16 ms passes
    clock.advance(16ms);
    drawn += frames.pass({});
  }
  // All 25 passes fall within the 400 ms wake, so each draws.
  EXPECT_EQ(drawn, 25);
  clock.advance(16ms);
  EXPECT_FALSE(frames.pass({})) << "past the deadline, the last drawing is fresh";
  clock.advance(1000ms);
  EXPECT_TRUE(frames.pass({})) << "a second after the last drawing";
  // A moving camera keeps the loop drawing without asking for new shadows.
  frames.shadowsDrawn();
  clock.advance(200ms);
  // Inputs is read in the order low power, active, render workspace, playing, moving.
  FrameScheduler::Inputs moving;
  moving.moving = true;
  EXPECT_TRUE(frames.pass(moving));
  clock.advance(100ms);
  // A plain pass 100 ms after a moving one still draws.
  EXPECT_TRUE(frames.pass({}));
  // Moving passes leave the shadows fresh.
  EXPECT_FALSE(frames.shadowsStale());
}

TEST(FrameSchedulerTest, LowPowerVisitsABackgroundWindowTwiceASecond) {
  struct Case {
    const char* name;
    bool lowPower, active, render, playing;
    // passes counts the passes the scheduler ran, not the drawings.
    std::uint64_t passes;  // in one second of 10 ms ticks
  };
  const Case cases[] = {
      {"background, low power", true, false, false, false, 2},
      {"background, full power", false, false, false, false, 100},
      {"focused", true, true, false, false, 100},
      {"render workspace", true, false, true, false, 100},
      {"playing", true, false, false, true, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FrameScheduler frames(clock);
    FrameScheduler::Inputs inputs{c.lowPower, c.active, c.render, c.playing, false};
    for (int i = 0; i < 100; ++i) {
      clock.advance(10ms);
      frames.pass(inputs);
    }
    EXPECT_EQ(frames.passes(), c.passes);
  }
}

TEST(DisplayRecord, ReadsBooleansOverDefaultsAndKeepsOtherFields) {
  EXPECT_EQ(displayFromUiRecord(""), DisplaySettings{});
  EXPECT_EQ(displayFromUiRecord("[1, 2]"), DisplaySettings{});
  const DisplaySettings read = displayFromUiRecord(
      R"({"tool": "attach", "lowPower": false, "onion": "on", "display": {"wire": true, "shadows": false, "edges": "yes", "flat": 1, "activeOnly": false}})");
  DisplaySettings expected;
  expected.wire = true;
  expected.shadows = false;
  expected.lowPower = false;
  EXPECT_EQ(read, expected) << "only booleans count, and the top-level switches stand outside the display record";

  // The unknown key "old" inside display and the top-level "tool" must survive the write.
  const std::string written = recordWithDisplay(R"({"tool": "attach", "display": {"grid": false, "old": 3}})", expected);
  EXPECT_EQ(displayFromUiRecord(written), expected);
  EXPECT_NE(written.find(R"("tool":"attach")"), std::string::npos);
  EXPECT_NE(written.find(R"("old":3)"), std::string::npos);
  // The display object must begin with grid, then old: existing keys keep their places and new
  // ones follow.
  EXPECT_EQ(written.find(R"("display":{"grid":true,"old":3,)"), written.find(R"("display")")) << "keys keep their order";
  // lowPower is written back at the top level.
  EXPECT_NE(written.find(R"("lowPower":false)"), std::string::npos);
}

}  // namespace
}  // namespace morl
