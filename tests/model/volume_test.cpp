/*
 * Checks Volume, a chunked sparse voxel store, against ReferenceVolume, a std::map of cells that
 * also tracks the order chunks were first filled, over tens of thousands of random writes. Later
 * tests pin single behaviours: a refilled chunk moves to the end, writes that change nothing,
 * bounds that shrink, the coordinate range, dirty neighbour chunks, clone and snapshot isolation
 * across threads, memory per voxel and cell key packing. Chunk coordinates come from chunkOf,
 * whose 32-cell chunks use floor division, so -1 falls in chunk -1.
 */
#include "model/volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>

namespace morl {
namespace {

using Coord = std::tuple<int, int, int>;

// A plain model of a Volume: a map of cells and the order in which chunks were first filled.
struct ReferenceVolume {
  std::map<Coord, std::uint8_t> cells;
  std::vector<ChunkCoord> chunkOrder;
  // Filled cells per chunk, used to tell when a chunk empties or gets its first cell.
  std::map<std::tuple<int, int, int>, int> chunkCounts;
  // Counts only writes that change a cell, matching what Volume::version reports.
  std::uint64_t effectiveWrites = 0;

  void set(int x, int y, int z, std::uint8_t slot) {
    const std::uint8_t old = cells.count({x, y, z}) ? cells[{x, y, z}] : 0;
    if (old == slot) return;
    ++effectiveWrites;
    const ChunkCoord c = chunkOf(x, y, z);
    int& count = chunkCounts[{c.x, c.y, c.z}];
    if (slot == 0) {
      cells.erase({x, y, z});
      // A chunk leaves the order once its last cell clears.
      if (--count == 0) chunkOrder.erase(std::find(chunkOrder.begin(), chunkOrder.end(), c));
    } else {
      cells[{x, y, z}] = slot;
      // The count rises only when an empty cell fills, so overwriting one slot with another keeps
      // both count and place.
      if (old == 0 && count++ == 0) chunkOrder.push_back(c);
    }
  }

