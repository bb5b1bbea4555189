// viewport.h - The editor's 3-D view as one piece: the chunk meshing that follows the document,
// the renderer, the redraw-on-demand schedule, the display switches and a plain orbit camera.
// The window shows its texture; headless mode uses it, in an offscreen context, for pictures.
//
// Panes. The picture may be split into up to four panes (PaneLayout): the main pane shows the
// main camera (rig()), each extra pane its own camera. The active pane's camera is the one the
// controller, picking, framing, standard views and zoom act on (activeRig()): while an extra
// pane is active its camera lives in a CameraRig of its own and is written back into the pane
// after every change. The view gizmo is drawn over the active pane and turns with its camera.
//
// Wake rules kept here: a document change wakes for 400 ms with the shadows stale, a chunk
// result applied for 250 ms with the shadows stale, a display change for 400 ms with the shadows
// stale; a moved camera, pending meshing or pending uploads keep it drawing (120 ms) without
// new shadows.
//
// A pass of the frame loop uploads chunk meshes for at most kUploadTime and draws what is on the
// device for about kPartTime: a big scene's drawing goes on over the next passes while the last
// complete picture stays shown. Chunks are meshed nearest the eye first, so a big scene fills
// in from the front; while its results come in, the shadow map waits for the last one.
// Captures upload and draw everything at once.
// Editor thread, with the viewport's GL context current whenever it is called.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/editor_loop.h"
#include "core/worker_pool.h"
#include "editing/picker.h"
#include "editing/preview_sink.h"
#include "core/image.h"
#include "core/result.h"
#include "model/project.h"
#include "render/chunk_meshing.h"
#include "render/mesh_workers.h"
#include "render/camera_rig.h"
#include "render/camera_view.h"
#include "render/orbit_controls.h"
#include "render/overlays.h"
#include "render/panes.h"
#include "render/picking.h"
#include "render/view_gizmo.h"
#include "render/viewport_scene.h"
#include "render_gl/reference_images.h"
#include "render_gl/scene_renderer.h"

namespace morl {

class Viewport final : public MeshSink, public PreviewSink {
 public:
  static constexpr int kThumbnailWidth = 200;
  static constexpr double kThumbnailQuality = 0.7;
  static constexpr std::chrono::milliseconds kUploadTime{6};
  static constexpr std::chrono::milliseconds kPartTime{12};

  struct Services {
    Project& project;
    EditorLoop& loop;
    const Clock& clock;
    std::function<void(const std::string&)> warn;  // the log's warning line
    bool meshWorkers = true;  // false: everything is meshed on the editor thread
    /// The log's information line: how long a loaded document took to mesh.
    std::function<void(const std::string&)> note = {};
    /// Decodes reference pictures away from the editor thread; null: at once.
    WorkerPool* pool = nullptr;
  };

  /// Needs the GL context current. Meshes every object and frames the camera on the scene.
  static Result<std::unique_ptr<Viewport>> create(Services services, const RendererOptions& options = {});
  ~Viewport() override;
  Viewport(const Viewport&) = delete;
  Viewport& operator=(const Viewport&) = delete;

  // --- Settings -------------------------------------------------------------------------------
  const DisplaySettings& display() const { return display_; }
  /// Takes new switches and re-applies them to the scene.
  void setDisplay(const DisplaySettings& display);
  /// Re-applies every display switch to the existing meshes (the next drawing shows them).
  void applyDisplay();
  /// The section cut (checked on the way in); it clips nothing in the render workspace.
  const SectionCut& clip() const { return clip_; }
  void setClip(const SectionCut& clip);
  ViewMode mode() const { return mode_; }
  void setMode(ViewMode mode);
  /// The grids' colours follow the interface theme.
  void setTheme(OverlayTheme theme);
  /// The mirror planes of the drawing tools.
  void setMirrors(const MirrorPlanes& mirrors);
  /// The active object's selected cells (object-local; null: none). `revision` must move
  /// whenever the cells do: the shell is rebuilt only then.
  void setSelection(std::shared_ptr<const CellMask> selection, std::uint64_t revision);
  /// Decodes the reference pictures that changed (the project's list is followed by itself).
  void refreshReferences();
  Project& project() { return services_.project; }
  /// The active object's selected cells as last given (null: none).
  const CellMask* selection() const { return selection_.get(); }
  /// The cell under a point of the picture (pixels from its top left), through the active
  /// pane's camera.
  std::optional<PickHit> pickAt(double x, double y) const;
  /// The Picker the tools are given: the same picks, from any ray.
  const Picker& picker() const { return picker_; }

