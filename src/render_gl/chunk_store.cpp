/*
 * Puts chunk meshes on the GPU and draws them. place puts a mesh with 16-bit indices into a shared
 * page, carving vertex and index ranges with the page's allocators, and gives any other mesh
 * buffers of its own; free returns those ranges or deletes the own buffers. sync drains the queue
 * of marks built by markChunk and markObject, comparing each chunk's uploaded sources with the
 * stored meshes by pointer to choose between an upload, a free or nothing. draw groups paged
 * meshes into one base-vertex multi-draw per page and draws own-buffer meshes with one call each.
 */
#include "render_gl/chunk_store.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include <glm/common.hpp>

namespace morl {
namespace {

// Bytes per vertex of each stream: normals are four signed bytes, colours four 16-bit values;
// indices on pages are 16-bit.
constexpr GLsizeiptr kNormalBytes = 4;  // per vertex
constexpr GLsizeiptr kColourBytes = 8;
constexpr GLsizeiptr kIndexBytes = 2;

GLsizeiptr positionBytes(bool floatPositions) { return floatPositions ? 16 : 8; }

template <typename T>
void bufferData(GLenum target, GLuint buffer, const std::vector<T>& data) {
  glBindBuffer(target, buffer);
  // Passing the whole vector replaces the buffer's store; binding to GL_ELEMENT_ARRAY_BUFFER also
  // records the buffer in whichever vertex array is bound, which uploadMesh relies on.
  glBufferData(target, static_cast<GLsizeiptr>(data.size() * sizeof(T)), data.data(), GL_STATIC_DRAW);
}

// Writes `data` at byte `offset` of a buffer (through the copy target, so no vertex array's
// bindings change).
template <typename T>
void bufferAt(GLuint buffer, GLintptr offset, const std::vector<T>& data) {
  glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
  glBufferSubData(GL_COPY_WRITE_BUFFER, offset, static_cast<GLsizeiptr>(data.size() * sizeof(T)), data.data());
}

// The attribute layout of chunk meshes: positions (16-bit or float, not normalised), normals
// (8-bit, normalised), colours (16-bit, normalised); four components stored, three used.
void pointAttributes(GLuint positions, bool floatPositions, GLuint normals, GLuint colours) {
  glBindBuffer(GL_ARRAY_BUFFER, positions);
  // Location 0 takes positions, 1 normals and 2 colours; each stride skips the fourth stored
  // component (8 bytes for 16-bit positions, 16 for float).
  glVertexAttribPointer(0, 3, floatPositions ? GL_FLOAT : GL_SHORT, GL_FALSE, static_cast<GLsizei>(positionBytes(floatPositions)),
                        nullptr);
  glEnableVertexAttribArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, normals);
  glVertexAttribPointer(1, 3, GL_BYTE, GL_TRUE, static_cast<GLsizei>(kNormalBytes), nullptr);
  glEnableVertexAttribArray(1);
  glBindBuffer(GL_ARRAY_BUFFER, colours);
  glVertexAttribPointer(2, 3, GL_UNSIGNED_SHORT, GL_TRUE, static_cast<GLsizei>(kColourBytes), nullptr);
  glEnableVertexAttribArray(2);
}

glm::dvec3 middleOf(const CompactMesh& mesh) {
  // The corners start inverted so the first point sets both; an empty mesh gives (1e300 + -1e300)
  // / 2 = 0 on each axis.
  glm::dvec3 low(1e300), high(-1e300);
  std::visit(
      [&](const auto& positions) {
        for (std::size_t i = 0; i + 3 < positions.size(); i += 4) {
          const glm::dvec3 p(positions[i], positions[i + 1], positions[i + 2]);
          low = glm::min(low, p);
          high = glm::max(high, p);
        }
      },
      mesh.positions);
  return (low + high) * 0.5;
}

}  // namespace

void GpuMesh::release() {
  // glDeleteBuffers ignores zero names, and the names are zeroed below, so a second release
  // deletes nothing.
  if (vao) glDeleteVertexArrays(1, &vao);
  glDeleteBuffers(4, buffers);
  vao = 0;
  std::fill(std::begin(buffers), std::end(buffers), 0u);
}

