// The viewport drawn offscreen with the real driver: pixel probes on small models, and the
// counters of the redraw-on-demand loop.
#include "render_gl/viewport.h"

#include <gtest/gtest.h>

#include <cmath>

#include <glm/glm.hpp>

#include "model/cell_mask.h"
#include "model/palette_commands.h"
#include "model/references.h"
#include "render_gl/gl_context.h"
#include "support/recording.h"

namespace morl {
namespace {

using namespace std::chrono_literals;

struct Rgb {
  int r, g, b;
  int luminance() const { return (r * 299 + g * 587 + b * 114) / 1000; }
};

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = OffscreenContext::create();
    ASSERT_TRUE(made) << made.error();
    context = std::move(*made);
    Colors colors = project.palette();
    colors[1] = 0x4080C0;
    colors[2] = 0xC02020;
    colors[3] = 0x808080;
    colors[4] = 0xD0D0D0;
    project.setPalette("Colours", colors);
  }

  // Fills the box of cells (inclusive) with a slot, in the active object.
  void fill(glm::ivec3 low, glm::ivec3 high, int slot) {
    std::vector<CellWrite> cells;
    for (int x = low.x; x <= high.x; ++x)
      for (int y = low.y; y <= high.y; ++y)
        for (int z = low.z; z <= high.z; ++z) cells.push_back({x, y, z, slot});
    project.writeCells("Fill", cells);
  }

  // The viewport, square, without multisampling, meshing on this thread.
  void open(int size = 256) {
    auto made = Viewport::create({project, loop, clock, {}, false}, RendererOptions{0, 1024});
    ASSERT_TRUE(made) << made.error();
    viewport = std::move(*made);
    ASSERT_TRUE(viewport->resize(size, size));
  }

  void settle() {
    for (int i = 0; i < 20; ++i) loop.runPending();
  }

  // One pass of the frame loop, and the passes that finish a drawing it started.
  bool passToEnd() {
    const bool drew = viewport->pass(true);
    while (viewport->renderer().drawing()) viewport->pass(true);
    return drew;
  }

  Image shot() {
    settle();
    return viewport->capture();
  }

  // Where a world point lands in the picture (top row first).
  glm::ivec2 pixelOf(const glm::dvec3& point) const {
    const CameraView camera = viewport->cameraView();
    const glm::dvec4 clip = camera.projection * camera.view * glm::dvec4(point, 1.0);
    const glm::dvec3 ndc = glm::dvec3(clip) / clip.w;
    const int w = viewport->width(), h = viewport->height();
    return {static_cast<int>(std::floor((ndc.x * 0.5 + 0.5) * w)), static_cast<int>(std::floor((0.5 - ndc.y * 0.5) * h))};
  }

  static Rgb at(const Image& image, glm::ivec2 p) {
    const auto c = image.at(p.x, p.y);
    return {c[0], c[1], c[2]};
  }

  // The camera at a distance from a point, turned `yaw` degrees about +Y from the +Z side and
  // `pitch` degrees above the horizon.
  void orbitTo(glm::dvec3 target, double yaw, double pitch, double distance) {
    const double y = glm::radians(yaw), p = glm::radians(pitch);
    viewport->rig().place(target + distance * glm::dvec3(std::sin(y) * std::cos(p), std::sin(p), std::cos(y) * std::cos(p)),
                          target);
  }
  // A camera looking down (nearly straight) at a point.
  void lookDown(glm::dvec3 target, double distance) { orbitTo(target, 0, 89, distance); }

  FakeClock clock;
  testing::RecordingToasts toasts;
  EditorLoop loop{clock};
  Project project{clock, &loop};
  std::unique_ptr<OffscreenContext> context;
  std::unique_ptr<Viewport> viewport;
};

