// cell_mask.h - CellMask: a sparse set of cells, one bit per cell, in chunks shaped like a
// Volume's.
//
// A mask chunk holds 1024 words of 32 bits: cell (lx, ly, lz) is bit lz of word (lx << 5) | ly,
// so word w covers exactly the bytes data[w * 32 ... w * 32 + 31] of the Volume chunk at the same
// coordinates (bit lz <-> byte w * 32 + lz). Chunks are kept in insertion order, keyed by
// packCell of the chunk coordinates; a mask never keeps an empty chunk. Iteration visits chunks
// in insertion order, words in index order (x, then y) and within a word the set bits from the
// lowest (smallest z) up.
//
// The mask stands wherever a set of CellKeys is expected: has/add/remove on keys, and plain
// iteration yields keys. Cells outside the coordinate range are never members.
//
// Threads: as Volume. snapshot() gives a cheap read-only copy for workers.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "model/cell_key.h"
#include "model/chunk_table.h"

namespace morl {

class Volume;

inline int popcount(std::uint32_t word) { return std::popcount(word); }

inline constexpr int kMaskWords = 1024;

struct MaskChunk {
  int cx = 0, cy = 0, cz = 0;
  std::array<std::uint32_t, kMaskWords> bits{};
  int count = 0;  // set bits
};

/// How applyVolume combines the mask with a Volume's accepted cells.
enum class MaskMode { Replace, Add, Subtract, Intersect, Invert };
/// "replace", "add", "subtract", "intersect", "invert"; any other text is "add".
MaskMode maskModeFromText(std::string_view text);

class CellMask {
 public:
  using SlotPredicate = std::function<bool(std::uint8_t)>;

  CellMask() = default;
  CellMask(CellMask&&) noexcept = default;
  CellMask& operator=(CellMask&&) noexcept = default;
  CellMask(const CellMask&) = delete;  // copies are explicit: clone() or snapshot()
  CellMask& operator=(const CellMask&) = delete;

  std::int64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  /// Goes up with every change of membership.
  std::uint64_t revision() const { return revision_; }

  bool hasCell(int x, int y, int z) const;
  bool addCell(int x, int y, int z);     // true when the cell was not a member
  bool deleteCell(int x, int y, int z);  // true when it was
  bool has(CellKey key) const;
  CellMask& add(CellKey key);
  bool remove(CellKey key);
  void clear();

  /// A deep copy; its revision starts at 0.
  CellMask clone() const;
  std::shared_ptr<const CellMask> snapshot() const;
  /// Same size, same number of chunks, identical bits in every chunk.
  bool equals(const CellMask& other) const;

  template <class F>
  void forEachCell(F&& visit) const;  // visit(x, y, z)
  template <class F>
  void forEach(F&& visit) const {  // visit(key)
    forEachCell([&](int x, int y, int z) { visit(packCell(x, y, z)); });
  }
  std::vector<CellKey> keys() const;

  class Iterator;
  Iterator begin() const;
  Iterator end() const;

  // --- Chunks ------------------------------------------------------------------------------
  std::size_t chunkCount() const { return chunks_.size(); }
  const MaskChunk* chunk(int cx, int cy, int cz) const { return chunks_.find(packCell(cx, cy, cz)); }
  /// The chunk for changing its bits directly, created empty when `create` is set (else null
  /// when missing). After changing bits, call refreshChunk so counts, size and revision follow.
  MaskChunk* chunkAt(int cx, int cy, int cz, bool create);
  /// Recounts a chunk changed through chunkAt, updates size and revision, drops it when empty.
  void refreshChunk(int cx, int cy, int cz);
  template <class F>
  void forEachChunk(F&& visit) const {
    chunks_.forEach(visit);
  }

  /// Combines the mask with the Volume's cells whose slot the predicate accepts (every filled
  /// cell without one). "invert" leaves only filled cells: accepted cells outside the mask come
  /// in, those inside go out, and members over empty space are dropped.
  void applyVolume(const Volume& volume, MaskMode mode, const SlotPredicate& predicate = {});

 private:
  void intersectWith(const Volume& volume, const std::array<bool, 256>& accepted);

  detail::ChunkTable<MaskChunk> chunks_;
  std::int64_t size_ = 0;
  std::uint64_t revision_ = 0;
};

/// Forward iteration over the member keys, in the mask's order.
class CellMask::Iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = CellKey;
  using difference_type = std::ptrdiff_t;
  using pointer = const CellKey*;
  using reference = CellKey;

  Iterator() = default;
  CellKey operator*() const { return current_; }
  Iterator& operator++() {
    advance();
    return *this;
  }
  Iterator operator++(int) {
    Iterator before = *this;
    advance();
    return before;
  }
  bool operator==(const Iterator& other) const {
    return slot_ == other.slot_ && word_ == other.word_ && bits_ == other.bits_;
  }

 private:
  friend class CellMask;
  Iterator(const detail::ChunkTable<MaskChunk>* table, std::size_t slot) : table_(table), slot_(slot) {
    if (slot_ < table_->slotCount()) {
      word_ = -1;
      advance();
    } else {
      slot_ = table_->slotCount();
    }
  }
  void advance();

  const detail::ChunkTable<MaskChunk>* table_ = nullptr;
  std::size_t slot_ = 0;
  int word_ = 0;
  std::uint32_t bits_ = 0;
  CellKey current_ = 0;
};

template <class F>
void CellMask::forEachCell(F&& visit) const {
  chunks_.forEach([&](const MaskChunk& c) {
    const int bx = c.cx * kChunkSize, by = c.cy * kChunkSize, bz = c.cz * kChunkSize;
    for (int w = 0; w < kMaskWords; ++w) {
      std::uint32_t bits = c.bits[static_cast<std::size_t>(w)];
      while (bits != 0) {
        const int lz = std::countr_zero(bits);
        bits &= bits - 1;
        visit(bx + (w >> 5), by + (w & kChunkMask), bz + lz);
      }
    }
  });
}

}  // namespace morl
