// surface_paint.h - Painting faces finer than a voxel: face keys, texel maps, paint layers,
// per-colour tiles, the texture sheet and its placements, and which texel a face shows.
//
// A face key names one face of one cell: "x,y,z,f" with f = 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z.
// Only exposed faces carry paint. Texel (i, j) of a face is entry j * N + i; i runs along the
// face's u axis and j along its v axis:
//
//   face   u axis       v axis
//   +x     z, negated   y
//   -x     z            y
//   +y     x            z, negated
//   -y     x            z
//   +z     x            y
//   -z     x, negated   y
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace morl {

struct FaceKey {
  int x = 0, y = 0, z = 0, f = 0;
  bool operator==(const FaceKey&) const = default;
  std::string text() const;  // "x,y,z,f"
  static std::optional<FaceKey> parse(std::string_view text);
};

struct FaceKeyHash {
  std::size_t operator()(const FaceKey& k) const {
    std::size_t h = static_cast<std::size_t>(k.x) * 73856093u;
    h ^= static_cast<std::size_t>(k.y) * 19349663u;
    h ^= static_cast<std::size_t>(k.z) * 83492791u;
    return h ^ static_cast<std::size_t>(k.f) * 2654435761u;
  }
};

/// Face key -> value, kept in insertion order (saved files list faces in the order read).
///
/// Lookups, writes and erasing cost constant time on average: an erased entry leaves a hole
/// that iteration skips, and the holes are squeezed out once they outnumber the entries.
template <class V>
class FaceMap {
  using Slot = std::optional<std::pair<FaceKey, V>>;  // none: an erased entry

 public:
  /// Visits the entries in insertion order, skipping erased ones.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::pair<FaceKey, V>;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    const_iterator() = default;
    reference operator*() const { return **at_; }
    pointer operator->() const { return &**at_; }
    const_iterator& operator++() {
      ++at_;
      skipHoles();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    friend class FaceMap;
    using Inner = typename std::vector<Slot>::const_iterator;
    const_iterator(Inner at, Inner end) : at_(at), end_(end) { skipHoles(); }
    void skipHoles() {
      while (at_ != end_ && !at_->has_value()) ++at_;
    }
    Inner at_{}, end_{};
  };

  const V* find(const FaceKey& key) const {
    const auto at = index_.find(key);
    return at == index_.end() ? nullptr : &slots_[at->second]->second;
  }
  void set(const FaceKey& key, V value) {
    const auto at = index_.find(key);
    if (at != index_.end()) {
      slots_[at->second]->second = std::move(value);
      return;
    }
    index_.emplace(key, slots_.size());
    slots_.emplace_back(std::in_place, key, std::move(value));
  }
  bool erase(const FaceKey& key) {
    const auto at = index_.find(key);
    if (at == index_.end()) return false;
    slots_[at->second].reset();
    index_.erase(at);
    if (slots_.size() - index_.size() > index_.size()) squeeze();
    return true;
  }
  std::size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }
  const_iterator begin() const { return {slots_.begin(), slots_.end()}; }
  const_iterator end() const { return {slots_.end(), slots_.end()}; }
  /// Equal entries in the same order.
  bool operator==(const FaceMap& other) const {
    return size() == other.size() && std::equal(begin(), end(), other.begin(), other.end());
  }

 private:
  // Drops the holes and renumbers the index: linear, and due only after as many erases as
  // there are entries left, so erasing stays constant time on average.
  void squeeze() {
    std::erase_if(slots_, [](const Slot& slot) { return !slot.has_value(); });
    for (std::size_t i = 0; i < slots_.size(); ++i) index_[slots_[i]->first] = i;
  }

  std::vector<Slot> slots_;
  std::unordered_map<FaceKey, std::size_t, FaceKeyHash> index_;
};

using Texels = std::vector<std::uint8_t>;  // N x N palette slots; 0 shows what lies below
using SurfaceMap = FaceMap<Texels>;

struct PaintLayer {
  std::string id;  // "lay_" + base-36 time + "_" + base-36 counter
  std::string name;
  bool visible = true;
  double opacity = 1;  // 0 ... 1
  SurfaceMap map;
  bool operator==(const PaintLayer&) const = default;
};

/// A face's rectangle on the texture sheet, in sheet pixels (y grows downward).
struct UvPlacement {
  int x = 0, y = 0, w = 1, h = 1;
  int rot = 0;  // quarter turns 0 ... 3
  bool flip = false;
  bool operator==(const UvPlacement&) const = default;
};
using UvMap = FaceMap<UvPlacement>;

/// A colour's repeating texture: side x side slots, row-major.
struct PaintTile {
  int side = 1;  // 1 ... 64
  std::vector<std::uint8_t> px;
  bool operator==(const PaintTile&) const = default;
};

struct TextureSheet {
  int w = 64, h = 64;  // 1 ... 1024
  std::vector<std::uint8_t> px;
  std::string name;
  bool operator==(const TextureSheet&) const = default;
};

/// True when every texel is 0 (such a texture counts as no paint).
bool allZero(const Texels& texels);

/// The face's (u, v) plane coordinates of texel (i, j) of a cell at world (x, y, z):
/// S = u' * N + i, T = v' * N + j, u' and v' being the cell's coordinates on the face's axes.
std::pair<long long, long long> planeCoords(int face, int x, int y, int z, int n, int i, int j);

/// The sheet pixel texel (i, j) of an N x N face reads through a placement; 0 outside the sheet.
std::uint8_t sheetTexel(const TextureSheet& sheet, const UvPlacement& placement, int n, int i, int j);

/// The nearest palette slot (1 ... 255) to a colour, with weights 2, 4 and 3 on the squared red,
/// green and blue differences; the lowest slot wins a tie.
int nearestSlot(std::uint32_t rgb, std::span<const std::uint32_t> palette);

/// Texels resampled from N to M per edge, nearest texel.
Texels resampleTexels(const Texels& texels, int n, int m);

}  // namespace morl
