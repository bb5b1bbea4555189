/*
 * Turns one chunk of a voxel volume into triangle meshes with per-corner shading. `buildPadded`
 * copies the chunk and a one-cell border from its 26 neighbours, and `buildColumns` turns that
 * into occupancy bits along z. The opaque pass finds exposed faces per direction, shades each face
 * from its 3 x 3 neighbourhood using precomputed tables, and merges equal faces greedily. The
 * clear pass emits one quad per exposed face of each clear cell, with lowered tops. Both passes
 * write through an emitter, either the float working form or the 16-bit compact form. All buffers
 * live in per-thread scratch space that every call on that thread reuses.
 */
#include "render/mesher.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace morl {

// Applies the sRGB decoding curve to one 0–255 channel. For example, 10 gives 0.0392, which is
// below 0.04045, so the result is 0.0392 / 12.92 ≈ 0.00304, while 255 gives 1.0.
float linearChannel(int value) {
  const double c = value / 255.0;
  return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

// The output is indexed x-major with z contiguous and covers padded coordinates -1 to 32 on each
// axis. Chunk data is indexed as (x * 32 + y) * 32 + z. A missing chunk leaves the interior zero,
// but its neighbours still fill the border.
void buildPadded(const Volume& volume, ChunkCoord chunk, std::uint8_t* out) {
  const Chunk* self = volume.chunk(chunk.x, chunk.y, chunk.z);
  if (!self) {
    std::memset(out, 0, kPaddedCells);
  } else {
    // The chunk itself in 32-byte runs along z, and zeros around it.
    constexpr int kPlane = kPaddedSide * kPaddedSide;
    // These zero the whole x = -1 and x = 32 planes.
    std::memset(out, 0, kPlane);
    std::memset(out + 33 * kPlane, 0, kPlane);
    for (int x = 0; x < 32; ++x) {
      // These zero the rows y = -1 and y = 32 for this x across all z.
      std::memset(out + paddedIndex(x, -1, -1), 0, kPaddedSide);
      std::memset(out + paddedIndex(x, 32, -1), 0, kPaddedSide);
      for (int y = 0; y < 32; ++y) {
        std::uint8_t* run = out + paddedIndex(x, y, 0);
        // These zero the z = -1 and z = 32 ends of the row around the copied run.
        run[-1] = 0;
        std::memcpy(run, self->data.data() + (x * 32 + y) * 32, 32);
        run[32] = 0;
      }
    }
  }
  // The border from the 26 neighbours. Along one axis, offset d covers padded coordinates -1
  // (d = -1, the neighbour's local 31), 0 ... 31 (d = 0) or 32 (d = 1, its local 0).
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
        if (dx == 0 && dy == 0 && dz == 0) continue;
        const Chunk* source = volume.chunk(chunk.x + dx, chunk.y + dy, chunk.z + dz);
        // A missing neighbour leaves its border cells at the zeros written above.
        if (!source) continue;
        int x0, x1, lx0, y0, y1, ly0, z0, z1, lz0;
        range(dx, x0, x1, lx0);
        range(dy, y0, y1, ly0);
        range(dz, z0, z1, lz0);
        for (int x = x0; x <= x1; ++x) {
          // For offset 0, the padded coordinate and the neighbour's local coordinate are the same.
          const int lx = dx == 0 ? x : lx0;
          for (int y = y0; y <= y1; ++y) {
            const int ly = dy == 0 ? y : ly0;
            const std::uint8_t* from = source->data.data() + (lx * 32 + ly) * 32;
            std::uint8_t* to = out + paddedIndex(x, y, z0);
            // A face-adjacent slab along z copies the whole 32-cell run. Any other offset fills
            // the single border cell at z0.
            if (dz == 0) {
              std::memcpy(to, from, 32);
            } else {
              *to = from[lz0];
            }
          }
        }
      }
    }
  }
}

// Allocates a fresh buffer rather than using scratch, so the result outlives later mesh calls.
std::vector<std::uint8_t> paddedOf(const Volume& volume, ChunkCoord chunk) {
  std::vector<std::uint8_t> padded(kPaddedCells);
  buildPadded(volume, chunk, padded.data());
  return padded;
}

