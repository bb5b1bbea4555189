#include "render_gl/viewport.h"

#include <thread>

#include "formats/jpeg.h"

namespace morl {

using namespace std::chrono_literals;

Viewport::Viewport(Services services) : services_(std::move(services)), scheduler_(services_.clock) {}

Result<std::unique_ptr<Viewport>> Viewport::create(Services services, const RendererOptions& options) {
  auto renderer = SceneRenderer::create(options);
  if (!renderer) return fail(renderer.error());
  std::unique_ptr<Viewport> viewport(new Viewport(std::move(services)));
  viewport->renderer_ = std::move(*renderer);
  Project& project = viewport->services_.project;
  ChunkMeshing::Services meshing{project, viewport->services_.loop, nullptr, 1, viewport.get(), viewport->services_.warn};
  if (viewport->services_.meshWorkers) {
    viewport->workers_ = std::make_unique<ThreadMeshWorkers>(viewport->services_.loop, 1);
    meshing.workers = viewport->workers_.get();
    meshing.poolTarget = ChunkMeshing::poolSize(std::thread::hardware_concurrency());
  }
  viewport->meshing_ = std::make_unique<ChunkMeshing>(meshing);
  Viewport* self = viewport.get();
  // A newly loaded document is framed; other changes leave the camera where it is.
  viewport->changeListener_ = project.onChange([self](const ChangeEvent& change) {
    self->wake(400ms, true);
    if (change.full && self->services_.project.loads() != self->framedLoad_) self->frameScene();
  });
  viewport->frameScene();
  return viewport;
}

Viewport::~Viewport() {
  services_.project.removeListener(changeListener_);
  meshing_.reset();
  workers_.reset();
}

void Viewport::setDisplay(const DisplaySettings& display) {
  display_ = display;
  applyDisplay();
}

void Viewport::applyDisplay() { wake(400ms, true); }

void Viewport::setMode(ViewMode mode) {
  mode_ = mode;
  applyDisplay();
}

void Viewport::setBackground(std::uint32_t top, std::uint32_t bottom) {
  backgroundTop_ = top;
  backgroundBottom_ = bottom;
  wake(250ms);
}

void Viewport::orbit(double yawDegrees, double pitchDegrees) {
  camera_.orbit(yawDegrees, pitchDegrees);
  cameraMoved_ = true;
}

void Viewport::zoom(double factor) {
  camera_.zoom(factor);
  cameraMoved_ = true;
}

void Viewport::setCamera(const OrbitCamera& camera) {
  camera_ = camera;
  cameraMoved_ = true;
}

void Viewport::frameScene() {
  framedLoad_ = services_.project.loads();
  camera_.frame(worldBounds(services_.project, mode_));
  cameraMoved_ = true;
}

void Viewport::wake(std::chrono::milliseconds duration, bool shadows) { scheduler_.wake(duration, shadows); }

Result<void> Viewport::resize(int width, int height) {
  if (width == renderer_->width() && height == renderer_->height()) return {};
  auto sized = renderer_->resize(width, height);
  if (sized) wake(250ms);
  return sized;
}

bool Viewport::wantsFrames() const { return scheduler_.awake() || cameraMoved_ || !meshing_->idle(); }

bool Viewport::pass(bool windowActive, bool playing) {
  FrameScheduler::Inputs inputs;
  inputs.lowPower = display_.lowPower;
  inputs.windowActive = windowActive;
  inputs.renderWorkspace = mode_.workspace == Workspace::Render;
  inputs.playing = playing;
  inputs.moving = cameraMoved_ || !meshing_->idle();
  playing_ = playing;
  if (!scheduler_.pass(inputs)) return false;
  draw();
  return true;
}

void Viewport::draw() {
  SceneFrame frame;
  frame.project = &services_.project;
  frame.meshes = &meshing_->meshes();
  frame.display = display_;
  frame.mode = mode_;
  frame.backgroundTop = backgroundTop_;
  frame.backgroundBottom = backgroundBottom_;
  frame.camera = camera_.view(static_cast<double>(renderer_->width()) / std::max(1, renderer_->height()));
  frame.drawShadowMap = scheduler_.shadowsStale() || mode_.workspace == Workspace::Animate || playing_;
  renderer_->draw(frame);
  if (frame.drawShadowMap && display_.shadows) scheduler_.shadowsDrawn();
  cameraMoved_ = false;
}

Image Viewport::capture() {
  draw();
  return renderer_->read();
}

Result<std::vector<std::uint8_t>> Viewport::thumbnail() {
  const Image picture = capture();
  if (picture.empty()) return fail("nothing was drawn");
  return encodeJpeg(scaledToWidth(picture, kThumbnailWidth), kThumbnailQuality);
}

void Viewport::chunkApplied(const std::string& id, ChunkCoord chunk, const ChunkMeshes&) {
  renderer_->markChunk(id, chunk.packed());
  wake(250ms, true);
}

void Viewport::viewDisposed(const std::string& id) {
  renderer_->markObject(id);
  wake(250ms, true);
}

}  // namespace morl
