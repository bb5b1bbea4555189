// chunk_mesh.h - The triangle meshes of one 32³ chunk: the working form the mesher returns and
// the compact form stored for display and passed between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace morl {

/// Four vertices per quad, never shared; six indices per quad.
struct ChunkMesh {
  std::vector<float> positions;  // x, y, z per vertex, object-local cell units
  std::vector<float> normals;    // an axis unit vector per vertex
  std::vector<float> colors;     // linear RGB 0 ... 1 with the corner shading applied
  std::vector<std::uint32_t> indices;

  std::size_t vertexCount() const { return positions.size() / 3; }
  bool empty() const { return indices.empty(); }
  bool operator==(const ChunkMesh&) const = default;
};

/// Four components per vertex, the fourth always 0.
struct CompactMesh {
  std::size_t count = 0;  // vertices
  /// 16-bit when every coordinate is a whole number in -32768 ... 32767, else 32-bit floats.
  std::variant<std::vector<std::int16_t>, std::vector<float>> positions;
  std::vector<std::int8_t> normals;    // n * 127, rounded; read back normalised
  std::vector<std::uint16_t> colors;   // clamp(c, 0, 1) * 65535, rounded; read back normalised
  /// 16-bit while count <= 65535, else the 32-bit indices.
  std::variant<std::vector<std::uint16_t>, std::vector<std::uint32_t>> indices;

  std::size_t indexCount() const;
  /// Bytes of the four arrays (what an upload moves).
  std::size_t bytes() const;
  bool operator==(const CompactMesh&) const = default;
};

/// The compact form; nothing for a mesh without indices (nothing is stored for it).
std::optional<CompactMesh> compact(const ChunkMesh& mesh);
/// The same from arrays in the working layout: `count` vertices, `indexCount` indices.
std::optional<CompactMesh> compact(const float* positions, const float* normals, const float* colors,
                                   const std::uint32_t* indices, std::size_t count, std::size_t indexCount);

}  // namespace morl