namespace {

// Counts the (x, y) columns of the padded block, border included.
constexpr int kColumns = kPaddedSide * kPaddedSide;

// The in-plane axes of each face direction: (Y, Z) for X faces, (X, Z) for Y, (X, Y) for Z.
constexpr int firstInPlane(int axis) { return axis == 0 ? 1 : 0; }
// Axis 0 gives (1, 2), axis 1 gives (0, 2) and axis 2 gives (0, 1). So for X and Y faces the
// second in-plane axis is always Z.
constexpr int secondInPlane(int axis) { return axis == 2 ? 1 : 2; }

// For each face, the four shading values (two bits each, corner q at bits 2q) for every
// occupancy pattern of the 3 x 3 cells around the cell in front of the face: bit i * 3 + j is
// the cell stepped i - 1 along the first in-plane axis and j - 1 along the second.
const std::array<std::array<std::uint8_t, 512>, 6>& shadeTables() {
  // Built once, on first use, in a function-local static. Face f lies on axis f / 2. For each
  // corner, a set corner coordinate picks side 2 and a clear one picks side 0. The shade is 3 when
  // both side cells are occupied, otherwise the number of occupied sides plus the diagonal. For
  // example, s1 = 1, s2 = 0, d = 1 gives 2.
  static const auto tables = [] {
    std::array<std::array<std::uint8_t, 512>, 6> out{};
    for (int f = 0; f < 6; ++f) {
      const Face& face = kFaces[static_cast<std::size_t>(f)];
      const auto a1 = static_cast<std::size_t>(firstInPlane(f / 2)), a2 = static_cast<std::size_t>(secondInPlane(f / 2));
      for (int bits = 0; bits < 512; ++bits) {
        const auto at = [bits](int i, int j) { return (bits >> (i * 3 + j)) & 1; };
        int packed = 0;
        for (std::size_t q = 0; q < 4; ++q) {
          const int i = face.corners[q][a1] ? 2 : 0, j = face.corners[q][a2] ? 2 : 0;
          const int s1 = at(i, 1), s2 = at(1, j), d = at(i, j);
          packed |= (s1 && s2 ? 3 : s1 + s2 + d) << (2 * q);
        }
        out[static_cast<std::size_t>(f)][static_cast<std::size_t>(bits)] = static_cast<std::uint8_t>(packed);
      }
    }
    return out;
  }();
  return tables;
}

// Scratch space kept by each thread between calls.
struct Scratch {
  std::array<std::uint8_t, kPaddedCells> padded;
  // Bit k holds padded z = k - 1, so shifting right by z + 1 brings cell z to bit 0.
  std::array<std::uint64_t, kColumns> occupied;  // column (x, y): bit z + 1 for z = -1 ... 32
  std::array<std::uint32_t, 32 * 32> solid;      // cells that make opaque faces, bit z
  // Each code holds the slot in the low byte and the packed shading in the high byte.
  std::array<std::uint16_t, 32 * 32 * 32> codes;  // [slice][u][v]
  // A set bit marks a face waiting to be merged.
  std::array<std::uint32_t, 32 * 32> rows{};      // [slice][u]: bits over v
  // Set when a face pass starts and cleared only when it finishes, so rows are wiped only after an
  // interrupted pass.
  bool rowsDirty = true;
  std::vector<float> positions, normals, colors;
  std::vector<std::uint32_t> indices;
  // The compact form, written straight away by the opaque pass.
  std::vector<std::int16_t> compactPositions;
  std::vector<std::int8_t> compactNormals;
  std::vector<std::uint16_t> compactColors;
  std::vector<std::uint32_t> compactIndices;
};

Scratch& scratch() {
  // Each thread has its own scratch, so concurrent workers never share buffers. A later call on
  // the same thread overwrites the previous call's data.
  thread_local Scratch s;
  return s;
}

// Occupancy bit columns: occupied = non-zero and not glass or water.
void buildColumns(Scratch& s, const bool* clear, bool anyClear) {
  const std::uint8_t* cells = s.padded.data();
  if (!anyClear) {
    for (int c = 0; c < kColumns; ++c) {
      const std::uint8_t* column = cells + c * kPaddedSide;
#if defined(__SSE2__) || defined(_M_X64)
      // Compares 16 bytes at a time against zero, and movemask turns the result into one bit per
      // empty byte. Bits 32 and 33 come from the last two cells. Inverting the result and masking
      // it to the column length gives occupancy. For example, a column whose only non-zero byte is
      // at index 5 yields bit 5, which is padded z = 4.
      const __m128i zero = _mm_setzero_si128();
      const auto low = static_cast<std::uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(column)), zero)));
      const auto high = static_cast<std::uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(column + 16)), zero)));
      const std::uint64_t empty = low | static_cast<std::uint64_t>(high) << 16 |
                                  static_cast<std::uint64_t>(column[32] == 0) << 32 |
                                  static_cast<std::uint64_t>(column[33] == 0) << 33;
      s.occupied[static_cast<std::size_t>(c)] = ~empty & ((std::uint64_t{1} << kPaddedSide) - 1);
