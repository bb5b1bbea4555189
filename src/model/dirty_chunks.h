// dirty_chunks.h - The set of chunks an edit touched, in the order they were first touched.
//
// Writes add chunk coordinates; the change notice reads them back as chunk keys ("-1,0,0").
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "model/cell_key.h"

namespace morl {

class DirtyChunks {
 public:
  void add(ChunkCoord chunk) {
    const CellKey key = chunk.packed();
    if (key == last_) return;
    last_ = key;
    if (seen_.insert(key).second) order_.push_back(chunk);
  }
  bool contains(ChunkCoord chunk) const { return seen_.count(chunk.packed()) != 0; }
  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  const std::vector<ChunkCoord>& chunks() const { return order_; }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    out.reserve(order_.size());
    for (const ChunkCoord& c : order_) out.push_back(chunkKey(c));
    return out;
  }
  void clear() {
    seen_.clear();
    order_.clear();
    last_ = ~CellKey(0);
  }

 private:
  std::unordered_set<CellKey> seen_;
  std::vector<ChunkCoord> order_;
  CellKey last_ = ~CellKey(0);
};

}  // namespace morl