void GpuMesh::draw() const {
  glBindVertexArray(vao);
  glDrawElements(GL_TRIANGLES, indexCount, indexType, nullptr);
}

GpuMesh uploadMesh(const CompactMesh& mesh) {
  GpuMesh gpu;
  glGenVertexArrays(1, &gpu.vao);
  // The vertex array is bound before any buffer, so the attribute pointers and the element buffer
  // set below are recorded in it.
  glBindVertexArray(gpu.vao);
  glGenBuffers(4, gpu.buffers);
  std::visit([&](const auto& positions) { bufferData(GL_ARRAY_BUFFER, gpu.buffers[0], positions); }, mesh.positions);
  bufferData(GL_ARRAY_BUFFER, gpu.buffers[1], mesh.normals);
  bufferData(GL_ARRAY_BUFFER, gpu.buffers[2], mesh.colors);
  pointAttributes(gpu.buffers[0], std::holds_alternative<std::vector<float>>(mesh.positions), gpu.buffers[1], gpu.buffers[2]);
  std::visit(
      [&](const auto& indices) {
        using T = typename std::decay_t<decltype(indices)>::value_type;
        bufferData(GL_ELEMENT_ARRAY_BUFFER, gpu.buffers[3], indices);
        gpu.indexCount = static_cast<GLsizei>(indices.size());
        // 16-bit index vectors draw as GL_UNSIGNED_SHORT, every other index type as
        // GL_UNSIGNED_INT.
        gpu.indexType = std::is_same_v<T, std::uint16_t> ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
      },
      mesh.indices);
  // Unbinding keeps later element-buffer binds from changing this mesh's vertex array.
  glBindVertexArray(0);
  return gpu;
}

// --- Pages ---------------------------------------------------------------------------------------

ChunkStore::~ChunkStore() {
  // Own buffers are released chunk by chunk; paged meshes need nothing, since deleting the pages
  // below frees their storage.
  for (auto& [id, object] : chunks_) {
    for (auto& [key, chunk] : object) {
      if (chunk.opaque && chunk.opaque->page == DeviceMesh::kOwnBuffers) chunk.opaque->own.release();
      if (chunk.clear && chunk.clear->page == DeviceMesh::kOwnBuffers) chunk.clear->own.release();
    }
  }
  for (Page& page : pages_) {
    glDeleteVertexArrays(1, &page.vao);
    glDeleteBuffers(4, page.buffers);
  }
}


// A page of the format with room for the mesh; a new one when none has it. Pages have their
// full size from the start: the driver commits memory as it is written.
std::uint32_t ChunkStore::pageFor(bool floatPositions, std::uint32_t vertexCount, std::uint32_t indexCount) {
  // First fit over pages of the same position format: a page must have one free run long enough
  // for the vertices and one for the indices.
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    Page& page = pages_[i];
    if (page.floatPositions != floatPositions) continue;
    if (page.vertices.largestFree() >= vertexCount && page.indices.largestFree() >= indexCount) {
      return static_cast<std::uint32_t>(i);
    }
  }
  Page page;
  page.floatPositions = floatPositions;
  // Quads: six indices to four vertices.
  const std::uint32_t vertices = std::max(kPageVertices, vertexCount);
  // Six indices to four vertices, so 2^18 vertices get 393,216 indices; a mesh larger than that
  // gets a page of its own size.
  const std::uint32_t indices = std::max(kPageVertices / 2 * 3, indexCount);
  // With 2^18 vertices that is 4 MiB of float or 2 MiB of 16-bit positions, 1 MiB of normals, 2
  // MiB of colours and 786,432 bytes of indices.
  const GLsizeiptr bytes[4] = {positionBytes(floatPositions) * vertices, kNormalBytes * vertices, kColourBytes * vertices,
                               kIndexBytes * indices};
  glGenBuffers(4, page.buffers);
  for (int i = 0; i < 4; ++i) {
    // Storage is made through the copy target, so the element binding of any bound vertex array
    // stays untouched.
    glBindBuffer(GL_COPY_WRITE_BUFFER, page.buffers[i]);
    glBufferData(GL_COPY_WRITE_BUFFER, bytes[i], nullptr, GL_STATIC_DRAW);
  }
  page.vertices.grow(vertices);
  page.indices.grow(indices);
  glGenVertexArrays(1, &page.vao);
  glBindVertexArray(page.vao);
  pointAttributes(page.buffers[0], page.floatPositions, page.buffers[1], page.buffers[2]);
  // Bound while the page's vertex array is current, so the element buffer becomes part of it.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, page.buffers[3]);
  glBindVertexArray(0);
  pages_.push_back(std::move(page));
  return static_cast<std::uint32_t>(pages_.size() - 1);
}

