/*
 * Builds benchmark models that come out the same on every run. fillHeightfield writes seeded
 * value-noise ground straight into a Volume. mixedModelCells runs it over 256 columns square,
 * reads the ground back as cell writes, then appends balls and scattered cells drawn from a second
 * fixed seed.
 */
#include "bench_models.h"

#include <random>

namespace morl {

void fillHeightfield(Volume& v, int ox, int oz, int size) {
  // The fixed seed draws the same lattice on every call, so each benchmark gets identical ground.
  std::mt19937 random(11);
  std::vector<double> lattice(17 * 17);
  for (double& h : lattice) h = std::uniform_real_distribution<double>(0, 1)(random);
  const auto noise = [&](double x, double z) {
    const int ix = static_cast<int>(x), iz = static_cast<int>(z);
    const double fx = x - ix, fz = z - iz;
    // Indices wrap modulo 17, so the lattice tiles; they stay nonnegative because the caller
    // shifts x and z by 64.
    const auto at = [&](int a, int b) { return lattice[static_cast<std::size_t>((a % 17) * 17 + (b % 17))]; };
    return (at(ix, iz) * (1 - fx) + at(ix + 1, iz) * fx) * (1 - fz) + (at(ix, iz + 1) * (1 - fx) + at(ix + 1, iz + 1) * fx) * fz;
  };
  for (int x = 0; x < size; ++x) {
    for (int z = 0; z < size; ++z) {
      // There are eight columns per lattice step, and the noise, scaled by 20, adds between 0 and
      // 19 cells.
      const int height = 6 + static_cast<int>(20 * noise((x + 64) / 8.0, (z + 64) / 8.0));
      for (int y = 0; y <= height; ++y) {
        // For height 10, y 10 gets slot 2, y 9 and 8 get slot 3, and y 0 to 7 get slot 4.
        v.set(ox + x, y, oz + z, static_cast<std::uint8_t>(y == height ? 2 : y > height - 3 ? 3 : 4));
      }
    }
  }
}

std::vector<CellWrite> mixedModelCells() {
  std::vector<CellWrite> cells;
  Volume terrain;
  fillHeightfield(terrain, 0, 0, 256);
  terrain.forEach([&](int x, int y, int z, std::uint8_t slot) { cells.push_back({x, y, z, slot}); });
  std::mt19937 random(9);
  for (int ball = 0; ball < 12; ++ball) {
    const int cx = 20 + static_cast<int>(random() % 216), cy = 60 + static_cast<int>(random() % 150),
              cz = 20 + static_cast<int>(random() % 216), r = 6 + static_cast<int>(random() % 14);
    // Cells where x²+y²+z² ≤ r² make up the ball, and the slots cycle from 5 to 10.
    for (int x = -r; x <= r; ++x)
      for (int y = -r; y <= r; ++y)
        for (int z = -r; z <= r; ++z)
          if (x * x + y * y + z * z <= r * r) cells.push_back({cx + x, cy + y, cz + z, 5 + ball % 6});
  }
  // These are appended last, so they may repeat cells already in the list.
  for (int i = 0; i < 20000; ++i) {
    cells.push_back({static_cast<int>(random() % 256), static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                     static_cast<int>(1 + random() % 20)});
  }
  return cells;
}

}  // namespace morl
