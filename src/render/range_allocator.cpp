/*
 * Keeps the free parts of a numbered space as a map from offset to size and answers each request
 * first fit, in offset order. release merges a freed range with a free range ending at its start
 * and one beginning at its end, so free ranges never touch. grow hands the new tail to release, so
 * it joins a free range that ends at the old capacity.
 */
#include "render/range_allocator.h"

#include <algorithm>
#include <iterator>

namespace morl {

RangeAllocator::RangeAllocator(std::uint32_t capacity) { grow(capacity); }

std::optional<std::uint32_t> RangeAllocator::allocate(std::uint32_t size) {
  if (size == 0) return std::nullopt;
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second < size) continue;
    const std::uint32_t offset = it->first;
    const std::uint32_t rest = it->second - size;
    free_.erase(it);
    if (rest > 0) free_.emplace(offset + size, rest);
    used_ += size;
    return offset;
  }
  return std::nullopt;
}

void RangeAllocator::release(std::uint32_t offset, std::uint32_t size) {
  if (size == 0) return;
  used_ -= size;
  // lower_bound finds the first free range at or after offset; only the range before it can end
  // exactly at offset.
  auto next = free_.lower_bound(offset);
  std::uint32_t start = offset, length = size;
  if (next != free_.begin()) {
    const auto previous = std::prev(next);
    if (previous->first + previous->second == offset) {
      start = previous->first;
      length += previous->second;
      free_.erase(previous);
    }
  }
  if (next != free_.end() && next->first == offset + size) {
    length += next->second;
    free_.erase(next);
  }
  free_.emplace(start, length);
}

void RangeAllocator::grow(std::uint32_t capacity) {
  if (capacity <= capacity_) return;
  const std::uint32_t added = capacity - capacity_;
  const std::uint32_t start = capacity_;
  capacity_ = capacity;
  used_ += added;  // release() below counts it back out
  release(start, added);
}

std::uint32_t RangeAllocator::largestFree() const {
  std::uint32_t largest = 0;
  for (const auto& [offset, size] : free_) largest = std::max(largest, size);
  return largest;
}

}  // namespace morl