TEST_F(SceneTest, FlatFaceWithoutOcclusionShowsItsPaletteColourAndOcclusionStillShows) {
  fill({0, 0, 0}, {5, 0, 5}, 1);
  fill({0, 1, -1}, {5, 3, -1}, 1);  // a wall along the floor's north edge
  ASSERT_NO_FATAL_FAILURE(open());
  DisplaySettings display;
  display.flat = true;
  viewport->setDisplay(display);
  lookDown({3, 1, 3}, 20);
  const Image image = shot();
  const Rgb centre = at(image, pixelOf({3.5, 1, 3.5}));
  EXPECT_NEAR(centre.r, 0x40, 1);
  EXPECT_NEAR(centre.g, 0x80, 1);
  EXPECT_NEAR(centre.b, 0xC0, 1);
  // Beside the wall the floor's corners are occluded: darker, though unlit.
  EXPECT_LT(at(image, pixelOf({3.5, 1, 0.05})).luminance() + 10, centre.luminance());
}

TEST_F(SceneTest, ShadowedFloorIsDarkerThanLitFloor) {
  fill({0, 0, 0}, {23, 0, 23}, 4);
  fill({12, 1, 12}, {13, 8, 13}, 4);
  ASSERT_NO_FATAL_FAILURE(open());
  lookDown({12, 1, 12}, 60);
  // The sun stands toward (+0.6, +1, +0.35): the pillar's shadow falls toward -x and -z.
  const glm::dvec3 shaded(10.5, 1, 11.5), sunny(19.5, 1, 19.5);
  const Image withShadows = shot();
  DisplaySettings display;
  display.shadows = false;
  viewport->setDisplay(display);
  const Image without = shot();
  EXPECT_LT(at(withShadows, pixelOf(shaded)).luminance() + 20, at(withShadows, pixelOf(sunny)).luminance());
  EXPECT_LT(at(withShadows, pixelOf(shaded)).luminance() + 20, at(without, pixelOf(shaded)).luminance());
  EXPECT_NEAR(at(withShadows, pixelOf(sunny)).luminance(), at(without, pixelOf(sunny)).luminance(), 3);
}

TEST_F(SceneTest, EdgeLinesCrossEveryCellBoundaryOfAMergedFace) {
  fill({0, 0, 0}, {7, 0, 7}, 4);
  ASSERT_NO_FATAL_FAILURE(open());
  lookDown({4, 1, 4}, 24);
  DisplaySettings display;
  display.shadows = false;
  viewport->setDisplay(display);
  const Image plain = shot();
  display.edges = true;
  viewport->setDisplay(display);
  const Image edged = shot();
  // Darkest pixel within one pixel of a point on the top face.
  const auto darkest = [&](const Image& image, glm::dvec3 point) {
    const glm::ivec2 p = pixelOf(point);
    int lowest = 255;
    for (int dx = -1; dx <= 1; ++dx) lowest = std::min(lowest, at(image, p + glm::ivec2(dx, 0)).luminance());
    return lowest;
  };
  for (int x = 1; x < 8; ++x) {
    SCOPED_TRACE("boundary x = " + std::to_string(x));
    const int middle = at(edged, pixelOf({x + 0.5, 1, 3.5})).luminance();
    EXPECT_LT(darkest(edged, {x, 1, 3.5}), middle * 0.8);
    EXPECT_GT(darkest(plain, {x, 1, 3.5}), middle * 0.95);
  }
}

TEST_F(SceneTest, GlassIsSeeThrough) {
  PaletteCommands palettes(project, toasts);
  ASSERT_TRUE(palettes.setMaterialKind({3}, MaterialKind::Glass));
  fill({-1, 0, -1}, {1, 2, 1}, 2);  // a red block
  fill({-6, 0, 6}, {6, 6, 6}, 3);   // a pane of grey glass in front of it
  ASSERT_NO_FATAL_FAILURE(open());
  orbitTo({0, 1.5, 0}, 0, 0, 30);
  DisplaySettings display;
  display.shadows = false;
  viewport->setDisplay(display);
  const Image image = shot();
  const Rgb throughToBlock = at(image, pixelOf({0, 1.5, 7}));
  const Rgb beside = at(image, pixelOf({-4.5, 1.5, 7}));  // glass with the background behind
  EXPECT_GT(throughToBlock.r - throughToBlock.g, 40) << "the red block shows through the glass";
  EXPECT_LT(std::abs(beside.r - beside.g), 12);
  EXPECT_GT(throughToBlock.g, 20) << "the glass tints what is behind it";
}

