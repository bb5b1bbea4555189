#include "model/cell_queries.h"

#include <memory>
#include <unordered_set>

#include "model/cell_mask.h"
#include "model/volume.h"

namespace morl {
namespace {

// Writes one face of the cell at (x, y, z) in direction d (0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z):
// 18 floats at `tri` and, when `seg` is not null, 24 floats at `seg`.
void emitFace(float* tri, float* seg, int d, int x, int y, int z, float offset) {
  const int a = d / 2;
  const bool positive = d % 2 == 0;
  const int b = (a + 1) % 3;
  const int c = (a + 2) % 3;
  float corner[4][3];
  for (auto& k : corner) {
    k[0] = static_cast<float>(x);
    k[1] = static_cast<float>(y);
    k[2] = static_cast<float>(z);
    k[a] += positive ? 1 + offset : -offset;
  }
  corner[1][b] += 1;
  corner[2][b] += 1;
  corner[2][c] += 1;
  corner[3][c] += 1;
  // Corners 0-1-2-3 turn counter-clockwise seen from the positive side of axis a: negative
  // faces take them in the opposite order so that every face winds counter-clockwise from outside.
  static constexpr int kPositive[6] = {0, 1, 2, 0, 2, 3};
  static constexpr int kNegative[6] = {0, 2, 1, 0, 3, 2};
  for (const int i : positive ? kPositive : kNegative) {
    *tri++ = corner[i][0];
    *tri++ = corner[i][1];
    *tri++ = corner[i][2];
  }
  if (!seg) return;
  static constexpr int kEdges[8] = {0, 1, 1, 2, 2, 3, 3, 0};
  for (const int i : kEdges) {
    *seg++ = corner[i][0];
    *seg++ = corner[i][1];
    *seg++ = corner[i][2];
  }
}

// Sizes the arrays for the counted faces; false when there are too many to build.
bool allocate(OutlineMesh& mesh, std::int64_t lineFaceLimit) {
  if (mesh.faces > kOutlineMaxFaces) return false;
  mesh.tri.resize(static_cast<std::size_t>(mesh.faces) * 18);
  if (mesh.faces <= lineFaceLimit) mesh.seg.resize(static_cast<std::size_t>(mesh.faces) * 24);
  return true;
}

// Appends faces in order, each at the next place in the arrays.
struct FaceWriter {
  OutlineMesh& mesh;
  float offset;
  std::size_t next = 0;
  void operator()(int d, int x, int y, int z) {
    float* seg = mesh.seg.empty() ? nullptr : mesh.seg.data() + next * 24;
    emitFace(mesh.tri.data() + next * 18, seg, d, x, y, z, offset);
    ++next;
  }
};

struct Neighbours {
  std::array<const MaskChunk*, 6> chunk{};  // +x, -x, +y, -y, +z, -z
};

// The six exposed-face words of word w of chunk m: A AND NOT neighbour, in the order +x, -x,
// +y, -y, +z, -z.
std::array<std::uint32_t, 6> exposedWords(const MaskChunk& m, const Neighbours& n, int w) {
  const std::uint32_t a = m.bits[static_cast<std::size_t>(w)];
  const int lx = w >> 5, ly = w & 31;
  const auto word = [](const MaskChunk* c, int i) { return c ? c->bits[static_cast<std::size_t>(i)] : 0u; };
  const std::uint32_t px = lx < 31 ? word(&m, w + 32) : word(n.chunk[0], ly);
  const std::uint32_t nx = lx > 0 ? word(&m, w - 32) : word(n.chunk[1], 992 | ly);
  const std::uint32_t py = ly < 31 ? word(&m, w + 1) : word(n.chunk[2], lx << 5);
  const std::uint32_t ny = ly > 0 ? word(&m, w - 1) : word(n.chunk[3], (lx << 5) | 31);
  const std::uint32_t pz = (a >> 1) | ((word(n.chunk[4], w) & 1u) << 31);
  const std::uint32_t nz = (a << 1) | (word(n.chunk[5], w) >> 31);
  return {a & ~px, a & ~nx, a & ~py, a & ~ny, a & ~pz, a & ~nz};
}

// The exposed-face words of a whole chunk, by direction.
using ExposedChunk = std::array<std::array<std::uint32_t, kMaskWords>, 6>;
void exposedChunk(const MaskChunk& m, const Neighbours& n, ExposedChunk& out) {
  for (int w = 0; w < kMaskWords; ++w) {
    if (m.bits[static_cast<std::size_t>(w)] == 0) {
      for (auto& direction : out) direction[static_cast<std::size_t>(w)] = 0;
      continue;
    }
    const std::array<std::uint32_t, 6> e = exposedWords(m, n, w);
    for (std::size_t d = 0; d < 6; ++d) out[d][static_cast<std::size_t>(w)] = e[d];
  }
}

Neighbours neighboursOf(const CellMask& cells, const MaskChunk& m) {
  return {{cells.chunk(m.cx + 1, m.cy, m.cz), cells.chunk(m.cx - 1, m.cy, m.cz), cells.chunk(m.cx, m.cy + 1, m.cz),
           cells.chunk(m.cx, m.cy - 1, m.cz), cells.chunk(m.cx, m.cy, m.cz + 1), cells.chunk(m.cx, m.cy, m.cz - 1)}};
}

}  // namespace

CellMask surfaceCells(const Volume& volume, std::span<const FaceDirection> directions, const CellMask* within) {
  CellMask result;
  volume.forEach([&](int x, int y, int z, std::uint8_t) {
    if (within && !within->hasCell(x, y, z)) return;
    for (const FaceDirection& d : directions) {
      if (volume.get(x + d.dx, y + d.dy, z + d.dz) == 0) {
        result.addCell(x, y, z);
        return;
      }
    }
  });
  return result;
}

OutlineMesh outlineMesh(const CellMask& cells, std::int64_t lineFaceLimit, float offset) {
  OutlineMesh mesh;
  auto exposed = std::make_unique<ExposedChunk>();
  cells.forEachChunk([&](const MaskChunk& m) {
    exposedChunk(m, neighboursOf(cells, m), *exposed);
    for (const auto& direction : *exposed) {
      for (const std::uint32_t e : direction) mesh.faces += popcount(e);
    }
  });
  if (!allocate(mesh, lineFaceLimit)) return mesh;
  FaceWriter write{mesh, offset};
  cells.forEachChunk([&](const MaskChunk& m) {
    exposedChunk(m, neighboursOf(cells, m), *exposed);
    for (int d = 0; d < 6; ++d) {
      for (int w = 0; w < kMaskWords; ++w) {
        std::uint32_t bits = (*exposed)[static_cast<std::size_t>(d)][static_cast<std::size_t>(w)];
        while (bits != 0) {
          const int lz = std::countr_zero(bits);
          bits &= bits - 1;
          write(d, m.cx * kChunkSize + (w >> 5), m.cy * kChunkSize + (w & 31), m.cz * kChunkSize + lz);
        }
      }
    }
  });
  return mesh;
}

OutlineMesh outlineMesh(std::span<const CellKey> cells, std::int64_t lineFaceLimit, float offset) {
  std::unordered_set<CellKey> members;
  std::vector<CellKey> order;
  members.reserve(cells.size());
  for (const CellKey key : cells) {
    if (key <= kLastCellKey && members.insert(key).second) order.push_back(key);
  }
  // Neighbour keys by the key strides; a cell at the edge of the range has no neighbour there.
  const auto exposed = [&](CellKey key, int d) {
    const Cell c = unpackCell(key);
    const int axisValue = d < 2 ? c.x : d < 4 ? c.y : c.z;
    const bool positive = d % 2 == 0;
    if ((positive && axisValue == kCellMax) || (!positive && axisValue == kCellMin)) return true;
    const CellKey stride = d < 2 ? kStrideX : d < 4 ? kStrideY : kStrideZ;
    return members.count(positive ? key + stride : key - stride) == 0;
  };
  OutlineMesh mesh;
  for (const CellKey key : order) {
    for (int d = 0; d < 6; ++d) mesh.faces += exposed(key, d);
  }
  if (!allocate(mesh, lineFaceLimit)) return mesh;
  FaceWriter write{mesh, offset};
  for (int d = 0; d < 6; ++d) {
    for (const CellKey key : order) {
      if (!exposed(key, d)) continue;
      const Cell c = unpackCell(key);
      write(d, c.x, c.y, c.z);
    }
  }
  return mesh;
}

bool pointInPolygon(double x, double y, std::span<const double> polygon) {
  const std::size_t n = polygon.size() / 2;
  bool inside = false;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = polygon[2 * i], yi = polygon[2 * i + 1];
    const double xj = polygon[2 * j], yj = polygon[2 * j + 1];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

}  // namespace morl
