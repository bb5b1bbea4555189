/*
 * Checks the viewport's picking against a slow reference: first the section cut's clamping and
 * side test, then pickCell rays compared with a brute-force search over the same triangles the
 * mesh workers produce. drawnObjects runs meshJob on every chunk of every voxel object.
 * addTriangles moves each mesh to world units and tags lowered clear tops and side strips.
 * bruteForcePick sorts every front face a ray meets and returns the first one the cut keeps. A
 * single Coverage tally, shared across all seeds and configurations, shows the random rays reached
 * each face kind, each shown object and faces behind the cut.
 */
#include "render/picking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <variant>

#include <glm/geometric.hpp>

#include "core/clock.h"
#include "core/editor_loop.h"
#include "render/mesh_workers.h"

namespace morl {

// Lets gtest print a PickHit in failure messages as cell, normal, ground flag and object id, with
// "none" when no object is set.
void PrintTo(const PickHit& hit, std::ostream* out) {
  *out << "{cell " << hit.cell.x << "," << hit.cell.y << "," << hit.cell.z << " normal " << hit.normal.x << ","
       << hit.normal.y << "," << hit.normal.z << (hit.ground ? " ground" : "") << " object "
       << hit.objId.value_or("none") << "}";
}

namespace {

// --- The section cut -----------------------------------------------------------------------------

TEST(SectionCut, CheckedCopyFixesTheAxisAndClampsThePlane) {
  struct Case {
    const char* name;
    SectionCut given, expected;
  };
  // An axis outside 0 ... 2 becomes 1, and the plane is clamped to -1024 ... 1024. The on and flip
  // flags pass through unchanged, and the limits themselves stay.
  const Case cases[] = {
      {"in range stays", {true, 0, -7, true}, {true, 0, -7, true}},
      {"axis past Z becomes Y", {true, 3, 0, false}, {true, 1, 0, false}},
      {"negative axis becomes Y", {false, -1, 0, false}, {false, 1, 0, false}},
      {"far above", {true, 2, 5000, false}, {true, 2, 1024, false}},
      {"far below", {true, 2, -5000, true}, {true, 2, -1024, true}},
      {"the limits themselves", {true, 0, 1024, false}, {true, 0, 1024, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(checkedSectionCut(c.given), c.expected);
  }
}

TEST(SectionCut, KeepsOneSideOfAWorldPlane) {
  struct Case {
    const char* name;
    SectionCut cut;
    glm::dvec3 point;
    bool removed;
  };
  // With the plane at 8 on Y, the cut removes points at or above it; flipped, it removes points at
  // or below it. A point exactly on the plane is removed either way, and a cut that is off removes
  // nothing.
  const Case cases[] = {
      {"off removes nothing", {false, 1, 8, false}, {0, 100, 0}, false},
      {"below the plane stays", {true, 1, 8, false}, {0, 7.99, 0}, false},
      {"on the plane goes", {true, 1, 8, false}, {0, 8, 0}, true},
      {"above the plane goes", {true, 1, 8, false}, {0, 8.01, 0}, true},
      {"flipped: above stays", {true, 1, 8, true}, {0, 8.01, 0}, false},
      {"flipped: on the plane goes", {true, 1, 8, true}, {0, 8, 0}, true},
      {"flipped: below goes", {true, 1, 8, true}, {0, 7.99, 0}, true},
      {"X: other axes do not matter", {true, 0, -3, false}, {-3.5, 900, -900}, false},
      {"X: past the plane goes", {true, 0, -3, false}, {-2.5, 0, 0}, true},
      {"Z flipped at 0", {true, 2, 0, true}, {0, 0, 0.5}, false},
      {"Z flipped at 0, behind", {true, 2, 0, true}, {0, 0, -0.5}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.cut.removes(c.point), c.removed);
  }
}

// --- Voxel hits against the drawn meshes -----------------------------------------------------------

enum class FaceKind { Full, LoweredTop, Strip };

struct Triangle {
  // a is one corner, and e1 and e2 are the edges to the other two corners, which is the form the
  // ray test in frontHit works with.
  glm::dvec3 a{0.0}, e1{0.0}, e2{0.0};
  // The face's axis normal, taken from the triangle's first corner.
  glm::ivec3 normal{0};
  // Set by addTriangles from the face's height, so Coverage can count rays that hit these special
  // shapes.
  FaceKind kind = FaceKind::Full;
};

struct DrawnObject {
  std::string id;
  // Starts inverted so that the first triangle's corners become the bounds through min and max.
  glm::dvec3 low{1e300}, high{-1e300};  // world bounds of its triangles
  std::vector<Triangle> triangles;
};

// Triangles of a compact mesh, moved to world units.
void addTriangles(const CompactMesh& mesh, const glm::dvec3& position, DrawnObject& into) {
  // positions is a variant over element types; std::visit reads whichever type is held, four
  // values per corner with the fourth ignored.
  std::vector<glm::dvec3> corners(mesh.count);
  std::visit(
      [&](const auto& values) {
        for (std::size_t v = 0; v < mesh.count; ++v) {
          corners[v] = glm::dvec3(values[v * 4], values[v * 4 + 1], values[v * 4 + 2]) + position;
        }
      },
      mesh.positions);
  std::visit(
      [&](const auto& indices) {
        // Indices are taken in threes; a trailing group shorter than three is skipped.
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
          const std::size_t first = indices[i];
          const glm::dvec3 a = corners[first], b = corners[indices[i + 1]], c = corners[indices[i + 2]];
          Triangle t;
          t.a = a;
          t.e1 = b - a;
          t.e2 = c - a;
          // The integer division by 127 turns each stored component of the first corner's normal
          // into an integer axis value.
          t.normal = glm::ivec3(mesh.normals[first * 4] / 127, mesh.normals[first * 4 + 1] / 127,
                                mesh.normals[first * 4 + 2] / 127);
          const double lowY = std::min({a.y, b.y, c.y}), highY = std::max({a.y, b.y, c.y});
          // Fractional part of the top edge. An upward face at y 4.88 gives 0.88, which marks a
          // lowered clear top. A side face less than 0.2 tall, such as the 0.12 gap beside a
          // lowered neighbour, is a strip.
          const double frac = highY - std::floor(highY);
          if (t.normal.y == 1 && std::abs(frac - 0.88) < 1e-3) t.kind = FaceKind::LoweredTop;
          if (t.normal.y == 0 && highY - lowY < 0.2) t.kind = FaceKind::Strip;
          // Grows the object's bounds by this triangle, for the quick box test in bruteForcePick.
          into.low = glm::min(into.low, glm::min(a, glm::min(b, c)));
          into.high = glm::max(into.high, glm::max(a, glm::max(b, c)));
          into.triangles.push_back(t);
        }
      },
      mesh.indices);
}

// Every voxel object as the viewport's meshes draw it: each chunk through the mesh workers' job.
std::vector<DrawnObject> drawnObjects(const Project& project) {
  // Tells meshJob which slots are clear, so their cells come back in the clear mesh.
  SlotSet clear{};
  for (const int slot : project.clearSlots()) clear[static_cast<std::size_t>(slot)] = true;
  std::vector<DrawnObject> out;
  for (const SceneObject* object : project.objects()) {
    if (!object->isVoxelObject()) continue;
    const bool cutter = project.isCutter(*object);
    // A cutter is meshed from its own volume with the job's cut flag set; other objects use the
    // project's evaluated volume.
    const Volume* volume = cutter ? object->volume.get() : project.evaluatedVolume(object->id);
    const glm::dvec3 position(object->position.x, object->position.y, object->position.z);
    DrawnObject drawn;
    drawn.id = object->id;
    volume->forEachChunk([&](const Chunk& chunk) {
      MeshJob job;
      job.id = object->id;
      job.chunk = {chunk.cx, chunk.cy, chunk.cz};
      job.cut = cutter;
      // Aliasing constructor with an empty owner: the pointer refers to the volume without owning
      // it, which works because meshJob is called synchronously while the project holds the
      // volume.
      job.volume = std::shared_ptr<const Volume>(std::shared_ptr<const Volume>(), volume);
      const MeshResult result = meshJob(job, project.paletteFor(object->id), clear);
      // Both the opaque and the clear mesh join one drawn object, since a pick may land on either.
      if (result.opaque) addTriangles(*result.opaque, position, drawn);
      if (result.clear) addTriangles(*result.clear, position, drawn);
    });
    out.push_back(std::move(drawn));
  }
  return out;
}

std::optional<double> frontHit(const Triangle& t, const glm::dvec3& origin, const glm::dvec3& direction) {
  // Faces turned away from the ray, or edge-on, are skipped. The rest solves for the hit with
  // barycentric weights u and v and the distance along the ray.
  if (glm::dot(glm::dvec3(t.normal), direction) >= 0) return std::nullopt;  // back faces are never drawn
  const glm::dvec3 p = glm::cross(direction, t.e2);
  const double det = glm::dot(t.e1, p);
  // A near-zero det means the ray runs parallel to the triangle's plane.
  if (std::abs(det) < 1e-12) return std::nullopt;
  const glm::dvec3 s = origin - t.a;
  const double u = glm::dot(s, p) / det;
  // u and v must each stay in 0 ... 1 with u + v ≤ 1 for the point to lie inside the triangle.
  if (u < 0 || u > 1) return std::nullopt;
  const glm::dvec3 q = glm::cross(s, t.e1);
  const double v = glm::dot(direction, q) / det;
  if (v < 0 || u + v > 1) return std::nullopt;
  const double along = glm::dot(t.e2, q) / det;
  // along is measured in units of direction, so a negative value is behind the origin.
  if (along < 0) return std::nullopt;
  return along;
}

// Slab test: the ray's parameter interval is narrowed by the span between each axis's two box
// planes. near starts at 0, so a box wholly behind the origin misses.
bool rayMeetsBox(const glm::dvec3& low, const glm::dvec3& high, const glm::dvec3& origin, const glm::dvec3& direction) {
  double near = 0, far = 1e300;
  for (int a = 0; a < 3; ++a) {
    // A ray parallel to an axis meets the box only if its origin lies between that axis's planes;
    // dividing would give infinities.
    if (direction[a] == 0) {
      if (origin[a] < low[a] || origin[a] > high[a]) return false;
      continue;
    }
    double t1 = (low[a] - origin[a]) / direction[a], t2 = (high[a] - origin[a]) / direction[a];
    if (t1 > t2) std::swap(t1, t2);
    near = std::max(near, t1);
    far = std::min(far, t2);
  }
  return near <= far;
}

// Tallies over every seed and configuration: accepted hits, hits found only after at least one
// nearer face was cut away, hits on lowered tops and on strips, and hits per object id.
struct Coverage {
  int hits = 0, loweredTops = 0, strips = 0, cutAway = 0;
  std::map<std::string, int> byObject;
};

// Every front face the ray meets, nearest first; the first the cut keeps gives the answer.
std::optional<PickHit> bruteForcePick(const std::vector<const DrawnObject*>& objects, const SectionCut& cut,
                                      const glm::dvec3& origin, const glm::dvec3& direction, Coverage& coverage) {
  struct Met {
    double t;
    const Triangle* triangle;
    const DrawnObject* object;
  };
  std::vector<Met> met;
  for (const DrawnObject* object : objects) {
    if (!rayMeetsBox(object->low, object->high, origin, direction)) continue;
    for (const Triangle& t : object->triangles) {
      if (const auto along = frontHit(t, origin, direction)) met.push_back({*along, &t, object});
    }
  }
  // stable_sort keeps object and triangle order among faces met at the same distance, so ties
  // resolve the same way every run.
  std::stable_sort(met.begin(), met.end(), [](const Met& a, const Met& b) { return a.t < b.t; });
  for (std::size_t i = 0; i < met.size(); ++i) {
    const glm::dvec3 point = origin + direction * met[i].t;
    const glm::dvec3 normal(met[i].triangle->normal);
    // The point is nudged 0.01 into the cell behind the face before the cut test, so a face lying
    // on the cut plane is judged by its own cell.
    if (cut.removes(point - 0.01 * normal)) continue;
    ++coverage.hits;
    // i > 0 means every nearer face was cut away.
    coverage.cutAway += i > 0;
    coverage.loweredTops += met[i].triangle->kind == FaceKind::LoweredTop;
    coverage.strips += met[i].triangle->kind == FaceKind::Strip;
    ++coverage.byObject[met[i].object->id];
    // Stepping half a cell against the normal and flooring gives the filled cell: a top face at y
    // 11 with normal (0, 1, 0) gives floor(10.5) = 10.
    const glm::dvec3 inside = glm::floor(point - 0.5 * normal);
    return PickHit{glm::ivec3(inside), met[i].triangle->normal, false, met[i].object->id};
  }
  return std::nullopt;
}

// Columns of solid, then glass or water of random heights (lowered tops beside taller clear
// neighbours), with cells of every kind scattered above.
std::vector<std::array<int, 4>> randomCells(std::mt19937& random, glm::ivec3 low, glm::ivec3 size) {
  // Each entry is x, y, z and slot. Each column gets 0 to 2 cells of slot 1 or 5, then 0 to 3
  // cells of one clear slot, 3 or 4. Every cell above that is filled with any slot 1 ... 5 at a
  // 12% chance.
  std::vector<std::array<int, 4>> cells;
  std::uniform_int_distribution<int> solidHeight(0, 2), clearHeight(0, 3), percent(0, 99), anySlot(1, 5);
  for (int x = low.x; x < low.x + size.x; ++x) {
    for (int z = low.z; z < low.z + size.z; ++z) {
      int y = low.y;
      for (int k = solidHeight(random); k > 0; --k) cells.push_back({x, y++, z, percent(random) < 50 ? 1 : 5});
      const int clear = percent(random) < 50 ? 3 : 4;
      for (int k = clearHeight(random); k > 0; --k) cells.push_back({x, y++, z, clear});
      for (; y < low.y + size.y; ++y) {
        if (percent(random) < 12) cells.push_back({x, y, z, anySlot(random)});
      }
    }
  }
  return cells;
}

struct Config {
  const char* name;
  ViewMode mode;
  DisplaySettings display;
  SectionCut cut;
};

TEST(PickCell, MeetsTheFacesTheMesherDraws) {
  const ViewMode world{Workspace::Model, true}, model{Workspace::Model, false};
  // The default settings serve as activeOnly; allShown turns activeOnly off, and othersOff also
  // turns others off.
  DisplaySettings allShown;
  allShown.activeOnly = false;
  DisplaySettings activeOnly;
  DisplaySettings othersOff = allShown;
  othersOff.others = false;
  Coverage coverage;
  // Fixed seeds make the scenes and the rays repeat exactly.
  for (const unsigned seed : {11u, 12u, 13u}) {
    SCOPED_TRACE("scene " + std::to_string(seed));
    FakeClock clock;
    EditorLoop loop(clock);
    Project project(clock, &loop);
    project.editPalettes("Materials", [](std::vector<Palette>& palettes) {
      for (Palette& palette : palettes) {
        palette.materials[3] = MaterialKind::Glass;
        palette.materials[4] = MaterialKind::Water;
        // Slots 3 and 4 become clear materials, while 5 stays opaque, so the scenes mix both mesh
        // passes.
        palette.materials[5] = MaterialKind::Metal;  // drawn as an opaque cell
      }
    });
    std::mt19937 random(seed);
    // The active object, moved off the origin, its cells around local 0 on X and Z.
    const std::string first = project.activeId();
    std::vector<CellWrite> writes;
    for (const auto& c : randomCells(random, {-6, 0, -6}, {14, 8, 14})) writes.push_back({c[0], c[1], c[2], c[3]});
    project.writeCells("Fill", writes);
    ObjectPatch move;
    move.position = Vec3{5, 3, -7};
    project.setProps("Move", first, move);
    // A cutter carving a block out of it, in glass and water slots: a cutter is drawn opaque.
    NewObject cutter;
    cutter.parent = first;
    cutter.cut = true;
    cutter.position = {6, 5, -6};
    for (int x = 0; x < 4; ++x)
      for (int y = 0; y < 4; ++y)
        for (int z = 0; z < 4; ++z) cutter.cells.push_back({x, y, z, (x + z) % 2 ? 3 : 4});
    project.addObject("Cutter", cutter, false);
    // Across chunk borders at local x = 32 and y = 32, placed below the origin.
    NewObject far;
    far.position = {40, -21, 14};
    far.cells = randomCells(random, {26, 28, 0}, {12, 8, 12});
    project.addObject("Far", far, false);
    // Two clumps at the edges of chunks with empty chunks between them.
    NewObject sparse;
    sparse.position = {-30, 12, -40};
    sparse.cells = randomCells(random, {28, 28, 28}, {4, 4, 4});
    for (const auto& c : randomCells(random, {64, 32, 64}, {4, 4, 4})) sparse.cells.push_back(c);
    project.addObject("Sparse", sparse, false);
    // Hidden: never met.
    NewObject hidden;
    hidden.position = {20, 0, 0};
    hidden.cells = randomCells(random, {0, 0, 0}, {6, 6, 6});
    const std::string hiddenId = project.addObject("Hidden", hidden, false);
    ObjectPatch hide;
    hide.visible = false;
    project.setProps("Hide", hiddenId, hide);

    // Meshed once per seed; each configuration below filters this list instead of meshing again.
    const std::vector<DrawnObject> drawn = drawnObjects(project);
    std::vector<glm::dvec3> targets;  // world centres of the filled cells of shown objects
    for (const SceneObject* object : project.objects()) {
      if (object->id == hiddenId) continue;
      const glm::dvec3 at(object->position.x, object->position.y, object->position.z);
      // Adding 0.5 moves from a cell's corner to its centre; the targets include the cutter's
      // cells.
      object->volume->forEach([&](int x, int y, int z, std::uint8_t) { targets.push_back(at + glm::dvec3(x, y, z) + 0.5); });
    }

    const Config configs[] = {
        {"world view", world, allShown, {}},
        {"model view, active object only", model, activeOnly, {}},
        {"model view, every object", model, allShown, {}},
        {"model view, others off", model, othersOff, {}},
        {"cut X", world, allShown, {true, 0, 9, false}},
        {"cut X flipped", world, allShown, {true, 0, 9, true}},
        {"cut Y", world, allShown, {true, 1, 6, false}},
        {"cut Y flipped", world, allShown, {true, 1, 6, true}},
        {"cut Z", world, allShown, {true, 2, -5, false}},
        {"cut Z flipped", world, allShown, {true, 2, -5, true}},
    };
    for (const Config& config : configs) {
      SCOPED_TRACE(config.name);
      std::vector<const DrawnObject*> candidates;
      for (const DrawnObject& object : drawn) {
        // In model view with activeOnly set, only the first object can be a candidate; objectShown
        // decides the rest.
        const bool onlyActive = config.mode.modelView() && config.display.activeOnly;
        if (onlyActive && object.id != first) continue;
        if (objectShown(project, *project.object(object.id), config.display, config.mode)) candidates.push_back(&object);
      }
      std::uniform_real_distribution<double> jitter(-1.5, 1.5), unit(-1, 1);
      std::normal_distribution<double> gauss;
      int mismatches = 0;
      for (int ray = 0; ray < 300; ++ray) {
        // A cell centre moved by up to 1.5 on each axis, so rays also graze edges and pass between
        // cells.
        const glm::dvec3 target = targets[random() % targets.size()] + glm::dvec3(jitter(random), jitter(random), jitter(random));
        glm::dvec3 origin, direction;
        // One ray in five starts among the cells with a random direction, which covers origins
        // inside objects.
        if (ray % 5 == 0) {
          // From among the cells, any way.
          origin = targets[random() % targets.size()] + 2.0 * glm::dvec3(jitter(random), jitter(random), jitter(random));
          direction = glm::dvec3(gauss(random), gauss(random), gauss(random));
        } else {
          origin = target + 60.0 * glm::normalize(glm::dvec3(gauss(random), gauss(random), gauss(random)));
          // direction is scaled by 0.1 ... 0.9, so pickCell has to accept any length; the
          // reference is given the normalized direction.
          direction = (target - origin) * (0.5 + unit(random) * 0.4);  // any length
        }
        const std::optional<PickHit> expected =
            bruteForcePick(candidates, config.cut, origin, glm::normalize(direction), coverage);
        const std::optional<PickHit> got = pickCell(project, config.display, config.mode, config.cut, origin, direction);
        // Where the reference meets no voxel face, pickCell may still return a ground-plane hit,
        // but never a voxel hit.
        const bool agrees = expected ? got == expected : (!got || got->ground);
        // Only the first five mismatches per configuration are printed; the count still fails the
        // test.
        if (!agrees && ++mismatches <= 5) {
          ADD_FAILURE() << "ray from " << origin.x << "," << origin.y << "," << origin.z << " along " << direction.x
                        << "," << direction.y << "," << direction.z << ": expected "
                        << ::testing::PrintToString(expected) << ", got " << ::testing::PrintToString(got);
        }
      }
      EXPECT_EQ(mismatches, 0);
    }
  }
  // The rays reached every kind of face, every shown object and hits behind the cut.
  EXPECT_GT(coverage.hits, 4000);
  EXPECT_GT(coverage.loweredTops, 50);
  EXPECT_GT(coverage.strips, 0);
  EXPECT_GT(coverage.cutAway, 50);
  EXPECT_EQ(coverage.byObject.size(), 4u);
}

TEST(PickCell, CrossesEmptyChunksBetweenBlocks) {
  // Two solid blocks, local x 24 ... 31 and 64 ... 67 (y and z 0 ... 3), with the empty chunk of
  // x 32 ... 63 between them; moved by (-50, 7, 3) they lie at world x -26 ... -19 and 14 ... 17,
  // y 7 ... 10, z 3 ... 6.
  FakeClock clock;
  EditorLoop loop(clock);
  Project project(clock, &loop);
  std::vector<CellWrite> cells;
  for (int y = 0; y < 4; ++y) {
    for (int z = 0; z < 4; ++z) {
      for (int x = 24; x < 32; ++x) cells.push_back({x, y, z, 1});
      for (int x = 64; x < 68; ++x) cells.push_back({x, y, z, 1});
    }
  }
  project.writeCells("Blocks", cells);
  ObjectPatch move;
  move.position = Vec3{-50, 7, 3};
  project.setProps("Move", project.activeId(), move);
  struct Case {
    const char* name;
    glm::dvec3 origin, direction;
    SectionCut cut;
    PickHit expected;
  };
  const std::string id = project.activeId();
  // Rays tilt by 0.005 so they never run along cell borders. From x -150 to -26 the ray rises 124
  // × 0.005 = 0.62, entering at y 9.12 and z 5.12, which is cell (-26, 9, 5). With the flipped cut
  // at x 0 the first block is removed, and the rise over 164 units to x 14 is 0.82, which gives
  // cell (14, 9, 5).
  const Case cases[] = {
      {"from outside: the near face", {-150, 8.5, 4.5}, {1, 0.005, 0.005}, {}, {{-26, 9, 5}, {-1, 0, 0}, false, id}},
      {"from inside the first block, across the empty chunk", {-23.5, 8.5, 4.5}, {1, 0.005, 0.005}, {},
       {{14, 8, 4}, {-1, 0, 0}, false, id}},
      {"from inside the second block, back across", {15.5, 8.5, 4.5}, {-1, 0.005, 0.005}, {},
       {{-19, 8, 4}, {1, 0, 0}, false, id}},
      {"the near block cut away", {-150, 8.5, 4.5}, {1, 0.005, 0.005}, {true, 0, 0, true},
       {{14, 9, 5}, {-1, 0, 0}, false, id}},
  };
  const ViewMode world{Workspace::Model, true};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pickCell(project, {}, world, c.cut, c.origin, c.direction), c.expected);
  }
}

// --- Ground planes ---------------------------------------------------------------------------------

TEST(PickCell, FallsBackToTheSpaceBoxPlanes) {
  // The active object holds no voxels. Its box, moved by its position (10, 5, -20), covers world
  // x 6 ... 13, y 5 ... 12, z -24 ... -17; the middle planes are x = 10 and z = -20, the floor y = 5.
  // The thin box (x 0 ... 0 locally) lies at world x = 10 alone, its middle plane at x = 10.
  const SpaceBox wide{{-4, 0, -4}, {3, 7, 3}}, thin{{0, 0, -4}, {0, 7, 3}};
  struct Case {
    const char* name;
    SpaceBox box;
    glm::dvec3 origin, direction;
    std::optional<PickHit> expected;
  };
  const auto ground = [](glm::ivec3 cell, glm::ivec3 normal) { return PickHit{cell, normal, true, std::nullopt}; };
  // A floor hit names the cell just under the floor, y 4, with an upward normal. A middle-plane
  // hit names the cell on the far side of the plane from the ray. A vertical ray at x 20.5 lies
  // outside the box's x 6 ... 13 and meets nothing.
  const Case cases[] = {
      {"level along +X: the cell past the middle plane", wide, {-50, 8.5, -20.5}, {1, 0, 0}, ground({10, 8, -21}, {-1, 0, 0})},
      {"level along -Z", wide, {7.5, 5.5, 40}, {0, 0, -1}, ground({7, 5, -21}, {0, 0, 1})},
      {"X and Z alike: the Z plane", wide, {-30.25, 9.25, -60.5}, {1, 0, 1}, ground({10, 9, -20}, {0, 0, -1})},
      {"slightly down, over the box and past the floor", wide, {-20, 10, -18.5}, {1, -0.3, 0}, std::nullopt},
      {"too steep for the middle plane: the floor", wide, {-4.5, 11, -20.5}, {1, -0.4, 0}, ground({10, 4, -21}, {0, 1, 0})},
      {"middle plane behind: the floor", wide, {11.5, 5.6, -20.5}, {1, -0.3, 0}, ground({13, 4, -21}, {0, 1, 0})},
      {"steep: the floor, moved by the position", wide, {8.25, 40, -18.5}, {0, -1, 0}, ground({8, 4, -19}, {0, 1, 0})},
      {"steep, beside the box", wide, {20.5, 40, -18.5}, {0, -1, 0}, std::nullopt},
      {"thin box from the near side", thin, {-30, 8.5, -20.5}, {1, 0, 0}, ground({10, 8, -21}, {-1, 0, 0})},
      {"thin box from the far side: its neighbour is inside", thin, {30, 8.5, -20.5}, {-1, 0, 0},
       ground({9, 8, -21}, {1, 0, 0})},
  };
  FakeClock clock;
  EditorLoop loop(clock);
  Project project(clock, &loop);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectPatch patch;
    patch.box = c.box;
    patch.position = Vec3{10, 5, -20};
    // Each case reshapes and moves the same active object before picking.
    project.setProps("Box", project.activeId(), patch);
    // Default display, view mode and cut.
    EXPECT_EQ(pickCell(project, {}, {}, {}, c.origin, c.direction), c.expected);
  }
}

