// range_allocator.h - Hands out ranges of a numbered space (vertices or indices of a shared
// buffer): first fit over the free ranges, which merge with their neighbours when released.
//
// Ranges are only numbers; the caller owns whatever they index. A released range must be one
// that allocate() answered and that was not released since.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace morl {

class RangeAllocator {
 public:
  explicit RangeAllocator(std::uint32_t capacity = 0);

  /// The first free range of `size` (size > 0), or nothing when no free range is big enough.
  std::optional<std::uint32_t> allocate(std::uint32_t size);
  void release(std::uint32_t offset, std::uint32_t size);
  /// Adds space at the end (a smaller capacity is ignored).
  void grow(std::uint32_t capacity);

  std::uint32_t capacity() const { return capacity_; }
  std::uint32_t used() const { return used_; }
  /// The largest size allocate() would answer now.
  std::uint32_t largestFree() const;

 private:
  std::map<std::uint32_t, std::uint32_t> free_;  // offset -> size, never adjacent
  std::uint32_t capacity_ = 0;
  std::uint32_t used_ = 0;
};

}  // namespace morl