TEST_F(SceneTest, OrbitingDrawsWithoutNewShadowMaps) {
  fill({0, 0, 0}, {7, 3, 7}, 1);
  ASSERT_NO_FATAL_FAILURE(open(64));
  settle();
  ASSERT_TRUE(passToEnd());
  const std::uint64_t shadowMaps = viewport->renderer().counters().shadowMaps;
  EXPECT_EQ(shadowMaps, 1u);
  for (int i = 0; i < 30; ++i) {
    clock.advance(16ms);
    viewport->rig().orbitBy(3, 1);
    EXPECT_TRUE(passToEnd());
  }
  EXPECT_EQ(viewport->renderer().counters().shadowMaps, shadowMaps);
  // An edit makes them stale.
  fill({0, 4, 0}, {0, 4, 0}, 1);
  settle();
  EXPECT_TRUE(passToEnd());
  EXPECT_EQ(viewport->renderer().counters().shadowMaps, shadowMaps + 1);
}

TEST_F(SceneTest, IdleEditorDrawsAtMostOnceASecond) {
  fill({0, 0, 0}, {3, 3, 3}, 1);
  ASSERT_NO_FATAL_FAILURE(open(64));
  settle();
  passToEnd();  // the first drawing, and the camera's move
  clock.advance(2s);     // past every wake
  const std::uint64_t before = viewport->renderer().counters().frames;
  for (int i = 0; i < 600; ++i) {  // about ten seconds of 60 Hz passes
    clock.advance(17ms);
    settle();
    passToEnd();
  }
  const std::uint64_t drawn = viewport->renderer().counters().frames - before;
  EXPECT_GE(drawn, 9u);
  EXPECT_LE(drawn, 11u);
}

TEST_F(SceneTest, CameraIsFramedOnLoadsOnly) {
  ASSERT_NO_FATAL_FAILURE(open(64));
  viewport->rig().orbitBy(120, 0);
  viewport->rig().dollyBy(100);
  const glm::dvec3 position = viewport->rig().position(), target = viewport->rig().target();
  Colors colors = project.palette();
  colors[1] = 0x102030;
  project.setPalette("Colours", colors);  // a full refresh, but the same document
  EXPECT_EQ(viewport->rig().position(), position);
  EXPECT_EQ(viewport->rig().target(), target);

  std::vector<std::unique_ptr<SceneObject>> objects;
  objects.push_back(std::make_unique<SceneObject>());
  for (int x = 0; x < 100; ++x) objects.back()->volume->set(x, 0, 0, 1);
  project.loadImported(std::move(objects), std::nullopt);
  EXPECT_GT(viewport->rig().distance(), glm::length(position - target) * 2) << "the new, wider document is framed";
  EXPECT_NEAR(viewport->rig().target().x, 50, 1e-9);
}

TEST_F(SceneTest, AnObjectsChunksDrawInOneCallWhateverTheirNumber) {
  fill({0, 0, 0}, {7, 0, 7}, 1);  // one chunk
  ASSERT_NO_FATAL_FAILURE(open(64));
  (void)shot();
  const RendererCounters one = viewport->renderer().counters();
  fill({-64, 1, -64}, {63, 1, 63}, 2);  // 16 chunks
  (void)shot();
  const RendererCounters sixteen = viewport->renderer().counters();
  // The shadow map, the backdrop, the object's chunks and the shadow catcher at most.
  EXPECT_LE(one.drawCalls, 4u);
  EXPECT_EQ(sixteen.drawCalls, one.drawCalls);
  EXPECT_EQ(sixteen.pages, 1u);
  EXPECT_GT(sixteen.triangles, one.triangles);
}

