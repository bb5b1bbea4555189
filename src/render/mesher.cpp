#include "render/mesher.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace morl {

const std::array<Face, 6> kFaces{{
    {{1, 0, 0}, {{{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}}},
    {{-1, 0, 0}, {{{0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {0, 0, 0}}}},
    {{0, 1, 0}, {{{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}}}},
    {{0, -1, 0}, {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}}},
    {{0, 0, 1}, {{{1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 1}}}},
    {{0, 0, -1}, {{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}}},
}};

float linearChannel(int value) {
  const double c = value / 255.0;
  return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

void buildPadded(const Volume& volume, ChunkCoord chunk, std::uint8_t* out) {
  std::memset(out, 0, kPaddedCells);
  // Along one axis, a neighbour offset d covers padded coordinates -1 (d = -1, its local 31),
  // 0 ... 31 (d = 0) or 32 (d = 1, its local 0).
  const auto range = [](int d, int& from, int& to, int& local) {
    if (d < 0) {
      from = -1, to = -1, local = 31;
    } else if (d > 0) {
      from = 32, to = 32, local = 0;
    } else {
      from = 0, to = 31, local = 0;
    }
  };
  for (int dx = -1; dx <= 1; ++dx) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dz = -1; dz <= 1; ++dz) {
        const Chunk* source = volume.chunk(chunk.x + dx, chunk.y + dy, chunk.z + dz);
        if (!source) continue;
        int x0, x1, lx0, y0, y1, ly0, z0, z1, lz0;
        range(dx, x0, x1, lx0);
        range(dy, y0, y1, ly0);
        range(dz, z0, z1, lz0);
        const int runs = z1 - z0 + 1;
        for (int x = x0; x <= x1; ++x) {
          const int lx = dx == 0 ? x : lx0;
          for (int y = y0; y <= y1; ++y) {
            const int ly = dy == 0 ? y : ly0;
            const int lz = dz == 0 ? z0 : lz0;
            std::memcpy(out + paddedIndex(x, y, z0), source->data.data() + ((lx * 32 + ly) * 32 + lz),
                        static_cast<std::size_t>(runs));
          }
        }
      }
    }
  }
}

std::vector<std::uint8_t> paddedOf(const Volume& volume, ChunkCoord chunk) {
  std::vector<std::uint8_t> padded(kPaddedCells);
  buildPadded(volume, chunk, padded.data());
  return padded;
}

namespace {

constexpr int kStride[3] = {kPaddedSide * kPaddedSide, kPaddedSide, 1};

// Per face and corner: the padded-index steps from the cell in front of the face to the two
// side cells and the diagonal one.
struct CornerSteps {
  int side1, side2, diagonal;
};

struct FaceSetup {
  int axis, u, v;
  int front;  // padded-index step to the cell in front of the face
  std::array<CornerSteps, 4> corners;
};

const std::array<FaceSetup, 6>& faceSetups() {
  static const std::array<FaceSetup, 6> setups = [] {
    std::array<FaceSetup, 6> out{};
    for (int f = 0; f < 6; ++f) {
      const Face& face = kFaces[static_cast<std::size_t>(f)];
      FaceSetup& s = out[static_cast<std::size_t>(f)];
      s.axis = f / 2;
      s.u = (s.axis + 1) % 3;
      s.v = (s.axis + 2) % 3;
      s.front = face.normal[0] * kStride[0] + face.normal[1] * kStride[1] + face.normal[2] * kStride[2];
      // In-plane axes in the order (Y, Z), (X, Z), (X, Y).
      const int a1 = s.axis == 0 ? 1 : 0;
      const int a2 = s.axis == 2 ? 1 : 2;
      for (std::size_t q = 0; q < 4; ++q) {
        const int step1 = (face.corners[q][static_cast<std::size_t>(a1)] ? 1 : -1) * kStride[a1];
        const int step2 = (face.corners[q][static_cast<std::size_t>(a2)] ? 1 : -1) * kStride[a2];
        s.corners[q] = {step1, step2, step1 + step2};
      }
    }
    return out;
  }();
  return setups;
}

// Scratch space kept by each thread between calls.
struct Scratch {
  std::array<std::uint8_t, kPaddedCells> padded;
  std::array<std::uint8_t, kPaddedCells> occupied;
  std::array<std::uint64_t, kPaddedSide * kPaddedSide> occupiedColumns;  // bit z + 1 for z = -1 ... 32
  std::array<std::uint32_t, 32 * 32> solidColumns;                         // faces to make, bit z
  std::array<std::uint16_t, 32 * 32 * 32> codes;                           // [slice][u][v]
  std::array<std::uint32_t, 32 * 32> rows;                                 // [slice][u]: bits over v
  std::vector<float> positions, normals, colors;
  std::vector<std::uint32_t> indices;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

class Emitter {
 public:
  Emitter(Scratch& s, const Colors& palette) : s_(s), palette_(palette) {
    s_.positions.clear();
    s_.normals.clear();
    s_.colors.clear();
    s_.indices.clear();
  }