#else
      std::uint64_t bits = 0;
      for (int z = 0; z < kPaddedSide; ++z) bits |= static_cast<std::uint64_t>(column[z] != 0) << z;
      s.occupied[static_cast<std::size_t>(c)] = bits;
#endif
    }
    return;
  }
  for (int c = 0; c < kColumns; ++c) {
    const std::uint8_t* column = cells + c * kPaddedSide;
    std::uint64_t bits = 0;
    // This path looks up each slot in the clear table, because clear cells must read as empty.
    for (int z = 0; z < kPaddedSide; ++z) bits |= static_cast<std::uint64_t>(column[z] != 0 && !clear[column[z]]) << z;
    s.occupied[static_cast<std::size_t>(c)] = bits;
  }
}

// Takes padded coordinates from -1 to 32 on each axis.
inline int occupiedAt(const Scratch& s, int x, int y, int z) {
  return static_cast<int>((s.occupied[static_cast<std::size_t>((x + 1) * kPaddedSide + (y + 1))] >> (z + 1)) & 1);
}

// The packed shading of face f of cell (x, y, z), from the 3 x 3 occupancy in front of it.
inline int shadeOf(const Scratch& s, int f, int x, int y, int z) {
  const std::array<int, 3>& n = kFaces[static_cast<std::size_t>(f)].normal;
  const int ax = x + n[0], ay = y + n[1], az = z + n[2];
  int bits = 0;
  if (f < 4) {
    // The second in-plane axis is Z: three cells of a column at once.
    for (int i = 0; i < 3; ++i) {
      const int cx = f < 2 ? ax : ax + i - 1;
      const int cy = f < 2 ? ay + i - 1 : ay;
      const std::uint64_t column = s.occupied[static_cast<std::size_t>((cx + 1) * kPaddedSide + (cy + 1))];
      // Shifting by az rather than az + 1 puts cells az - 1, az and az + 1 into the low three
      // bits. X faces step through y, and Y faces step through x.
      bits |= static_cast<int>((column >> az) & 7) << (i * 3);
    }
  } else {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) bits |= occupiedAt(s, ax + i - 1, ay + j - 1, az) << (i * 3 + j);
    }
  }
  // The face pass builds the same pattern layout, so both paths read from the same tables.
  return shadeTables()[static_cast<std::size_t>(f)][static_cast<std::size_t>(bits)];
}

// Builds the float working form and converts each palette slot to linear colour once per emitter.
class Emitter {
 public:
  Emitter(Scratch& s, const Colors& palette) : s_(s), palette_(palette) {}

  const std::array<float, 3>& linear(int slot) {
    if (!known_[static_cast<std::size_t>(slot)]) {
      // Red, green and blue are read from bits 16–23, 8–15 and 0–7 of the palette entry.
      const std::uint32_t c = palette_[static_cast<std::size_t>(slot)];
      linear_[static_cast<std::size_t>(slot)] = {linearChannel(static_cast<int>((c >> 16) & 0xFF)),
                                                 linearChannel(static_cast<int>((c >> 8) & 0xFF)),
                                                 linearChannel(static_cast<int>(c & 0xFF))};
      known_[static_cast<std::size_t>(slot)] = true;
    }
    return linear_[static_cast<std::size_t>(slot)];
  }

  // Converts integer corners to floats for the shared float path.
  void quad(const int (&corners)[4][3], int face, int slot, int shade) {
    float at[4][3];
    for (int q = 0; q < 4; ++q) {
      for (int a = 0; a < 3; ++a) at[q][a] = static_cast<float>(corners[q][a]);
    }
    quad(at, face, slot, shade);
  }

