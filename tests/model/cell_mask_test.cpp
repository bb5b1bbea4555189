/*
 * Checks CellMask against a std::set. Add and delete results, size and revision are compared, and
 * the revision rises by one per real change. Iteration runs chunk by chunk in first-filled order,
 * and applyVolume's modes must match set algebra. The last tests cover direct chunk edits followed
 * by refreshChunk, and snapshots that keep their cells through later edits.
 */
#include "model/cell_mask.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "model/volume.h"

namespace morl {
namespace {

// Collecting into a set makes comparisons ignore the mask's iteration order.
std::set<CellKey> contents(const CellMask& mask) {
  std::set<CellKey> out;
  mask.forEach([&](CellKey key) { out.insert(key); });
  return out;
}

// The mask's order: chunks as first filled, then x, y and z ascending inside each.
std::vector<CellKey> expectedOrder(const std::vector<ChunkCoord>& chunkOrder, const std::set<CellKey>& keys) {
  std::vector<CellKey> out;
  for (const ChunkCoord& c : chunkOrder) {
    for (const CellKey key : keys) {
      const Cell cell = unpackCell(key);
      if (chunkOf(cell.x, cell.y, cell.z) == c) out.push_back(key);
    }
  }
  return out;
}

TEST(CellMaskTest, MatchesAPlainSetOnRandomCells) {
  // A fixed seed makes every run use the same cells.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coordinate(-50, 50);
  CellMask mask;
  std::set<CellKey> reference;
  std::vector<ChunkCoord> chunkOrder;
  std::map<CellKey, int> chunkCounts;
  std::uint64_t changes = 0;
  for (int i = 0; i < 40000; ++i) {
    // Dividing y by 4 narrows it to -12..12, so repeated cells, deletes of present cells and
    // re-adds happen often.
    const int x = coordinate(random), y = coordinate(random) / 4, z = coordinate(random);
    const CellKey key = packCell(x, y, z);
    const ChunkCoord c = chunkOf(x, y, z);
    // A per-chunk count shows when a chunk empties, so chunkOrder drops it; when it fills again it
    // goes to the end.
    int& count = chunkCounts[c.packed()];
    // About one step in three is a delete.
    if (random() % 3 == 0) {
      const bool was = reference.erase(key) == 1;
      ASSERT_EQ(mask.deleteCell(x, y, z), was);
      if (was) {
        ++changes;
        if (--count == 0) chunkOrder.erase(std::find(chunkOrder.begin(), chunkOrder.end(), c));
      }
    } else {
      const bool added = reference.insert(key).second;
      ASSERT_EQ(mask.addCell(x, y, z), added);
      if (added) {
        ++changes;
        if (count++ == 0) chunkOrder.push_back(c);
      }
    }
  }
  EXPECT_EQ(mask.size(), static_cast<std::int64_t>(reference.size()));
  // Only real changes count, so a repeated add or the delete of an absent cell leaves the revision
  // as it was.
  EXPECT_EQ(mask.revision(), changes);
  EXPECT_EQ(mask.keys(), expectedOrder(chunkOrder, reference));
  EXPECT_EQ(std::vector<CellKey>(mask.begin(), mask.end()), mask.keys());
  for (const CellKey key : reference) ASSERT_TRUE(mask.has(key));
  EXPECT_FALSE(mask.has(packCell(51, 0, 0)));
  // The key just past kLastCellKey is outside the key space and is never a member.
  EXPECT_FALSE(mask.has(kLastCellKey + 1));
}

TEST(CellMaskTest, MembershipEdgeCases) {
  CellMask mask;
  // clear on an empty mask does not raise the revision.
  mask.clear();
  EXPECT_EQ(mask.revision(), 0u);
  mask.add(packCell(1, 1, 1)).add(packCell(1, 1, 1));
  EXPECT_EQ(mask.size(), 1);
  EXPECT_EQ(mask.revision(), 1u);
  EXPECT_FALSE(mask.remove(packCell(2, 2, 2)));
  EXPECT_EQ(mask.revision(), 1u);
  // 70000 lies outside the range addCell accepts, so nothing is added.
  EXPECT_FALSE(mask.addCell(70000, 0, 0));
  EXPECT_TRUE(mask.remove(packCell(1, 1, 1)));
  EXPECT_EQ(mask.chunkCount(), 0u);
  mask.clear();
  // The remove raised the revision to 2, and clearing the now-empty mask leaves it at 2.
  EXPECT_EQ(mask.revision(), 2u);

  CellMask a, b;
  for (int i = 0; i < 100; ++i) a.addCell(i * 3 - 150, i % 5, -i);
  for (int i = 99; i >= 0; --i) b.addCell(i * 3 - 150, i % 5, -i);
  // equals compares members, not the order they were added in.
  EXPECT_TRUE(a.equals(b));
  b.deleteCell(0, 0, -50);
  EXPECT_FALSE(a.equals(b));
  const CellMask copy = a.clone();
  EXPECT_TRUE(copy.equals(a));
  // A clone has the same cells but starts again at revision 0.
  EXPECT_EQ(copy.revision(), 0u);
}

TEST(CellMaskTest, EveryApplyModeAgreesWithSetAlgebra) {
  std::mt19937 random(99);
  std::uniform_int_distribution<int> coordinate(-40, 40);
  Volume volume;
  for (int i = 0; i < 6000; ++i) {
    volume.set(coordinate(random), coordinate(random) / 4, coordinate(random), static_cast<std::uint8_t>(random() % 4));
  }
  std::set<CellKey> start;
  for (int i = 0; i < 6000; ++i) start.insert(packCell(coordinate(random), coordinate(random) / 4, coordinate(random)));
  const auto odd = [](std::uint8_t slot) { return slot % 2 == 1; };

  std::set<CellKey> filled, accepted;
  volume.forEach([&](int x, int y, int z, std::uint8_t slot) {
    filled.insert(packCell(x, y, z));
    if (odd(slot)) accepted.insert(packCell(x, y, z));
  });
  // Invert works over filled cells only. A start cell that passes the predicate is removed, and
  // one that fails stays. A start cell over empty space drops, and an accepted cell not in start
  // is added.
  std::set<CellKey> added = start, subtracted, intersected, inverted;
  added.insert(accepted.begin(), accepted.end());
  for (const CellKey k : start) {
    if (!accepted.count(k)) subtracted.insert(k);
    if (accepted.count(k)) intersected.insert(k);
    if (!accepted.count(k) && filled.count(k)) inverted.insert(k);
  }
  for (const CellKey k : accepted) {
    if (!start.count(k)) inverted.insert(k);
  }
  struct Case {
    const char* mode;
    const std::set<CellKey>& expected;
  } cases[] = {{"replace", accepted}, {"add", added}, {"subtract", subtracted}, {"intersect", intersected},
               {"invert", inverted}, {"no such mode", added}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CellMask mask;
    for (const CellKey k : start) mask.add(k);
    const std::uint64_t revision = mask.revision();
    mask.applyVolume(volume, maskModeFromText(c.mode), odd);
    EXPECT_EQ(contents(mask), c.expected);
    EXPECT_EQ(mask.size(), static_cast<std::int64_t>(c.expected.size()));
    // Each applyVolume raises the revision by exactly one, however many cells change.
    EXPECT_EQ(mask.revision(), revision + 1);
    std::int64_t counted = 0;
    // Each listed chunk has a positive count, and the counts add up to size().
    mask.forEachChunk([&](const MaskChunk& chunk) {
      EXPECT_GT(chunk.count, 0);
      counted += chunk.count;
    });
    EXPECT_EQ(counted, mask.size());
  }

  // Inverting twice gives back the start, less its cells over empty space.
  CellMask twice;
  for (const CellKey k : start) twice.add(k);
  twice.applyVolume(volume, MaskMode::Invert, odd);
  twice.applyVolume(volume, MaskMode::Invert, odd);
  std::set<CellKey> overFilled;
  for (const CellKey k : start) {
    if (filled.count(k)) overFilled.insert(k);
  }
  // The first inversion drops start cells over empty space, and the second flips the rest back.
  EXPECT_EQ(contents(twice), overFilled);

  // Without a predicate, every filled cell counts.
  CellMask all;
  all.applyVolume(volume, MaskMode::Invert);
  // Inverting an empty mask with no predicate gives every filled cell.
  EXPECT_EQ(contents(all), filled);
}

TEST(CellMaskTest, SubtractingFarAwayChangesNothingButTheRevision) {
  Volume volume;
  volume.set(500, 0, 0, 1);
  CellMask mask;
  mask.addCell(0, 0, 0);
  mask.applyVolume(volume, MaskMode::Subtract);
  EXPECT_EQ(mask.size(), 1);
  EXPECT_EQ(mask.chunkCount(), 1u);
  // Nothing is removed, yet the revision still rises from 1 to 2.
  EXPECT_EQ(mask.revision(), 2u);
}

TEST(CellMaskTest, DirectChunkEditsAreRecounted) {
  CellMask mask;
  MaskChunk* chunk = mask.chunkAt(-1, 0, 0, true);
  // 0b1011 sets three bits. The row at index 5 of chunk x = -1 holds y = 5 at x = -32, and bits 0,
  // 1 and 3 are z 0, 1 and 3.
  chunk->bits[5] = 0b1011;
  // Raw bit writes change no counts until refreshChunk recounts the chunk.
  mask.refreshChunk(-1, 0, 0);
  EXPECT_EQ(mask.size(), 3);
  EXPECT_TRUE(mask.hasCell(-32, 5, 0));
  EXPECT_TRUE(mask.hasCell(-32, 5, 3));
  mask.chunkAt(-1, 0, 0, false)->bits[5] = 0;
  // A recount that finds no bits drops the chunk, so chunkCount() returns to 0.
  mask.refreshChunk(-1, 0, 0);
  EXPECT_EQ(mask.size(), 0);
  EXPECT_EQ(mask.chunkCount(), 0u);
  // Without create, chunkAt returns nullptr for a chunk that holds nothing.
  EXPECT_EQ(mask.chunkAt(3, 3, 3, false), nullptr);
}

TEST(CellMaskTest, SnapshotsKeepTheirCells) {
  CellMask mask;
  mask.addCell(1, 2, 3);
  const auto snapshot = mask.snapshot();
  mask.addCell(1, 2, 4);
  mask.deleteCell(1, 2, 3);
  // The snapshot keeps the cells from when it was taken, whatever the mask does afterwards.
  EXPECT_TRUE(snapshot->hasCell(1, 2, 3));
  EXPECT_FALSE(snapshot->hasCell(1, 2, 4));
  EXPECT_EQ(snapshot->size(), 1);
  EXPECT_FALSE(mask.hasCell(1, 2, 3));
}

}  // namespace
}  // namespace morl
