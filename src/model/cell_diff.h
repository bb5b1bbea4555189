// cell_diff.h - The compact record of a cell write: for each changed cell its place and its old
// and new slot, grouped by chunk (2 bytes of place and 2 of slots a cell).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "model/dirty_chunks.h"
#include "model/volume.h"

namespace morl {

class CellDiff {
 public:
  /// Records one changed cell. Cells are replayed chunk by chunk, in the order the chunks were
  /// first touched and, inside a chunk, in recording order.
  void add(int x, int y, int z, std::uint8_t before, std::uint8_t after);
  /// Drops the lookup used while recording.
  void finish() { runOf_ = {}; }

  bool empty() const { return cells_ == 0; }
  std::size_t cells() const { return cells_; }
  /// Bytes held, the vectors' capacity included.
  std::size_t bytes() const;

  void applyAfter(Volume& volume, DirtyChunks& dirty) const;   // redo
  void applyBefore(Volume& volume, DirtyChunks& dirty) const;  // undo, in reverse order

 private:
  struct Run {
    ChunkCoord chunk;
    std::vector<std::uint16_t> index;  // cellIndex inside the chunk
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> after;
  };
  std::vector<Run> runs_;
  std::unordered_map<CellKey, std::size_t> runOf_;
  CellKey lastChunk_ = ~CellKey(0);
  std::size_t lastRun_ = 0;
  std::size_t cells_ = 0;
};

}  // namespace morl
