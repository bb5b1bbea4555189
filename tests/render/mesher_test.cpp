#include "render/mesher.h"

#include <gtest/gtest.h>

#include <random>

#include "render/reference_mesher.h"

namespace morl {
namespace {

using morl::testing::ReferenceMesher;

Colors testPalette() {
  Colors palette{};
  for (std::size_t i = 0; i < 256; ++i) palette[i] = static_cast<std::uint32_t>((i * 2654435761u) & 0xFFFFFF);
  return palette;
}

// The padded neighbourhood read cell by cell through Volume::get.
std::vector<std::uint8_t> paddedByGet(const Volume& volume, ChunkCoord c) {
  std::vector<std::uint8_t> out(kPaddedCells);
  for (int x = -1; x <= 32; ++x) {
    for (int y = -1; y <= 32; ++y) {
      for (int z = -1; z <= 32; ++z) {
        out[static_cast<std::size_t>(paddedIndex(x, y, z))] = volume.get(c.x * 32 + x, c.y * 32 + y, c.z * 32 + z);
      }
    }
  }
  return out;
}

// Quads of a mesh as (first corner, face normal, vertex count) for readable checks.
std::size_t quads(const ChunkMesh& mesh) { return mesh.indices.size() / 6; }

TEST(Mesher, MatchesTheReferenceOnRandomVolumes) {
  const Colors palette = testPalette();
  std::mt19937 random(20261213);
  for (int round = 0; round < 12; ++round) {
    Volume volume;
    // Blobs of cells around chunk borders and negative coordinates, with empty gaps.
    const int density = 20 + round * 6;  // percent
    std::uniform_int_distribution<int> percent(0, 99), slotOf(1, 6), coordinate(-40, 40);
    for (int blob = 0; blob < 6; ++blob) {
      const int bx = coordinate(random), by = coordinate(random), bz = coordinate(random);
      for (int x = bx - 6; x < bx + 6; ++x) {
        for (int y = by - 6; y < by + 6; ++y) {
          for (int z = bz - 6; z < bz + 6; ++z) {
            if (percent(random) < density) volume.set(x, y, z, static_cast<std::uint8_t>(slotOf(random)));
          }
        }
      }
    }
    SlotSet clear{};
    clear[5] = clear[6] = (round % 3) != 0;  // some rounds without any clear slot
    SlotSet filter{};
    filter[1] = filter[2] = filter[5] = true;
    MeshOptions options;
    options.clear = &clear;
    if (round % 2 == 1) options.filter = &filter;
    if (round % 4 == 3) {
      options.suppress = [](int x, int y, int z, int face) { return ((x * 7 + y * 13 + z * 5 + face) & 7) == 0; };
    }
    std::size_t checked = 0;
    volume.forEachChunk([&](const Chunk& chunk) {
      const ChunkCoord c{chunk.cx, chunk.cy, chunk.cz};
      const std::vector<std::uint8_t> padded = paddedByGet(volume, c);
      ASSERT_EQ(paddedOf(volume, c), padded) << "padded neighbourhood of " << chunkKey(c);
      for (const MeshPass pass : {MeshPass::Opaque, MeshPass::Clear}) {
        options.pass = pass;
        const ChunkMesh fast = meshChunk(volume, c, palette, options);
        const ChunkMesh reference = ReferenceMesher(padded, c, palette, options).run();
        ASSERT_EQ(fast.positions, reference.positions) << "round " << round << " chunk " << chunkKey(c);
        ASSERT_EQ(fast.normals, reference.normals);
        ASSERT_EQ(fast.colors, reference.colors);
        ASSERT_EQ(fast.indices, reference.indices);
        ASSERT_EQ(compact(fast), compact(reference));
        ASSERT_EQ(meshChunkCompact(padded.data(), c, palette, options), compact(reference));
        checked += quads(fast);
      }
    });
    EXPECT_GT(checked, 0u) << "round " << round;
  }
}

class MesherCases : public ::testing::Test {
 protected:
  ChunkMesh mesh(MeshPass pass = MeshPass::Opaque, ChunkCoord c = {0, 0, 0}) {
    MeshOptions options;
    options.pass = pass;
    options.clear = &clear;
    return meshChunk(volume, c, palette, options);
  }
  // The shading of quad q's four corners, read back from the colours of slot `slot`.
  std::array<int, 4> shades(const ChunkMesh& m, std::size_t q, int slot = 1) const {
    std::array<int, 4> out{};
    const float base = linearChannel(static_cast<int>((palette[static_cast<std::size_t>(slot)] >> 16) & 255));
    for (std::size_t k = 0; k < 4; ++k) {
      const float ratio = m.colors[(q * 4 + k) * 3] / base;
      out[k] = static_cast<int>(std::lround((1.0f - ratio) / 0.18f));
    }
    return out;
  }