TEST_F(SceneTest, EditedChunksDrawLikeAFreshViewport) {
  // A chunk too big for 16-bit indices, big and small chunks sharing a buffer page, then edits
  // that free and reuse its space.
  std::vector<CellWrite> cells;
  for (int x = 0; x < 24; ++x)
    for (int y = 0; y < 24; ++y)
      for (int z = 0; z < 24; ++z) {
        if ((x + y + z) % 2 == 0) cells.push_back({x, y, z, 1 + (x + z) % 4});
      }
  for (int x = 40; x < 72; x += 2)
    for (int z = 0; z < 16; z += 2) cells.push_back({x, 0, z, 3});
  for (const int x0 : {96, 128}) {
    for (int x = 0; x < 16; ++x)
      for (int y = 0; y < 16; ++y)
        for (int z = 0; z < 16; ++z) {
          if ((x + y + z) % 2 == 0) cells.push_back({x0 + x, y, z, 2});
        }
  }
  project.writeCells("Fill", cells);
  ASSERT_NO_FATAL_FAILURE(open());
  lookDown({72, 0, 10}, 220);
  (void)shot();
  for (int round = 0; round < 6; ++round) {
    std::vector<CellWrite> edit;
    for (int x = 40 + round; x < 72; x += 3) edit.push_back({x, round % 2, 4, round % 2 ? 2 : 0});
    for (int x = 0; x < 24; x += 5) edit.push_back({x, 23, round, 0});
    project.writeCells("Edit", edit);
    (void)shot();
  }
  const Image edited = shot();
  const glm::dvec3 position = viewport->rig().position(), target = viewport->rig().target();
  viewport.reset();
  ASSERT_NO_FATAL_FAILURE(open());
  viewport->rig().place(position, target);
  const Image fresh = shot();
  ASSERT_EQ(edited.width, fresh.width);
  EXPECT_TRUE(edited.rgba == fresh.rgba);
}

TEST_F(SceneTest, UploadsLeftByTheDeadlineFollowAtTheNextDrawing) {
  for (int c = 0; c < 4; ++c) fill({c * 32, 0, 0}, {c * 32 + 3, 3, 3}, 1);
  ChunkMeshing meshing({project, loop, nullptr, 1, nullptr, {}, {}});
  auto renderer = SceneRenderer::create(RendererOptions{0, 1024});
  ASSERT_TRUE(renderer) << renderer.error();
  ASSERT_TRUE((*renderer)->resize(64, 64));
  for (const auto& [id, chunks] : meshing.meshes()) {
    for (const auto& [key, meshes] : chunks) (*renderer)->markChunk(id, key);
  }
  SceneFrame frame;
  frame.project = &project;
  frame.meshes = &meshing.meshes();
  frame.camera = CameraRig(clock).view(1.0);
  frame.uploadDeadline = std::chrono::steady_clock::now() - 1s;
  (*renderer)->draw(frame);
  EXPECT_EQ((*renderer)->counters().uploads, 0u);
  EXPECT_TRUE((*renderer)->uploadsPending());
  frame.uploadDeadline.reset();
  (*renderer)->draw(frame);
  EXPECT_EQ((*renderer)->counters().uploads, 4u);
  EXPECT_FALSE((*renderer)->uploadsPending());
}

TEST_F(SceneTest, ThumbnailIsA200PixelWideJpeg) {
  fill({0, 0, 0}, {3, 3, 3}, 1);
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(viewport->resize(400, 300));
  auto jpeg = viewport->thumbnail();
  ASSERT_TRUE(jpeg) << jpeg.error();
  ASSERT_GT(jpeg->size(), 4u);
  EXPECT_EQ((*jpeg)[0], 0xFF);
  EXPECT_EQ((*jpeg)[1], 0xD8);
  // The frame header (SOF0) gives the size: height, then width.
  for (std::size_t i = 2; i + 8 < jpeg->size(); ++i) {
    if ((*jpeg)[i] == 0xFF && (*jpeg)[i + 1] == 0xC0) {
      EXPECT_EQ(((*jpeg)[i + 5] << 8) | (*jpeg)[i + 6], 150);
      EXPECT_EQ(((*jpeg)[i + 7] << 8) | (*jpeg)[i + 8], 200);
      return;
    }
  }
  ADD_FAILURE() << "no frame header";
}

// --- Overlays, the section cut and reference pictures ------------------------------------------

// A 2 x 2 PNG: red, green on the top row; blue, white below.
constexpr std::uint8_t kTwoByTwoPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x12, 0x49,
    0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0xc0, 0x00, 0xc2, 0x0c, 0xff, 0x81, 0x00, 0x00, 0x1f, 0xee,
    0x05, 0xfb, 0xf1, 0xab, 0xba, 0x77, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

bool near(const Rgb& c, std::uint32_t rgb, int tolerance) {
  return std::abs(c.r - static_cast<int>(rgb >> 16)) <= tolerance &&
         std::abs(c.g - static_cast<int>((rgb >> 8) & 0xFF)) <= tolerance &&
         std::abs(c.b - static_cast<int>(rgb & 0xFF)) <= tolerance;
}

