// cell_queries.h - Queries over cells: face directions, surface cells, the outline mesh of a
// set of cells and the polygon test of lasso selection.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "model/cell_key.h"

namespace morl {

class CellMask;
class Volume;

struct FaceDirection {
  std::string_view name;
  int dx, dy, dz;
};

/// top (0, 1, 0), bottom (0, -1, 0), north (0, 0, -1), south (0, 0, 1), east (1, 0, 0),
/// west (-1, 0, 0).
inline constexpr std::array<FaceDirection, 6> faceDirections = {{{"top", 0, 1, 0},
                                                                 {"bottom", 0, -1, 0},
                                                                 {"north", 0, 0, -1},
                                                                 {"south", 0, 0, 1},
                                                                 {"east", 1, 0, 0},
                                                                 {"west", -1, 0, 0}}};

/// The filled cells with an empty neighbour at one or more of the offsets, in the Volume's
/// order; only members of `within` are considered when it is given.
CellMask surfaceCells(const Volume& volume, std::span<const FaceDirection> directions, const CellMask* within = nullptr);

struct OutlineMesh {
  std::vector<float> tri;  // 18 floats a face: two triangles, counter-clockwise seen from outside
  std::vector<float> seg;  // 24 floats a face: the four edges; empty above the line-face limit
  std::int64_t faces = 0;  // exposed faces, counted even when no arrays were made
};

inline constexpr std::int64_t kOutlineLineFaceLimit = 120000;
inline constexpr float kOutlineOffset = 0.012f;
inline constexpr std::int64_t kOutlineMaxFaces = 2'000'000;  // above this only the count is given

/// The exposed faces of a set of cells (faces not shared with another member), lifted `offset`
/// off the cells. Directions come in the order +x, -x, +y, -y, +z, -z; corners start at the
/// cell's minimum corner. Above kOutlineMaxFaces faces no arrays are made.
OutlineMesh outlineMesh(const CellMask& cells, std::int64_t lineFaceLimit = kOutlineLineFaceLimit,
                        float offset = kOutlineOffset);
/// The same for a plain list of cell keys (duplicates count once).
OutlineMesh outlineMesh(std::span<const CellKey> cells, std::int64_t lineFaceLimit = kOutlineLineFaceLimit,
                        float offset = kOutlineOffset);

/// The even-odd rule for a polygon given as x0, y0, x1, y1, ...; an edge counts when exactly one
/// end lies strictly above the point, so zero-length edges never count.
bool pointInPolygon(double x, double y, std::span<const double> polygon);

}  // namespace morl
