// vox_bytes.h - Builds .vox files chunk by chunk, damaged or not, for the reader's tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morl::testing {

// Builds .vox bytes chunk by chunk.
struct VoxBytes {
  std::vector<std::uint8_t> bytes;

  static void i32(std::vector<std::uint8_t>& out, std::int64_t v) {
    const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
  }
  static void text(std::vector<std::uint8_t>& out, std::string_view s) {
    i32(out, static_cast<std::int64_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  static void dict(std::vector<std::uint8_t>& out, const std::vector<std::pair<std::string, std::string>>& d) {
    i32(out, static_cast<std::int64_t>(d.size()));
    for (const auto& [k, v] : d) {
      text(out, k);
      text(out, v);
    }
  }
  VoxBytes() {
    bytes = {'V', 'O', 'X', ' '};
    i32(bytes, 150);
    bytes.insert(bytes.end(), {'M', 'A', 'I', 'N'});
    i32(bytes, 0);
    i32(bytes, 0);  // children size: not checked by the reader
  }
  /// The bytes with MAIN's children size filled in, as other programs expect it.
  std::vector<std::uint8_t> complete() const {
    std::vector<std::uint8_t> out = bytes;
    std::vector<std::uint8_t> size;
    i32(size, static_cast<std::int64_t>(out.size()) - 20);
    std::copy(size.begin(), size.end(), out.begin() + 16);
    return out;
  }
  VoxBytes& chunk(const char* id, const std::vector<std::uint8_t>& content, std::int64_t contentSize = -1,
                  std::int64_t childrenSize = 0) {
    bytes.insert(bytes.end(), id, id + 4);
    i32(bytes, contentSize < 0 ? static_cast<std::int64_t>(content.size()) : contentSize);
    i32(bytes, childrenSize);
    bytes.insert(bytes.end(), content.begin(), content.end());
    return *this;
  }
  VoxBytes& size(int x, int y, int z) {
    std::vector<std::uint8_t> c;
    i32(c, x), i32(c, y), i32(c, z);
    return chunk("SIZE", c);
  }
  VoxBytes& cells(const std::vector<std::array<std::uint8_t, 4>>& list) {
    std::vector<std::uint8_t> c;
    i32(c, static_cast<std::int64_t>(list.size()));
    for (const auto& v : list) c.insert(c.end(), v.begin(), v.end());
    return chunk("XYZI", c);
  }
  VoxBytes& transform(int id, int child, const std::vector<std::pair<std::string, std::string>>& attributes,
                      const std::string& t = {}, const std::string& r = {}) {
    std::vector<std::uint8_t> c;
    i32(c, id);
    dict(c, attributes);
    i32(c, child), i32(c, -1), i32(c, 0), i32(c, 1);
    std::vector<std::pair<std::string, std::string>> frame;
    if (!t.empty()) frame.emplace_back("_t", t);
    if (!r.empty()) frame.emplace_back("_r", r);
    dict(c, frame);
    return chunk("nTRN", c);
  }
  VoxBytes& group(int id, const std::vector<int>& children) {
    std::vector<std::uint8_t> c;
    i32(c, id);
    dict(c, {});
    i32(c, static_cast<std::int64_t>(children.size()));
    for (const int child : children) i32(c, child);
    return chunk("nGRP", c);
  }
  VoxBytes& shape(int id, int model) {
    std::vector<std::uint8_t> c;
    i32(c, id);
    dict(c, {});
    i32(c, 1), i32(c, model);
    dict(c, {});
    return chunk("nSHP", c);
  }
};

/// One model of 512 cells, 32 apart (512 chunks, 16 MiB once built), shown 65,536 times: 256
/// transforms under a group, each holding a group of 256 transforms of the shape. 25 KB.
inline VoxBytes instancingBomb() {
  VoxBytes file;
  std::vector<std::array<std::uint8_t, 4>> spread;
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 8; ++y) {
      for (int z = 0; z < 8; ++z) spread.push_back({static_cast<std::uint8_t>(x * 32), static_cast<std::uint8_t>(y * 32), static_cast<std::uint8_t>(z * 32), 1});
    }
  }
  file.size(256, 256, 256).cells(spread);
  file.transform(0, 1, {});
  std::vector<int> outer, inner;
  for (int i = 0; i < 256; ++i) outer.push_back(10 + i), inner.push_back(1000 + i);
  file.group(1, outer);
  for (int i = 0; i < 256; ++i) file.transform(10 + i, 2, {});
  file.group(2, inner);
  for (int i = 0; i < 256; ++i) file.transform(1000 + i, 3, {});
  file.shape(3, 0);
  return file;
}

/// Two objects: one at 3 0 0, one under two transforms of INT64_MAX each (which wrap to -2
/// when added without a check).
inline VoxBytes farTranslations() {
  VoxBytes file;
  file.size(1, 1, 1).cells({{0, 0, 0, 1}});
  file.transform(0, 1, {});
  file.group(1, {2, 5});
  file.transform(2, 3, {}, "9223372036854775807 0 0");
  file.transform(3, 4, {}, "9223372036854775807 0 0");  // wraps to -2 without a check
  file.shape(4, 0);
  file.transform(5, 6, {}, "3 0 0");
  file.shape(6, 0);
  return file;
}

}  // namespace morl::testing