TEST_F(SceneTest, TheSectionCutRemovesOneSideAndFlipKeepsTheOther) {
  fill({0, 0, 0}, {7, 1, 7}, 1);
  ASSERT_NO_FATAL_FAILURE(open());
  DisplaySettings display;
  display.flat = true;
  display.shadows = false;
  viewport->setDisplay(display);
  lookDown({4, 2, 4}, 30);
  const glm::dvec3 low(2.5, 2, 3.5), high(5.5, 2, 3.5);  // the top face on either side of x = 4
  ASSERT_TRUE(near(at(shot(), pixelOf(low)), 0x4080C0, 2));
  ASSERT_TRUE(near(at(shot(), pixelOf(high)), 0x4080C0, 2));
  struct Case {
    int axis, pos;
    bool flip, lowKept, highKept;
  };
  const Case cases[] = {{0, 4, false, true, false}, {0, 4, true, false, true}, {1, 1, false, false, false},
                        {1, 1, true, true, true},   {2, 9, false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("axis " + std::to_string(c.axis) + " at " + std::to_string(c.pos) + (c.flip ? " flipped" : ""));
    viewport->setClip({true, c.axis, c.pos, c.flip});
    const Image image = shot();
    EXPECT_EQ(near(at(image, pixelOf(low)), 0x4080C0, 2), c.lowKept);
    EXPECT_EQ(near(at(image, pixelOf(high)), 0x4080C0, 2), c.highKept);
  }
  viewport->setClip({false, 0, 4, false});
  EXPECT_TRUE(near(at(shot(), pixelOf(high)), 0x4080C0, 2));
}

TEST_F(SceneTest, AFloorGridLineKeepsItsColourFarAway) {
  ASSERT_NO_FATAL_FAILURE(open());
  DisplaySettings display;
  display.shadows = true;  // the shadow catcher lies at the same height as the grid
  viewport->setDisplay(display);
  // A point on the red centre line, as the overlays place it.
  OverlayBuilder builder(project);
  OverlayInputs inputs;
  glm::dvec3 onLine(0.0);
  for (const OverlayItem& item : builder.build(inputs)) {
    if (item.key == "floor-grid.centre-x") onLine = (glm::dvec3(item.geometry->positions[0]) + glm::dvec3(item.geometry->positions[1])) / 2.0;
  }
  orbitTo(onLine, 35, 35, 200);
  const Image image = shot();
  // The line is a pixel wide: the reddest pixel around where it lands.
  const glm::ivec2 p = pixelOf(onLine);
  int reddest = -255;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const Rgb c = at(image, p + glm::ivec2(dx, dy));
      reddest = std::max(reddest, c.r - c.g);
    }
  EXPECT_GT(reddest, 30) << "the centre line is lost at this distance";
}

TEST_F(SceneTest, MirrorPlanesSelectionShellAndBulbsShowInTheirColours) {
  fill({0, 0, 0}, {7, 1, 7}, 4);
  NewObject light;
  light.name = "Lamp";
  light.position = {4.5, 12.5, 20.5};
  light.light = PointLight{"#ff2010", 100};
  project.addObject("Add light", light, false);
  ASSERT_NO_FATAL_FAILURE(open());
  DisplaySettings display;
  display.flat = true;
  display.shadows = false;
  viewport->setDisplay(display);
  lookDown({4, 2, 4}, 40);
  const glm::dvec3 cell(2.5, 2, 2.5), besideModel(4, 4, 9.5);  // above the floor, below the plane's top
  const Image before = shot();

  // The selection shell tints the selected cell toward its cyan.
  auto mask = std::make_shared<CellMask>();
  mask->addCell(2, 1, 2);
  viewport->setSelection(mask, 1);
  const Image selected = shot();
  const Rgb plain = at(before, pixelOf(cell)), tinted = at(selected, pixelOf(cell));
  EXPECT_LT(tinted.r + 20, plain.r);
  EXPECT_GT(tinted.b - tinted.r, plain.b - plain.r + 20);
  viewport->setSelection(nullptr, 2);

  // The X mirror plane at x = 4 tints the pixels it covers toward red: seen from the side, the
  // part of it beside the model.
  orbitTo({4, 2, 4}, 90, 10, 40);
  const Image withoutPlane = shot();
  viewport->setMirrors({{true, false, false}, {4, 0, 0}});
  const Image withPlane = shot();
  const Rgb a = at(withoutPlane, pixelOf(besideModel)), b = at(withPlane, pixelOf(besideModel));
  EXPECT_GE(b.r - a.r, 6) << "the plane does not tint what lies behind it";
  EXPECT_GT(b.r - a.r, 2 * (b.g - a.g)) << "the tint is not the X axis's red";
  viewport->setMirrors({});

  // The bulb is drawn in its light's colour.
  lookDown({4.5, 12.5, 20.5}, 20);
  EXPECT_TRUE(near(at(shot(), pixelOf({4.5, 12.5, 20.5})), 0xff2010, 3));
}

