// scene_renderer.h - Draws the viewport's scene with OpenGL 3.3 core into an offscreen target:
// each object's chunk meshes with its material, the clear meshes, the wireframe children, the
// ground or the shadow catcher, lit by the hemisphere light and the sun with a soft shadow map.
//
// The render list is rebuilt by plain code on every drawing from the document and the stored
// chunk meshes, so display switches and visibility apply at the next drawing. Chunk meshes are
// uploaded lazily: the meshing side marks what changed and the next drawing uploads it, so the
// upload always happens with this renderer's context current. Editor thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/image.h"
#include "core/result.h"
#include "model/project.h"
#include "render/chunk_meshing.h"
#include "render/orbit_camera.h"
#include "render/viewport_scene.h"

namespace morl {

using StoredMeshes = std::map<std::string, std::unordered_map<CellKey, ChunkMeshes>>;

struct RendererOptions {
  /// Multisampling and shadow map size; none: chosen for the driver (2 and 1024 on the software
  /// rasteriser, 4 and 2048 elsewhere).
  std::optional<int> samples;
  std::optional<int> shadowMapSize;
};

/// What one drawing shows.
struct SceneFrame {
  const Project* project = nullptr;
  const StoredMeshes* meshes = nullptr;
  DisplaySettings display;
  ViewMode mode;
  CameraView camera;
  std::uint32_t backgroundTop = 0x3A3B35;  // sRGB, a vertical gradient behind the scene
  std::uint32_t backgroundBottom = 0x1F201C;
  bool drawShadowMap = true;            // re-render the shadow map (it is stale)
};

struct RendererCounters {
  std::uint64_t frames = 0;
  std::uint64_t shadowMaps = 0;  // shadow map renders
  std::uint64_t uploads = 0;     // chunk meshes sent to the device
  std::uint64_t drawCalls = 0;   // in the last frame, the shadow map's included
  std::uint64_t triangles = 0;   // likewise
};

class SceneRenderer {
 public:
  /// Needs a current OpenGL 3.3 core context with the functions loaded.
  static Result<std::unique_ptr<SceneRenderer>> create(const RendererOptions& options = {});
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  /// The chunk's meshes changed (or went): upload them at the next drawing.
  void markChunk(const std::string& id, CellKey chunk);
  /// All of the object's meshes may have changed or gone.
  void markObject(const std::string& id);

  Result<void> resize(int width, int height);
  int width() const;
  int height() const;
  int samples() const;
  int shadowMapSize() const;

  void draw(const SceneFrame& frame);
  /// The texture holding the last drawing (bottom row first, as OpenGL keeps it).
  unsigned texture() const;
  /// The last drawing, top row first.
  Image read() const;
  const RendererCounters& counters() const;

 private:
  struct Impl;
  explicit SceneRenderer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace morl
