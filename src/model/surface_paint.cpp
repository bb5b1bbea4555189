/*
 * Converts face keys to and from "x,y,z,f" text, and does the per-texel arithmetic of face paint.
 * That arithmetic covers plane coordinates along a face's axes, reading a texel through a
 * texture-sheet placement, matching a colour to a palette slot, and resampling texel grids between
 * resolutions. The functions share no state; each takes what it needs as arguments.
 */
#include "model/surface_paint.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace morl {

std::string FaceKey::text() const { return fmt::format("{},{},{},{}", x, y, z, f); }

std::optional<FaceKey> FaceKey::parse(std::string_view text) {
  int values[4];
  for (int k = 0; k < 4; ++k) {
    // The first three parts end at a comma; the fourth runs to the end of the text.
    const std::size_t comma = k < 3 ? text.find(',') : text.size();
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view part = text.substr(0, comma);
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), values[k]);
    // Each part must be a whole, non-empty integer: "1,2,3,4,5" fails because the fourth part
    // "4,5" has text left after the 4.
    if (error != std::errc() || end != part.data() + part.size() || part.empty()) return std::nullopt;
    text = k < 3 ? text.substr(comma + 1) : std::string_view();
  }
  if (values[3] < 0 || values[3] > 5) return std::nullopt;
  return FaceKey{values[0], values[1], values[2], values[3]};
}

bool allZero(const Texels& texels) {
  return std::all_of(texels.begin(), texels.end(), [](std::uint8_t t) { return t == 0; });
}

std::pair<long long, long long> planeCoords(int face, int x, int y, int z, int n, int i, int j) {
  long long u = 0, v = 0;
  switch (face) {
    case 0: u = -z, v = y; break;
    case 1: u = z, v = y; break;
    case 2: u = x, v = -z; break;
    case 3: u = x, v = z; break;
    case 4: u = x, v = y; break;
    default: u = -x, v = y; break;
  }
  // Example: face 0, cell z = 2, N = 8, texel i = 3 gives u' = -2, so S = -2 * 8 + 3 = -13.
  return {u * n + i, v * n + j};
}

std::uint8_t sheetTexel(const TextureSheet& sheet, const UvPlacement& placement, int n, int i, int j) {
  // Texel centres in 0 ... 1: with N = 8, texel 0 sits at 0.0625.
  double u = (i + 0.5) / n, v = (j + 0.5) / n;
  if (placement.flip) u = 1 - u;
  // rot is brought into 0 ... 3 first, so -1 means three turns; each turn maps (u, v) to (1 - v,
  // u).
  for (int turn = 0; turn < ((placement.rot % 4) + 4) % 4; ++turn) {
    const double nu = 1 - v, nv = u;
    u = nu;
    v = nv;
  }
  const long long px = static_cast<long long>(std::floor(placement.x + u * placement.w));
  // v is flipped because sheet rows grow downward while v grows upward.
  const long long py = static_cast<long long>(std::floor(placement.y + (1 - v) * placement.h));
  if (px < 0 || py < 0 || px >= sheet.w || py >= sheet.h) return 0;
  const auto at = static_cast<std::size_t>(py * sheet.w + px);
  // A pixel buffer shorter than w * h reads as 0 past its end.
  return at < sheet.px.size() ? sheet.px[at] : 0;
}

int nearestSlot(std::uint32_t rgb, std::span<const std::uint32_t> palette) {
  const auto channel = [](std::uint32_t c, int shift) { return static_cast<long long>((c >> shift) & 0xFF); };
  // Slot 0 means empty and is never chosen; with no other slots the answer stays 1.
  int best = 1;
  long long bestDistance = -1;
  for (std::size_t s = 1; s < palette.size() && s < 256; ++s) {
    const long long dr = channel(rgb, 16) - channel(palette[s], 16);
    const long long dg = channel(rgb, 8) - channel(palette[s], 8);
    const long long db = channel(rgb, 0) - channel(palette[s], 0);
    // Example: a colour differing only by 10 in red scores 2 * 100 = 200, while one differing by
    // 10 in green scores 400.
    const long long distance = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
    // Strict less-than keeps the lower slot on a tie.
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int>(s);
    }
  }
  return best;
}

Texels resampleTexels(const Texels& texels, int n, int m) {
  Texels out(static_cast<std::size_t>(m) * static_cast<std::size_t>(m), 0);
  for (int j = 0; j < m; ++j) {
    for (int i = 0; i < m; ++i) {
      // The source texel under the new texel's centre.
      const int si = std::min(n - 1, (2 * i + 1) * n / (2 * m)), sj = std::min(n - 1, (2 * j + 1) * n / (2 * m));
      const auto from = static_cast<std::size_t>(sj * n + si);
      // A source shorter than N * N leaves the missing texels 0.
      if (from < texels.size()) out[static_cast<std::size_t>(j * m + i)] = texels[from];
    }
  }
  return out;
}

}  // namespace morl