  const std::array<float, 3>& linear(int slot) {
    if (!known_[static_cast<std::size_t>(slot)]) {
      const std::uint32_t c = palette_[static_cast<std::size_t>(slot)];
      linear_[static_cast<std::size_t>(slot)] = {linearChannel(static_cast<int>((c >> 16) & 0xFF)),
                                                 linearChannel(static_cast<int>((c >> 8) & 0xFF)),
                                                 linearChannel(static_cast<int>(c & 0xFF))};
      known_[static_cast<std::size_t>(slot)] = true;
    }
    return linear_[static_cast<std::size_t>(slot)];
  }

  // One quad: corner positions, the face's normal, the slot and the four shading values.
  void quad(const std::array<std::array<float, 3>, 4>& corners, int face, int slot, const int (&shade)[4]) {
    const auto base = static_cast<std::uint32_t>(s_.positions.size() / 3);
    const std::array<int, 3>& n = kFaces[static_cast<std::size_t>(face)].normal;
    const std::array<float, 3>& colour = linear(slot);
    for (int q = 0; q < 4; ++q) {
      const auto& p = corners[static_cast<std::size_t>(q)];
      s_.positions.insert(s_.positions.end(), {p[0], p[1], p[2]});
      s_.normals.insert(s_.normals.end(),
                        {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])});
      const float k = 1.0f - 0.18f * static_cast<float>(shade[q]);
      s_.colors.insert(s_.colors.end(), {colour[0] * k, colour[1] * k, colour[2] * k});
    }
    if (shade[0] + shade[2] > shade[1] + shade[3]) {
      s_.indices.insert(s_.indices.end(), {base + 1, base + 2, base + 3, base + 1, base + 3, base + 0});
    } else {
      s_.indices.insert(s_.indices.end(), {base + 0, base + 1, base + 2, base + 0, base + 2, base + 3});
    }
  }

  ChunkMesh result() const { return {s_.positions, s_.normals, s_.colors, s_.indices}; }

 private:
  Scratch& s_;
  const Colors& palette_;
  std::array<std::array<float, 3>, 256> linear_{};
  std::array<bool, 256> known_{};
};

// The four shading values of face f of the cell at padded index `cell`.
inline void shadeFace(const std::uint8_t* occupied, const FaceSetup& setup, int cell, int (&shade)[4]) {
  const std::uint8_t* front = occupied + cell + setup.front;
  for (int q = 0; q < 4; ++q) {
    const CornerSteps& c = setup.corners[static_cast<std::size_t>(q)];
    const int s1 = front[c.side1], s2 = front[c.side2];
    shade[q] = s1 && s2 ? 3 : s1 + s2 + front[c.diagonal];
  }
}

