/*
 * Records cell changes grouped into one Run per chunk, then replays them onto a Volume, forward
 * with the new slots or backward with the old ones, passing the dirty chunk set to each write. add
 * fills the runs while recording, and bytes sums the sizes the run vectors have reserved.
 */
#include "model/cell_diff.h"

namespace morl {

void CellDiff::add(int x, int y, int z, std::uint8_t before, std::uint8_t after) {
  const ChunkCoord chunk = chunkOf(x, y, z);
  const CellKey key = chunk.packed();
  // When consecutive writes fall in the same chunk, the map lookup is skipped. The initial
  // all-ones lastChunk_ is above kLastCellKey, so it never equals a packed chunk key.
  if (key != lastChunk_) {
    // try_emplace returns the existing run of a chunk already seen, so a chunk touched again after
    // other chunks keeps adding to its first run.
    const auto [found, fresh] = runOf_.try_emplace(key, runs_.size());
    if (fresh) runs_.push_back(Run{chunk, {}, {}, {}});
    lastChunk_ = key;
    lastRun_ = found->second;
  }
  Run& run = runs_[lastRun_];
  // cellIndex is at most 32767, so it fits in 16 bits.
  run.index.push_back(static_cast<std::uint16_t>(cellIndex(x, y, z)));
  run.before.push_back(before);
  run.after.push_back(after);
  ++cells_;
}

std::size_t CellDiff::bytes() const {
  std::size_t total = sizeof(*this) + runs_.capacity() * sizeof(Run);
  for (const Run& run : runs_) total += run.index.capacity() * 2 + run.before.capacity() + run.after.capacity();
  return total;
}

void CellDiff::applyAfter(Volume& volume, DirtyChunks& dirty) const {
  for (const Run& run : runs_) {
    const int bx = run.chunk.x * kChunkSize, by = run.chunk.y * kChunkSize, bz = run.chunk.z * kChunkSize;
    for (std::size_t i = 0; i < run.index.size(); ++i) {
      const int index = run.index[i];
      // Index 1057 = (1 << 10) | (1 << 5) | 1 decodes to local cell (1, 1, 1) of the run's chunk.
      volume.set(bx + (index >> 10), by + ((index >> 5) & kChunkMask), bz + (index & kChunkMask), run.after[i], &dirty);
    }
  }
}

void CellDiff::applyBefore(Volume& volume, DirtyChunks& dirty) const {
  // Undo walks the runs and their cells in reverse, so a cell written twice ends at the before
  // slot of its first write.
  for (auto run = runs_.rbegin(); run != runs_.rend(); ++run) {
    const int bx = run->chunk.x * kChunkSize, by = run->chunk.y * kChunkSize, bz = run->chunk.z * kChunkSize;
    for (std::size_t i = run->index.size(); i-- > 0;) {
      const int index = run->index[i];
      volume.set(bx + (index >> 10), by + ((index >> 5) & kChunkMask), bz + (index & kChunkMask), run->before[i], &dirty);
    }
  }
}

}  // namespace morl