DeviceMesh ChunkStore::place(const CompactMesh& mesh) {
  DeviceMesh placed;
  placed.centre = middleOf(mesh);
  ++uploads_;
  const auto* indices = std::get_if<std::vector<std::uint16_t>>(&mesh.indices);
  // Meshes with 32-bit indices cannot share a 16-bit page; they get their own buffers, and page
  // stays kOwnBuffers.
  if (!indices) {
    placed.own = uploadMesh(mesh);
    placed.indexCount = static_cast<std::uint32_t>(placed.own.indexCount);
    return placed;
  }
  const bool floatPositions = std::holds_alternative<std::vector<float>>(mesh.positions);
  const auto vertexCount = static_cast<std::uint32_t>(mesh.count);
  const auto indexCount = static_cast<std::uint32_t>(indices->size());
  placed.page = pageFor(floatPositions, vertexCount, indexCount);
  Page& page = pages_[placed.page];
  // pageFor checked that both allocators had a large enough run, or made a page at least this
  // large.
  placed.baseVertex = *page.vertices.allocate(vertexCount);
  placed.firstIndex = *page.indices.allocate(indexCount);
  placed.vertexCount = vertexCount;
  placed.indexCount = indexCount;
  std::visit(
      [&](const auto& positions) {
        // Offsets are in bytes: base vertex 1000 on a float page writes positions from byte
        // 16,000.
        bufferAt(page.buffers[0], static_cast<GLintptr>(placed.baseVertex) * positionBytes(floatPositions), positions);
      },
      mesh.positions);
  bufferAt(page.buffers[1], static_cast<GLintptr>(placed.baseVertex) * kNormalBytes, mesh.normals);
  bufferAt(page.buffers[2], static_cast<GLintptr>(placed.baseVertex) * kColourBytes, mesh.colors);
  bufferAt(page.buffers[3], static_cast<GLintptr>(placed.firstIndex) * kIndexBytes, *indices);
  return placed;
}

void ChunkStore::free(DeviceMesh& mesh) {
  if (mesh.page == DeviceMesh::kOwnBuffers) {
    mesh.own.release();
    return;
  }
  Page& page = pages_[mesh.page];
  // Only the ranges go back; the bytes stay until another mesh is placed there.
  page.vertices.release(mesh.baseVertex, mesh.vertexCount);
  page.indices.release(mesh.firstIndex, mesh.indexCount);
}

void ChunkStore::freeChunk(DeviceChunk& chunk) {
  if (chunk.opaque) free(*chunk.opaque);
  if (chunk.clear) free(*chunk.clear);
  // The sources are reset too, so a freed chunk never compares equal to a stored mesh.
  chunk = DeviceChunk{};
}

// --- Marks and uploads ---------------------------------------------------------------------------

void ChunkStore::markChunk(const std::string& id, CellKey chunk) {
  // queued_ holds one entry per waiting chunk, so marking a chunk that is already waiting leaves
  // it at its place in the queue.
  if (queued_[id].insert(chunk).second) queue_.emplace_back(id, chunk);
}

void ChunkStore::markObject(const std::string& id) { objectMarks_.insert(id); }

