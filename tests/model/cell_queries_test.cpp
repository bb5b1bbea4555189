/*
 * Tests the cell query helpers. outlineMesh turns a set of cells, given as a CellMask or as a span
 * of packed keys, into a count of exposed faces plus triangle and line arrays. surfaceCells picks
 * the filled cells of a Volume that are exposed in chosen directions, optionally kept to a mask.
 * pointInPolygon classifies a point against a flat list of x, y pairs. Each test builds small
 * inputs by hand and checks counts, array sizes, coordinates or winding against values worked out
 * for them.
 */
#include "model/cell_queries.h"

#include <gtest/gtest.h>

#include "model/cell_mask.h"
#include "model/volume.h"

namespace morl {
namespace {

// Every triangle must turn counter-clockwise seen from outside its cell: its normal points
// away from the centre of the cell it belongs to.
void expectOutwardWinding(const OutlineMesh& mesh, const std::vector<Cell>& cells) {
  // Each triangle takes nine floats, three corners of x, y, z each, so the loop below steps by
  // nine.
  ASSERT_EQ(mesh.tri.size() % 9, 0u);
  for (std::size_t t = 0; t < mesh.tri.size(); t += 9) {
    const float* p = &mesh.tri[t];
    const float ux = p[3] - p[0], uy = p[4] - p[1], uz = p[5] - p[2];
    const float vx = p[6] - p[0], vy = p[7] - p[1], vz = p[8] - p[2];
    // Cross product of the two edges from the first corner: the normal that the corner order gives
    // by the right-hand rule.
    const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    // The triangle's centroid, used both to find its owning cell and as the direction to test the
    // normal against.
    const float mx = (p[0] + p[3] + p[6]) / 3, my = (p[1] + p[4] + p[7]) / 3, mz = (p[2] + p[5] + p[8]) / 3;
    // The cell whose centre is nearest the triangle owns it.
    float best = 1e9f, dot = 0;
    for (const Cell& c : cells) {
      const float cx = static_cast<float>(c.x) + 0.5f, cy = static_cast<float>(c.y) + 0.5f,
                  cz = static_cast<float>(c.z) + 0.5f;
      const float d = (mx - cx) * (mx - cx) + (my - cy) * (my - cy) + (mz - cz) * (mz - cz);
      if (d < best) {
        best = d;
        // A positive dot product means the normal points from the owning cell's centre toward the
        // triangle, which is outward.
        dot = nx * (mx - cx) + ny * (my - cy) + nz * (mz - cz);
      }
    }
    ASSERT_GT(dot, 0) << "triangle " << t / 9 << " winds inward";
  }
}

// Each cell has six faces, and each pair of touching cells hides two. Two adjacent cells give 12 -
// 2 = 10, and the L of three, with two touching pairs, gives 18 - 4 = 14. The cells at y -1 and
// -32 do not touch, so all 12 faces show.
TEST(OutlineMeshTest, FaceCountsArraysAndWinding) {
  struct Case {
    const char* name;
    std::vector<Cell> cells;
    std::int64_t faces;
  } cases[] = {
      {"one cell", {{0, 0, 0}}, 6},
      {"two along x", {{3, 4, 5}, {4, 4, 5}}, 10},
      {"two across the x chunk border", {{31, 0, 0}, {32, 0, 0}}, 10},
      {"two across the y chunk border, negative", {{0, -1, 0}, {0, -32, 0}}, 12},
      {"two across the z chunk border", {{0, 0, -1}, {0, 0, 0}}, 10},
      {"two across the y border", {{5, 31, 5}, {5, 32, 5}}, 10},
      {"an L of three", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellMask mask;
    std::vector<CellKey> keys;
    for (const Cell& cell : c.cells) {
      mask.addCell(cell.x, cell.y, cell.z);
      keys.push_back(packCell(cell.x, cell.y, cell.z));
    }
    keys.push_back(keys.front());  // a repeated key counts once
    // Both overloads must agree, since the mask and the key span hold the same cells; the key span
    // also carries a duplicate.
    for (const OutlineMesh& mesh : {outlineMesh(mask), outlineMesh(std::span<const CellKey>(keys))}) {
      EXPECT_EQ(mesh.faces, c.faces);
      // Each face is two triangles of three corners at three floats each, 18 floats, and four
      // edges of two points at three floats each, 24 floats.
      EXPECT_EQ(mesh.tri.size(), static_cast<std::size_t>(c.faces) * 18);
      EXPECT_EQ(mesh.seg.size(), static_cast<std::size_t>(c.faces) * 24);
      expectOutwardWinding(mesh, c.cells);
    }
  }
}

TEST(OutlineMeshTest, OneCellsGeometry) {
  CellMask mask;
  mask.addCell(2, 3, 4);
  const OutlineMesh mesh = outlineMesh(mask);
  ASSERT_EQ(mesh.tri.size(), 108u);  // 36 vertices
  ASSERT_EQ(mesh.seg.size(), 144u);  // 48 points
  // The first face is +x: lifted to x = 3.012, its first corner at the cell's minimum y and z.
  EXPECT_FLOAT_EQ(mesh.tri[0], 3.012f);
  EXPECT_FLOAT_EQ(mesh.tri[1], 3.0f);
  EXPECT_FLOAT_EQ(mesh.tri[2], 4.0f);
  // The second is -x, at x = 1.988.
  EXPECT_FLOAT_EQ(mesh.tri[18], 1.988f);
}

TEST(OutlineMeshTest, LimitsOnLinesAndOnSize) {
  CellMask one;
  one.addCell(0, 0, 0);
  // With a second argument of 5, the one cell's six faces still produce triangles but no line
  // segments.
  const OutlineMesh noLines = outlineMesh(one, 5);
  EXPECT_EQ(noLines.faces, 6);
  EXPECT_EQ(noLines.tri.size(), 108u);
  EXPECT_TRUE(noLines.seg.empty());

  // A scattered selection over two million faces: the count only.
  CellMask scattered;
  for (int x = 0; x < 120; ++x)
    for (int y = 0; y < 60; ++y)
      for (int z = 0; z < 100; ++z)
        if ((x + y + z) % 2 == 0) scattered.addCell(x, y, z);
  // Cells where x + y + z is even never share a face, so each keeps all six: 120 × 60 × 100 / 2 =
  // 360,000 cells give 2,160,000 faces. Past kOutlineMaxFaces, the faces are still counted but
  // both arrays stay empty.
  const OutlineMesh huge = outlineMesh(scattered);
  EXPECT_EQ(huge.faces, scattered.size() * 6);
  EXPECT_GT(huge.faces, kOutlineMaxFaces);
  EXPECT_TRUE(huge.tri.empty());
  EXPECT_TRUE(huge.seg.empty());
}

TEST(SurfaceCellsTest, DirectionsAndRestriction) {
  Volume cube;
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y)
      for (int z = 0; z < 3; ++z) cube.set(x, y, z, 1);
  // Only the first direction exposes a single 3 × 3 layer of the cube.
  EXPECT_EQ(surfaceCells(cube, std::span(faceDirections).subspan(0, 1)).size(), 9);  // top only
  const CellMask all = surfaceCells(cube, faceDirections);
  // With all six directions, every cell of the 27 except the buried centre one is exposed.
  EXPECT_EQ(all.size(), 26);
  EXPECT_FALSE(all.hasCell(1, 1, 1));
  CellMask within;
  within.addCell(1, 1, 1);
  within.addCell(0, 0, 0);
  within.addCell(9, 9, 9);  // empty space is never a surface
  // The restriction keeps only mask cells that are also surface cells: (1, 1, 1) is buried and (9,
  // 9, 9) is empty.
  const CellMask restricted = surfaceCells(cube, faceDirections, &within);
  EXPECT_EQ(restricted.keys(), std::vector<CellKey>{packCell(0, 0, 0)});
  EXPECT_EQ(faceDirections[2].name, "north");
  EXPECT_EQ(faceDirections[2].dz, -1);
}

// Points on the bottom and left edges count as inside and those on the top and right as outside.
// In the bow tie, whose edges cross at (5, 5), the region above the crossing has no closing edge
// and falls outside.
TEST(PointInPolygonTest, HalfOpenEvenOddRule) {
  const std::vector<double> square = {0, 0, 10, 0, 10, 10, 0, 10};
  const std::vector<double> repeated = {0, 0, 10, 0, 10, 0, 10, 10, 0, 10, 0, 10};
  const std::vector<double> bow = {0, 0, 10, 10, 10, 0, 0, 10};  // crossing edges
  struct Case {
    const char* name;
    const std::vector<double>& polygon;
    double x, y;
    bool inside;
  } cases[] = {
      {"centre", square, 5, 5, true},
      {"outside", square, 15, 5, false},
      {"on the bottom edge", square, 5, 0, true},
      {"on the top edge", square, 5, 10, false},
      {"on the left edge", square, 0, 5, true},
      {"on the right edge", square, 10, 5, false},
      {"repeated vertices, centre", repeated, 5, 5, true},
      {"repeated vertices, level with them", repeated, 5, 0, true},
      {"bow tie, left lobe", bow, 2, 5, true},
      {"bow tie, top middle", bow, 5, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pointInPolygon(c.x, c.y, c.polygon), c.inside);
  }
  // An empty vertex list contains no point.
  EXPECT_FALSE(pointInPolygon(1, 1, std::vector<double>{}));
}

}  // namespace
}  // namespace morl