TEST_F(SceneTest, AReferencePictureShowsItsTexelsInPlace) {
  ASSERT_NO_FATAL_FAILURE(open());
  const std::string message =
      project.addReference("grid.png", std::as_bytes(std::span(kTwoByTwoPng, sizeof kTwoByTwoPng)));
  ASSERT_EQ(project.references().size(), 1u) << message;
  ReferencePatch opaque;
  opaque.opacity = 1;
  ASSERT_TRUE(project.updateReference(project.references()[0].id, opaque));
  // Seen from the front, with no grid or box in the way (the paint workspace shows no space box).
  DisplaySettings display;
  display.grid = false;
  display.shadows = false;
  viewport->setDisplay(display);
  viewport->setMode({Workspace::Paint, false});
  orbitTo({0, 32, -40}, 0, 0, 90);
  const Image image = shot();
  // "front": 64 wide, standing 40 behind the origin.
  EXPECT_TRUE(near(at(image, pixelOf({-16, 48, -40})), 0xFF0000, 2));
  EXPECT_TRUE(near(at(image, pixelOf({16, 48, -40})), 0x00FF00, 2));
  EXPECT_TRUE(near(at(image, pixelOf({-16, 16, -40})), 0x0000FF, 2));
  EXPECT_TRUE(near(at(image, pixelOf({16, 16, -40})), 0xFFFFFF, 2));
}

// --- Panes and the view gizmo ----------------------------------------------------------------------

class PaneSceneTest : public SceneTest {
 protected:
  // A blue slab 8 x 4 x 8 with a red top layer, seen unlit so colours come through as they are.
  void SetUp() override {
    SceneTest::SetUp();
    fill({0, 0, 0}, {7, 3, 7}, 1);
    fill({0, 4, 0}, {7, 4, 7}, 2);
    ASSERT_NO_FATAL_FAILURE(open());
    DisplaySettings display;
    display.flat = true;
    display.shadows = false;
    display.grid = false;
    display.boxes = false;
    display.ground = false;
    viewport->setDisplay(display);
  }

  // Where a world point lands in the picture through pane `index`'s camera.
  glm::ivec2 pixelIn(std::size_t index, const glm::dvec3& point) const {
    const PaneRect rect = viewport->panes().pane(index).rect;
    const CameraView camera = viewport->panes().paneView(index, viewport->rig());
    const glm::dvec4 clip = camera.projection * camera.view * glm::dvec4(point, 1.0);
    const glm::dvec3 ndc = glm::dvec3(clip) / clip.w;
    return {rect.x + static_cast<int>(std::floor((ndc.x * 0.5 + 0.5) * rect.w)),
            rect.y + static_cast<int>(std::floor((0.5 - ndc.y * 0.5) * rect.h))};
  }

  // The picture the window shows, gizmo included.
  Image windowShot() {
    settle();
    viewport->wake(200ms);
    passToEnd();
    return viewport->renderer().read();
  }

