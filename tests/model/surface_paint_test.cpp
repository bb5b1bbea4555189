/*
 * Tests the surface paint model: FaceKey text round-trips, FaceMap as an insertion-ordered map
 * checked against a vector, sheet texel lookup under turns and flips, per-face plane coordinates,
 * and the Project operations that edit paint, layers, resolution, colour tiles, texture sheets and
 * face placements. The SurfacePaintTest fixture writes one voxel of slot 10 at the origin, then
 * records every ChangeEvent the project raises; its top and side keys name faces of that voxel.
 * Each Project test checks the shown result and the history step, often followed by an undo.
 */
#include "model/surface_paint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "model/project.h"

namespace morl {
namespace {

// Slot s maps to a grey with s in each of the three colour bytes and slot 0 stays zero, so a grey
// halfway between slots 30 and 50 is slot 40's colour.
std::vector<std::uint32_t> greyPalette() {
  std::vector<std::uint32_t> palette(256, 0);
  for (std::uint32_t s = 1; s < 256; ++s) palette[s] = (s << 16) | (s << 8) | s;
  return palette;
}

TEST(FaceKeyTest, TextForm) {
  EXPECT_EQ((FaceKey{-1, 2, -3, 5}).text(), "-1,2,-3,5");
  EXPECT_EQ(FaceKey::parse("-1,2,-3,5"), (FaceKey{-1, 2, -3, 5}));
  // Rejected inputs: three fields, a fourth field of 6 outside 0..5, five fields, a non-digit, an
  // empty field and an empty string.
  for (const char* bad : {"1,2,3", "1,2,3,6", "1,2,3,4,5", "a,2,3,4", "1,,3,4", ""}) {
    EXPECT_EQ(FaceKey::parse(bad), std::nullopt) << bad;
  }
}

// A FaceMap against a plain list of entries kept in insertion order, over random writes and
// erases: order, lookups and size always agree, also after the holes left by erasing are
// squeezed out; maps with the same entries compare equal whatever erases made them.
TEST(FaceMapTest, ErasingKeepsTheOrderOfTheRestAndLookupsRight) {
  std::mt19937 random(7);
  FaceMap<int> map;
  std::vector<std::pair<FaceKey, int>> expected;
  // Gives 60 distinct keys for n in [0, 60), each with a fourth field in 0..5.
  const auto keyOf = [](int n) { return FaceKey{n % 7, n / 7, -n, n % 6}; };
  for (int step = 0; step < 4000; ++step) {
    const FaceKey key = keyOf(static_cast<int>(random() % 60));
    const auto at = std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return e.first == key; });
    // Two in five steps erase and the rest write, so the map keeps filling while holes keep
    // appearing.
    if (random() % 5 < 2) {
      EXPECT_EQ(map.erase(key), at != expected.end());
      if (at != expected.end()) expected.erase(at);
    } else {
      map.set(key, step);
      if (at != expected.end()) {
        at->second = step;  // an overwrite keeps its place
      } else {
        expected.emplace_back(key, step);
      }
    }
    // Iterating the map must give its pairs in first-insertion order, the order the vector keeps.
    const std::vector<std::pair<FaceKey, int>> listed(map.begin(), map.end());
    ASSERT_EQ(listed, expected) << "step " << step;
    ASSERT_EQ(map.size(), expected.size());
    for (int n = 0; n < 60; ++n) {
      const auto e = std::find_if(expected.begin(), expected.end(), [&](const auto& x) { return x.first == keyOf(n); });
      const int* found = map.find(keyOf(n));
      ASSERT_EQ(found != nullptr, e != expected.end());
      if (found) {
        ASSERT_EQ(*found, e->second);
      }
    }
  }
  FaceMap<int> fresh;
  for (const auto& [key, value] : expected) fresh.set(key, value);
  // A map rebuilt without erases equals the one that went through 4000 steps.
  EXPECT_EQ(fresh, map);
  for (const auto& [key, value] : expected) map.erase(key);
  EXPECT_TRUE(map.empty());
  // Once emptied, begin and end meet.
  EXPECT_EQ(map.begin(), map.end());
}