TEST(ScenePicker, ReadsTheCurrentCutAtEachPick) {
  FakeClock clock;
  EditorLoop loop(clock);
  Project project(clock, &loop);
  project.writeCells("Fill", std::vector<CellWrite>{{0, 10, 0, 1}});
  SectionCut cut;
  // The callback returns the current cut; because it captures cut by reference, the test can
  // change the cut between picks.
  const ScenePicker scene(project, {{}, {}, [&cut] { return cut; }});
  const Picker& picker = scene;
  const PickHit top{{0, 10, 0}, {0, 1, 0}, false, project.activeId()};
  // A direction of length 2 is accepted.
  EXPECT_EQ(picker.pick({0.5, 50, 0.5}, {0, -2, 0}), top);
  cut = {true, 1, 10, false};  // the cell at y 10 is cut away: the floor of the space box answers
  // The space box floor lies at y 0, so the answer is the cell below it, y -1, with an upward
  // normal.
  EXPECT_EQ(picker.pick({0.5, 50, 0.5}, {0, -2, 0}), (PickHit{{0, -1, 0}, {0, 1, 0}, true, std::nullopt}));
  // A zero direction meets nothing, not even the ground.
  EXPECT_EQ(picker.pick({0.5, 50, 0.5}, {0, 0, 0}), std::nullopt);
}

}  // namespace
}  // namespace morl
