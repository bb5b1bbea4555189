/*
 * Draws the app icon into a size×size pixel buffer: a rounded square background with a cube made
 * of three four-sided faces centred in it. Every pixel is sampled on a 4×4 grid. Only samples
 * inside the rounded square count, and each takes the colour of the first face that contains it,
 * or the background. The pixel's colour is the average of its counted samples, and its alpha is
 * the share of the 16 samples that counted. A pixel with no counted sample keeps its zero value.
 */
#include "ui/icon.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace morl::ui {
namespace {

struct P {
  float x, y;
};

// Even-odd point-in-polygon test: a ray cast to the right of p flips `in` at each edge it crosses.
// The result works for any simple four-corner outline given in order around it.
bool inside(const std::array<P, 4>& quad, P p) {
  bool in = false;
  // j trails i, starting at the last corner, so the first edge tested is the one that closes the
  // outline, from corner 3 to corner 0.
  for (std::size_t i = 0, j = 3; i < 4; j = i++) {
    const P a = quad[i], b = quad[j];
    // The straddle test passes only when a.y and b.y lie on opposite sides of p.y, so b.y - a.y is
    // never zero when the division runs.
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

}  // namespace

std::vector<std::uint32_t> drawAppIcon(int size) {
  constexpr std::uint32_t kBackground = 0x1b1c19, kTop = 0xf2bd66, kLeft = 0xe9a53f, kRight = 0xb87a22;
  const float s = static_cast<float>(size);
  const float radius = s * 0.18f;
  // The cube: a hexagon around the centre, split into three faces.
  const P c{s * 0.5f, s * 0.5f};
  const float r = s * 0.34f;
  const float h = r * 0.5f;
  const float w = r * 0.866f;
  const std::array<P, 4> top{{{c.x, c.y - r}, {c.x + w, c.y - h}, {c.x, c.y}, {c.x - w, c.y - h}}};
  const std::array<P, 4> left{{{c.x - w, c.y - h}, {c.x, c.y}, {c.x, c.y + r}, {c.x - w, c.y + h}}};
  const std::array<P, 4> right{{{c.x, c.y}, {c.x + w, c.y - h}, {c.x + w, c.y + h}, {c.x, c.y + r}}};

  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
  constexpr int kSamples = 4;  // per axis, for smooth edges
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      float sum[3] = {0, 0, 0};
      float coverage = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const P p{static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / kSamples,
                    static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / kSamples};
          // dx and dy are how far the sample lies outside the inner rectangle [radius, s -
          // radius]. Both are zero in the middle, so only the four corners get cut. For size 64,
          // radius is 11.52, and the sample at (0.125, 0.125) gives dx = dy = 11.395; 259.7 >
          // 132.7, so it is dropped.
          const float dx = std::max({radius - p.x, p.x - (s - radius), 0.0f});
          const float dy = std::max({radius - p.y, p.y - (s - radius), 0.0f});
          if (dx * dx + dy * dy > radius * radius) continue;
          std::uint32_t rgb = kBackground;
          // Faces share edges, so this order decides which face a sample on a shared edge takes.
          if (inside(top, p)) {
            rgb = kTop;
          } else if (inside(left, p)) {
            rgb = kLeft;
          } else if (inside(right, p)) {
            rgb = kRight;
          }
          sum[0] += static_cast<float>((rgb >> 16) & 0xFF);
          sum[1] += static_cast<float>((rgb >> 8) & 0xFF);
          sum[2] += static_cast<float>(rgb & 0xFF);
          coverage += 1;
        }
      }
      if (coverage == 0) continue;
      const auto channel = [&](int i) { return static_cast<std::uint32_t>(std::lround(sum[i] / coverage)); };
      // For example, 12 of 16 samples inside gives 255 × 12 / 16 = 191.25, rounded to 191. The
      // colour is averaged over the counted samples only, so edge pixels don't fade toward black.
      const auto alpha = static_cast<std::uint32_t>(std::lround(255.0f * coverage / (kSamples * kSamples)));
      pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)] =
          (alpha << 24) | (channel(0) << 16) | (channel(1) << 8) | channel(2);
    }
  }
  return pixels;
}

}  // namespace morl::ui