TEST(SheetTexelTest, PlacementsTurnAndFlip) {
  // A 2 x 2 sheet:  rows top to bottom: 1 2 / 3 4.
  const TextureSheet sheet{2, 2, {1, 2, 3, 4}, "s"};
  struct Case {
    const char* name;
    UvPlacement placement;
    int i, j, expected;
  } cases[] = {
      {"bottom left is texel 0,0", {0, 0, 2, 2, 0, false}, 0, 0, 3},
      {"top right", {0, 0, 2, 2, 0, false}, 1, 1, 2},
      {"flipped", {0, 0, 2, 2, 0, true}, 0, 0, 4},
      {"a quarter turn", {0, 0, 2, 2, 1, false}, 0, 0, 4},
      {"half a turn", {0, 0, 2, 2, 2, false}, 0, 0, 2},
      {"outside the sheet", {5, 5, 2, 2, 0, false}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Bottom-left texel (0,0) reads 3 from the bottom row; a flip reads 4, a quarter turn also 4
    // and half a turn 2, while placing the region at 5,5 falls off the sheet and reads 0.
    EXPECT_EQ(sheetTexel(sheet, c.placement, 2, c.i, c.j), c.expected);
  }
}

TEST(PlaneCoordsTest, AxesPerFace) {
  // For cell (1, 2, 3) at resolution 8 with texel (1, 2), the +x face gives u = -24 + 1 = -23 and
  // v = 16 + 2 = 18.
  EXPECT_EQ(planeCoords(0, 1, 2, 3, 8, 1, 2), std::make_pair(-3LL * 8 + 1, 2LL * 8 + 2));  // +x: u = -z, v = y
  EXPECT_EQ(planeCoords(2, 1, 2, 3, 8, 0, 0), std::make_pair(8LL, -24LL));               // +y: u = x, v = -z
  EXPECT_EQ(planeCoords(5, 1, 2, 3, 4, 0, 0), std::make_pair(-4LL, 8LL));                // -z: u = -x, v = y
}

class SurfacePaintTest : public ::testing::Test {
 protected:
  SurfacePaintTest() {
    const std::vector<CellWrite> cell = {{0, 0, 0, 10}};
    // The listener is registered after this write, so events start empty.
    project.writeCells("Cell", cell);
    project.onChange([this](const ChangeEvent& change) { events.push_back(change); });
  }
  // n * n texels all set to value; n defaults to 8, the resolution the tests start at.
  Texels texels(std::uint8_t value, int n = 8) { return Texels(static_cast<std::size_t>(n * n), value); }

  FakeClock clock;
  Project project{clock};
  std::vector<ChangeEvent> events;
  const FaceKey top{0, 0, 0, 2};
  const FaceKey side{0, 0, 0, 0};
};

TEST_F(SurfacePaintTest, EditsRecordOnlyChangedFaces) {
  const std::string id = project.activeId();
  NewObject link;
  link.shareWith = id;
  // The linked copy shares with the active object, so a paint change could reach both.
  project.addObject("Link", link, false);
  const auto rev = project.active().surfaceRev;
  events.clear();
  // An all-zero texel block counts as no paint, so only top ends up stored.
  EXPECT_TRUE(project.editSurface("Surface paint", id, {{top, texels(5)}, {side, texels(0)}}));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].dirty.size(), 1u);  // paint belongs to this object, not its linked copy
  // The dirty entry for the object holds no chunks, as paint changes no voxels.
  EXPECT_TRUE(events[0].dirty.at(id).empty());
  EXPECT_GT(project.active().surfaceRev, rev);
  EXPECT_EQ(project.active().surface.size(), 1u);
  // Top is already 5 and side has no paint to clear, so nothing changes and false is returned.
  EXPECT_FALSE(project.editSurface("Surface paint", id, {{top, texels(5)}, {side, std::nullopt}}));
  EXPECT_TRUE(project.editSurface("Erase paint", id, {{top, texels(0)}}));
  EXPECT_TRUE(project.active().surface.empty());
  project.undo();
  // Undo brings back the paint that the all-zero write erased.
  EXPECT_EQ(*project.active().surface.find(top), texels(5));
}