  // The centre of the gizmo square's pixels that lighting up face `key` changes, relative to the
  // square's centre; none when nothing changes.
  std::optional<glm::dvec2> litFace(const std::string& key) {
    viewport->setGizmoHover(std::nullopt);
    const Image plain = windowShot();
    viewport->setGizmoHover(key);
    const Image lit = windowShot();
    viewport->setGizmoHover(std::nullopt);
    const PaneRect square = viewport->gizmoSquare();
    glm::dvec2 sum(0.0);
    int count = 0;
    for (int y = square.y; y < square.y + square.h; ++y) {
      for (int x = square.x; x < square.x + square.w; ++x) {
        if (std::abs(at(plain, {x, y}).luminance() - at(lit, {x, y}).luminance()) > 8) {
          sum += glm::dvec2(x, y);
          ++count;
        }
      }
    }
    if (count < 20) return std::nullopt;
    return sum / static_cast<double>(count) - glm::dvec2(square.x + square.w / 2.0, square.y + square.h / 2.0);
  }
};

TEST_F(PaneSceneTest, EachPaneDrawsItsOwnCameraIntoItsRectangle) {
  orbitTo({4, 2.5, 4}, 0, 0, 40);  // the main camera looks at the slab's blue front
  viewport->setLayout(PaneSplit::H2);
  ASSERT_EQ(viewport->panes().paneCount(), 2u);
  EXPECT_EQ(viewport->panes().pane(0).rect, (PaneRect{0, 0, 256, 128}));
  EXPECT_EQ(viewport->panes().pane(1).view, PaneView::Top);
  const Image image = shot();
  // The main pane is the top half, showing the blue front; the lower pane looks down on the red top.
  const glm::ivec2 front = pixelIn(0, {4, 2, 8});
  EXPECT_LT(front.y, 128);
  EXPECT_TRUE(near(at(image, front), 0x4080C0, 3));
  const glm::ivec2 top = pixelIn(1, {4, 5, 4});
  EXPECT_GE(top.y, 128);
  EXPECT_TRUE(near(at(image, top), 0xC02020, 3));
  EXPECT_TRUE(near(at(image, {128, 192}), 0xC02020, 3)) << "the top pane is aimed at the scene's middle";

  // Four panes: top, front and right each see their own face of the slab.
  viewport->setLayout(PaneSplit::Quad);
  const Image quad = shot();
  EXPECT_TRUE(near(at(quad, pixelIn(1, {4, 5, 4})), 0xC02020, 3));
  EXPECT_TRUE(near(at(quad, pixelIn(2, {4, 1.5, 8})), 0x4080C0, 3));
  EXPECT_TRUE(near(at(quad, pixelIn(3, {8, 1.5, 4})), 0x4080C0, 3));
  EXPECT_TRUE(near(at(quad, pixelIn(3, {8, 4.5, 4})), 0xC02020, 3)) << "the right pane shows the red layer on top";
}

TEST_F(PaneSceneTest, TheGizmoTurnsWithTheActivePanesCamera) {
  orbitTo({4, 2.5, 4}, 90, 0, 40);  // the main camera stands on the +X side
  viewport->setPaneViews({PaneView::Iso, PaneView::Top, PaneView::Right});
  viewport->setLayout(PaneSplit::V2);
  // Seen from +X the +X face fills the middle of the gizmo.
  const auto fromMain = litFace("gizmo.face.x");
  ASSERT_TRUE(fromMain);
  EXPECT_LT(glm::length(*fromMain), 6.0);
  EXPECT_GT(viewport->gizmoSquare().x, 0);
  EXPECT_LT(viewport->gizmoSquare().x, 128) << "the gizmo sits over the main pane";

  // With the iso pane active the gizmo moves over it, and the +X face is to the lower right
  // there, where its camera sees it.
  viewport->activatePane(1);
  EXPECT_GE(viewport->gizmoSquare().x, 128);
  const auto fromIso = litFace("gizmo.face.x");
  ASSERT_TRUE(fromIso);
  EXPECT_GT(fromIso->x, 8);
  EXPECT_GT(fromIso->y, 4);
  // And the gizmo's hit test agrees with what is drawn.
  const PaneRect square = viewport->gizmoSquare();
  EXPECT_EQ(gizmoHit(GizmoStyle::Cube, viewport->gizmoBasis(), square.w / 2.0 + fromIso->x, square.h / 2.0 + fromIso->y),
            std::optional<std::string>("x"));
}