void opaquePass(Scratch& s, ChunkCoord chunk, const bool* clear, const SlotSet* filter, const MeshOptions& options,
                Emitter& emit) {
  const std::uint8_t* padded = s.padded.data();
  const std::uint8_t* occupied = s.occupied.data();
  // Cells that make faces, as bit columns along z.
  bool any = false;
  for (int x = 0; x < 32; ++x) {
    for (int y = 0; y < 32; ++y) {
      const std::uint8_t* column = padded + paddedIndex(x, y, 0);
      std::uint32_t bits = 0;
      for (int z = 0; z < 32; ++z) {
        const std::uint8_t slot = column[z];
        if (slot && !clear[slot] && (!filter || (*filter)[slot])) bits |= 1u << z;
      }
      s.solidColumns[static_cast<std::size_t>(x * 32 + y)] = bits;
      any |= bits != 0;
    }
  }
  if (!any) return;

  const int origin[3] = {chunk.x * 32, chunk.y * 32, chunk.z * 32};
  const auto& setups = faceSetups();
  for (int f = 0; f < 6; ++f) {
    const FaceSetup& setup = setups[static_cast<std::size_t>(f)];
    const std::array<int, 3>& n = kFaces[static_cast<std::size_t>(f)].normal;
    std::memset(s.rows.data(), 0, sizeof(s.rows));
    std::uint32_t slicesUsed = 0;
    // Exposed faces: producing cells whose neighbour across the face is unoccupied.
    for (int x = 0; x < 32; ++x) {
      for (int y = 0; y < 32; ++y) {
        std::uint32_t bits = s.solidColumns[static_cast<std::size_t>(x * 32 + y)];
        if (!bits) continue;
        const std::uint64_t across =
            s.occupiedColumns[static_cast<std::size_t>((x + 1 + n[0]) * kPaddedSide + (y + 1 + n[1]))] >> (1 + n[2]);
        bits &= ~static_cast<std::uint32_t>(across);
        while (bits) {
          const int z = std::countr_zero(bits);
          bits &= bits - 1;
          const int cell = paddedIndex(x, y, z);
          if (options.suppress && options.suppress(origin[0] + x, origin[1] + y, origin[2] + z, f)) continue;
          int shade[4];
          shadeFace(occupied, setup, cell, shade);
          const int at[3] = {x, y, z};
          const int slice = at[setup.axis], u = at[setup.u], v = at[setup.v];
          s.codes[static_cast<std::size_t>((slice * 32 + u) * 32 + v)] = static_cast<std::uint16_t>(
              padded[cell] | shade[0] << 8 | shade[1] << 10 | shade[2] << 12 | shade[3] << 14);
          s.rows[static_cast<std::size_t>(slice * 32 + u)] |= 1u << v;
          slicesUsed |= 1u << slice;
        }
      }
    }
    // Greedy merging, slice by slice, rows in order, columns in order.
    const auto& corners = kFaces[static_cast<std::size_t>(f)].corners;
    while (slicesUsed) {
      const int slice = std::countr_zero(slicesUsed);
      slicesUsed &= slicesUsed - 1;
      std::uint32_t* rows = s.rows.data() + slice * 32;
      const std::uint16_t* codes = s.codes.data() + slice * 32 * 32;
      for (int u = 0; u < 32; ++u) {
        while (rows[u]) {
          const int v = std::countr_zero(rows[u]);
          const std::uint16_t code = codes[u * 32 + v];
          const int q0 = (code >> 8) & 3, q1 = (code >> 10) & 3, q2 = (code >> 12) & 3, q3 = (code >> 14) & 3;
          int width = 1, height = 1;
          if (q0 == q1 && q1 == q2 && q2 == q3) {
            while (v + width < 32 && (rows[u] >> (v + width) & 1u) && codes[u * 32 + v + width] == code) ++width;
            const std::uint32_t span = (width == 32 ? ~0u : ((1u << width) - 1u)) << v;
            while (u + height < 32 && (rows[u + height] & span) == span) {
              const std::uint16_t* next = codes + (u + height) * 32 + v;
              bool same = true;
              for (int k = 0; k < width && same; ++k) same = next[k] == code;
              if (!same) break;
              ++height;
            }
            for (int k = 0; k < height; ++k) rows[u + k] &= ~span;
          } else {
            rows[u] &= ~(1u << v);
          }
          std::array<std::array<float, 3>, 4> at{};
          for (std::size_t q = 0; q < 4; ++q) {
            int p[3];
            p[setup.axis] = slice + corners[q][static_cast<std::size_t>(setup.axis)];
            p[setup.u] = u + (corners[q][static_cast<std::size_t>(setup.u)] ? height : 0);
            p[setup.v] = v + (corners[q][static_cast<std::size_t>(setup.v)] ? width : 0);
            at[q] = {static_cast<float>(origin[0] + p[0]), static_cast<float>(origin[1] + p[1]),
                     static_cast<float>(origin[2] + p[2])};
          }
          const int shade[4] = {q0, q1, q2, q3};
          emit.quad(at, f, code & 0xFF, shade);
        }
      }
    }
  }
}