  // --- PreviewSink ----------------------------------------------------------------------------
  void showPreview(ToolPreview preview) override;
  void clearPreview() override;
  /// The gradient behind the scene (sRGB, top and bottom).
  void setBackground(std::uint32_t top, std::uint32_t bottom);
  /// The main camera, and the mouse, wheel and fly keys that drive it. Whatever moves the camera,
  /// the next passes draw (the shadow map stays).
  CameraRig& rig() { return rig_; }
  const CameraRig& rig() const { return rig_; }
  OrbitControls& controls() { return controls_; }
  /// The main camera as the next drawing sees it, for the main pane's shape.
  CameraView cameraView() const;
  /// Aims the main camera at once at what `frame` would show, and the extra panes at the whole
  /// scene (done by itself whenever a document is loaded); before the picture has a size, at the
  /// first resize.
  void frameScene();

  // --- Panes ----------------------------------------------------------------------------------
  const PaneLayout& panes() const { return panes_; }
  /// Splits the picture as `split`; when the number of panes changes the main pane becomes
  /// active and the extra panes are aimed at the scene.
  void setLayout(PaneSplit split);
  /// The views extra panes take when their number next changes.
  void setPaneViews(const std::array<PaneView, 3>& views);
  /// Makes pane `index` active (one that does not exist is ignored): the controller then drives
  /// its camera, orbiting only where the pane allows it.
  void activatePane(std::size_t index);
  std::size_t activePane() const { return panes_.active(); }
  /// The rectangle of the active pane, in picture pixels.
  PaneRect activeRect() const;
  /// The active pane's camera: the main camera or the active extra pane's.
  CameraRig& activeRig() { return panes_.active() == 0 ? rig_ : paneRig_; }
  const CameraRig& activeRig() const { return panes_.active() == 0 ? rig_ : paneRig_; }
  /// Runs a change of the panes made from outside (the pane menu's items): the active extra
  /// pane's camera is written into its pane first and taken up again after, whichever pane is
  /// active then.
  void changePanes(const std::function<void(PaneLayout&)>& change);
  /// `frame` in the active pane: CameraRig::frame on its camera (an extra pane's `size` becomes
  /// 1.15 r first), then every other extra pane is aimed at the box's centre with the same
  /// radius r = max(4, half its diagonal).
  void frame(const Bounds3& box, std::optional<glm::dvec3> direction, bool keepDistance);
  /// A standard view in the active pane, framed along its direction keeping the distance ("iso"
  /// switches only the main pane to the orthographic camera). False for an unknown name.
  bool setView(std::string_view name, const Bounds3& box);

  // --- View gizmo -----------------------------------------------------------------------------
  GizmoStyle gizmoStyle() const { return gizmoStyle_; }
  void setGizmoStyle(GizmoStyle style);
  /// The gizmo's square over the active pane, in picture pixels, grown with the interface scale.
  PaneRect gizmoSquare() const { return gizmoRect(activeRect(), interfaceScale_); }
  /// The factor the interface's sizes are multiplied by (the gizmo and its buttons grow with it).
  void setInterfaceScale(double scale) { interfaceScale_ = scale; }
  /// The axes the gizmo turns with (the active pane's camera).
  CameraBasis gizmoBasis() const { return gizmoCameraBasis(panes_, rig_); }
  /// What lights up under the pointer (gizmoHoverKey); none: nothing.
  void setGizmoHover(std::optional<std::string> key);

  // --- Frame loop -----------------------------------------------------------------------------
  /// Keeps drawing until now + `duration`; with `shadows` the shadow map is drawn again.
  void wake(std::chrono::milliseconds duration, bool shadows = false);
  Result<void> resize(int width, int height);
  /// One pass of the frame loop; answers whether it drew. While playing, every drawing renders
  /// the shadow map again (the pose moves).
  bool pass(bool windowActive, bool playing = false);
  /// Draws the window's picture now, whatever the schedule says.
  void draw();
  /// Whether the frame loop should keep running passes (a deadline ahead or meshing pending).
  bool wantsFrames() const;