  // One quad: corner positions, the face, the slot and the packed shading (corner q at bits 2q).
  void quad(const float (&corners)[4][3], int face, int slot, int shade) {
    // Each vertex takes three floats, and each quad takes four vertices and six indices. `grow`
    // keeps the indices at half the float count, which is exactly 1.5 per vertex.
    if ((vertices_ + 4) * 3 > s_.positions.size()) grow();
    const std::array<int, 3>& n = kFaces[static_cast<std::size_t>(face)].normal;
    const std::array<float, 3>& colour = linear(slot);
    float* p = s_.positions.data() + vertices_ * 3;
    float* nn = s_.normals.data() + vertices_ * 3;
    float* c = s_.colors.data() + vertices_ * 3;
    for (int q = 0; q < 4; ++q, p += 3, nn += 3, c += 3) {
      p[0] = corners[q][0], p[1] = corners[q][1], p[2] = corners[q][2];
      nn[0] = static_cast<float>(n[0]), nn[1] = static_cast<float>(n[1]), nn[2] = static_cast<float>(n[2]);
      // Shade levels 0 to 3 scale the colour by 1, 0.82, 0.64 and 0.46.
      const float k = 1.0f - 0.18f * static_cast<float>((shade >> (2 * q)) & 3);
      c[0] = colour[0] * k, c[1] = colour[1] * k, c[2] = colour[2] * k;
    }
    const auto base = static_cast<std::uint32_t>(vertices_);
    std::uint32_t* i = s_.indices.data() + indices_;
    const int q0 = shade & 3, q1 = (shade >> 2) & 3, q2 = (shade >> 4) & 3, q3 = (shade >> 6) & 3;
    // Picks the split diagonal from the corner shades. With shade 0x11, q0 + q2 = 2 > q1 + q3 = 0,
    // so both triangles share the 1–3 diagonal. Otherwise they share 0–2.
    if (q0 + q2 > q1 + q3) {
      i[0] = base + 1, i[1] = base + 2, i[2] = base + 3, i[3] = base + 1, i[4] = base + 3, i[5] = base;
    } else {
      i[0] = base, i[1] = base + 1, i[2] = base + 2, i[3] = base, i[4] = base + 2, i[5] = base + 3;
    }
    vertices_ += 4;
    indices_ += 6;
  }

  // Copies only the filled prefix out of scratch, so later calls can reuse the buffers.
  ChunkMesh result() const {
    const auto floats = static_cast<long>(vertices_ * 3);
    return {{s_.positions.begin(), s_.positions.begin() + floats},
            {s_.normals.begin(), s_.normals.begin() + floats},
            {s_.colors.begin(), s_.colors.begin() + floats},
            {s_.indices.begin(), s_.indices.begin() + static_cast<long>(indices_)}};
  }
  std::optional<CompactMesh> compacted() const {
    return compact(s_.positions.data(), s_.normals.data(), s_.colors.data(), s_.indices.data(), vertices_, indices_);
  }

 private:
  // Capacity doubles: a thread's scratch settles at the size its largest chunk needed.
  void grow() {
    // Allocates at least 65536 floats, then doubles.
    const std::size_t floats = std::max<std::size_t>(65536, s_.positions.size() * 2);
    s_.positions.resize(floats);
    s_.normals.resize(floats);
    s_.colors.resize(floats);
    s_.indices.resize(floats / 2);
  }

  Scratch& s_;
  const Colors& palette_;
  std::size_t vertices_ = 0;
  std::size_t indices_ = 0;
  std::array<std::array<float, 3>, 256> linear_{};
  std::array<bool, 256> known_{};
};

// Writes the compact form directly, for quads whose corners are whole numbers within 16 bits:
// the same values compact() makes from the working form, without the working form.
class CompactEmitter {
 public:
  CompactEmitter(Scratch& s, const Colors& palette) : s_(s), palette_(palette) {}

#if defined(__GNUC__)
  [[gnu::always_inline]]
#endif
  void quad(const int (&corners)[4][3], int face, int slot, int shade) {
    if ((vertices_ + 4) * 4 > s_.compactPositions.size()) grow();
    const std::array<int, 3>& n = kFaces[static_cast<std::size_t>(face)].normal;
    // Scales the unit normal components from ±1 to ±127, with a zero fourth byte as padding.
    const std::int8_t normal[4] = {static_cast<std::int8_t>(n[0] * 127), static_cast<std::int8_t>(n[1] * 127),
                                   static_cast<std::int8_t>(n[2] * 127), 0};
    const auto& levels = shadedLevels(slot);
    std::int16_t* p = s_.compactPositions.data() + vertices_ * 4;
    std::int8_t* nn = s_.compactNormals.data() + vertices_ * 4;
    std::uint16_t* c = s_.compactColors.data() + vertices_ * 4;
    for (int q = 0; q < 4; ++q, p += 4, nn += 4, c += 4) {
      p[0] = static_cast<std::int16_t>(corners[q][0]);
      p[1] = static_cast<std::int16_t>(corners[q][1]);
      p[2] = static_cast<std::int16_t>(corners[q][2]);
      p[3] = 0;
      std::memcpy(nn, normal, 4);
      // Copies four 16-bit channels (8 bytes) of the precomputed colour for this corner's shade
      // level.
      std::memcpy(c, levels[static_cast<std::size_t>((shade >> (2 * q)) & 3)].data(), 8);
    }
    const auto base = static_cast<std::uint32_t>(vertices_);
    std::uint32_t* i = s_.compactIndices.data() + indices_;
    const int q0 = shade & 3, q1 = (shade >> 2) & 3, q2 = (shade >> 4) & 3, q3 = (shade >> 6) & 3;
    if (q0 + q2 > q1 + q3) {
      i[0] = base + 1, i[1] = base + 2, i[2] = base + 3, i[3] = base + 1, i[4] = base + 3, i[5] = base;
    } else {
      i[0] = base, i[1] = base + 1, i[2] = base + 2, i[3] = base, i[4] = base + 2, i[5] = base + 3;
    }
    vertices_ += 4;
    indices_ += 6;
  }

