// chunk_store.h - The chunk meshes on the device, packed into shared buffers.
//
// Meshes with 16-bit indices are packed into pages: vertex and index buffers of kPageVertices
// shared by many chunks of any object, one position format per page (16-bit or float), so a
// scene needs few of them. Every mesh on a page is drawn through the page's vertex array with its base vertex, so
// any set of meshes on one page is one multi-draw call. A mesh with 32-bit indices (more than
// 65,535 vertices) keeps buffers of its own.
//
// Uploads follow the meshing side's marks in the order they were made, until the deadline of
// the drawing that asks for them; a chunk not uploaded yet keeps showing its previous meshes.
// Every call needs the renderer's context current.
#pragma once

#include <glad/gl.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "model/cell_key.h"
#include "render/chunk_mesh.h"
#include "render/chunk_meshing.h"
#include "render/range_allocator.h"

namespace morl {

/// A mesh in buffers of its own.
struct GpuMesh {
  GLuint vao = 0;
  GLuint buffers[4] = {};
  GLsizei indexCount = 0;
  GLenum indexType = GL_UNSIGNED_SHORT;

  void release();
  void draw() const;
};

/// Uploads a compact mesh into buffers of its own.
GpuMesh uploadMesh(const CompactMesh& mesh);

/// Where one chunk mesh lives on the device.
struct DeviceMesh {
  static constexpr std::uint32_t kOwnBuffers = 0xFFFFFFFFu;
  std::uint32_t page = kOwnBuffers;
  std::uint32_t baseVertex = 0, vertexCount = 0;
  std::uint32_t firstIndex = 0, indexCount = 0;
  GpuMesh own;             // when page is kOwnBuffers
  glm::dvec3 centre{0.0};  // object-local middle of its bounds, for sorting
};

struct DeviceChunk {
  std::shared_ptr<const CompactMesh> opaqueSource, clearSource;  // what was uploaded
  std::optional<DeviceMesh> opaque, clear;
};

class ChunkStore {
 public:
  static constexpr std::uint32_t kPageVertices = 1u << 18;

  ChunkStore() = default;
  ~ChunkStore();
  ChunkStore(const ChunkStore&) = delete;
  ChunkStore& operator=(const ChunkStore&) = delete;

  /// The chunk's meshes changed or went: upload them at a coming sync.
  void markChunk(const std::string& id, CellKey chunk);
  /// All of the object's meshes may have changed or gone.
  void markObject(const std::string& id);
  /// Uploads marked meshes, nothing more once `deadline` has passed (none: everything); frees
  /// the buffers of meshes that went. Answers whether marks remain.
  bool sync(const StoredMeshes& stored, std::optional<std::chrono::steady_clock::time_point> deadline);
  bool pending() const { return !queue_.empty() || !objectMarks_.empty(); }

  /// The object's chunks on the device, or none.
  const std::unordered_map<CellKey, DeviceChunk>* chunksOf(const std::string& id) const;

  struct DrawStats {
    std::uint64_t calls = 0;
    std::uint64_t triangles = 0;
  };
  /// Draws the meshes with the program and uniforms in use: the meshes of each page in the order
  /// given, as one multi-draw call per page, pages in the order they first appear.
  DrawStats draw(const std::vector<const DeviceMesh*>& meshes);

  std::uint64_t uploads() const { return uploads_; }
  std::size_t pageCount() const { return pages_.size(); }

 private:
  struct Page {
    bool floatPositions = false;
    GLuint vao = 0;
    GLuint buffers[4] = {};  // positions, normals, colours, indices
    RangeAllocator vertices, indices;
  };
  struct Batch {
    std::vector<GLsizei> counts;
    std::vector<const void*> offsets;
    std::vector<GLint> bases;
  };

  DeviceMesh place(const CompactMesh& mesh);
  void free(DeviceMesh& mesh);
  void freeChunk(DeviceChunk& chunk);
  std::uint32_t pageFor(bool floatPositions, std::uint32_t vertexCount, std::uint32_t indexCount);

  std::map<std::string, std::unordered_map<CellKey, DeviceChunk>> chunks_;
  std::vector<Page> pages_;
  std::deque<std::pair<std::string, CellKey>> queue_;
  std::map<std::string, std::set<CellKey>> queued_;
  std::set<std::string> objectMarks_;
  std::vector<Batch> batches_;  // scratch of draw(), by page
  std::uint64_t uploads_ = 0;
};

}  // namespace morl
