// reference_mesher.h - The meshing rules written out as plainly as possible, cell by cell, for
// checking the fast mesher against. Slow on purpose; no shortcuts.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/mesher.h"

namespace morl::testing {

// Builds one chunk's mesh from a padded slot array. The opaque pass merges equally shaded faces
// slice by slice into rectangles. The clear pass emits each exposed clear face on its own, with
// lowered tops and strips. It keeps only references to its inputs, so they must outlive run().
class ReferenceMesher {
 public:
  ReferenceMesher(const std::vector<std::uint8_t>& padded, ChunkCoord chunk, const Colors& palette,
                  const MeshOptions& options)
      : padded_(padded), chunk_(chunk), palette_(palette), options_(options) {}

  // mesh_ is never cleared, so each call appends to the same mesh.
  ChunkMesh run() {
    if (options_.pass == MeshPass::Opaque) {
      opaque();
    } else {
      clearCells();
    }
    return mesh_;
  }

 private:
  // Coordinates are chunk-local and reach one cell past each side for neighbours; paddedIndex maps
  // them into the padded array.
  int at(int x, int y, int z) const { return padded_[static_cast<std::size_t>(paddedIndex(x, y, z))]; }
  bool isClear(int slot) const { return options_.clear && (*options_.clear)[static_cast<std::size_t>(slot)]; }
  bool passes(int slot) const { return !options_.filter || (*options_.filter)[static_cast<std::size_t>(slot)]; }
  // Clear cells count as empty, both for hiding opaque faces and for shading.
  int occupancy(int x, int y, int z) const {
    const int slot = at(x, y, z);
    return slot != 0 && !isClear(slot) ? 1 : 0;
  }

  // Shading of corner q of face f of cell c.
  int shade(const std::array<int, 3>& c, int f, int q) const {
    const Face& face = kFaces[static_cast<std::size_t>(f)];
    const std::array<int, 3> a = {c[0] + face.normal[0], c[1] + face.normal[1], c[2] + face.normal[2]};
    // Faces come in pairs per axis, so f / 2 is the normal's axis; a1 and a2 are the other two
    // axes in increasing order.
    const int axis = f / 2;
    const int a1 = axis == 0 ? 1 : 0, a2 = axis == 2 ? 1 : 2;
    const auto& corner = face.corners[static_cast<std::size_t>(q)];
    std::array<int, 3> side1 = a, side2 = a, diagonal = a;
    const int step1 = corner[static_cast<std::size_t>(a1)] ? 1 : -1;
    const int step2 = corner[static_cast<std::size_t>(a2)] ? 1 : -1;
    side1[static_cast<std::size_t>(a1)] += step1;
    side2[static_cast<std::size_t>(a2)] += step2;
    diagonal[static_cast<std::size_t>(a1)] += step1;
    diagonal[static_cast<std::size_t>(a2)] += step2;
    const int s1 = occupancy(side1[0], side1[1], side1[2]);
    const int s2 = occupancy(side2[0], side2[1], side2[2]);
    const int d = occupancy(diagonal[0], diagonal[1], diagonal[2]);
    return s1 == 1 && s2 == 1 ? 3 : s1 + s2 + d;
  }

  void emit(const std::array<std::array<float, 3>, 4>& corners, int f, int slot, const std::array<int, 4>& shades) {
    // base is the index of the first new vertex, at three floats per vertex.
    const auto base = static_cast<std::uint32_t>(mesh_.positions.size() / 3);
    const std::uint32_t c = palette_[static_cast<std::size_t>(slot)];
    // The palette colour's bytes, from high to low, are red, green and blue, and each is converted
    // to linear.
    const float rgb[3] = {linearChannel(static_cast<int>((c >> 16) & 255)), linearChannel(static_cast<int>((c >> 8) & 255)),
                          linearChannel(static_cast<int>(c & 255))};
    for (int q = 0; q < 4; ++q) {
      for (int k = 0; k < 3; ++k) {
        mesh_.positions.push_back(corners[static_cast<std::size_t>(q)][static_cast<std::size_t>(k)]);
        mesh_.normals.push_back(static_cast<float>(kFaces[static_cast<std::size_t>(f)].normal[static_cast<std::size_t>(k)]));
        // Each shade step darkens by 18%, so shade 3 keeps 46% of the colour.
        mesh_.colors.push_back(rgb[k] * (1.0f - 0.18f * static_cast<float>(shades[static_cast<std::size_t>(q)])));
      }
    }
    // The quad is split along the diagonal whose two corners have the lower total shade; a tie
    // splits along corners 0 and 2.
    const std::vector<std::uint32_t> order = shades[0] + shades[2] > shades[1] + shades[3]
                                                 ? std::vector<std::uint32_t>{1, 2, 3, 1, 3, 0}
                                                 : std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3};
    for (const std::uint32_t i : order) mesh_.indices.push_back(base + i);
  }