  std::optional<CompactMesh> result() const {
    // A chunk with no exposed faces yields no mesh at all.
    if (indices_ == 0) return std::nullopt;
    CompactMesh out;
    out.count = vertices_;
    out.positions = std::vector<std::int16_t>(s_.compactPositions.begin(), s_.compactPositions.begin() + static_cast<long>(vertices_ * 4));
    out.normals.assign(s_.compactNormals.begin(), s_.compactNormals.begin() + static_cast<long>(vertices_ * 4));
    out.colors.assign(s_.compactColors.begin(), s_.compactColors.begin() + static_cast<long>(vertices_ * 4));
    const auto indexEnd = s_.compactIndices.begin() + static_cast<long>(indices_);
    // Uses 16-bit indices only while every vertex index fits. For example, 16384 quads make 65536
    // vertices and switch to 32-bit.
    if (vertices_ <= 65535) {
      out.indices = std::vector<std::uint16_t>(s_.compactIndices.begin(), indexEnd);
    } else {
      out.indices = std::vector<std::uint32_t>(s_.compactIndices.begin(), indexEnd);
    }
    return out;
  }

 private:
  // A slot's colour at the four shading levels, as compact() stores it (once per slot and call).
  const std::array<std::array<std::uint16_t, 4>, 4>& shadedLevels(int slot) {
    const auto index = static_cast<std::size_t>(slot);
    if (!known_[index]) {
      const std::uint32_t c = palette_[index];
      const float linear[3] = {linearChannel(static_cast<int>((c >> 16) & 0xFF)),
                               linearChannel(static_cast<int>((c >> 8) & 0xFF)), linearChannel(static_cast<int>(c & 0xFF))};
      for (std::size_t level = 0; level < 4; ++level) {
        const float k = 1.0f - 0.18f * static_cast<float>(level);
        for (std::size_t a = 0; a < 3; ++a) {
          // Clamps and rounds into 16 bits. For example, linear 1.0 at level 1 gives 0.82 × 65535
          // + 0.5, which truncates to 53739.
          shaded_[index][level][a] = static_cast<std::uint16_t>(std::clamp(linear[a] * k, 0.0f, 1.0f) * 65535.0f + 0.5f);
        }
        shaded_[index][level][3] = 0;
      }
      known_[index] = true;
    }
    return shaded_[index];
  }
  void grow() {
    const std::size_t values = std::max<std::size_t>(65536, s_.compactPositions.size() * 2);
    s_.compactPositions.resize(values);
    s_.compactNormals.resize(values);
    s_.compactColors.resize(values);
    s_.compactIndices.resize(values * 3 / 2);
  }

  Scratch& s_;
  const Colors& palette_;
  std::size_t vertices_ = 0;
  std::size_t indices_ = 0;
  // Uninitialised on purpose. `known_` guards every read.
  std::array<std::array<std::array<std::uint16_t, 4>, 4>, 256> shaded_;  // filled on first use
  std::array<bool, 256> known_{};
};

