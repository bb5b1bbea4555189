#include "render/chunk_mesh.h"

#include <algorithm>
#include <cmath>

namespace morl {

std::size_t CompactMesh::indexCount() const {
  return std::visit([](const auto& list) { return list.size(); }, indices);
}

std::size_t CompactMesh::bytes() const {
  const auto size = [](const auto& list) { return list.size() * sizeof(list[0]); };
  return std::visit(size, positions) + size(normals) + size(colors) + std::visit(size, indices);
}

std::optional<CompactMesh> compact(const ChunkMesh& mesh) {
  if (mesh.indices.empty()) return std::nullopt;
  CompactMesh out;
  const std::size_t count = mesh.vertexCount();
  out.count = count;

  const bool whole = std::all_of(mesh.positions.begin(), mesh.positions.end(), [](float p) {
    return p == std::floor(p) && p >= -32768.0f && p <= 32767.0f;
  });
  if (whole) {
    std::vector<std::int16_t> positions(count * 4, 0);
    for (std::size_t v = 0; v < count; ++v) {
      for (std::size_t c = 0; c < 3; ++c) positions[v * 4 + c] = static_cast<std::int16_t>(mesh.positions[v * 3 + c]);
    }
    out.positions = std::move(positions);
  } else {
    std::vector<float> positions(count * 4, 0.0f);
    for (std::size_t v = 0; v < count; ++v) {
      for (std::size_t c = 0; c < 3; ++c) positions[v * 4 + c] = mesh.positions[v * 3 + c];
    }
    out.positions = std::move(positions);
  }

  out.normals.assign(count * 4, 0);
  out.colors.assign(count * 4, 0);
  for (std::size_t v = 0; v < count; ++v) {
    for (std::size_t c = 0; c < 3; ++c) {
      out.normals[v * 4 + c] = static_cast<std::int8_t>(std::lround(mesh.normals[v * 3 + c] * 127.0f));
      const float colour = std::clamp(mesh.colors[v * 3 + c], 0.0f, 1.0f);
      out.colors[v * 4 + c] = static_cast<std::uint16_t>(std::lround(colour * 65535.0f));
    }
  }

  if (count <= 65535) {
    out.indices = std::vector<std::uint16_t>(mesh.indices.begin(), mesh.indices.end());
  } else {
    out.indices = mesh.indices;
  }
  return out;
}

}  // namespace morl
