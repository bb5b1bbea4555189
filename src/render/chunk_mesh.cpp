/*
 * Converts the mesher's float meshes into the compact stored form and measures it. Positions
 * become four 16-bit integers per vertex when every coordinate is a whole number in 16-bit range,
 * else four floats. Normals become four signed bytes and colours four 16-bit values, each with a
 * zero fourth component. Indices are 16-bit when the vertex count allows it, and a mesh with no
 * indices yields nothing.
 */
#include "render/chunk_mesh.h"

#include <algorithm>
#include <cmath>

namespace morl {

std::size_t CompactMesh::indexCount() const {
  // The element count of whichever index width the variant holds.
  return std::visit([](const auto& list) { return list.size(); }, indices);
}

std::size_t CompactMesh::bytes() const {
  // Element count times element size, so each variant alternative reports its own width; 100
  // vertices with 16-bit positions give 100 * 4 * 2 = 800 bytes.
  const auto size = [](const auto& list) { return list.size() * sizeof(list[0]); };
  return std::visit(size, positions) + size(normals) + size(colors) + std::visit(size, indices);
}

std::optional<CompactMesh> compact(const ChunkMesh& mesh) {
  return compact(mesh.positions.data(), mesh.normals.data(), mesh.colors.data(), mesh.indices.data(),
                 mesh.vertexCount(), mesh.indices.size());
}

std::optional<CompactMesh> compact(const float* positions, const float* normals, const float* colors,
                                   const std::uint32_t* indices, std::size_t count, std::size_t indexCount) {
  if (indexCount == 0) return std::nullopt;
  CompactMesh out;
  out.count = count;

  // A single coordinate such as 0.5 or 40000 sends every position of the mesh to the float layout.
  const bool whole = std::all_of(positions, positions + count * 3, [](float p) {
    return p == std::floor(p) && p >= -32768.0f && p <= 32767.0f;
  });
  if (whole) {
    std::vector<std::int16_t> packed;
    packed.reserve(count * 4);
    for (const float* p = positions; p != positions + count * 3; p += 3) {
      packed.insert(packed.end(), {static_cast<std::int16_t>(p[0]), static_cast<std::int16_t>(p[1]),
                                   static_cast<std::int16_t>(p[2]), std::int16_t{0}});
    }
    out.positions = std::move(packed);
  } else {
    std::vector<float> packed;
    packed.reserve(count * 4);
    for (const float* p = positions; p != positions + count * 3; p += 3) packed.insert(packed.end(), {p[0], p[1], p[2], 0.0f});
    out.positions = std::move(packed);
  }

  // Normals are axis vectors, so n * 127 rounded is -127, 0 or 127; colours lie in 0 ... 1 once
  // clamped, where adding 0.5 and truncating rounds to the nearest.
  const auto normal = [](float n) { return static_cast<std::int8_t>(n > 0.5f ? 127 : n < -0.5f ? -127 : std::lround(n * 127.0f)); };
  const auto colour = [](float c) { return static_cast<std::uint16_t>(std::clamp(c, 0.0f, 1.0f) * 65535.0f + 0.5f); };
  out.normals.reserve(count * 4);
  out.colors.reserve(count * 4);
  for (std::size_t v = 0; v < count; ++v) {
    const float* n = normals + v * 3;
    const float* c = colors + v * 3;
    out.normals.insert(out.normals.end(), {normal(n[0]), normal(n[1]), normal(n[2]), std::int8_t{0}});
    out.colors.insert(out.colors.end(), {colour(c[0]), colour(c[1]), colour(c[2]), std::uint16_t{0}});
  }

  // With 65535 vertices the largest index is 65534, which fits 16 bits; the copy narrows each
  // 32-bit index.
  if (count <= 65535) {
    out.indices = std::vector<std::uint16_t>(indices, indices + indexCount);
  } else {
    out.indices = std::vector<std::uint32_t>(indices, indices + indexCount);
  }
  return out;
}

}  // namespace morl