// The exposed faces of one direction, merged greedily and emitted.
template <int F, class Emit>
void facesOf(Scratch& s, const int (&origin)[3], const MeshOptions& options, Emit& emit) {
  // The (u, v) axes are the row and column axes of the merge grid. For +Z faces, slices run along
  // z, rows along x and columns along y.
  constexpr int axis = F / 2, u = (axis + 1) % 3, v = (axis + 2) % 3;
  constexpr int nx = F == 0 ? 1 : F == 1 ? -1 : 0, ny = F == 2 ? 1 : F == 3 ? -1 : 0, nz = F == 4 ? 1 : F == 5 ? -1 : 0;
  const std::uint8_t* padded = s.padded.data();
  const auto& table = shadeTables()[F];
  // Merging below clears every row bit it finds, so the rows are empty again afterwards; only a
  // pass cut short (a face predicate that threw) leaves them to be cleared.
  if (s.rowsDirty) std::memset(s.rows.data(), 0, sizeof(s.rows));
  s.rowsDirty = true;
  std::uint32_t slicesUsed = 0;
  // Exposed faces: cells that make faces, with nothing occupied across the face.
  for (int x = 0; x < 32; ++x) {
    for (int y = 0; y < 32; ++y) {
      std::uint32_t bits = s.solid[static_cast<std::size_t>(x * 32 + y)];
      if (!bits) continue;
      // Points at the occupancy column across the face, in padded coordinates.
      const std::uint64_t* occupied = s.occupied.data() + (x + 1 + nx) * kPaddedSide + (y + 1 + ny);
      // Shifting by 1 + nz lines up bit z with the cell at z + nz, so only faces with nothing in
      // front stay set. For +Z, bit z then reads cell z + 1.
      bits &= ~static_cast<std::uint32_t>(occupied[0] >> (1 + nz));
      if (!bits) continue;
      // The columns in front of these faces. For X and Y faces the second in-plane axis is Z, so
      // each column gives three cells of the 3 x 3 at once.
      std::uint64_t front[3][3];
      if constexpr (axis == 0) {
        // Neighbouring columns in x differ by kPaddedSide and in y by 1, which is why the index
        // steps differ per axis.
        for (int i = 0; i < 3; ++i) front[i][0] = occupied[i - 1];
      } else if constexpr (axis == 1) {
        for (int i = 0; i < 3; ++i) front[i][0] = occupied[(i - 1) * kPaddedSide];
      } else {
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 3; ++j) front[i][j] = occupied[(i - 1) * kPaddedSide + (j - 1)];
        }
      }
      while (bits) {
        const int z = std::countr_zero(bits);
        bits &= bits - 1;
        // Suppressed faces are dropped entirely and never join a merge.
        if (options.suppress && options.suppress(origin[0] + x, origin[1] + y, origin[2] + z, F)) continue;
        int pattern;
        if constexpr (axis != 2) {
          pattern = static_cast<int>((front[0][0] >> z) & 7) | static_cast<int>((front[1][0] >> z) & 7) << 3 |
                    static_cast<int>((front[2][0] >> z) & 7) << 6;
        } else {
          // For Z faces, the cell in front lies at z + nz, which is bit z + nz + 1 of the column.
          const int bit = z + nz + 1;
          pattern = 0;
          for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) pattern |= static_cast<int>((front[i][j] >> bit) & 1) << (i * 3 + j);
          }
        }
        const int at[3] = {x, y, z};
        const int slice = at[axis], row = at[u], column = at[v];
        s.codes[static_cast<std::size_t>((slice * 32 + row) * 32 + column)] =
            static_cast<std::uint16_t>(padded[paddedIndex(x, y, z)] | table[static_cast<std::size_t>(pattern)] << 8);
        s.rows[static_cast<std::size_t>(slice * 32 + row)] |= 1u << column;
        slicesUsed |= 1u << slice;
      }
    }
  }
  // Greedy merging, slice by slice, rows in order, columns in order.
  constexpr auto corners = kFaces[F].corners;
  while (slicesUsed) {
    const int slice = std::countr_zero(slicesUsed);
    slicesUsed &= slicesUsed - 1;
    std::uint32_t* rows = s.rows.data() + slice * 32;
    const std::uint16_t* codes = s.codes.data() + slice * 32 * 32;
    for (int row = 0; row < 32; ++row) {
      while (rows[row]) {
        const int column = std::countr_zero(rows[row]);
        const std::uint16_t code = codes[row * 32 + column];
        const int shade = code >> 8;
        int width = 1, height = 1;
        // Only faces with all four corners alike grow.
        if (shade == 0 || shade == 0x55 || shade == 0xAA || shade == 0xFF) {
          while (column + width < 32 && (rows[row] >> (column + width) & 1u) && codes[row * 32 + column + width] == code) {
            ++width;
          }
          // A width of 32 is handled separately because shifting by 32 is undefined.
          const std::uint32_t span = (width == 32 ? ~0u : ((1u << width) - 1u)) << column;
          // A row joins the quad only if all `width` bits are set and every code matches. For
          // example, a 3-wide run whose next row has equal codes at those three columns grows to
          // height 2.
          while (row + height < 32 && (rows[row + height] & span) == span) {
            const std::uint16_t* next = codes + (row + height) * 32 + column;
            int k = 0;
            while (k < width && next[k] == code) ++k;
            if (k < width) break;
            ++height;
          }
          // Clearing the merged bits keeps them from being emitted twice and leaves the rows zero.
          for (int k = 0; k < height; ++k) rows[row + k] &= ~span;
        } else {
          rows[row] &= ~(1u << column);
        }
        int at[4][3];
        for (std::size_t q = 0; q < 4; ++q) {
          // Corner flags along u and v stretch by height and width. The flag along the axis places
          // the face on the near or far side of the slice.
          at[q][axis] = origin[axis] + slice + corners[q][axis];
          at[q][u] = origin[u] + row + (corners[q][u] ? height : 0);
          at[q][v] = origin[v] + column + (corners[q][v] ? width : 0);
        }
        emit.quad(at, F, code & 0xFF, shade);
      }
    }
  }
  s.rowsDirty = false;
}