  // --- Results --------------------------------------------------------------------------------
  /// The texture of the last drawing (bottom row first).
  unsigned texture() const { return renderer_->texture(); }
  int width() const { return renderer_->width(); }
  int height() const { return renderer_->height(); }
  /// Draws once and answers the picture, top row first: the panes without the view gizmo.
  Image capture();
  /// The scene drawn once with the main camera, 200 pixels wide, as a JPEG of quality 0.7.
  Result<std::vector<std::uint8_t>> thumbnail();

  ChunkMeshing& meshing() { return *meshing_; }
  const SceneRenderer& renderer() const { return *renderer_; }
  const OverlayBuilder& overlays() const { return overlayBuilder_; }
  const FrameScheduler& scheduler() const { return scheduler_; }

  // --- MeshSink -------------------------------------------------------------------------------
  void chunkApplied(const std::string& id, ChunkCoord chunk, const ChunkMeshes& meshes) override;
  void viewDisposed(const std::string& id) override;

 private:
  explicit Viewport(Services services);
  /// What a drawing shows: the window's picture, a picture to hand out (no gizmo), or the main
  /// camera alone over the whole target.
  enum class Content { Window, Picture, MainOnly };
  SceneFrame frameNow(std::optional<std::chrono::steady_clock::time_point> uploadDeadline,
                      Content content = Content::Window) const;
  /// The panes as a drawing shows them.
  std::vector<ScenePane> scenePanes() const;
  /// Writes the active extra pane's camera into its pane.
  void storeActivePane();
  /// Takes up the active pane's camera: an extra pane's into paneRig_; binds the controller.
  void loadActivePane();
  /// Aims every extra pane but the active one at `box` (frame's last step).
  void aimOtherPanes(const Bounds3& box);
  /// The overlay items and reference planes for a drawing that starts now.
  void buildOverlays();
  /// The camera animates, the controller still moves it, or it differs from the last drawing's.
  bool cameraMoving() const;
  /// The shadow map and the camera as a drawing that starts now leaves them.
  void noteDrawn(const SceneFrame& frame);
  /// Notes, once meshing is idle, how long the loaded document took.
  void watchLoad();

  Services services_;
  DisplaySettings display_;
  SectionCut clip_;
  ViewMode mode_;
  OverlayTheme theme_ = OverlayTheme::Dark;
  MirrorPlanes mirrors_;
  std::shared_ptr<const CellMask> selection_;
  std::uint64_t selectionRevision_ = 0;
  std::optional<ToolPreview> preview_;
  OverlayBuilder overlayBuilder_;
  std::vector<OverlayItem> overlayItems_;
  std::unique_ptr<ReferenceImages> references_;
  std::vector<ReferencePlane> referencePlanes_;
  ScenePicker picker_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for the project's listeners
  CameraRig rig_;
  CameraRig paneRig_;  // the active extra pane's camera
  OrbitControls controls_;
  PaneLayout panes_;
  GizmoStyle gizmoStyle_ = GizmoStyle::Cube;
  double interfaceScale_ = 1;
  std::optional<std::string> gizmoHover_;
  std::vector<OverlayItem> gizmoItems_;
  std::optional<std::vector<ScenePane>> drawnPanes_;  // the panes of the last drawing
  std::uint64_t framedLoad_ = 0;  // the document load the camera was last framed for
  bool frameOnResize_ = false;     // framing waits for the picture's first size
  bool playing_ = false;  // as the last pass was told
  bool shadowsOwed_ = false;  // chunk results came in: new shadows once meshing is idle
  std::uint32_t backgroundTop_ = SceneFrame{}.backgroundTop;
  std::uint32_t backgroundBottom_ = SceneFrame{}.backgroundBottom;
  FrameScheduler scheduler_;
  std::unique_ptr<SceneRenderer> renderer_;
  std::unique_ptr<ThreadMeshWorkers> workers_;
  std::unique_ptr<ChunkMeshing> meshing_;
  std::size_t changeListener_ = 0;
  std::optional<Clock::TimePoint> loadStarted_;  // a loaded document is being meshed
  EditorLoop::TimerId loadWatch_ = 0;
};

}  // namespace morl
