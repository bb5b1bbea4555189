// scene_renderer.h - Draws the viewport's scene with OpenGL 3.3 core into an offscreen target:
// each object's chunk meshes with its material, the clear meshes, the wireframe children, the
// ground or the shadow catcher, lit by the hemisphere light and the sun with a soft shadow map,
// and the section cut, which clips the chunk meshes (not the cutters) in world space.
//
// The render list is rebuilt by plain code on every drawing from the document and the stored
// chunk meshes, so display switches and visibility apply at the next drawing. Chunk meshes are
// packed into shared buffers (chunk_store.h): the chunks of one object on one buffer page are
// drawn with one multi-draw call per material, in the shadow pass too. They are uploaded
// lazily: the meshing side marks what changed and the next drawings upload it, as much as
// their deadline allows, so the upload always happens with this renderer's context current.
//
// The target may be split into panes, each drawn with its own camera into its rectangle; the
// shadow map and the chunk meshes on the device serve all of them.
//
// A drawing is a list of steps of bounded size: the shadow map, the backdrop, the chunks about
// kStepTriangles at a time, the transparent meshes, and the multisample resolve done by a
// shader in bands of rows. So a big scene on a software rasteriser can be drawn in parts over
// several turns of the editor loop into a back target, while texture() keeps showing the last
// complete picture. Editor thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/image.h"
#include "core/result.h"
#include "model/project.h"
#include "render/chunk_meshing.h"
#include "render/camera_view.h"
#include "render/overlays.h"
#include "render/panes.h"
#include "render/section_cut.h"
#include "render_gl/overlay_drawer.h"
#include "render/viewport_scene.h"

namespace morl {

struct RendererOptions {
  /// Multisampling and shadow map size; none: chosen for the driver (2 and 1024 on the software
  /// rasteriser, 4 and 2048 elsewhere).
  std::optional<int> samples;
  std::optional<int> shadowMapSize;
};

/// A part of the target showing the scene through its own camera.
struct ScenePane {
  PaneRect rect = {};  // pixels of the target, from its top left
  CameraView camera = {};
};

/// Items drawn last over a square of the target with their own camera and depth buffer (the view
/// gizmo).
struct SceneGizmo {
  PaneRect rect = {};
  CameraView camera = {};
  const std::vector<OverlayItem>* items = nullptr;
};

/// What one drawing shows.
struct SceneFrame {
  const Project* project = nullptr;
  const StoredMeshes* meshes = nullptr;
  DisplaySettings display;
  ViewMode mode;
  /// The panes, each of at least 2 x 2 pixels drawn (the target is cleared first); none: one pane
  /// over the whole target showing `camera`.
  std::vector<ScenePane> panes;
  CameraView camera;
  std::optional<SceneGizmo> gizmo;  // drawn over the panes
  std::uint32_t backgroundTop = 0x3A3B35;  // sRGB, a vertical gradient behind the scene
  std::uint32_t backgroundBottom = 0x1F201C;
  bool drawShadowMap = true;            // re-render the shadow map (it is stale)
  /// Clips the lit, flat, ghost, clear and wire chunk meshes while on (the caller turns it off in
  /// the render workspace).
  SectionCut clip;
  /// The overlay items (grids, boxes, planes, the selection, the tool preview, bulbs) and the
  /// reference pictures; may be null. Read when a drawing starts.
  const std::vector<OverlayItem>* overlays = nullptr;
  const std::vector<ReferencePlane>* references = nullptr;
  /// Chunk uploads stop once this has passed (what is left waits for the next drawing); none:
  /// everything marked is uploaded first.
  std::optional<std::chrono::steady_clock::time_point> uploadDeadline;
};

struct RendererCounters {
  std::uint64_t frames = 0;
  std::uint64_t shadowMaps = 0;  // shadow map renders
  std::uint64_t uploads = 0;     // chunk meshes sent to the device
  std::uint64_t drawCalls = 0;   // in the last frame, the shadow map's included
  std::uint64_t triangles = 0;   // likewise
  std::uint64_t overlayDraws = 0;  // overlay items and reference pictures, in the last frame
  std::uint64_t pages = 0;       // shared buffer pages holding chunk meshes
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
  /// Whether marked chunk meshes still wait for their upload.
  bool uploadsPending() const;

  Result<void> resize(int width, int height);
  int width() const;
  int height() const;
  int samples() const;
  int shadowMapSize() const;

  /// Draws the whole frame now (a drawing under way is dropped).
  void draw(const SceneFrame& frame);
  /// Starts a drawing of `frame` when none is under way (uploading what its deadline allows),
  /// then draws steps of it until `deadline` has passed, at least one (on a graphics device, the
  /// whole drawing: only software rasterisers draw in parts). Answers true once the
  /// drawing is complete and shown by texture(). Uploads and frees of chunk meshes
  /// are in between; marks made meanwhile wait for the next drawing.
  bool drawPart(const SceneFrame& frame, std::chrono::steady_clock::time_point deadline);
  /// Whether a drawing is under way.
  bool drawing() const;
  /// The texture holding the last complete drawing (bottom row first, as OpenGL keeps it).
  unsigned texture() const;
  /// The last complete drawing, top row first.
  Image read() const;
  const RendererCounters& counters() const;

 private:
  struct Impl;
  explicit SceneRenderer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace morl
