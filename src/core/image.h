// image.h - An 8-bit RGBA picture in memory, top row first, and resizing it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morl {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width x height x 4 bytes, rows top to bottom

  bool empty() const { return width <= 0 || height <= 0; }
  std::array<std::uint8_t, 4> at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

/// The picture scaled to `width` pixels wide, the height in proportion (at least 1), each new
/// pixel the average of the pixels it covers. An empty picture stays empty.
Image scaledToWidth(const Image& image, int width);

}  // namespace morl