TEST_F(PaneSceneTest, TheActivePaneTakesTheControllerPicksAndFraming) {
  orbitTo({4, 2.5, 4}, 30, 30, 40);
  viewport->setLayout(PaneSplit::Quad);  // top, front, right
  const glm::dvec3 mainPosition = viewport->rig().position();
  const Pane top = viewport->panes().pane(1);
  viewport->activatePane(1);
  EXPECT_FALSE(viewport->controls().rotationEnabled());
  const auto drag = [&](PointerButton button, double dx, double dy) {
    OrbitControls& controls = viewport->controls();
    controls.pointerDown(button, 64, 64, {});
    controls.pointerMove(64 + dx, 64 + dy);
    controls.pointerUp(button, 64 + dx, 64 + dy);
    for (int i = 0; i < 60; ++i) {
      clock.advance(16ms);
      viewport->pass(true);
    }
  };
  // A right drag (orbit) leaves the top pane looking straight down; a middle drag pans it.
  drag(PointerButton::Right, 40, 25);
  EXPECT_EQ(viewport->panes().pane(1).camera.position, top.camera.position);
  drag(PointerButton::Middle, 40, 0);
  const Pane panned = viewport->panes().pane(1);
  EXPECT_LT(panned.camera.target.x, top.camera.target.x - 1) << "dragging right slides the view to -X";
  EXPECT_NEAR(panned.camera.position.y - panned.camera.target.y, top.camera.position.y - top.camera.target.y, 1e-6);
  EXPECT_EQ(viewport->rig().position(), mainPosition) << "the main camera stays";

  // A pick at the top pane's centre goes through its camera: the red top layer, from above.
  viewport->activatePane(1);
  const PaneRect rect = viewport->panes().pane(1).rect;
  const auto hit = viewport->pickAt(rect.x + rect.w / 2.0, rect.y + rect.h / 2.0);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->cell.y, 4);
  EXPECT_EQ(hit->normal, glm::ivec3(0, 1, 0));

  // Framing in the front pane sets its size from the radius and re-aims the other extra panes.
  viewport->activatePane(2);
  const Bounds3 box{{0, 0, 0}, {8, 5, 8}};
  viewport->frame(box, std::nullopt, false);
  clock.advance(CameraRig::kAnimation + 20ms);
  viewport->pass(true);
  const double radius = std::max(CameraRig::kFrameMinRadius, glm::length(glm::dvec3(8, 5, 8)) / 2);
  EXPECT_NEAR(viewport->panes().pane(2).size, 1.15 * radius, 1e-9);
  EXPECT_NEAR(viewport->panes().pane(1).size, 1.15 * radius, 1e-9);
  EXPECT_EQ(viewport->panes().pane(1).camera.target, glm::dvec3(4, 2.5, 4));
  EXPECT_EQ(viewport->panes().pane(3).camera.target, glm::dvec3(4, 2.5, 4));
  EXPECT_EQ(viewport->rig().position(), mainPosition);

  // "iso" in an orthographic extra pane turns it without touching the main camera's lens; in the
  // main pane it switches the main camera to orthographic.
  EXPECT_TRUE(viewport->setView("iso", box));
  clock.advance(CameraRig::kAnimation + 20ms);
  viewport->pass(true);
  const Pane iso = viewport->panes().pane(2);
  const glm::dvec3 look = glm::normalize(iso.camera.position - iso.camera.target);
  EXPECT_NEAR(glm::dot(look, glm::normalize(glm::dvec3(1, 0.8165, 1))), 1.0, 1e-6);
  EXPECT_FALSE(viewport->rig().ortho());
  viewport->activatePane(0);
  EXPECT_TRUE(viewport->setView("iso", box));
  EXPECT_TRUE(viewport->rig().ortho());
}

TEST_F(PaneSceneTest, ChunkMeshesAreUploadedOnceForAllPanes) {
  (void)shot();
  const RendererCounters single = viewport->renderer().counters();
  ASSERT_GT(single.uploads, 0u);
  viewport->setLayout(PaneSplit::Quad);
  (void)shot();
  const RendererCounters quad = viewport->renderer().counters();
  EXPECT_EQ(quad.uploads, single.uploads);
  EXPECT_EQ(quad.pages, single.pages);
  EXPECT_GE(quad.drawCalls, 4 * (single.drawCalls - 1)) << "every pane draws the chunks";
}

}  // namespace
}  // namespace morl
