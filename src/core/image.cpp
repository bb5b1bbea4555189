/*
 * Resizes an RGBA picture to a given width by box filtering: each output pixel is the rounded
 * average, channel by channel, of the block of source pixels its area covers.
 */
#include "core/image.h"

#include <algorithm>
#include <cmath>

namespace morl {

Image scaledToWidth(const Image& image, int width) {
  if (image.empty() || width <= 0) return {};
  Image out;
  out.width = width;
  // The height keeps the aspect ratio, rounded and at least 1. For example, a 300x200 picture at
  // width 100 gets height 67, since 200*100/300 = 66.7.
  out.height = std::max(1, static_cast<int>(std::lround(static_cast<double>(image.height) * width / image.width)));
  out.rgba.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
  const double sx = static_cast<double>(image.width) / out.width;
  const double sy = static_cast<double>(image.height) / out.height;
  for (int y = 0; y < out.height; ++y) {
    const int y0 = static_cast<int>(y * sy);
    // The output row covers source rows y0 up to y1, exclusive. The max with y0+1 keeps at least
    // one row when enlarging, and the min keeps the ceiling inside the picture.
    const int y1 = std::max(y0 + 1, std::min(image.height, static_cast<int>(std::ceil((y + 1) * sy))));
    for (int x = 0; x < out.width; ++x) {
      const int x0 = static_cast<int>(x * sx);
      const int x1 = std::max(x0 + 1, std::min(image.width, static_cast<int>(std::ceil((x + 1) * sx))));
      std::array<std::uint32_t, 4> sum{};
      for (int v = y0; v < y1; ++v) {
        for (int u = x0; u < x1; ++u) {
          const auto pixel = image.at(u, v);
          for (int c = 0; c < 4; ++c) sum[c] += pixel[c];
        }
      }
      const auto count = static_cast<std::uint32_t>((y1 - y0) * (x1 - x0));
      const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)) * 4;
      // Adding count/2 before dividing rounds to nearest: a sum of 7 over 2 pixels gives 4 rather
      // than 3.
      for (int c = 0; c < 4; ++c) out.rgba[i + c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
    }
  }
  return out;
}

}  // namespace morl