void clearPass(Scratch& s, ChunkCoord chunk, const bool* clear, const SlotSet* filter, Emitter& emit) {
  const std::uint8_t* padded = s.padded.data();
  const std::uint8_t* occupied = s.occupied.data();
  const auto& setups = faceSetups();
  const int origin[3] = {chunk.x * 32, chunk.y * 32, chunk.z * 32};
  const auto isLowered = [&](int cell) { return padded[cell + kStride[1]] == 0; };
  for (int x = 0; x < 32; ++x) {
    for (int y = 0; y < 32; ++y) {
      for (int z = 0; z < 32; ++z) {
        const int cell = paddedIndex(x, y, z);
        const std::uint8_t slot = padded[cell];
        if (!slot || !clear[slot] || (filter && !(*filter)[slot])) continue;
        const bool lowered = isLowered(cell);
        const float wx = static_cast<float>(origin[0] + x), wz = static_cast<float>(origin[2] + z);
        const int wy = origin[1] + y;
        const auto corner = [&](const std::array<int, 3>& c, float yLow, float yHigh) {
          return std::array<float, 3>{wx + static_cast<float>(c[0]), c[1] ? yHigh : yLow, wz + static_cast<float>(c[2])};
        };
        const float top = lowered ? static_cast<float>(wy + 1 - 0.12) : static_cast<float>(wy + 1);
        for (int f = 0; f < 6; ++f) {
          const FaceSetup& setup = setups[static_cast<std::size_t>(f)];
          if (padded[cell + setup.front] != 0) continue;
          int shade[4];
          shadeFace(occupied, setup, cell, shade);
          const auto& corners = kFaces[static_cast<std::size_t>(f)].corners;
          emit.quad({corner(corners[0], static_cast<float>(wy), top), corner(corners[1], static_cast<float>(wy), top),
                     corner(corners[2], static_cast<float>(wy), top), corner(corners[3], static_cast<float>(wy), top)},
                    f, slot, shade);
        }
        if (lowered) continue;
        // Beside a lowered clear cell, the strip between its lowered top and this cell's full
        // height would be open: close it with this side's face from y + 0.88 to y + 1.
        for (const int f : {0, 1, 4, 5}) {
          const FaceSetup& setup = setups[static_cast<std::size_t>(f)];
          const int beside = cell + setup.front;
          const std::uint8_t next = padded[beside];
          if (!next || !clear[next] || !isLowered(beside)) continue;
          int shade[4];
          shadeFace(occupied, setup, cell, shade);
          const auto& corners = kFaces[static_cast<std::size_t>(f)].corners;
          const float low = static_cast<float>(wy + 1 - 0.12), high = static_cast<float>(wy + 1);
          emit.quad({corner(corners[0], low, high), corner(corners[1], low, high), corner(corners[2], low, high),
                     corner(corners[3], low, high)},
                    f, slot, shade);
        }
      }
    }
  }
}

}  // namespace

ChunkMesh meshChunk(const std::uint8_t* padded, ChunkCoord chunk, const Colors& palette, const MeshOptions& options) {
  Scratch& s = scratch();
  if (padded != s.padded.data()) std::memcpy(s.padded.data(), padded, kPaddedCells);
  static const SlotSet kNone{};
  const bool* clear = (options.clear ? *options.clear : kNone).data();

  // Occupancy: non-zero and not glass or water. Bytes for shading, bit columns for exposure.
  const std::uint8_t* cells = s.padded.data();
  std::uint8_t* occupied = s.occupied.data();
  for (int i = 0; i < kPaddedCells; ++i) occupied[i] = cells[i] != 0 && !clear[cells[i]];
  for (int c = 0; c < kPaddedSide * kPaddedSide; ++c) {
    const std::uint8_t* column = occupied + c * kPaddedSide;
    std::uint64_t bits = 0;
    for (int z = 0; z < kPaddedSide; ++z) bits |= static_cast<std::uint64_t>(column[z]) << z;
    s.occupiedColumns[static_cast<std::size_t>(c)] = bits;
  }

  Emitter emit(s, palette);
  if (options.pass == MeshPass::Opaque) {
    opaquePass(s, chunk, clear, options.filter, options, emit);
  } else {
    clearPass(s, chunk, clear, options.filter, emit);
  }
  return emit.result();
}

ChunkMesh meshChunk(const Volume& volume, ChunkCoord chunk, const Colors& palette, const MeshOptions& options) {
  Scratch& s = scratch();
  buildPadded(volume, chunk, s.padded.data());
  return meshChunk(s.padded.data(), chunk, palette, options);
}

}  // namespace morl
