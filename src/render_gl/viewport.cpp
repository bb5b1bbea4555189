/*
 * Drives the editor viewport: it owns the scene renderer, the chunk meshing that feeds it and two
 * camera rigs, the main one and one for whichever extra pane is active, and decides when and what
 * to draw. Document changes, display setters and overlay setters all end in wake(), which keeps
 * the frame scheduler awake for a while. pass() runs each turn of the editor loop: it continues a
 * drawing under way in parts, or else asks the scheduler whether to start one. Meshing results
 * reach the renderer as marks that the next drawing uploads. The active extra pane's camera lives
 * in paneRig_ while it is driven and is copied back into its pane by storeActivePane before any
 * pane change.
 */
#include "render_gl/viewport.h"

#include <algorithm>
#include <thread>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include <fmt/format.h>

#include "core/text.h"
#include "formats/jpeg.h"

namespace morl {

using namespace std::chrono_literals;

// The picker reads display, mode and clip through lambdas, so each pick sees the current values
// rather than those at construction.
Viewport::Viewport(Services services)
    : services_(std::move(services)),
      overlayBuilder_(services_.project),
      picker_(services_.project, {[this] { return display_; }, [this] { return mode_; }, [this] { return clip_; }}),
      rig_(services_.clock),
      paneRig_(services_.clock),
      controls_(rig_),
      scheduler_(services_.clock) {}

// The renderer is made first, so a failed context setup returns its error before any listener,
// worker or meshing exists.
Result<std::unique_ptr<Viewport>> Viewport::create(Services services, const RendererOptions& options) {
  auto renderer = SceneRenderer::create(options);
  if (!renderer) return fail(renderer.error());
  std::unique_ptr<Viewport> viewport(new Viewport(std::move(services)));
  viewport->renderer_ = std::move(*renderer);
  Project& project = viewport->services_.project;
  Viewport* self = viewport.get();
  ChunkMeshing::Services meshing{project, viewport->services_.loop, nullptr, 1, viewport.get(), viewport->services_.warn, {}};
  // Nearest the eye first.
  meshing.priority = [self](const std::string& id, ChunkCoord chunk) {
    const SceneObject* object = self->services_.project.object(id);
    if (!object) return 0.0;
    const glm::dvec3 centre = glm::dvec3(object->position.x, object->position.y, object->position.z) +
                              (glm::dvec3(chunk.x, chunk.y, chunk.z) + 0.5) * double(kChunkSize);
    return glm::length(self->rig_.position() - centre);
  };
  // Without meshWorkers no threads are made and the meshing services keep a null workers pointer.
  if (viewport->services_.meshWorkers) {
    viewport->workers_ = std::make_unique<ThreadMeshWorkers>(viewport->services_.loop, 1);
    meshing.workers = viewport->workers_.get();
    meshing.poolTarget = ChunkMeshing::poolSize(std::thread::hardware_concurrency());
  }
  viewport->meshing_ = std::make_unique<ChunkMeshing>(meshing);
  // A newly loaded document is framed; other changes leave the camera where it is.
  viewport->changeListener_ = project.onChange([self](const ChangeEvent& change) {
    // Shadows are marked stale as well, since any document change may move what casts them.
    self->wake(400ms, true);
    // references_ is made after this listener is registered, so the check covers a change that
    // arrives before it exists.
    if (change.full && self->references_) self->refreshReferences();
    // framedLoad_ holds the load count of the last framing, so a full change that is not a new
    // load leaves the camera alone; a new load also starts the meshing timer that watchLoad
    // reports.
    if (change.full && self->services_.project.loads() != self->framedLoad_) {
      self->frameScene();
      self->loadStarted_ = self->services_.clock.steadyNow();
      self->watchLoad();
    }
  });
  viewport->references_ = std::make_unique<ReferenceImages>(ReferenceImages::Services{
      project, viewport->services_.loop, viewport->services_.pool, viewport->services_.warn, [self] { self->wake(250ms); }});
  viewport->references_->refresh();
  // The project keeps its listeners for its whole life: this one checks the viewport is still there.
  project.onReferencesChanged([self, alive = std::weak_ptr<bool>(viewport->alive_)] {
    // The flag is read only while the shared bool is alive, and the destructor clears it first, so
    // a late call never reaches a destroyed viewport.
    if (const auto live = alive.lock(); live && *live) self->refreshReferences();
  });
  // Orbiting around the cursor picks what the viewport shows.
  viewport->controls_.setPicker([self](const glm::dvec3& origin, const glm::dvec3& direction) {
    return self->picker_.pick(origin, direction);
  });
  // If the target has no size yet this only sets frameOnResize_, and the first resize frames the
  // scene.
  viewport->frameScene();
  return viewport;
}

Viewport::~Viewport() {
  *alive_ = false;
  // The listener is removed before meshing_ goes, so no change reaches a half-destroyed viewport.
  services_.project.removeListener(changeListener_);
  if (loadWatch_) services_.loop.cancel(loadWatch_);
  // Meshing holds a raw pointer to the workers, so it must be destroyed before them.
  meshing_.reset();
  workers_.reset();
}

void Viewport::watchLoad() {
  // Only one poll is ever pending: a new call cancels the previous one.
  if (loadWatch_) services_.loop.cancel(loadWatch_);
  loadWatch_ = services_.loop.callAfter(50ms, [this] {
    loadWatch_ = 0;
    // Polls every 50 ms until meshing is idle, then reports once; resetting loadStarted_ makes
    // later polls return at once. A count of 1 gives "1 chunk", any other count gives "chunks".
    if (!loadStarted_) return;
    if (!meshing_->idle()) {
      watchLoad();
      return;
    }
    std::size_t chunks = 0;
    for (const auto& [id, meshes] : meshing_->meshes()) chunks += meshes.size();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(services_.clock.steadyNow() - *loadStarted_);
    loadStarted_.reset();
    if (services_.note) {
      const std::size_t objects = services_.project.objectCount();
      services_.note(fmt::format("scene meshed: {} chunk{} of {} object{} in {} ms", groupDigits(static_cast<long long>(chunks)),
                                 chunks == 1 ? "" : "s", groupDigits(static_cast<long long>(objects)),
                                 objects == 1 ? "" : "s", took.count()));
    }
  });
}

void Viewport::setDisplay(const DisplaySettings& display) {
  display_ = display;
  applyDisplay();
}

// Display and mode changes can alter lighting and visibility, so the shadow map is redrawn.
void Viewport::applyDisplay() { wake(400ms, true); }

void Viewport::setClip(const SectionCut& clip) {
  // The checked cut is what the picker and every frame see.
  clip_ = checkedSectionCut(clip);
  wake(400ms, true);
}

void Viewport::setTheme(OverlayTheme theme) {
  theme_ = theme;
  wake(250ms);
}

void Viewport::setMirrors(const MirrorPlanes& mirrors) {
  mirrors_ = mirrors;
  wake(250ms);
}

void Viewport::setSelection(std::shared_ptr<const CellMask> selection, std::uint64_t revision) {
  selection_ = std::move(selection);
  selectionRevision_ = revision;
  wake(250ms);
}

void Viewport::showPreview(ToolPreview preview) {
  preview_ = std::move(preview);
  wake(250ms);
}

void Viewport::clearPreview() {
  // Clearing with no preview shown does not wake the scheduler, so repeated clears cost nothing.
  if (!preview_) return;
  preview_.reset();
  wake(250ms);
}

void Viewport::refreshReferences() {
  references_->refresh();
  wake(250ms);
}

std::optional<PickHit> Viewport::pickAt(double x, double y) const {
  // x and y are target pixels; subtracting the active pane's origin makes them local, so a click
  // at x 450 in a pane starting at 400 becomes 50. The max(1) keeps an empty pane from giving a
  // zero-size view.
  const PaneRect rect = activeRect();
  const CameraRay ray = viewRay(panes_.paneView(panes_.active(), rig_), x - rect.x, y - rect.y, std::max(1, rect.w),
                                std::max(1, rect.h));
  return picker_.pick(ray.origin, ray.direction);
}

void Viewport::buildOverlays() {
  OverlayInputs inputs;
  inputs.display = display_;
  inputs.mode = mode_;
  inputs.theme = theme_;
  inputs.camera = overlayCamera(cameraView());
  inputs.mirror = mirrors_;
  inputs.selection = selection_.get();
  inputs.selectionRevision = selectionRevision_;
  inputs.preview = preview_ ? &*preview_ : nullptr;
  overlayItems_ = overlayBuilder_.build(inputs);
  referencePlanes_.clear();
  // Reference pictures are left out of the render workspace.
  if (mode_.workspace != Workspace::Render) referencePlanes_ = references_->planes();
  gizmoItems_ = gizmoItems(gizmoStyle_, gizmoHover_);
}

void Viewport::setMode(ViewMode mode) {
  mode_ = mode;
  applyDisplay();
}

void Viewport::setBackground(std::uint32_t top, std::uint32_t bottom) {
  backgroundTop_ = top;
  backgroundBottom_ = bottom;
  wake(250ms);
}

CameraView Viewport::cameraView() const { return panes_.paneView(0, rig_); }

void Viewport::frameScene() {
  // Recording the load count stops the change listener from framing the same load again.
  framedLoad_ = services_.project.loads();
  const PaneRect main = panes_.pane(0).rect;
  // Framing depends on the pane's shape: before the first size is known it waits for it.
  frameOnResize_ = main.w <= 0 || main.h <= 0;
  if (frameOnResize_) return;
  rig_.frame(frameBounds(services_.project, selection_.get(), false), std::nullopt, false, std::max(1, main.w),
             std::max(1, main.h));
  rig_.finishAnimation();  // The extra panes look at the new document too.
  changePanes([this](PaneLayout& panes) { panes.aimAtScene(worldBounds(services_.project, mode_)); });
}

// --- Panes -----------------------------------------------------------------------------------------

void Viewport::storeActivePane() {
  // Pane 0 is driven by rig_ directly, so there is nothing to copy back.
  const std::size_t index = panes_.active();
  if (index == 0) return;
  Pane& pane = panes_.pane(index);
  pane.camera.position = paneRig_.position();
  pane.camera.target = paneRig_.target();
  pane.target = paneRig_.target();
  // Zoom and half height are copied only for an orthographic camera, so a perspective pane keeps
  // its stored values.
  if (paneRig_.ortho()) {
    pane.camera.zoom = paneRig_.zoom();
    pane.size = paneRig_.orthoHalfHeight();
  }
}

void Viewport::loadActivePane() {
  const std::size_t index = panes_.active();
  if (index > 0) {
    const Pane& pane = panes_.pane(index);
    // Stopping the animation keeps motion meant for the previously active pane from carrying into
    // this one.
    paneRig_.stopAnimation();
    paneRig_.setOrtho(pane.view != PaneView::Persp);
    paneRig_.place(pane.camera.position, pane.camera.target);
    if (paneRig_.ortho()) {
      paneRig_.setOrthoHalfHeight(pane.size);
      paneRig_.setZoom(pane.camera.zoom);
    }
  }
  // Controls are rebound on every load, with the active pane's rotation rule and size, since the
  // active pane may have changed.
  controls_.bind(activeRig());
  controls_.setRotationEnabled(panes_.rotationEnabled(index));
  const PaneRect rect = activeRect();
  controls_.setPaneSize(std::max(1, rect.w), std::max(1, rect.h));
}

PaneRect Viewport::activeRect() const { return panes_.pane(panes_.active()).rect; }

void Viewport::setLayout(PaneSplit split) {
  // Goes through changePanes so the active pane's camera is stored before the layout changes and
  // reloaded after it.
  changePanes([&](PaneLayout& panes) {
    panes.setLayout(split, renderer_->width(), renderer_->height(), worldBounds(services_.project, mode_),
                    activeRig().target());
  });
}

void Viewport::setPaneViews(const std::array<PaneView, 3>& views) { panes_.setPaneViews(views); }

void Viewport::activatePane(std::size_t index) {
  // An out-of-range index or the pane already active is ignored.
  if (index >= panes_.paneCount() || index == panes_.active()) return;
  storeActivePane();
  panes_.activate(index, activeRig().target());
  loadActivePane();
  wake(120ms);
}

void Viewport::changePanes(const std::function<void(PaneLayout&)>& change) {
  // The store must come first: the change may rebuild or reorder panes, and the camera moves still
  // held only in paneRig_ would be lost.
  storeActivePane();
  change(panes_);
  loadActivePane();
  wake(120ms);
}

void Viewport::aimOtherPanes(const Bounds3& box) {
  for (std::size_t index = 1; index < panes_.paneCount(); ++index) {
    // Pane 0 and the active pane are skipped: the caller has already moved the active rig, and the
    // main view is left alone.
    if (index != panes_.active()) panes_.aimPane(index, box.centre(), CameraRig::frameRadius(box));
  }
  wake(120ms);
}

void Viewport::frame(const Bounds3& box, std::optional<glm::dvec3> direction, bool keepDistance) {
  const PaneRect rect = activeRect();
  // An extra pane's orthographic size is set from the box before framing, so the box fits in its
  // view.
  if (panes_.active() > 0) paneRig_.setOrthoHalfHeight(panes::kAimSize * CameraRig::frameRadius(box));
  activeRig().frame(box, direction, keepDistance, std::max(1, rect.w), std::max(1, rect.h));
  aimOtherPanes(box);
}

bool Viewport::setView(std::string_view name, const Bounds3& box) {
  const PaneRect rect = activeRect();
  if (panes_.active() == 0) {
    // The main pane uses the rig's own named views; an extra pane takes only the direction, keeps
    // its distance and keeps its projection.
    if (!rig_.setView(name, box, std::max(1, rect.w), std::max(1, rect.h))) return false;
    aimOtherPanes(box);
    return true;
  }
  // An extra pane keeps its kind of camera.
  const std::optional<glm::dvec3> direction = CameraRig::viewDirection(name);
  if (!direction) return false;
  frame(box, direction, true);
  return true;
}

void Viewport::setGizmoStyle(GizmoStyle style) {
  gizmoStyle_ = style;
  gizmoHover_.reset();
  wake(120ms);
}

void Viewport::setGizmoHover(std::optional<std::string> key) {
  if (key == gizmoHover_) return;
  gizmoHover_ = std::move(key);
  wake(120ms);
}

void Viewport::wake(std::chrono::milliseconds duration, bool shadows) { scheduler_.wake(duration, shadows); }

Result<void> Viewport::resize(int width, int height) {
  // An unchanged size returns without waking; a failed renderer resize returns before panes or
  // cameras are touched.
  if (width == renderer_->width() && height == renderer_->height()) return {};
  auto sized = renderer_->resize(width, height);
  if (!sized) return sized;
  storeActivePane();
  panes_.resize(width, height);
  loadActivePane();
  // Performs the framing that frameScene deferred while the size was unknown.
  if (frameOnResize_) frameScene();
  wake(250ms);
  return sized;
}

bool Viewport::wantsFrames() const {
  return scheduler_.awake() || cameraMoving() || !meshing_->idle() || renderer_->uploadsPending() ||
         renderer_->drawing() || shadowsOwed_;
}

bool Viewport::cameraMoving() const {
  if (rig_.animating() || paneRig_.animating() || !controls_.settled()) return true;
  // Before anything has been drawn the camera counts as moving; after that, any change in pane
  // count, rectangle, view or projection since the last drawing does.
  if (!drawnPanes_) return true;
  const std::vector<ScenePane> now = scenePanes();
  return !std::equal(now.begin(), now.end(), drawnPanes_->begin(), drawnPanes_->end(),
                     [](const ScenePane& a, const ScenePane& b) {
                       return a.rect == b.rect && a.camera.view == b.camera.view &&
                              a.camera.projection == b.camera.projection;
                     });
}

std::vector<ScenePane> Viewport::scenePanes() const {
  std::vector<ScenePane> panes;
  for (std::size_t index = 0; index < panes_.paneCount(); ++index) {
    panes.push_back({panes_.pane(index).rect, panes_.paneView(index, rig_)});
  }
  return panes;
}

bool Viewport::pass(bool windowActive, bool playing) {
  playing_ = playing;
  const auto now = std::chrono::steady_clock::now();
  controls_.update(services_.clock.steadyNow());
  // The camera the controller does not drive may still be animating (the main one after "Make
  // this the main view"), and the active extra pane's camera goes back into its pane.
  if (panes_.active() > 0) rig_.update();
  storeActivePane();
  // A drawing under way goes on first, whatever the schedule says.
  if (renderer_->drawing()) {
    // A drawing in parts is continued before anything else, and the scheduler is not consulted
    // until it finishes.
    renderer_->drawPart(frameNow(std::nullopt), now + kPartTime);
    return true;
  }
  // Shadows owed by meshing results are released only once meshing is idle, so a big load redraws
  // the shadow map once rather than after every chunk.
  if (shadowsOwed_ && meshing_->idle()) {
    shadowsOwed_ = false;
    wake(250ms, true);
  }
  FrameScheduler::Inputs inputs;
  inputs.lowPower = display_.lowPower;
  inputs.windowActive = windowActive;
  inputs.renderWorkspace = mode_.workspace == Workspace::Render;
  inputs.playing = playing;
  // Pending meshing and uploads count as motion so the scheduler keeps granting passes until they
  // finish.
  inputs.moving = cameraMoving() || !meshing_->idle() || renderer_->uploadsPending();
  if (!scheduler_.pass(inputs)) return false;
  buildOverlays();
  // Uploads may run until kUploadTime and drawing parts until kPartTime.
  const SceneFrame frame = frameNow(now + kUploadTime);
  noteDrawn(frame);
  renderer_->drawPart(frame, now + kPartTime);
  return true;
}

void Viewport::draw() {
  buildOverlays();
  const SceneFrame frame = frameNow(std::nullopt);
  noteDrawn(frame);
  renderer_->draw(frame);
}

// The clip is left off in the render workspace. MainOnly uses the main rig with the whole target's
// aspect, so 1200 x 600 gives 2.0; only Window adds the gizmo. The shadow map is redrawn when
// stale, in the animate workspace or while playing.
SceneFrame Viewport::frameNow(std::optional<std::chrono::steady_clock::time_point> uploadDeadline, Content content) const {
  SceneFrame frame;
  frame.project = &services_.project;
  frame.meshes = &meshing_->meshes();
  frame.display = display_;
  frame.mode = mode_;
  if (mode_.workspace != Workspace::Render) frame.clip = clip_;
  frame.overlays = &overlayItems_;
  frame.references = &referencePlanes_;
  frame.backgroundTop = backgroundTop_;
  frame.backgroundBottom = backgroundBottom_;
  if (content == Content::MainOnly) {
    frame.camera = rig_.view(static_cast<double>(renderer_->width()) / std::max(1, renderer_->height()));
  } else {
    frame.camera = cameraView();
    frame.panes = scenePanes();
  }
  if (content == Content::Window) frame.gizmo = SceneGizmo{gizmoSquare(), gizmoView(gizmoBasis()), &gizmoItems_};
  frame.drawShadowMap = scheduler_.shadowsStale() || mode_.workspace == Workspace::Animate || playing_;
  frame.uploadDeadline = uploadDeadline;
  return frame;
}

void Viewport::noteDrawn(const SceneFrame& frame) {
  // Shadows are marked drawn only while they are shown, so switching them on later still draws a
  // fresh map.
  if (frame.drawShadowMap && display_.shadows) scheduler_.shadowsDrawn();
  drawnPanes_ = frame.panes;
}

// Draws every pane without the gizmo and reads it back at once.
Image Viewport::capture() {
  buildOverlays();
  const SceneFrame frame = frameNow(std::nullopt, Content::Picture);
  noteDrawn(frame);
  renderer_->draw(frame);
  wake(120ms);  // the window's picture, with the gizmo, comes back at the next pass
  return renderer_->read();
}

Result<std::vector<std::uint8_t>> Viewport::thumbnail() {
  buildOverlays();
  renderer_->draw(frameNow(std::nullopt, Content::MainOnly));
  wake(120ms);  // the window's picture comes back at the next pass
  const Image picture = renderer_->read();
  // An empty read fails rather than encoding a zero-size picture; otherwise the picture is scaled
  // to kThumbnailWidth and encoded as JPEG.
  if (picture.empty()) return fail("nothing was drawn");
  return encodeJpeg(scaledToWidth(picture, kThumbnailWidth), kThumbnailQuality);
}

void Viewport::chunkApplied(const std::string& id, ChunkCoord chunk, const ChunkMeshes&) {
  // Only marks the chunk: the upload happens at a later drawing with the renderer's context
  // current.
  renderer_->markChunk(id, chunk.packed());
  // While a big scene is still being meshed the shadow map waits until the last result is in.
  wake(250ms);
  shadowsOwed_ = true;
}

void Viewport::viewDisposed(const std::string& id) {
  renderer_->markObject(id);
  // The object is gone, so its shadow is redrawn now rather than waiting for meshing to go idle.
  wake(250ms, true);
}

}  // namespace morl
