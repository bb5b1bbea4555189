// chunk_table.h - The insertion-ordered chunk map shared by Volume and CellMask.
//
// Chunks are held through shared pointers so that a copy of the table is cheap and shares every
// chunk; a chunk is copied the first time it is written while shared (copy-on-write). Iteration
// follows insertion order; a chunk that is erased and inserted again moves to the end. Lookups
// go through an open-addressing index keyed by the chunk's packed coordinates.
//
// Not thread-safe by itself: one thread uses a table. Two tables that share chunks may live on
// different threads, because a shared chunk is never written in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/cell_key.h"

namespace morl::detail {

template <class T>
class ChunkTable {
 public:
  ChunkTable() { index_.assign(16, Entry{kEmpty, 0}); }

  std::size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }

  const T* find(CellKey key) const {
    const std::uint32_t slot = lookup(key);
    return slot == kNone ? nullptr : slots_[slot].get();
  }

  /// The chunk for writing: copied first when another table shares it. Null when missing.
  T* findForWrite(CellKey key) {
    const std::uint32_t slot = lookup(key);
    if (slot == kNone) return nullptr;
    return unshare(slots_[slot]);
  }

  /// Appends a chunk under `key`, which must not be present.
  T* insert(CellKey key, std::shared_ptr<T> chunk) {
    if ((live_ + 1) * 2 > index_.size()) rebuildIndex(index_.size() * 2);
    slots_.push_back(std::move(chunk));
    place(key, static_cast<std::uint32_t>(slots_.size() - 1));
    ++live_;
    return slots_.back().get();
  }

  void erase(CellKey key) {
    std::size_t at = home(key);
    while (index_[at].key != key) {
      if (index_[at].key == kEmpty) return;
      at = (at + 1) & (index_.size() - 1);
    }
    slots_[index_[at].slot].reset();
    --live_;
    // Backward-shift deletion keeps every probe chain unbroken without tombstones.
    std::size_t hole = at;
    for (std::size_t next = (hole + 1) & (index_.size() - 1); index_[next].key != kEmpty;
         next = (next + 1) & (index_.size() - 1)) {
      const std::size_t wanted = home(index_[next].key);
      const bool movable = (next > hole) ? (wanted <= hole || wanted > next) : (wanted <= hole && wanted > next);
      if (movable) {
        index_[hole] = index_[next];
        hole = next;
      }
    }
    index_[hole] = {kEmpty, 0};
    if (slots_.size() > 32 && slots_.size() > 2 * live_) compact();
  }

  void clear() {
    slots_.clear();
    live_ = 0;
    index_.assign(16, Entry{kEmpty, 0});
  }

  /// Visits the chunks in insertion order.
  template <class F>
  void forEach(F&& visit) const {
    for (const auto& chunk : slots_) {
      if (chunk) visit(*chunk);
    }
  }

  /// Visits the chunks in insertion order for writing (each unshared first).
  template <class F>
  void forEachForWrite(F&& visit) {
    for (auto& chunk : slots_) {
      if (chunk) visit(*unshare(chunk));
    }
  }

  /// Slot-wise access for iterators: slots run in insertion order and may be empty (null).
  std::size_t slotCount() const { return slots_.size(); }
  const T* slotAt(std::size_t i) const { return slots_[i].get(); }

  /// Bytes held by the table itself, not counting the chunks.
  std::size_t overheadBytes() const {
    return slots_.capacity() * sizeof(std::shared_ptr<T>) + index_.capacity() * sizeof(Entry);
  }

 private:
  struct Entry {
    CellKey key;
    std::uint32_t slot;
  };
  static constexpr CellKey kEmpty = ~CellKey(0);
  static constexpr std::uint32_t kNone = ~std::uint32_t(0);

  static T* unshare(std::shared_ptr<T>& chunk) {
    // use_count is exact for the owners that exist on this thread; a copy another thread is
    // about to drop can only make us copy once too often, never write a shared chunk.
    if (chunk.use_count() > 1) chunk = std::make_shared<T>(*chunk);
    return chunk.get();
  }

  std::size_t home(CellKey key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & (index_.size() - 1);
  }

  std::uint32_t lookup(CellKey key) const {
    for (std::size_t at = home(key);; at = (at + 1) & (index_.size() - 1)) {
      if (index_[at].key == key) return index_[at].slot;
      if (index_[at].key == kEmpty) return kNone;
    }
  }

  void place(CellKey key, std::uint32_t slot) {
    std::size_t at = home(key);
    while (index_[at].key != kEmpty) at = (at + 1) & (index_.size() - 1);
    index_[at] = {key, slot};
  }

  void rebuildIndex(std::size_t capacity) {
    std::vector<Entry> old = std::move(index_);
    index_.assign(capacity, Entry{kEmpty, 0});
    for (const Entry& e : old) {
      if (e.key != kEmpty) place(e.key, e.slot);
    }
  }

  // Drops the empty slots left by erased chunks, keeping the order of the rest.
  void compact() {
    std::vector<std::shared_ptr<T>> kept;
    kept.reserve(live_);
    for (auto& chunk : slots_) {
      if (chunk) kept.push_back(std::move(chunk));
    }
    slots_ = std::move(kept);
    index_.assign(index_.size(), Entry{kEmpty, 0});
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      const T& c = *slots_[i];
      place(packCell(c.cx, c.cy, c.cz), static_cast<std::uint32_t>(i));
    }
  }

  std::vector<std::shared_ptr<T>> slots_;  // insertion order; null where a chunk was erased
  std::vector<Entry> index_;               // power-of-two capacity, at most half full
  std::size_t live_ = 0;
};

}  // namespace morl::detail