  Volume volume;
  Colors palette = testPalette();
  SlotSet clear{};
};

TEST_F(MesherCases, AFullChunkGivesSixUnshadedQuads) {
  for (int x = 0; x < 32; ++x) {
    for (int y = 0; y < 32; ++y) {
      for (int z = 0; z < 32; ++z) volume.set(x, y, z, 1);
    }
  }
  const ChunkMesh m = mesh();
  ASSERT_EQ(quads(m), 6u);
  for (std::size_t q = 0; q < 6; ++q) EXPECT_EQ(shades(m, q), (std::array<int, 4>{0, 0, 0, 0}));
  // The +X quad spans the whole side at x = 32.
  EXPECT_EQ(std::vector<float>(m.positions.begin(), m.positions.begin() + 12),
            (std::vector<float>{32, 0, 0, 32, 32, 0, 32, 32, 32, 32, 0, 32}));
  EXPECT_TRUE(mesh(MeshPass::Clear).empty());
}

TEST_F(MesherCases, ShadingRulesAndTheDiagonal) {
  // A floor of 3 x 3 cells with a wall cell on each side of the middle's top face.
  for (int x = 0; x < 3; ++x) {
    for (int z = 0; z < 3; ++z) volume.set(x, 0, z, 1);
  }
  volume.set(0, 1, 1, 2);  // -X beside the middle top
  volume.set(1, 1, 0, 2);  // -Z beside it
  const ChunkMesh m = mesh();
  // Find the +Y face of cell (1, 0, 1): its first corner is (1, 1, 2).
  std::optional<std::size_t> top;
  for (std::size_t q = 0; q < quads(m); ++q) {
    const float* p = &m.positions[q * 12];
    if (p[0] == 1 && p[1] == 1 && p[2] == 2 && m.normals[q * 12 + 1] == 1) top = q;
  }
  ASSERT_TRUE(top.has_value());
  // Corners (0,1,1) (1,1,1) (1,1,0) (0,1,0): one side each for corners 0 and 2, both sides for
  // corner 3, none for corner 1.
  EXPECT_EQ(shades(m, *top), (std::array<int, 4>{1, 0, 1, 3}));
  // Corner 0 + corner 2 = 2 is not more than corner 1 + corner 3 = 3: triangles (0,1,2) (0,2,3).
  const auto base = static_cast<std::uint32_t>(*top * 4);
  EXPECT_EQ(std::vector<std::uint32_t>(m.indices.begin() + static_cast<long>(*top * 6),
                                       m.indices.begin() + static_cast<long>(*top * 6 + 6)),
            (std::vector<std::uint32_t>{base, base + 1, base + 2, base, base + 2, base + 3}));

  // With only the diagonal cell, the diagonal flips toward the shaded corner.
  Volume single;
  single.set(1, 0, 1, 1);
  single.set(0, 1, 2, 2);  // diagonal of corner 0 of the top face
  MeshOptions options;
  const ChunkMesh d = meshChunk(single, {0, 0, 0}, palette, options);
  bool found = false;
  for (std::size_t q = 0; q < quads(d); ++q) {
    if (d.normals[q * 12 + 1] == 1 && d.positions[q * 12 + 1] == 1 && d.positions[q * 12] == 1) {
      found = true;
      EXPECT_EQ(shades(d, q), (std::array<int, 4>{1, 0, 0, 0}));
      const auto b = static_cast<std::uint32_t>(q * 4);
      EXPECT_EQ(std::vector<std::uint32_t>(d.indices.begin() + static_cast<long>(q * 6),
                                           d.indices.begin() + static_cast<long>(q * 6 + 6)),
                (std::vector<std::uint32_t>{b + 1, b + 2, b + 3, b + 1, b + 3, b}));
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(MesherCases, UnequalCornersNeverMerge) {
  // A 4-long bar on the floor with a wall along one side: the bar's top faces have a shaded
  // side and an unshaded side, so each stays a 1 x 1 quad.
  for (int x = 0; x < 4; ++x) {
    volume.set(x, 0, 0, 1);
    volume.set(x, 1, -1, 2);
  }
  const ChunkMesh m = mesh();
  std::size_t tops = 0;
  for (std::size_t q = 0; q < quads(m); ++q) {
    if (m.normals[q * 12 + 1] == 1 && m.positions[q * 12 + 1] == 1 && m.positions[q * 12 + 2] >= 0) {
      ++tops;
      float lowX = 1e9, highX = -1e9;
      for (std::size_t k = 0; k < 4; ++k) {
        lowX = std::min(lowX, m.positions[(q * 4 + k) * 3]);
        highX = std::max(highX, m.positions[(q * 4 + k) * 3]);
      }
      EXPECT_EQ(highX - lowX, 1.0f);
    }
  }
  EXPECT_EQ(tops, 4u);
}

TEST_F(MesherCases, ClearCellsMeshApartWithLoweredTops) {
  clear[7] = true;
  volume.set(0, 0, 0, 7);  // water with nothing above: lowered
  volume.set(3, 0, 0, 7);
  volume.set(3, 1, 0, 1);  // covered by a solid cell: full height
  const ChunkMesh water = mesh(MeshPass::Clear);
  float lowTop = 0, fullTop = 0;
  for (std::size_t v = 0; v < water.vertexCount(); ++v) {
    const float x = water.positions[v * 3], y = water.positions[v * 3 + 1];
    if (x <= 1) lowTop = std::max(lowTop, y);
    if (x >= 3) fullTop = std::max(fullTop, y);
  }
  EXPECT_FLOAT_EQ(lowTop, 0.88f);
  EXPECT_EQ(fullTop, 1.0f);
  EXPECT_TRUE(std::holds_alternative<std::vector<float>>(compact(water)->positions));
  // The water never hides the solid cell's bottom face, and makes no opaque faces itself.
  const ChunkMesh solid = mesh();
  EXPECT_EQ(quads(solid), 6u);
  // The covered water cell shows 5 faces (not the top); the open one 6.
  EXPECT_EQ(quads(water), 11u);
}

TEST_F(MesherCases, AFullClearCellBesideALoweredOneClosesTheSlit) {
  clear[7] = true;
  volume.set(0, 0, 0, 7);  // lowered (open above)
  volume.set(1, 0, 0, 7);  // covered, so full height
  volume.set(1, 1, 0, 1);
  const ChunkMesh water = mesh(MeshPass::Clear);
  // The covered cell's -X side toward the lowered cell: a strip from 0.88 to 1.
  std::size_t strips = 0;
  for (std::size_t q = 0; q < quads(water); ++q) {
    if (water.normals[q * 12] != -1) continue;
    float low = 9, high = -9, x = water.positions[q * 12];
    for (std::size_t k = 0; k < 4; ++k) {
      low = std::min(low, water.positions[(q * 4 + k) * 3 + 1]);
      high = std::max(high, water.positions[(q * 4 + k) * 3 + 1]);
    }
    if (x == 1) {
      ++strips;
      EXPECT_FLOAT_EQ(low, 0.88f);
      EXPECT_EQ(high, 1.0f);
    }
  }
  EXPECT_EQ(strips, 1u);
}

TEST_F(MesherCases, LargeMeshesKeepThirtyTwoBitIndices) {
  // A 3-D checkerboard: every cell of one colour shows all six faces.
  for (int x = 0; x < 32; ++x) {
    for (int y = 0; y < 32; ++y) {
      for (int z = 0; z < 32; ++z) {
        if ((x + y + z) % 2 == 0) volume.set(x, y, z, 1);
      }
    }
  }
  const ChunkMesh m = mesh();
  EXPECT_EQ(quads(m), 16384u * 6);
  const auto small = compact(m);
  ASSERT_TRUE(small.has_value());
  EXPECT_GT(small->count, 65535u);
  EXPECT_TRUE(std::holds_alternative<std::vector<std::uint32_t>>(small->indices));
  EXPECT_TRUE(std::holds_alternative<std::vector<std::int16_t>>(small->positions));

  Volume one;
  one.set(-1, -1, -1, 3);
  const auto tiny = compact(meshChunk(one, {-1, -1, -1}, palette, {}));
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ(tiny->count, 24u);
  EXPECT_TRUE(std::holds_alternative<std::vector<std::uint16_t>>(tiny->indices));
  EXPECT_EQ(std::get<std::vector<std::int16_t>>(tiny->positions)[0], 0);  // +X face at x = 0
  EXPECT_EQ(tiny->normals[0], 127);
  EXPECT_EQ(tiny->normals[3], 0);
  EXPECT_FALSE(compact(ChunkMesh{}).has_value());

  // Far out, corners no longer fit 16 bits: floats, the same as compacting the working form.
  Volume far;
  far.set(1100 * 32 + 3, 0, 0, 3);
  const auto farMesh = meshChunkCompact(paddedOf(far, {1100, 0, 0}).data(), {1100, 0, 0}, palette, {});
  ASSERT_TRUE(farMesh.has_value());
  EXPECT_TRUE(std::holds_alternative<std::vector<float>>(farMesh->positions));
  EXPECT_EQ(farMesh, compact(meshChunk(far, {1100, 0, 0}, palette, {})));
}

TEST(LinearChannel, FollowsTheSrgbCurve) {
  EXPECT_EQ(linearChannel(0), 0.0f);
  EXPECT_EQ(linearChannel(255), 1.0f);
  EXPECT_NEAR(linearChannel(10), 10 / 255.0 / 12.92, 1e-7);
  EXPECT_NEAR(linearChannel(128), 0.2158605, 1e-6);
}

}  // namespace
}  // namespace morl