  void opaque() {
    const int origin[3] = {chunk_.x * 32, chunk_.y * 32, chunk_.z * 32};
    for (int f = 0; f < 6; ++f) {
      const Face& face = kFaces[static_cast<std::size_t>(f)];
      // p is the normal's axis; u and v are the two in-plane axes in cyclic order.
      const int p = f / 2, u = (p + 1) % 3, v = (p + 2) % 3;
      for (int s = 0; s < 32; ++s) {
        // One 32 × 32 mask per slice. Each entry packs the slot in the low byte and the four
        // corner shades above it, two bits each; 0 means no face.
        int mask[32][32] = {};
        for (int i = 0; i < 32; ++i) {
          for (int j = 0; j < 32; ++j) {
            std::array<int, 3> c{};
            c[static_cast<std::size_t>(p)] = s;
            c[static_cast<std::size_t>(u)] = i;
            c[static_cast<std::size_t>(v)] = j;
            const int slot = at(c[0], c[1], c[2]);
            if (slot == 0) continue;
            if (occupancy(c[0] + face.normal[0], c[1] + face.normal[1], c[2] + face.normal[2]) != 0) continue;
            if (isClear(slot) || !passes(slot)) continue;
            // suppress gets world coordinates and the face index, and can drop a single face.
            if (options_.suppress && options_.suppress(origin[0] + c[0], origin[1] + c[1], origin[2] + c[2], f)) continue;
            int code = slot;
            for (int q = 0; q < 4; ++q) code |= shade(c, f, q) << (8 + 2 * q);
            mask[i][j] = code;
          }
        }
        for (int i = 0; i < 32; ++i) {
          for (int j = 0; j < 32; ++j) {
            const int code = mask[i][j];
            if (code == 0) continue;
            const int q[4] = {(code >> 8) & 3, (code >> 10) & 3, (code >> 12) & 3, (code >> 14) & 3};
            int width = 1, height = 1;
            // Only faces with the same shade at all four corners merge: the face first widens
            // along j, then adds rows while the whole width matches.
            if (q[0] == q[1] && q[1] == q[2] && q[2] == q[3]) {
              while (j + width < 32 && mask[i][j + width] == code) ++width;
              for (bool grow = true; grow && i + height < 32;) {
                for (int k = 0; k < width; ++k) grow = grow && mask[i + height][j + k] == code;
                if (grow) ++height;
              }
            }
            // Merged entries are zeroed so they are not emitted again.
            for (int a = 0; a < height; ++a) {
              for (int b = 0; b < width; ++b) mask[i + a][j + b] = 0;
            }
            std::array<std::array<float, 3>, 4> corners{};
            for (std::size_t k = 0; k < 4; ++k) {
              const auto& off = face.corners[k];
              std::array<int, 3> w{};
              w[static_cast<std::size_t>(p)] = s + off[static_cast<std::size_t>(p)];
              // The corner's offset on u and v picks the rectangle's near or far edge, scaled by
              // height and width.
              w[static_cast<std::size_t>(u)] = i + (off[static_cast<std::size_t>(u)] ? height : 0);
              w[static_cast<std::size_t>(v)] = j + (off[static_cast<std::size_t>(v)] ? width : 0);
              for (std::size_t a = 0; a < 3; ++a) corners[k][a] = static_cast<float>(origin[a] + w[a]);
            }
            emit(corners, f, code & 255, {q[0], q[1], q[2], q[3]});
          }
        }
      }
    }
  }

  void clearCells() {
    const int origin[3] = {chunk_.x * 32, chunk_.y * 32, chunk_.z * 32};
    for (int x = 0; x < 32; ++x) {
      for (int y = 0; y < 32; ++y) {
        for (int z = 0; z < 32; ++z) {
          const int slot = at(x, y, z);
          if (slot == 0 || !isClear(slot) || !passes(slot)) continue;
          // A clear cell with nothing above it gets its top lowered to 0.88 of the cell, for
          // example from wy + 1 down to wy + 0.88.
          const bool lowered = at(x, y + 1, z) == 0;
          const auto place = [&](const std::array<int, 3>& off, bool strip) {
            const int wy = origin[1] + y;
            float py = static_cast<float>(wy + off[1]);
            if (off[1] == 1 && lowered) py = static_cast<float>(wy + 1 - 0.12);
            // A strip spans from the lowered height up to the full top of the cell.
            if (strip) py = off[1] == 1 ? static_cast<float>(wy + 1) : static_cast<float>(wy + 1 - 0.12);
            return std::array<float, 3>{static_cast<float>(origin[0] + x + off[0]), py,
                                        static_cast<float>(origin[2] + z + off[2])};
          };
          for (int f = 0; f < 6; ++f) {
            const Face& face = kFaces[static_cast<std::size_t>(f)];
            // Any filled neighbour, clear or opaque, hides this side.
            if (at(x + face.normal[0], y + face.normal[1], z + face.normal[2]) != 0) continue;
            std::array<std::array<float, 3>, 4> corners{};
            std::array<int, 4> shades{};
            for (std::size_t q = 0; q < 4; ++q) {
              corners[q] = place(face.corners[q], false);
              shades[q] = shade({x, y, z}, f, static_cast<int>(q));
            }
            emit(corners, f, slot, shades);
          }
          if (lowered) continue;
          // A full-height clear cell adds a strip on each X and Z side whose neighbour is a clear
          // cell with nothing above it. The strip fills the gap between that neighbour's lowered
          // top and this cell's full top.
          for (const int f : {0, 1, 4, 5}) {
            const Face& face = kFaces[static_cast<std::size_t>(f)];
            const int nx = x + face.normal[0], nz = z + face.normal[2];
            const int next = at(nx, y, nz);
            if (next == 0 || !isClear(next) || at(nx, y + 1, nz) != 0) continue;
            std::array<std::array<float, 3>, 4> corners{};
            std::array<int, 4> shades{};
            for (std::size_t q = 0; q < 4; ++q) {
              corners[q] = place(face.corners[q], true);
              shades[q] = shade({x, y, z}, f, static_cast<int>(q));
            }
            emit(corners, f, slot, shades);
          }
        }
      }
    }
  }

  const std::vector<std::uint8_t>& padded_;
  ChunkCoord chunk_;
  const Colors& palette_;
  const MeshOptions& options_;
  ChunkMesh mesh_;
};

}  // namespace morl::testing
