/*
 * Generates the cell lists for three primitive shapes, each filled with one palette slot and each
 * resting on y = 1 with x and z centred on the origin. Every function returns an empty list when a
 * size is below 1.
 */
#include "workspace/shapes.h"

#include <cstdint>

namespace morl {
std::vector<CellWrite> boxCells(int w, int h, int d, int slot) {
  std::vector<CellWrite> cells;
  if (w < 1 || h < 1 || d < 1) return cells;
  // The product is taken in size_t so a large w * h * d cannot overflow int before reserving.
  cells.reserve(static_cast<std::size_t>(w) * h * d);
  // x runs from x0 to x0 + w - 1, so there are exactly w columns; with floorHalf(4) = 2, x covers
  // -2 … 1.
  const int x0 = -floorHalf(w), z0 = -floorHalf(d);
  for (int x = x0; x < x0 + w; ++x) {
    for (int y = 1; y <= h; ++y) {
      for (int z = z0; z < z0 + d; ++z) cells.push_back({x, y, z, slot});
    }
  }
  return cells;
}

std::vector<CellWrite> sphereCells(int r, int slot) {
  std::vector<CellWrite> cells;
  if (r < 1) return cells;
  // r² + r rounds the surface outward. For r = 1 the limit is 2, which admits the centre, its 6
  // neighbours and the 12 edge cells, 19 in all. The int64 arithmetic keeps the squares from
  // overflowing for large r.
  const std::int64_t limit = std::int64_t{r} * r + r;
  for (int x = -r; x <= r; ++x) {
    for (int y = -r; y <= r; ++y) {
      for (int z = -r; z <= r; ++z) {
        // Adding r + 1 to y maps the lowest offset -r to y = 1.
        if (std::int64_t{x} * x + std::int64_t{y} * y + std::int64_t{z} * z <= limit) cells.push_back({x, y + r + 1, z, slot});
      }
    }
  }
  return cells;
}

std::vector<CellWrite> cylinderCells(int r, int h, int slot) {
  std::vector<CellWrite> cells;
  if (r < 1 || h < 1) return cells;
  const std::int64_t limit = std::int64_t{r} * r + r;
  for (int x = -r; x <= r; ++x) {
    for (int z = -r; z <= r; ++z) {
      // The cylinder uses the same limit as the sphere, so r = 1 keeps all 9 columns of the 3 x 3
      // square, because the corners give 2 ≤ 2.
      if (std::int64_t{x} * x + std::int64_t{z} * z > limit) continue;
      for (int y = 1; y <= h; ++y) cells.push_back({x, y, z, slot});
    }
  }
  return cells;
}

}  // namespace morl
