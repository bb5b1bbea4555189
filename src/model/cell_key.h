// cell_key.h - One integer per cell, and the chunk coordinates of cells.
//
// packCell(x, y, z) = ((x + 65536) * 131072 + (y + 65536)) * 131072 + (z + 65536), for each
// coordinate in -65536 ... 65535. Keys lie in 0 ... 2^51 - 1 and order cells by x, then y, then
// z. Neighbour arithmetic on keys is part of the contract: key +- 1 is the cell at z +- 1,
// key +- kStrideY the cell at y +- 1, key +- kStrideX the cell at x +- 1, as long as the
// neighbour is inside the range. Outside the range a cell has no key: check inCellRange first.
//
// A cell's chunk is (x >> 5, y >> 5, z >> 5) (floor division, also for negative numbers) and
// its place in the chunk (x & 31, y & 31, z & 31): cell x = -1 lies in chunk -1 at local 31.
#pragma once

#include <cstdint>
#include <string>

namespace morl {

using CellKey = std::uint64_t;

inline constexpr int kCellMin = -65536;
inline constexpr int kCellMax = 65535;
inline constexpr std::int64_t kCellBias = 65536;
inline constexpr CellKey kStrideZ = 1;
inline constexpr CellKey kStrideY = 131072;
inline constexpr CellKey kStrideX = 131072ULL * 131072ULL;  // 17179869184
inline constexpr CellKey kLastCellKey = (CellKey(1) << 51) - 1;

inline constexpr int kChunkShift = 5;
inline constexpr int kChunkSize = 32;                  // cells along each axis
inline constexpr int kChunkCells = 32 * 32 * 32;       // 32768
inline constexpr int kChunkMask = kChunkSize - 1;

struct Cell {
  int x = 0, y = 0, z = 0;
  bool operator==(const Cell&) const = default;
};

constexpr bool inCellRange(int x, int y, int z) {
  return x >= kCellMin && x <= kCellMax && y >= kCellMin && y <= kCellMax && z >= kCellMin && z <= kCellMax;
}

/// Only for coordinates inside the range (see inCellRange).
constexpr CellKey packCell(int x, int y, int z) {
  return (CellKey(x + kCellBias) * kStrideY + CellKey(y + kCellBias)) * kStrideY + CellKey(z + kCellBias);
}

constexpr Cell unpackCell(CellKey key) {
  return {static_cast<int>(static_cast<std::int64_t>(key / kStrideX) - kCellBias),
          static_cast<int>(static_cast<std::int64_t>((key / kStrideY) % kStrideY) - kCellBias),
          static_cast<int>(static_cast<std::int64_t>(key % kStrideY) - kCellBias)};
}

/// Chunk coordinates of a chunk; also used as the chunk's identity inside the program.
struct ChunkCoord {
  int x = 0, y = 0, z = 0;
  bool operator==(const ChunkCoord&) const = default;
  /// A key for hash maps; the same as packCell of the chunk coordinates.
  CellKey packed() const { return packCell(x, y, z); }
};

constexpr ChunkCoord chunkOf(int x, int y, int z) { return {x >> kChunkShift, y >> kChunkShift, z >> kChunkShift}; }
/// The index of a cell inside its chunk's data: (lx * 32 + ly) * 32 + lz.
constexpr int cellIndex(int x, int y, int z) {
  return (((x & kChunkMask) << 10) | ((y & kChunkMask) << 5) | (z & kChunkMask));
}

/// "cx,cy,cz" in decimal, e.g. "-1,0,0": the chunk's key in change notices and saved data.
std::string chunkKey(int cx, int cy, int cz);
inline std::string chunkKey(ChunkCoord c) { return chunkKey(c.x, c.y, c.z); }

}  // namespace morl
