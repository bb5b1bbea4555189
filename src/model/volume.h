// volume.h - Volume: the sparse voxel grid of one object, in chunks of 32 x 32 x 32 cells.
//
// A Volume maps integer cells to palette slots (1 to 255; 0 is empty). Chunks live in an
// insertion-ordered map; a chunk is created by the first non-zero write into it and removed
// when its last filled cell is cleared, so a chunk that empties and refills moves to the end of
// the order. Every iteration (forEach, the chunks) follows that order and, inside a chunk, the
// data index order: x, then y, then z ascending. Saved files rely on it.
//
// Coordinates outside -65536 ... 65535 are not part of any Volume: get answers 0 and set
// changes nothing and answers 0 there (check inCellRange to tell such a cell from an empty one).
//
// Threads. A Volume belongs to the editor thread. For work elsewhere (meshing, autosave,
// previews) take snapshot(): a read-only copy made in constant time per chunk that shares the
// chunks; later writes to the Volume copy a shared chunk before changing it, so the snapshot
// never changes under the worker. A worker may read a snapshot freely (get, forEach, chunks,
// computeBounds) and may hand it to other threads; it must not call bounds() on it from two
// threads at once (the cache is per object) and never writes to it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/cell_key.h"
#include "model/chunk_table.h"
#include "model/dirty_chunks.h"

namespace morl {

/// Inclusive cell bounds.
struct Box {
  std::array<int, 3> min{};
  std::array<int, 3> max{};
  bool operator==(const Box&) const = default;
};

/// The box moved by `offset`.
Box shiftedBox(const Box& box, const std::array<int, 3>& offset);
/// Widens `into` to hold `box` (an empty `into` becomes `box`).
void widenBox(std::optional<Box>& into, const Box& box);

/// One 32 x 32 x 32 block of a Volume. Cell (lx, ly, lz) is data[(lx * 32 + ly) * 32 + lz]:
/// z varies fastest, then y, then x. The mesher, the operations and CellMask index data directly.
struct Chunk {
  int cx = 0, cy = 0, cz = 0;
  std::array<std::uint8_t, kChunkCells> data{};
  int count = 0;               // non-zero bytes in data
  std::array<std::uint16_t, 256> slotCounts{};  // cells holding each slot (0 not counted)
  std::uint64_t revision = 0;  // effective writes since the chunk was created

  // Bounds cache of the filled cells in local coordinates (min x, y, z, max x, y, z), valid while
  // bbKey == revision * 40000 + count. Kept by the owning Volume on the editor thread only: its
  // writes keep it valid where that is cheap (filling widens it), else it is scanned again.
  mutable std::optional<std::array<int, 6>> bb;
  mutable std::int64_t bbKey = -1;
};

/// The tight local bounds of a chunk's filled cells, scanning x, then y, then each z column.
std::optional<std::array<int, 6>> scanChunkBounds(const Chunk& chunk);

/// What a Volume holding these cells (x, y, z, slot) will take in memory: its chunks. Readers of
/// outside files weigh it against the memory budget before building anything.
std::uint64_t volumeBytesFor(std::span<const std::array<int, 4>> cells);

class Volume {
 public:
  Volume() = default;
  Volume(Volume&&) noexcept = default;
  Volume& operator=(Volume&&) noexcept = default;
  Volume(const Volume&) = delete;  // a Volume is shared by reference; copies are explicit
  Volume& operator=(const Volume&) = delete;

  /// The slot at a cell; 0 when empty or outside the coordinate range.
  std::uint8_t get(int x, int y, int z) const;
  /// Writes a slot and answers the previous one. When the cell changes and `dirty` is given,
  /// the cell's chunk and every neighbour chunk that touches the cell (face, edge or corner:
  /// 1, 2, 4 or 8 keys in all) are added to it. Writing the value a cell holds changes nothing
  /// and reports nothing; writing 0 into empty space allocates nothing.
  std::uint8_t set(int x, int y, int z, std::uint8_t slot, DirtyChunks* dirty = nullptr);

  /// A deep copy; its version and the chunks' revisions start again at 0.
  Volume clone() const;
  /// A cheap read-only copy for other threads; see the header comment.
  std::shared_ptr<const Volume> snapshot() const;

  std::int64_t voxelCount() const;
  /// Effective cell writes since creation; a cache key: equal versions of one Volume mean equal
  /// contents. Snapshots carry the version they were taken at.
  std::uint64_t version() const { return version_; }
  /// Inclusive bounds of the filled cells (cached by version), or none when empty.
  std::optional<Box> bounds() const;
  std::optional<Box> computeBounds() const;

  /// Visits every filled cell once: visit(x, y, z, slot), in the documented order.
  template <class F>
  void forEach(F&& visit) const;

  // --- Chunk access for the mesher, the operations and masks ---------------------------------
  std::size_t chunkCount() const { return chunks_.size(); }
  const Chunk* chunk(int cx, int cy, int cz) const { return chunks_.find(packCell(cx, cy, cz)); }
  /// Visits the chunks in insertion order.
  template <class F>
  void forEachChunk(F&& visit) const {
    chunks_.forEach(visit);
  }
  /// Bytes used: chunks (counting shared ones in full) and the map.
  std::size_t memoryBytes() const;

 private:
  std::optional<std::array<int, 6>> chunkBounds(const Chunk& chunk) const;

  detail::ChunkTable<Chunk> chunks_;
  std::uint64_t version_ = 0;
  std::int64_t voxelCount_ = 0;
  bool isSnapshot_ = false;  // snapshots leave the chunks' bounds caches alone
  mutable std::optional<std::pair<std::uint64_t, std::optional<Box>>> boundsCache_;
  // The chunk written last, while this Volume alone holds it: sequential writes skip the lookup.
  // Taking a snapshot forgets it, since the chunk is shared from then on.
  mutable CellKey lastKey_ = ~CellKey(0);
  mutable Chunk* lastChunk_ = nullptr;
};

template <class F>
void Volume::forEach(F&& visit) const {
  chunks_.forEach([&](const Chunk& c) {
    const int bx = c.cx * kChunkSize, by = c.cy * kChunkSize, bz = c.cz * kChunkSize;
    for (int i = 0; i < kChunkCells; ++i) {
      const std::uint8_t slot = c.data[static_cast<std::size_t>(i)];
      if (slot != 0) visit(bx + (i >> 10), by + ((i >> 5) & kChunkMask), bz + (i & kChunkMask), slot);
    }
  });
}

}  // namespace morl