template <class Emit>
void opaquePass(Scratch& s, ChunkCoord chunk, const bool* clear, bool anyClear, const SlotSet* filter,
                const MeshOptions& options, Emit& emit) {
  const std::uint8_t* padded = s.padded.data();
  // Cells that make faces, as bit columns along z.
  bool any = false;
  for (int x = 0; x < 32; ++x) {
    for (int y = 0; y < 32; ++y) {
      std::uint32_t bits;
      // Without clear slots or a filter, the occupancy bits already mark exactly the cells that
      // make faces.
      if (!anyClear && !filter) {
        bits = static_cast<std::uint32_t>(s.occupied[static_cast<std::size_t>((x + 1) * kPaddedSide + (y + 1))] >> 1);
      } else {
        const std::uint8_t* column = padded + paddedIndex(x, y, 0);
        bits = 0;
        for (int z = 0; z < 32; ++z) {
          const std::uint8_t slot = column[z];
          // The filter limits which slots emit faces, but occupancy still uses every non-clear
          // cell, so filtered-out cells still hide their neighbours' faces.
          bits |= static_cast<std::uint32_t>(slot && !clear[slot] && (!filter || (*filter)[slot])) << z;
        }
      }
      s.solid[static_cast<std::size_t>(x * 32 + y)] = bits;
      any |= bits != 0;
    }
  }
  // A chunk with no face-making cells skips all six face passes.
  if (!any) return;

  const int origin[3] = {chunk.x * 32, chunk.y * 32, chunk.z * 32};
  facesOf<0>(s, origin, options, emit);
  facesOf<1>(s, origin, options, emit);
  facesOf<2>(s, origin, options, emit);
  facesOf<3>(s, origin, options, emit);
  facesOf<4>(s, origin, options, emit);
  facesOf<5>(s, origin, options, emit);
}