  // Every filled cell: chunks in first-filled order, cells by x, then y, then z inside each.
  std::vector<std::tuple<int, int, int, int>> expectedOrder() const {
    std::vector<std::tuple<int, int, int, int>> out;
    for (const ChunkCoord& c : chunkOrder) {
      // The map iterates coordinates as tuples, so x, then y, then z ascend within each chunk.
      for (const auto& [coord, slot] : cells) {
        const auto [x, y, z] = coord;
        if (chunkOf(x, y, z) == c) out.emplace_back(x, y, z, slot);
      }
    }
    return out;
  }
};

std::vector<std::tuple<int, int, int, int>> visitOrder(const Volume& volume) {
  std::vector<std::tuple<int, int, int, int>> out;
  volume.forEach([&](int x, int y, int z, std::uint8_t slot) { out.emplace_back(x, y, z, slot); });
  return out;
}

TEST(VolumeTest, MatchesAPlainMapOnRandomWritesAcrossChunksAndSigns) {
  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> coordinate(-70, 70);
  // A quarter of the writes are zeros, so chunks empty and refill.
  std::uniform_int_distribution<int> slot(0, 3);  // many zeros: chunks empty and refill
  Volume volume;
  ReferenceVolume reference;
  const auto referenceBounds = [&reference]() -> std::optional<Box> {
    if (reference.cells.empty()) return std::nullopt;
    Box box{{INT32_MAX, INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN, INT32_MIN}};
    for (const auto& [coord, s] : reference.cells) {
      const std::array<int, 3> c{std::get<0>(coord), std::get<1>(coord), std::get<2>(coord)};
      for (std::size_t a = 0; a < 3; ++a) {
        box.min[a] = std::min(box.min[a], c[a]);
        box.max[a] = std::max(box.max[a], c[a]);
      }
    }
    return box;
  };
  for (int i = 0; i < 60000; ++i) {
    // Dividing z by 8 packs z into -8..8, so cells crowd together and chunks fill up.
    const int x = coordinate(random), y = coordinate(random), z = coordinate(random) / 8;
    const auto s = static_cast<std::uint8_t>(slot(random));
    const std::uint8_t expectedOld = reference.cells.count({x, y, z}) ? reference.cells[{x, y, z}] : 0;
    // set returns the slot the cell held before the write.
    ASSERT_EQ(volume.set(x, y, z, s), expectedOld);
    reference.set(x, y, z, s);
    // The bounds the volume keeps up to date as cells come and go.
    if (i % 1500 == 0) {
      ASSERT_EQ(volume.bounds(), referenceBounds()) << "after write " << i;
    }
    // At writes 0, 15000, 30000 and 45000, chunk (-1, 0, 0), covering x -32..-1 and y, z 0..31, is
    // cleared.
    if (i % 15000 == 0) {
      // Empty one chunk completely, so that it refills later and moves to the end.
      for (int cx = 0; cx < 32; ++cx)
        for (int cy = 0; cy < 32; ++cy)
          for (int cz = 0; cz < 32; ++cz) {
            volume.set(cx - 32, cy, cz, 0);
            reference.set(cx - 32, cy, cz, 0);
          }
    }
  }
  // Clearing writes on already-empty cells are no-ops and add no version.
  EXPECT_EQ(volume.version(), reference.effectiveWrites);
  EXPECT_EQ(volume.voxelCount(), static_cast<std::int64_t>(reference.cells.size()));
  EXPECT_EQ(volume.chunkCount(), reference.chunkOrder.size());
  EXPECT_EQ(visitOrder(volume), reference.expectedOrder());
  for (int i = 0; i < 20000; ++i) {
    const int x = coordinate(random), y = coordinate(random), z = coordinate(random) / 8;
    const std::uint8_t expected = reference.cells.count({x, y, z}) ? reference.cells[{x, y, z}] : 0;
    ASSERT_EQ(volume.get(x, y, z), expected);
  }

  const std::optional<Box> expected = referenceBounds();
  EXPECT_EQ(volume.bounds(), expected);
  // The per-slot counts the chunks keep.
  std::array<std::int64_t, 256> counted{}, expectedCounts{};
  volume.forEachChunk([&](const Chunk& c) {
    // Slot 0 must also total zero, since the reference counts only filled cells.
    for (std::size_t slot = 0; slot < 256; ++slot) counted[slot] += c.slotCounts[slot];
  });
  for (const auto& [coord, s] : reference.cells) ++expectedCounts[s];
  EXPECT_EQ(counted, expectedCounts);
  // computeBounds rebuilds from the cells and must agree with the kept bounds.
  EXPECT_EQ(volume.computeBounds(), expected);
}

TEST(VolumeTest, ARefilledChunkMovesLast) {
  Volume volume;
  volume.set(0, 0, 0, 1);
  // Chunks fill in the order (0,0,0), (1,0,0), (-1,0,0).
  volume.set(40, 0, 0, 2);
  volume.set(-1, 0, 0, 3);
  volume.set(0, 0, 0, 0);  // chunk 0,0,0 empties and goes
  volume.set(5, 5, 5, 4);  // and comes back last
  std::vector<std::string> order;
  volume.forEachChunk([&](const Chunk& c) { order.push_back(chunkKey(c.cx, c.cy, c.cz)); });
  EXPECT_EQ(order, (std::vector<std::string>{"1,0,0", "-1,0,0", "0,0,0"}));
}

TEST(VolumeTest, WritesThatChangeNothing) {
  Volume volume;
  DirtyChunks dirty;
  // Clearing an empty cell returns 0, makes no chunk and does not bump the version.
  EXPECT_EQ(volume.set(3, 3, 3, 0, &dirty), 0);
  EXPECT_EQ(volume.chunkCount(), 0u);
  EXPECT_EQ(volume.version(), 0u);
  volume.set(3, 3, 3, 7);
  // Rewriting the same slot returns it, dirties nothing and leaves the version at 1.
  EXPECT_EQ(volume.set(3, 3, 3, 7, &dirty), 7);
  EXPECT_TRUE(dirty.empty());
  EXPECT_EQ(volume.version(), 1u);
}

TEST(VolumeTest, EmptyingCellsShrinksBoundsAndRemovesChunks) {
  Volume volume;
  volume.set(1, 2, 3, 5);
  volume.set(-40, 0, 0, 5);
  EXPECT_EQ(volume.bounds(), (Box{{-40, 0, 0}, {1, 2, 3}}));
  // Clearing the far cell removes its chunk and pulls the bounds back in.
  volume.set(-40, 0, 0, 0);
  EXPECT_EQ(volume.chunkCount(), 1u);
  EXPECT_EQ(volume.voxelCount(), 1);
  EXPECT_EQ(volume.bounds(), (Box{{1, 2, 3}, {1, 2, 3}}));
  volume.set(1, 2, 3, 0);
  EXPECT_EQ(volume.bounds(), std::nullopt);
}

TEST(VolumeTest, CellsOutsideTheRangeAreNotStored) {
  Volume volume;
  // The range per axis is -65536 to 65535, and writes outside it return 0 and count as nothing.
  const Cell outside[] = {{65536, 0, 0}, {0, -65537, 0}, {0, 0, 70000}, {INT32_MIN, 0, 0}};
  for (const Cell& c : outside) {
    EXPECT_EQ(volume.set(c.x, c.y, c.z, 9), 0);
    EXPECT_EQ(volume.get(c.x, c.y, c.z), 0);
  }
  EXPECT_EQ(volume.voxelCount(), 0);
  EXPECT_EQ(volume.version(), 0u);
  volume.set(65535, -65536, 65535, 4);  // the range's own ends are fine
  EXPECT_EQ(volume.get(65535, -65536, 65535), 4);
  // The two ends of the x range stay distinct cells.
  EXPECT_EQ(volume.get(-65536, -65536, 65535), 0);  // and do not alias
}

TEST(VolumeTest, DirtyChunksIncludeEveryNeighbourTheCellTouches) {
  struct Case {
    const char* name;
    Cell cell;
    std::set<std::string> keys;
  } cases[] = {
      {"inside", {-40, -40, -40}, {"-2,-2,-2"}},
      {"face, x at 31", {-33, -40, -40}, {"-2,-2,-2", "-1,-2,-2"}},
      {"face, x at 0 of chunk -1", {-1 - 31, -40, -40}, {"-1,-2,-2", "-2,-2,-2"}},
      {"edge", {-32, -33, -40}, {"-1,-2,-2", "-2,-2,-2", "-1,-1,-2", "-2,-1,-2"}},
      {"corner -1,-1,-1", {-1, -1, -1}, {"-1,-1,-1", "0,-1,-1", "-1,0,-1", "-1,-1,0", "0,0,-1", "0,-1,0", "-1,0,0", "0,0,0"}},
      {"corner 0,0,0", {0, 0, 0}, {"0,0,0", "-1,0,0", "0,-1,0", "0,0,-1", "-1,-1,0", "-1,0,-1", "0,-1,-1", "-1,-1,-1"}},
      {"cell -1,0,0", {-1, 0, 0}, {"-1,0,0", "0,0,0", "-1,-1,0", "-1,0,-1", "0,-1,0", "0,0,-1", "-1,-1,-1", "0,-1,-1"}},
      {"face cell 5,0,5", {5, 0, 5}, {"0,0,0", "0,-1,0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Volume volume;
    DirtyChunks dirty;
    volume.set(c.cell.x, c.cell.y, c.cell.z, 1, &dirty);
    const std::vector<std::string> keys = dirty.keys();
    EXPECT_EQ(keys.front(), chunkKey(chunkOf(c.cell.x, c.cell.y, c.cell.z)));  // its own chunk first
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), c.keys);
    // Matching sizes show that no key appears twice.
    EXPECT_EQ(keys.size(), c.keys.size());
  }
}

TEST(VolumeTest, CloneStartsFreshAndSnapshotsStayStill) {
  Volume volume;
  for (int i = 0; i < 100; ++i) volume.set(i, i % 7, -i, static_cast<std::uint8_t>(1 + i % 5));
  const Volume clone = volume.clone();
  // A clone restarts its version count while holding the same cells in the same order.
  EXPECT_EQ(clone.version(), 0u);
  EXPECT_EQ(clone.bounds(), volume.bounds());
  EXPECT_EQ(visitOrder(clone), visitOrder(volume));

  const auto before = visitOrder(volume);
  const std::shared_ptr<const Volume> snapshot = volume.snapshot();
  EXPECT_EQ(snapshot->version(), volume.version());
  // A worker reads the snapshot while the editor keeps writing, also into shared chunks.
  std::thread worker([&] {
    for (int round = 0; round < 50; ++round) EXPECT_EQ(visitOrder(*snapshot), before);
  });
  for (int i = 0; i < 100; ++i) volume.set(i, i % 7, -i, 0);
  for (int i = 0; i < 100; ++i) volume.set(-i, 3, i, 9);
  worker.join();
  EXPECT_EQ(visitOrder(*snapshot), before);
  // The clone and the snapshot were both taken before the writes, so their bounds agree.
  EXPECT_EQ(snapshot->bounds(), clone.bounds());
  EXPECT_EQ(volume.get(-5, 3, 5), 9);
  EXPECT_EQ(volume.get(5, 5, -5), 0);
  // i = 5 had written slot 1 + 5 % 5 = 1 at (5, 5, -5); the clone keeps it after the volume clears
  // it.
  EXPECT_EQ(clone.get(5, 5, -5), 1);
}

TEST(VolumeTest, ADenseModelCostsAboutOneBytePerVoxel) {
  Volume volume;
  // 64 cubed fills eight whole chunks with 262144 voxels.
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 64; ++y)
      for (int z = 0; z < 64; ++z) volume.set(x, y, z, 1);
  EXPECT_LE(static_cast<double>(volume.memoryBytes()) / static_cast<double>(volume.voxelCount()), 1.1);
}

TEST(CellKeyTest, PackingCoversTheRangeAndStrides) {
  EXPECT_EQ(packCell(-65536, -65536, -65536), 0u);
  // Each axis takes 17 bits, so three axes fill 51 bits.
  EXPECT_EQ(packCell(65535, 65535, 65535), (CellKey(1) << 51) - 1);
  const Cell cells[] = {{0, 0, 0}, {-1, -1, -1}, {-65536, 65535, -65536}, {65535, -65536, 65535}, {12, -345, 6789}};
  for (const Cell& c : cells) {
    EXPECT_EQ(unpackCell(packCell(c.x, c.y, c.z)), c);
    const CellKey key = packCell(c.x, c.y, c.z);
    if (c.z < kCellMax) {
      EXPECT_EQ(key + kStrideZ, packCell(c.x, c.y, c.z + 1));
    }
    if (c.y < kCellMax) {
      EXPECT_EQ(key + kStrideY, packCell(c.x, c.y + 1, c.z));
    }
    if (c.x > kCellMin) {
      EXPECT_EQ(key - kStrideX, packCell(c.x - 1, c.y, c.z));
    }
  }
  // 2^34: x sits above two 17-bit fields.
  EXPECT_EQ(kStrideX, 17179869184u);
  EXPECT_LT(packCell(0, 5, 5), packCell(1, -5, -5));  // x first, then y, then z
  EXPECT_EQ(chunkKey(chunkOf(-1, 0, 0)), "-1,0,0");
  // Local x 31 times 32 * 32, so inside a chunk x varies slowest.
  EXPECT_EQ(cellIndex(-1, 0, 0), 31 * 1024);
  EXPECT_EQ(chunkOf(-33, 31, 32), (ChunkCoord{-2, 0, 1}));
}

}  // namespace
}  // namespace morl
