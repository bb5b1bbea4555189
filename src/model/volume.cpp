/*
 * Implements the chunked voxel store: single-cell reads and writes, deep copies, shared snapshots,
 * and bounding boxes cached at two levels. Each effective write updates the chunk's count,
 * per-slot counts and revision, and the Volume's version and voxel total. Chunk bounds are cached
 * under a key built from revision and count, which followBounds keeps valid in the cheap cases,
 * while bounds() caches the whole box by version. A one-entry cache of the last written chunk
 * skips the table lookup; it is dropped when that chunk is erased or a snapshot starts sharing it.
 */
#include "model/volume.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

namespace morl {

std::string chunkKey(int cx, int cy, int cz) { return fmt::format("{},{},{}", cx, cy, cz); }

std::uint64_t volumeBytesFor(std::span<const std::array<int, 4>> cells) {
  std::unordered_set<CellKey> chunks;
  // Each distinct chunk the cells touch is charged a full Chunk, however few cells fall in it.
  for (const auto& c : cells) chunks.insert(chunkOf(c[0], c[1], c[2]).packed());
  return chunks.size() * sizeof(Chunk);
}

std::uint8_t Volume::get(int x, int y, int z) const {
  if (!inCellRange(x, y, z)) return 0;
  const Chunk* c = chunks_.find(chunkOf(x, y, z).packed());
  return c ? c->data[static_cast<std::size_t>(cellIndex(x, y, z))] : 0;
}

namespace {

// Keeps a chunk's bounds cache valid across one write where that is cheap to know: a filled
// cell widens the bounds; a cleared cell strictly inside them on every axis leaves them as they
// are. Otherwise the cache goes stale and the next bounds() scans the chunk.
void followBounds(Chunk& chunk, int x, int y, int z, bool filled) {
  // Called after the write has updated revision and count, so this key marks the cache valid for
  // the new state.
  const std::int64_t key = static_cast<std::int64_t>(chunk.revision) * 40000 + chunk.count;
  if (filled) {
    if (!chunk.bb) {
      // A fresh chunk starts with bbKey 0, which equals revision 0 * 40000 + count 0, so its first
      // filled cell lands here and the box becomes that single cell.
      chunk.bb = std::array<int, 6>{x, y, z, x, y, z};
    } else {
      auto& b = *chunk.bb;
      b = {std::min(b[0], x), std::min(b[1], y), std::min(b[2], z), std::max(b[3], x), std::max(b[4], y), std::max(b[5], z)};
    }
    chunk.bbKey = key;
    return;
  }
  // Clearing a cell with no box cached leaves the key stale, so the next read scans.
  if (!chunk.bb) return;
  const auto& b = *chunk.bb;
  // A cell strictly inside the box on every axis cannot hold an extreme, so removing it leaves the
  // box exact; a cell on a box face may have been the only one there, so the cache is left stale
  // and rescanned later.
  if (x > b[0] && x < b[3] && y > b[1] && y < b[4] && z > b[2] && z < b[5]) chunk.bbKey = key;
}

}  // namespace

std::uint8_t Volume::set(int x, int y, int z, std::uint8_t slot, DirtyChunks* dirty) {
  if (!inCellRange(x, y, z)) return 0;
  const ChunkCoord coord = chunkOf(x, y, z);
  const CellKey key = coord.packed();
  // The cached pointer is used only for the same chunk key; any other key goes through the table.
  Chunk* chunk = key == lastKey_ ? lastChunk_ : nullptr;
  if (!chunk) {
    chunk = chunks_.findForWrite(key);
    if (!chunk) {
      // Writing 0 where no chunk exists allocates nothing and reports the cell as already empty.
      if (slot == 0) return 0;
      auto fresh = std::make_shared<Chunk>();
      fresh->cx = coord.x;
      fresh->cy = coord.y;
      fresh->cz = coord.z;
      fresh->bbKey = 0;  // empty, and known to be
      chunk = chunks_.insert(key, std::move(fresh));
    }
    lastKey_ = key;
    lastChunk_ = chunk;
  }

  std::uint8_t& cell = chunk->data[static_cast<std::size_t>(cellIndex(x, y, z))];
  const std::uint8_t old = cell;
  // An unchanged cell keeps version, revision and both caches as they were and marks nothing
  // dirty.
  if (old == slot) return old;
  cell = slot;
  ++version_;
  // Taken before count and revision change, to tell whether the cache was valid for the state
  // before this write.
  const std::int64_t boundsBefore = static_cast<std::int64_t>(chunk->revision) * 40000 + chunk->count;
  // +1 when an empty cell fills, -1 when a filled one empties, 0 when one slot replaces another.
  const int change = (slot != 0) - (old != 0);
  chunk->count += change;
  if (old) --chunk->slotCounts[old];
  if (slot) ++chunk->slotCounts[slot];
  voxelCount_ += change;
  ++chunk->revision;
  // Masking gives the local coordinate for negative cells too: -1 falls in the last local index of
  // chunk -1.
  if (chunk->bbKey == boundsBefore) followBounds(*chunk, x & kChunkMask, y & kChunkMask, z & kChunkMask, slot != 0);

  if (dirty) {
    // The cell's chunk, and each neighbour chunk the cell touches by a face, an edge or a
    // corner: their meshes (corner shading included) read this cell.
    const auto side = [](int local) { return local == 0 ? -1 : local == kChunkMask ? 1 : 0; };
    const int sx = side(x & kChunkMask), sy = side(y & kChunkMask), sz = side(z & kChunkMask);
    for (int dx = 0; dx <= (sx != 0); ++dx) {
      for (int dy = 0; dy <= (sy != 0); ++dy) {
        for (int dz = 0; dz <= (sz != 0); ++dz) {
          dirty->add({coord.x + dx * sx, coord.y + dy * sy, coord.z + dz * sz});
        }
      }
    }
  }
  // The empty chunk is removed after the dirty keys are reported, and the last-chunk pointer is
  // cleared because it would dangle.
  if (chunk->count == 0) {
    chunks_.erase(key);
    lastKey_ = ~CellKey(0);
    lastChunk_ = nullptr;
  }
  return old;
}

Volume Volume::clone() const {
  // The copy's chunks start with default bounds caches and revision 0, so bounds are rescanned on
  // first use.
  Volume copy;
  chunks_.forEach([&](const Chunk& c) {
    auto fresh = std::make_shared<Chunk>();
    fresh->cx = c.cx;
    fresh->cy = c.cy;
    fresh->cz = c.cz;
    fresh->data = c.data;
    fresh->count = c.count;
    fresh->slotCounts = c.slotCounts;
    // Inserted in the source's iteration order, so the copy keeps the same order.
    copy.chunks_.insert(packCell(c.cx, c.cy, c.cz), std::move(fresh));
  });
  copy.voxelCount_ = voxelCount_;
  return copy;
}

std::shared_ptr<const Volume> Volume::snapshot() const {
  auto copy = std::make_shared<Volume>();
  copy->chunks_ = chunks_;
  copy->version_ = version_;
  copy->voxelCount_ = voxelCount_;
  // The flag stops chunkBounds from writing caches inside chunks the editor's Volume still uses.
  copy->isSnapshot_ = true;
  // The last chunk is now shared, so the next write must go back through findForWrite.
  lastKey_ = ~CellKey(0);
  lastChunk_ = nullptr;
  return copy;
}

std::int64_t Volume::voxelCount() const { return voxelCount_; }

std::optional<std::array<int, 6>> scanChunkBounds(const Chunk& chunk) {
  // Minima start above and maxima below any local index, so the first filled column replaces them;
  // a max x still below 0 afterwards means an empty chunk.
  std::array<int, 6> b{kChunkSize, kChunkSize, kChunkSize, -1, -1, -1};
  for (int x = 0; x < kChunkSize; ++x) {
    for (int y = 0; y < kChunkSize; ++y) {
      // (x << 10) | (y << 5) is (x * 32 + y) * 32, the start of a contiguous z column.
      const std::uint8_t* column = chunk.data.data() + ((x << 10) | (y << 5));
      int first = 0;
      while (first < kChunkSize && column[first] == 0) ++first;
      if (first == kChunkSize) continue;
      int last = kChunkMask;
      while (column[last] == 0) --last;
      b[0] = std::min(b[0], x);
      b[1] = std::min(b[1], y);
      b[2] = std::min(b[2], first);
      b[3] = std::max(b[3], x);
      b[4] = std::max(b[4], y);
      b[5] = std::max(b[5], last);
    }
  }
  if (b[3] < 0) return std::nullopt;
  return b;
}

std::optional<std::array<int, 6>> Volume::chunkBounds(const Chunk& chunk) const {
  // Snapshots always rescan, never touching the cache in chunks that may be shared.
  if (isSnapshot_) return scanChunkBounds(chunk);
  // 40000 exceeds the largest count (32768), so the key changes whenever either does.
  const std::int64_t key = static_cast<std::int64_t>(chunk.revision) * 40000 + chunk.count;
  if (chunk.bbKey != key) {
    chunk.bb = scanChunkBounds(chunk);
    chunk.bbKey = key;
  }
  return chunk.bb;
}

std::optional<Box> Volume::computeBounds() const {
  std::optional<Box> result;
  chunks_.forEach([&](const Chunk& c) {
    const auto local = chunkBounds(c);
    if (!local) return;
    const Box box{{(*local)[0], (*local)[1], (*local)[2]}, {(*local)[3], (*local)[4], (*local)[5]}};
    // Local bounds move to world cells by the chunk's origin, chunk coordinate times the chunk
    // size.
    widenBox(result, shiftedBox(box, {c.cx * kChunkSize, c.cy * kChunkSize, c.cz * kChunkSize}));
  });
  return result;
}

Box shiftedBox(const Box& box, const std::array<int, 3>& offset) {
  Box moved;
  for (std::size_t a = 0; a < 3; ++a) {
    moved.min[a] = box.min[a] + offset[a];
    moved.max[a] = box.max[a] + offset[a];
  }
  return moved;
}

void widenBox(std::optional<Box>& into, const Box& box) {
  if (!into) {
    into = box;
    return;
  }
  for (std::size_t a = 0; a < 3; ++a) {
    into->min[a] = std::min(into->min[a], box.min[a]);
    into->max[a] = std::max(into->max[a], box.max[a]);
  }
}

std::optional<Box> Volume::bounds() const {
  // Keyed by version, so any effective write invalidates the cache, while no-op writes keep it.
  if (!boundsCache_ || boundsCache_->first != version_) boundsCache_.emplace(version_, computeBounds());
  return boundsCache_->second;
}

std::size_t Volume::memoryBytes() const { return chunks_.size() * sizeof(Chunk) + chunks_.overheadBytes() + sizeof(*this); }

}  // namespace morl