void clearPass(Scratch& s, ChunkCoord chunk, const bool* clear, const SlotSet* filter, Emitter& emit) {
  const std::uint8_t* padded = s.padded.data();
  const int origin[3] = {chunk.x * 32, chunk.y * 32, chunk.z * 32};
  // A clear cell is lowered when the cell above it is empty.
  const auto isLowered = [&](int x, int y, int z) { return padded[paddedIndex(x, y + 1, z)] == 0; };
  for (int x = 0; x < 32; ++x) {
    for (int y = 0; y < 32; ++y) {
      for (int z = 0; z < 32; ++z) {
        const std::uint8_t slot = padded[paddedIndex(x, y, z)];
        if (!slot || !clear[slot] || (filter && !(*filter)[slot])) continue;
        const bool lowered = isLowered(x, y, z);
        const float wx = static_cast<float>(origin[0] + x), wz = static_cast<float>(origin[2] + z);
        const int wy = origin[1] + y;
        const float bottom = static_cast<float>(wy);
        // A lowered top sits 0.12 below the full cell height.
        const float top = lowered ? static_cast<float>(wy + 1 - 0.12) : static_cast<float>(wy + 1);
        // Corners with a y flag take the top height, and all others take the bottom.
        const auto place = [&](const std::array<std::array<int, 3>, 4>& corners, float low, float high, float (&out)[4][3]) {
          for (std::size_t q = 0; q < 4; ++q) {
            out[q][0] = wx + static_cast<float>(corners[q][0]);
            out[q][1] = corners[q][1] ? high : low;
            out[q][2] = wz + static_cast<float>(corners[q][2]);
          }
        };
        for (int f = 0; f < 6; ++f) {
          const std::array<int, 3>& n = kFaces[static_cast<std::size_t>(f)].normal;
          // Any non-zero neighbour, clear or not, hides this face, so adjacent clear cells share
          // no faces.
          if (padded[paddedIndex(x + n[0], y + n[1], z + n[2])] != 0) continue;
          float at[4][3];
          place(kFaces[static_cast<std::size_t>(f)].corners, bottom, top, at);
          emit.quad(at, f, slot, shadeOf(s, f, x, y, z));
        }
        if (lowered) continue;
        // Beside a lowered clear cell, the strip between its lowered top and this cell's full
        // height would be open: close it with this side's face from y + 0.88 to y + 1.
        for (const int f : {0, 1, 4, 5}) {
          const std::array<int, 3>& n = kFaces[static_cast<std::size_t>(f)].normal;
          const std::uint8_t next = padded[paddedIndex(x + n[0], y, z + n[2])];
          if (!next || !clear[next] || !isLowered(x + n[0], y, z + n[2])) continue;
          float at[4][3];
          place(kFaces[static_cast<std::size_t>(f)].corners, static_cast<float>(wy + 1 - 0.12), static_cast<float>(wy + 1), at);
          emit.quad(at, f, slot, shadeOf(s, f, x, y, z));
        }
      }
    }
  }
}

// Runs one pass with the given emitter type; the result stays in the thread's scratch space.
template <class Emit, class Finish>
auto runPass(const std::uint8_t* padded, ChunkCoord chunk, const Colors& palette, const MeshOptions& options,
             Finish finish) {
  Scratch& s = scratch();
  // The copy is skipped when the input is already this thread's scratch, as in the volume
  // overload.
  if (padded != s.padded.data()) std::memcpy(s.padded.data(), padded, kPaddedCells);
  static const SlotSet kNone{};
  const SlotSet& clearSet = options.clear ? *options.clear : kNone;
  const bool anyClear = std::find(clearSet.begin(), clearSet.end(), true) != clearSet.end();
  buildColumns(s, clearSet.data(), anyClear);
  Emit emit(s, palette);
  if (options.pass == MeshPass::Opaque) {
    opaquePass(s, chunk, clearSet.data(), anyClear, options.filter, options, emit);
  } else if constexpr (std::is_same_v<Emit, Emitter>) {
    if (anyClear) clearPass(s, chunk, clearSet.data(), options.filter, emit);
  }
  return finish(emit);
}

// Whether every corner of the chunk's opaque quads fits a 16-bit position.
bool sixteenBit(ChunkCoord c) {
  const auto fits = [](int v) { return v >= -1024 && v <= 1022; };
  return fits(c.x) && fits(c.y) && fits(c.z);
}

}  // namespace

ChunkMesh meshChunk(const std::uint8_t* padded, ChunkCoord chunk, const Colors& palette, const MeshOptions& options) {
  // Returns the float working form, copied out of scratch.
  return runPass<Emitter>(padded, chunk, palette, options, [](const Emitter& emit) { return emit.result(); });
}

std::optional<CompactMesh> meshChunkCompact(const std::uint8_t* padded, ChunkCoord chunk, const Colors& palette,
                                            const MeshOptions& options) {
  // Opaque quads have whole-number corners: written compact at once. Clear quads may sit lower.
  if (options.pass == MeshPass::Opaque && sixteenBit(chunk)) {
    return runPass<CompactEmitter>(padded, chunk, palette, options,
                                   [](const CompactEmitter& emit) { return emit.result(); });
  }
  // Clear quads, and chunks outside the 16-bit range, go through the float form and are then
  // compacted.
  return runPass<Emitter>(padded, chunk, palette, options, [](const Emitter& emit) { return emit.compacted(); });
}

ChunkMesh meshChunk(const Volume& volume, ChunkCoord chunk, const Colors& palette, const MeshOptions& options) {
  Scratch& s = scratch();
  // Builds the padded block in scratch, so runPass skips its copy.
  buildPadded(volume, chunk, s.padded.data());
  return meshChunk(s.padded.data(), chunk, palette, options);
}

}  // namespace morl
