// mesher.h - Turns one 32³ chunk into triangle meshes: an opaque mesh, in which equal exposed
// faces of solid cells are merged greedily into large quads with per-corner shading, and a clear
// mesh, one quad per exposed face, for glass and water cells.
//
// The mesher reads only a padded neighbourhood: a 34³ byte array holding the chunk's cells and a
// one-cell border taken from its 26 neighbours (0 where a neighbour does not exist), cell
// (x, y, z) for x, y, z in -1 ... 32 at ((x + 1) * 34 + (y + 1)) * 34 + (z + 1). So a worker can
// mesh from its own copy, never touching the document.
//
// Shading: a face's corner looks at the two cells beside the cell in front of the face, toward
// the corner, and the cell diagonally between them; two occupied sides give 3, else the count of
// the three (0 ... 3). The corner's colour is the slot's linear colour times 1 - 0.18 * shading.
// Glass and water never hide an opaque face or darken a corner. Any thread; each thread keeps its
// own scratch space.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "model/cell_key.h"
#include "model/palette.h"
#include "model/volume.h"
#include "render/chunk_mesh.h"

namespace morl {

inline constexpr int kPaddedSide = 34;
inline constexpr int kPaddedCells = kPaddedSide * kPaddedSide * kPaddedSide;  // 39304

/// Index of cell (x, y, z), each in -1 ... 32, in a padded neighbourhood.
constexpr int paddedIndex(int x, int y, int z) { return ((x + 1) * kPaddedSide + (y + 1)) * kPaddedSide + (z + 1); }

/// Fills `out` (kPaddedCells bytes) with the chunk's cells and its border from the neighbours.
void buildPadded(const Volume& volume, ChunkCoord chunk, std::uint8_t* out);
std::vector<std::uint8_t> paddedOf(const Volume& volume, ChunkCoord chunk);

struct Face {
  std::array<int, 3> normal;
  std::array<std::array<int, 3>, 4> corners;  // offsets from the cell's low corner, counter-clockwise
};

/// +X, -X, +Y, -Y, +Z, -Z.
inline constexpr std::array<Face, 6> kFaces{{
    {{1, 0, 0}, {{{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}}},
    {{-1, 0, 0}, {{{0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {0, 0, 0}}}},
    {{0, 1, 0}, {{{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}}}},
    {{0, -1, 0}, {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}}},
    {{0, 0, 1}, {{{1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 1}}}},
    {{0, 0, -1}, {{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}}},
}};

/// A set of palette slots.
using SlotSet = std::array<bool, 256>;

enum class MeshPass { Opaque, Clear };

struct MeshOptions {
  MeshPass pass = MeshPass::Opaque;
  /// Glass and water slots; none (or an empty set) makes every cell opaque.
  const SlotSet* clear = nullptr;
  /// When given, only cells of these slots produce faces (the others still hide and shade).
  const SlotSet* filter = nullptr;
  /// Opaque pass only: suppresses the face of cell (x, y, z) (object-local) when it answers true.
  std::function<bool(int x, int y, int z, int face)> suppress;
};

/// Meshes one pass of a chunk from its padded neighbourhood; `palette` holds 0xRRGGBB colours.
ChunkMesh meshChunk(const std::uint8_t* padded, ChunkCoord chunk, const Colors& palette, const MeshOptions& options);
/// The same, building the padded neighbourhood from the Volume first.
ChunkMesh meshChunk(const Volume& volume, ChunkCoord chunk, const Colors& palette, const MeshOptions& options);
/// compact(meshChunk(...)) without the working form in between (what display and workers use).
std::optional<CompactMesh> meshChunkCompact(const std::uint8_t* padded, ChunkCoord chunk, const Colors& palette,
                                            const MeshOptions& options);

/// A colour channel (0 ... 255) from sRGB to linear.
float linearChannel(int value);

}  // namespace morl