TEST_F(SurfacePaintTest, ResolutionChangesResampleEveryLayer) {
  const std::string id = project.activeId();
  Texels checker(64);
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) checker[static_cast<std::size_t>(j * 8 + i)] = static_cast<std::uint8_t>(1 + (i / 2) + 4 * (j / 2));
  project.editSurface("Paint", id, {{top, checker}});
  PaintLayer extra{"lay_1", "Dirt", true, 1.0, {}};
  extra.map.set(side, texels(3));
  // The layer index 7 is past the two layers and comes out as 1, the last.
  project.setPaintLayers("Add layer", id, std::vector<PaintLayer>{PaintLayer{"lay_0", "Base", true, 1.0, project.active().surface}, extra}, 7);
  EXPECT_EQ(project.active().paintLayer, 1);
  EXPECT_TRUE(project.setSurfaceRes(id, 4));
  EXPECT_EQ(project.history().labels().back(), "Paint resolution 4\xC3\x97" "4");
  const Texels& base = *(*project.active().paintLayers)[0].map.find(top);
  ASSERT_EQ(base.size(), 16u);
  // Halving to 4 x 4 keeps one texel per 2 x 2 block, so the checker becomes 1 to 16 in order.
  EXPECT_EQ(base, (Texels{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ((*project.active().paintLayers)[1].map.find(side)->size(), 16u);
  // A refused size leaves no step: the undo below reverts the change to 4 and restores 8.
  EXPECT_FALSE(project.setSurfaceRes(id, 5));
  project.undo();
  EXPECT_EQ(project.active().surfaceRes, 8);
}

TEST_F(SurfacePaintTest, TheShownTexel) {
  const std::string id = project.activeId();
  const auto palette = greyPalette();
  EXPECT_EQ(project.shownTexel(id, top, 0, 0, palette), 10);  // the voxel's own colour
  // A face on a cell with no voxel shows 0.
  EXPECT_EQ(project.shownTexel(id, FaceKey{9, 9, 9, 0}, 0, 0, palette), 0);

  // A colour tile repeats in world space.
  PaintTile tile{2, {20, 0, 0, 21}};
  EXPECT_TRUE(project.setPaintTile(10, tile));
  EXPECT_EQ(project.history().labels().back(), "Texture colour");
  EXPECT_EQ(project.shownTexel(id, top, 0, 0, palette), 20);  // plane (0, 0): row 0, column 0
  EXPECT_EQ(project.shownTexel(id, top, 1, 0, palette), 10);  // an empty tile texel shows the slot
  EXPECT_EQ(project.shownTexel(id, top, 1, 1, palette), 21);

  // The sheet wins over the tile where the face is placed.
  EXPECT_TRUE(project.setTextureSheet("Sheet", TextureSheet{2, 2, {30, 30, 30, 30}, "s"}));
  // With the top face placed on the sheet, the sheet's 30 shows at the texel the tile left empty.
  EXPECT_TRUE(project.setFaceUv("Map faces", id, {{top, UvPlacement{0, 0, 2, 2, 0, false}}}));
  EXPECT_EQ(project.shownTexel(id, top, 1, 0, palette), 30);

  // Painted layers blend over it.
  PaintLayer half{"lay_1", "Half", true, 0.5, {}};
  half.map.set(top, texels(50));
  PaintLayer hidden{"lay_2", "Hidden", false, 1.0, {}};
  hidden.map.set(top, texels(99));
  project.setPaintLayers("Layers", id, std::vector<PaintLayer>{half, hidden}, 0);
  // The half-opacity layer mixes grey 50 into grey 30 to reach grey 40, and the hidden layer
  // counts for nothing.
  EXPECT_EQ(project.shownTexel(id, top, 1, 0, palette), 40);  // halfway between grey 30 and grey 50
  project.undo();  // layers
  project.editSurface("Paint", id, {{top, texels(60)}});
  // Painting after the layers are undone shows 60 outright.
  EXPECT_EQ(project.shownTexel(id, top, 1, 0, palette), 60);  // without layers the paint is opaque

  EXPECT_TRUE(project.setPaintTile(10, std::nullopt));
  EXPECT_EQ(project.history().labels().back(), "Remove colour texture");
}

}  // namespace
}  // namespace morl