bool ChunkStore::sync(const StoredMeshes& stored, std::optional<std::chrono::steady_clock::time_point> deadline) {
  // Object marks turn into chunk marks for every chunk on the device and every stored one, so
  // chunks that went are freed and new ones uploaded.
  for (const std::string& id : objectMarks_) {
    if (const auto object = chunks_.find(id); object != chunks_.end()) {
      for (const auto& [key, _] : object->second) markChunk(id, key);
    }
    if (const auto meshes = stored.find(id); meshes != stored.end()) {
      for (const auto& [key, _] : meshes->second) markChunk(id, key);
    }
  }
  objectMarks_.clear();
  while (!queue_.empty()) {
    const auto& [id, key] = queue_.front();
    const ChunkMeshes* now = nullptr;
    if (const auto meshes = stored.find(id); meshes != stored.end()) {
      if (const auto found = meshes->second.find(key); found != meshes->second.end()) now = &found->second;
    }
    auto object = chunks_.find(id);
    DeviceChunk* chunk = nullptr;
    if (object != chunks_.end()) {
      if (const auto found = object->second.find(key); found != object->second.end()) chunk = &found->second;
    }
    // Sources are compared by pointer: a chunk is unchanged only while both shared meshes are the
    // very ones uploaded.
    const bool same = chunk && now && chunk->opaqueSource == now->opaque && chunk->clearSource == now->clear;
    if (!same && now) {
      // Freeing is cheap; uploading waits for the next drawing once the time is up.
      if (deadline && std::chrono::steady_clock::now() >= *deadline) break;
      if (object == chunks_.end()) object = chunks_.try_emplace(id).first;
      if (!chunk) chunk = &object->second[key];
      // Freeing before placing lets the new meshes reuse the old ranges.
      freeChunk(*chunk);
      chunk->opaqueSource = now->opaque;
      chunk->clearSource = now->clear;
      if (now->opaque) chunk->opaque = place(*now->opaque);
      if (now->clear) chunk->clear = place(*now->clear);
    } else if (!now && chunk) {
      freeChunk(*chunk);
      // The chunk, and the object's entry once it is empty, are removed, so chunksOf answers null
      // for an object with nothing on the device.
      object->second.erase(key);
      if (object->second.empty()) chunks_.erase(object);
    }
    // Dropping the mark here lets a later markChunk queue the chunk again.
    if (const auto marks = queued_.find(id); marks != queued_.end()) {
      marks->second.erase(key);
      if (marks->second.empty()) queued_.erase(marks);
    }
    // Popped last, since id and key above refer into the front element.
    queue_.pop_front();
  }
  return pending();
}

const std::unordered_map<CellKey, DeviceChunk>* ChunkStore::chunksOf(const std::string& id) const {
  const auto found = chunks_.find(id);
  return found == chunks_.end() ? nullptr : &found->second;
}

// --- Drawing -------------------------------------------------------------------------------------

ChunkStore::DrawStats ChunkStore::draw(const std::vector<const DeviceMesh*>& meshes) {
  DrawStats stats;
  // batches_ grows to the page count and never shrinks; its vectors are cleared after each call
  // but keep their capacity.
  if (batches_.size() < pages_.size()) batches_.resize(pages_.size());
  std::vector<std::uint32_t> order;  // pages in order of first appearance
  for (const DeviceMesh* mesh : meshes) {
    stats.triangles += mesh->indexCount / 3;
    if (mesh->page == DeviceMesh::kOwnBuffers) {
      glBindVertexArray(mesh->own.vao);
      glDrawElements(GL_TRIANGLES, mesh->own.indexCount, mesh->own.indexType, nullptr);
      ++stats.calls;
      continue;
    }
    Batch& batch = batches_[mesh->page];
    // An empty batch means the page has not appeared yet in this call.
    if (batch.counts.empty()) order.push_back(mesh->page);
    batch.counts.push_back(static_cast<GLsizei>(mesh->indexCount));
    // Byte offset of the mesh's first index in the page's 16-bit index buffer.
    batch.offsets.push_back(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(mesh->firstIndex) * kIndexBytes));
    batch.bases.push_back(static_cast<GLint>(mesh->baseVertex));
  }
  for (const std::uint32_t index : order) {
    Batch& batch = batches_[index];
    glBindVertexArray(pages_[index].vao);
    // Each count, offset and base vertex describe one mesh; the base is added to that mesh's
    // indices, which start from 0.
    glMultiDrawElementsBaseVertex(GL_TRIANGLES, batch.counts.data(), GL_UNSIGNED_SHORT, batch.offsets.data(),
                                  static_cast<GLsizei>(batch.counts.size()), batch.bases.data());
    ++stats.calls;
    batch.counts.clear();
    batch.offsets.clear();
    batch.bases.clear();
  }
  return stats;
}

}  // namespace morl
