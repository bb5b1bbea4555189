#include "render_gl/scene_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <variant>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "render_gl/chunk_store.h"
#include "render_gl/gl_context.h"
#include "render_gl/gl_objects.h"

namespace morl {
namespace {

constexpr const char* kSurfaceVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec3 aColor;
uniform mat4 uViewProjection;
uniform mat4 uLightViewProjection;
uniform vec3 uOffset;
uniform float uNormalBias;
uniform vec4 uClipPlane;  // the section cut: world points with dot(p, plane) < 0 are removed
out vec3 vLocal;
out vec3 vWorld;
out vec3 vNormal;
out vec3 vColor;
out vec4 vLight;
void main() {
  vec3 world = aPosition + uOffset;
  vLocal = aPosition;
  vWorld = world;
  vNormal = aNormal;
  vColor = aColor;
  vLight = uLightViewProjection * vec4(world + aNormal * uNormalBias, 1.0);
  gl_ClipDistance[0] = dot(vec4(world, 1.0), uClipPlane);
  gl_Position = uViewProjection * vec4(world, 1.0);
}
)";

// Modes: 0 lit (Lambert, hemisphere + sun, voxel edges), 1 unlit vertex colours, 2 unlit constant
// colour, 3 clear (glass and water: Lambert plus a GGX highlight), 4 shadow catcher.
constexpr const char* kSurfaceFragment = R"(#version 330 core
in vec3 vLocal;
in vec3 vWorld;
in vec3 vNormal;
in vec3 vColor;
in vec4 vLight;
out vec4 fragColor;
uniform int uMode;
uniform vec3 uConstant;
uniform float uOpacity;
uniform int uEdges;
uniform int uShadows;
uniform sampler2DShadow uShadowMap;
uniform float uShadowTexel;
uniform float uShadowBias;
uniform vec3 uSunDirection;
uniform vec3 uSun;
uniform vec3 uSky;
uniform vec3 uGround;
uniform vec3 uEye;
uniform float uRoughness;
uniform float uMetalness;
const float PI = 3.141592653589793;

vec3 encodeSrgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}

float lit() {
  if (uShadows == 0) return 1.0;
  vec3 p = vLight.xyz / vLight.w * 0.5 + 0.5;
  if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z > 1.0) return 1.0;
  float sum = 0.0;
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x)
      sum += texture(uShadowMap, vec3(p.xy + vec2(x, y) * uShadowTexel, p.z + uShadowBias));
  return sum / 9.0;
}

vec3 hemisphere(vec3 n) { return mix(uGround, uSky, 0.5 + 0.5 * n.y); }

// The distance to the nearest cell boundary across the face, measured in pixels with the
// derivative of the position: the derivative of the distance itself vanishes where a boundary
// falls midway between two pixels of a quad, and the line with it.
float edgeLine(vec3 n) {
  vec3 f = fract(vLocal);
  vec3 d = min(f, 1.0 - f) / max(fwidth(vLocal), vec3(1e-6));
  float e = 1e6;
  if (abs(n.x) < 0.5) e = min(e, d.x);
  if (abs(n.y) < 0.5) e = min(e, d.y);
  if (abs(n.z) < 0.5) e = min(e, d.z);
  return 1.0 - smoothstep(0.6, 1.8, e);
}

void main() {
  vec3 n = normalize(vNormal);
  if (uMode == 1) { fragColor = vec4(encodeSrgb(vColor), uOpacity); return; }
  if (uMode == 2) { fragColor = vec4(encodeSrgb(uConstant), uOpacity); return; }
  float shadow = lit();
  if (uMode == 4) { fragColor = vec4(0.0, 0.0, 0.0, uOpacity * (1.0 - shadow)); return; }
  vec3 albedo = vColor;
  float nl = max(dot(n, uSunDirection), 0.0);
  if (uMode == 0) {
    if (uEdges != 0) albedo *= mix(1.0, 0.55, edgeLine(n));
    vec3 irradiance = uSun * nl * shadow + hemisphere(n);
    fragColor = vec4(encodeSrgb(albedo / PI * irradiance), uOpacity);
    return;
  }
  // Clear: a smooth, slightly metallic surface.
  vec3 diffuse = albedo * (1.0 - uMetalness);
  vec3 f0 = mix(vec3(0.04), albedo, uMetalness);
  vec3 v = normalize(uEye - vWorld);
  vec3 h = normalize(uSunDirection + v);
  float nv = max(dot(n, v), 1e-3);
  float nh = max(dot(n, h), 0.0);
  float vh = max(dot(v, h), 0.0);
  float a2 = pow(uRoughness * uRoughness, 2.0);
  float dTerm = a2 / (PI * pow(nh * nh * (a2 - 1.0) + 1.0, 2.0));
  float gv = nl * sqrt(nv * nv * (1.0 - a2) + a2);
  float gl = nv * sqrt(nl * nl * (1.0 - a2) + a2);
  float visibility = 0.5 / max(gv + gl, 1e-6);
  vec3 fresnel = f0 + (1.0 - f0) * pow(1.0 - vh, 5.0);
  vec3 direct = uSun * nl * shadow * (diffuse / PI + fresnel * dTerm * visibility);
  vec3 color = direct + hemisphere(n) * diffuse / PI;
  fragColor = vec4(encodeSrgb(color), uOpacity);
}
)";

// The multisample resolve: one triangle over the whole target; each pixel the average of its
// samples.
constexpr const char* kResolveVertex = R"(#version 330 core
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

constexpr const char* kResolveFragment = R"(#version 330 core
uniform sampler2DMS uColour;
uniform int uSamples;
out vec4 fragColor;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec4 sum = vec4(0.0);
  for (int i = 0; i < uSamples; ++i) sum += texelFetch(uColour, p, i);
  fragColor = sum / float(uSamples);
}
)";

constexpr const char* kDepthVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
uniform mat4 uLightViewProjection;
uniform vec3 uOffset;
uniform vec4 uClipPlane;
void main() {
  vec3 world = aPosition + uOffset;
  gl_ClipDistance[0] = dot(vec4(world, 1.0), uClipPlane);
  gl_Position = uLightViewProjection * vec4(world, 1.0);
}
)";

constexpr const char* kDepthFragment = R"(#version 330 core
void main() {}
)";

glm::vec3 toVec(const glm::dvec3& v) { return glm::vec3(v); }

// One quad (two triangles over four corners, counter-clockwise from the front) packed as chunk
// meshes are.
GpuMesh quadMesh(const std::array<glm::vec3, 4>& corners, const glm::vec3& normal, const std::array<glm::dvec3, 4>& colours) {
  ChunkMesh mesh;
  for (std::size_t i = 0; i < 4; ++i) {
    mesh.positions.insert(mesh.positions.end(), {corners[i].x, corners[i].y, corners[i].z});
    mesh.normals.insert(mesh.normals.end(), {normal.x, normal.y, normal.z});
    mesh.colors.insert(mesh.colors.end(), {static_cast<float>(colours[i].x), static_cast<float>(colours[i].y),
                                           static_cast<float>(colours[i].z)});
  }
  mesh.indices = {0, 1, 2, 0, 2, 3};
  return uploadMesh(*compact(mesh));
}

// A flat square at a height, facing up, in one colour.
GpuMesh squareMesh(double side, double height, glm::dvec3 centre, const glm::dvec3& colour) {
  const auto half = static_cast<float>(side / 2);
  const auto cx = static_cast<float>(centre.x), cz = static_cast<float>(centre.z), y = static_cast<float>(height);
  return quadMesh({glm::vec3(cx - half, y, cz - half), glm::vec3(cx - half, y, cz + half),
                   glm::vec3(cx + half, y, cz + half), glm::vec3(cx + half, y, cz - half)},
                  glm::vec3(0, 1, 0), {colour, colour, colour, colour});
}

// The backdrop: a quad over the whole target in clip coordinates, top colour above.
GpuMesh backdropMesh(std::uint32_t top, std::uint32_t bottom) {
  const glm::dvec3 high = linearColour(top), low = linearColour(bottom);
  return quadMesh({glm::vec3(-1, -1, 0), glm::vec3(1, -1, 0), glm::vec3(1, 1, 0), glm::vec3(-1, 1, 0)},
                  glm::vec3(0, 0, 1), {low, low, high, high});
}

}  // namespace

struct SceneRenderer::Impl {
  // Each step of a drawing in parts draws at most about this many triangles of chunks, so a
  // part can stop after any step. A whole drawing at once takes each object's chunks in one step.
  static constexpr std::uint64_t kStepTriangles = 12000;
  // Steps that cover the whole picture (the backdrop, the ground, the shadow catcher, the
  // multisample resolve) are done in this many bands of rows, each a step.
  static constexpr int kBands = 8;

  gl::Program surface;
  gl::Program depth;
  gl::Program resolver;
  GLuint emptyVao = 0;  // for the resolve's triangle, which needs no attributes
  // The drawing under way goes to the back target; the front one holds the last complete one.
  std::array<gl::RenderTarget, 2> targets;
  int front = 0;
  GLuint shadowFbo = 0, shadowTexture = 0;
  int samples = 0;
  int shadowSize = 2048;
  // A software rasteriser draws big scenes in parts; a graphics device draws each picture whole.
  bool software = false;
  RendererCounters counters;
  ChunkStore store;
  // The ground and the shadow catcher, remade when their layout changes.
  std::optional<GpuMesh> ground, catcher;
  std::optional<GroundLayout> groundLayout;
  std::optional<GpuMesh> backdrop;
  std::pair<std::uint32_t, std::uint32_t> backdropColours{};
  std::unique_ptr<OverlayDrawer> overlays;

  // A shown object with its material and its chunks on the device.
  struct Shown {
    const SceneObject* object;
    ChunkMaterial material;
    glm::dvec3 offset;
    const std::unordered_map<CellKey, DeviceChunk>* chunks;
    bool solid() const { return material == ChunkMaterial::Lit || material == ChunkMaterial::Flat; }
  };

  // A rectangle of the target in OpenGL's pixels (bottom row 0).
  struct Box {
    int x = 0, y = 0, w = 0, h = 0;
  };
  // A pane of the drawing: its place and its camera.
  struct PaneState {
    Box box;
    glm::mat4 viewProjection{1.0f};
    glm::vec3 eye{0.0f};
  };

  // A drawing in steps. Every step sets the state it needs, since other drawing (the window's)
  // may come between steps; chunk uploads wait until the drawing is complete, so the meshes a
  // step names stay on the device.
  struct Drawing {
    // Declared, so that std::optional<Drawing> below sees a default constructor before Impl is
    // complete (the member initialisers are only usable after that).
    Drawing() {}
    std::vector<PaneState> panes;
    glm::mat4 lightViewProjection{1.0f};
    std::optional<glm::vec4> clipPlane;  // while the section cut is on
    std::vector<OverlayItem> overlays;
    std::vector<ReferencePlane> references;
    std::optional<PaneState> gizmo;
    std::vector<OverlayItem> gizmoItems;
    SunRig sun;
    DisplaySettings display;
    std::uint64_t stepTriangles = kStepTriangles;  // at most, per step of chunks
    int bands = kBands;                            // per step over the whole picture
    // Each step a list of actions: chunk draws of several objects share a step while they fit.
    std::vector<std::vector<std::function<void()>>> steps;
    std::uint64_t openTriangles = 0;  // in the last step, while chunk draws may join it
    bool open = false;
    std::size_t next = 0;

    void addStep(std::function<void()> action) {
      steps.push_back({std::move(action)});
      open = false;
    }
    void addChunkAction(std::uint64_t triangles, std::function<void()> action) {
      if (!open || openTriangles + triangles > stepTriangles) {
        steps.emplace_back();
        openTriangles = 0;
        open = true;
      }
      openTriangles += triangles;
      steps.back().push_back(std::move(action));
    }
  };
  std::optional<Drawing> drawing;
  // The rows the band step under way draws (see addBandSteps).
  std::optional<Box> band;

  ~Impl() {
    glDeleteVertexArrays(1, &emptyVao);
    if (ground) ground->release();
    if (catcher) catcher->release();
    if (backdrop) backdrop->release();
    glDeleteFramebuffers(1, &shadowFbo);
    glDeleteTextures(1, &shadowTexture);
  }

  Result<void> makeShadowMap() {
    glGenTextures(1, &shadowTexture);
    glBindTexture(GL_TEXTURE_2D, shadowTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, shadowSize, shadowSize, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    const float border[] = {1, 1, 1, 1};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadowFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTexture, 0);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) return fail("the driver refused the shadow map");
    return {};
  }


  void setLights(const SunRig& sun) {
    surface.set("uSunDirection", toVec(sun.direction));
    surface.set("uSun", toVec(glm::dvec3(scene::kSunIntensity)));
    surface.set("uSky", toVec(linearColour(scene::kSkyColour) * scene::kHemisphereIntensity));
    surface.set("uGround", toVec(linearColour(scene::kGroundLightColour) * scene::kHemisphereIntensity));
  }


  void drawChunks(const std::vector<const DeviceMesh*>& meshes) {
    const ChunkStore::DrawStats stats = store.draw(meshes);
    counters.drawCalls += stats.calls;
    counters.triangles += stats.triangles;
  }

  void drawMesh(const GpuMesh& mesh) {
    mesh.draw();
    ++counters.drawCalls;
    counters.triangles += static_cast<std::uint64_t>(mesh.indexCount / 3);
  }


  void drawBackdrop(std::pair<std::uint32_t, std::uint32_t> colours) {
    if (!backdrop || backdropColours != colours) {
      if (backdrop) backdrop->release();
      backdrop = backdropMesh(colours.first, colours.second);
      backdropColours = colours;
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    surface.set("uViewProjection", glm::mat4(1.0f));
    surface.set("uOffset", glm::vec3(0));
    surface.set("uMode", 1);
    surface.set("uOpacity", 1.0f);
    backdrop->draw();
    glEnable(GL_DEPTH_TEST);
  }


  // The meshes of one kind of an object's chunks, ordered by distance from the eye (nearest
  // first, or farthest first), with the distance of the middle one.
  static std::vector<const DeviceMesh*> byDistance(const Shown& item, const glm::dvec3& eye, bool clear, bool farFirst,
                                                   double& middle) {
    std::vector<std::pair<double, const DeviceMesh*>> ranked;
    ranked.reserve(item.chunks->size());
    for (const auto& [key, chunk] : *item.chunks) {
      const std::optional<DeviceMesh>& mesh = clear ? chunk.clear : chunk.opaque;
      if (mesh) ranked.emplace_back(glm::length(eye - (item.offset + mesh->centre)), &*mesh);
    }
    std::sort(ranked.begin(), ranked.end(), [farFirst](const auto& a, const auto& b) {
      return farFirst ? a.first > b.first : a.first < b.first;
    });
    middle = ranked.empty() ? 0.0 : ranked[ranked.size() / 2].first;
    std::vector<const DeviceMesh*> meshes;
    meshes.reserve(ranked.size());
    for (const auto& [distance, mesh] : ranked) meshes.push_back(mesh);
    return meshes;
  }

  gl::RenderTarget& back() { return targets[static_cast<std::size_t>(1 - front)]; }

  // Limits drawing to a rectangle of the back target: its viewport, and the scissor test to the
  // part of it in the band being drawn, if any.
  void limitTo(const Box& box) {
    glViewport(box.x, box.y, box.w, box.h);
    Box cut = box;
    if (band) {
      const int y0 = std::max(box.y, band->y), y1 = std::min(box.y + box.h, band->y + band->h);
      cut.y = y0;
      cut.h = std::max(0, y1 - y0);
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(cut.x, cut.y, cut.w, cut.h);
  }

  // The state every step of pane `p` starts from: the back target limited to the pane, depth
  // test, front faces only, the surface program with the pane's camera and the drawing's lights.
  void beginSurface(const Drawing& d, std::size_t p) {
    const PaneState& pane = d.panes[p];
    back().bindForDrawing();
    limitTo(pane.box);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Chunk faces are wound counter-clockwise seen from outside; like every surface here they are
    // drawn from the front only.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    surface.use();
    surface.set("uViewProjection", pane.viewProjection);
    surface.set("uLightViewProjection", d.lightViewProjection);
    surface.set("uNormalBias", static_cast<float>(scene::kShadowNormalBias));
    surface.set("uShadowBias", static_cast<float>(scene::kShadowBias));
    surface.set("uShadowTexel", 1.0f / static_cast<float>(shadowSize));
    surface.set("uShadows", d.display.shadows ? 1 : 0);
    surface.set("uEdges", d.display.edges ? 1 : 0);
    surface.set("uEye", pane.eye);
    surface.set("uRoughness", static_cast<float>(scene::kClearRoughness));
    surface.set("uMetalness", static_cast<float>(scene::kClearMetalness));
    surface.set("uShadowMap", 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, shadowTexture);
    setLights(d.sun);
    glDisable(GL_CLIP_DISTANCE0);
  }

  // The section cut for the chunk meshes drawn next (a step's setup calls it after beginSurface).
  void clipChunks(const Drawing& d) {
    if (!d.clipPlane) return;
    glEnable(GL_CLIP_DISTANCE0);
    surface.set("uClipPlane", *d.clipPlane);
  }

  void setMaterial(int mode, float opacity, glm::vec3 constant = glm::vec3(0)) {
    surface.set("uMode", mode);
    surface.set("uOpacity", opacity);
    surface.set("uConstant", constant);
  }

  // Adds draws of the meshes in order, the drawing's step size at a time, each after `setup`;
  // small ones join the step before them.
  void addChunkSteps(Drawing& d, const std::vector<const DeviceMesh*>& meshes, const std::function<void()>& setup,
                     const std::function<void()>& finish = {}) {
    std::size_t begin = 0;
    while (begin < meshes.size()) {
      std::size_t end = begin;
      std::uint64_t triangles = 0;
      while (end < meshes.size() && (end == begin || triangles + meshes[end]->indexCount / 3 <= d.stepTriangles)) {
        triangles += meshes[end]->indexCount / 3;
        ++end;
      }
      d.addChunkAction(triangles, [this, setup, finish, part = std::vector<const DeviceMesh*>(meshes.begin() + static_cast<long>(begin),
                                                                                         meshes.begin() + static_cast<long>(end))] {
        setup();
        drawChunks(part);
        if (finish) finish();
      });
      begin = end;
    }
  }

  // Adds `draw` as the drawing's number of steps, each limited to a band of the rows of `box` by
  // the scissor test (`draw` sets up everything else, the viewport included).
  void addBandSteps(Drawing& d, const Box& box, const std::function<void()>& draw) {
    for (int band = 0; band < d.bands; ++band) {
      d.addStep([this, draw, band, bands = d.bands, box] {
        const int from = box.y + box.h * band / bands, to = box.y + box.h * (band + 1) / bands;
        this->band = Box{box.x, from, box.w, to - from};
        glEnable(GL_SCISSOR_TEST);
        glScissor(box.x, from, box.w, to - from);
        draw();
        glDisable(GL_SCISSOR_TEST);
        this->band.reset();
      });
    }
  }

  // Plans a drawing of the frame from the meshes on the device (after uploading what the
  // deadline allows).
  void start(const SceneFrame& frame, std::uint64_t stepTriangles) {
    counters.drawCalls = 0;
    counters.triangles = 0;
    counters.overlayDraws = 0;
    store.sync(*frame.meshes, frame.uploadDeadline);
    counters.uploads = store.uploads();
    counters.pages = store.pageCount();
    const Project& project = *frame.project;
    const DisplaySettings& display = frame.display;
    drawing.emplace();
    Drawing& d = *drawing;
    d.stepTriangles = stepTriangles;
    d.bands = stepTriangles == std::numeric_limits<std::uint64_t>::max() ? 1 : kBands;
    d.display = display;
    // The panes: each of at least 2 x 2 pixels, cut to the target; none given, one over it all.
    const int width = back().width(), height = back().height();
    std::vector<CameraView> cameras;
    const auto boxOf = [width, height](const PaneRect& rect) {
      const int x0 = std::clamp(rect.x, 0, width), x1 = std::clamp(rect.x + rect.w, 0, width);
      const int y0 = std::clamp(rect.y, 0, height), y1 = std::clamp(rect.y + rect.h, 0, height);
      return Box{x0, height - y1, x1 - x0, y1 - y0};  // OpenGL counts rows from the bottom
    };
    const auto paneState = [](const Box& box, const CameraView& camera) {
      return PaneState{box, glm::mat4(camera.projection * camera.view), toVec(camera.eye)};
    };
    const std::vector<ScenePane> given =
        frame.panes.empty() ? std::vector<ScenePane>{{PaneRect{0, 0, width, height}, frame.camera}} : frame.panes;
    for (const ScenePane& pane : given) {
      const Box box = boxOf(pane.rect);
      if (box.w < 2 || box.h < 2) continue;
      d.panes.push_back(paneState(box, pane.camera));
      cameras.push_back(pane.camera);
    }
    if (frame.overlays) d.overlays = *frame.overlays;
    if (frame.references) d.references = *frame.references;
    std::vector<OverlayItem> uploaded = d.overlays;
    if (frame.gizmo && frame.gizmo->items) {
      if (const Box box = boxOf(frame.gizmo->rect); box.w >= 2 && box.h >= 2) {
        d.gizmo = paneState(box, frame.gizmo->camera);
        d.gizmoItems = *frame.gizmo->items;
        uploaded.insert(uploaded.end(), d.gizmoItems.begin(), d.gizmoItems.end());
      }
    }
    overlays->sync(uploaded);
    if (const SectionCut clip = checkedSectionCut(frame.clip); clip.on) {
      // Kept: coordinate < pos on the axis, or > pos flipped; a point is kept where
      // dot((p, 1), plane) >= 0.
      glm::vec4 plane(0.0f);
      const float sign = clip.flip ? 1.0f : -1.0f;
      plane[clip.axis] = sign;
      plane.w = -sign * static_cast<float>(clip.pos);
      d.clipPlane = plane;
    }

    // The render list: shown objects with their material.
    std::vector<Shown> shown;
    for (const SceneObject* object : project.objects()) {
      const auto* chunks = store.chunksOf(object->id);
      if (!chunks || !objectShown(project, *object, display, frame.mode)) continue;
      shown.push_back({object, chunkMaterial(project, *object, display, frame.mode),
                       glm::dvec3(object->position.x, object->position.y, object->position.z), chunks});
    }

    const Bounds3 bounds = worldBounds(project, frame.mode);
    d.sun = fitSun(bounds);
    const auto s = static_cast<float>(d.sun.halfSize);
    d.lightViewProjection =
        glm::mat4(glm::ortho(-s, s, -s, s, static_cast<float>(d.sun.nearPlane), static_cast<float>(d.sun.farPlane))) *
        glm::mat4(glm::lookAt(d.sun.position, d.sun.target, glm::dvec3(0, 1, 0)));

    // The shadow map.
    if (display.shadows && frame.drawShadowMap) {
      const glm::mat4 light = d.lightViewProjection;
      // What the section cut removes casts no shadow either.
      const auto beginShadow = [this, light, clipPlane = d.clipPlane] {
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
        glViewport(0, 0, shadowSize, shadowSize);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        depth.use();
        depth.set("uLightViewProjection", light);
        if (clipPlane) {
          glEnable(GL_CLIP_DISTANCE0);
          depth.set("uClipPlane", *clipPlane);
        } else {
          glDisable(GL_CLIP_DISTANCE0);
        }
      };
      d.addStep([beginShadow] {
        beginShadow();
        glClear(GL_DEPTH_BUFFER_BIT);
      });
      for (const Shown& item : shown) {
        if (!item.solid()) continue;
        std::vector<const DeviceMesh*> meshes;
        for (const auto& [key, chunk] : *item.chunks) {
          if (chunk.opaque) meshes.push_back(&*chunk.opaque);
        }
        const glm::vec3 offset = toVec(item.offset);
        addChunkSteps(d, meshes, [this, beginShadow, offset] {
          beginShadow();
          depth.set("uOffset", offset);
        });
      }
      d.addStep([this] { ++counters.shadowMaps; });
    }

    const GroundLayout layout = layoutGround(bounds, display, frame.mode);
    if (!groundLayout || groundLayout->groundSide != layout.groundSide || groundLayout->catcherSide != layout.catcherSide ||
        groundLayout->centre != layout.centre) {
      if (ground) ground->release();
      if (catcher) catcher->release();
      ground = squareMesh(layout.groundSide, layout.groundHeight, layout.centre, linearColour(scene::kGroundColour));
      catcher = squareMesh(layout.catcherSide, layout.catcherHeight, layout.centre, glm::dvec3(0.0));
      groundLayout = layout;
    }

    // The whole picture cleared, then each pane over its part.
    d.addStep([this] {
      back().bindForDrawing();
      glDisable(GL_SCISSOR_TEST);
      glDepthMask(GL_TRUE);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    });
    for (std::size_t p = 0; p < d.panes.size(); ++p) addPaneSteps(d, p, cameras[p], shown, layout, frame);
    if (d.gizmo) addGizmoStep(d);
    addResolveSteps(d);
  }

  // Adds the steps that draw pane `p` of the drawing: the backdrop, the reference pictures, the
  // opaque chunks, the ground, the overlays, the transparent meshes and the items on top.
  void addPaneSteps(Drawing& d, std::size_t p, const CameraView& camera, const std::vector<Shown>& shown,
                    const GroundLayout& layout, const SceneFrame& frame) {
    const Box box = d.panes[p].box;
    const DisplaySettings& display = frame.display;
    // The backdrop.
    addBandSteps(d, box, [this, p, colours = std::pair{frame.backgroundTop, frame.backgroundBottom}] {
      beginSurface(*drawing, p);
      drawBackdrop(colours);
    });
    // Reference pictures behind everything.
    if (!d.references.empty()) {
      d.addStep([this, p] {
        beginSurface(*drawing, p);
        overlays->drawReferences(drawing->panes[p].viewProjection, drawing->references);
        counters.overlayDraws += overlays->takeDrawCalls();
      });
    }

    const glm::dvec3 eye = camera.eye;
    // Opaque meshes first, nearest first so that hidden fragments fail the depth test early: per
    // object, its chunks nearest first, objects by their middle chunk.
    struct Pass {
      double distance;
      int mode;
      glm::vec3 offset;
      std::vector<const DeviceMesh*> meshes;
    };
    std::vector<Pass> opaque;
    for (const Shown& item : shown) {
      if (!item.solid()) continue;
      double middle = 0;
      auto meshes = byDistance(item, eye, false, false, middle);
      if (!meshes.empty()) {
        opaque.push_back({middle, item.material == ChunkMaterial::Lit ? 0 : 1, toVec(item.offset), std::move(meshes)});
      }
    }
    std::sort(opaque.begin(), opaque.end(), [](const Pass& a, const Pass& b) { return a.distance < b.distance; });
    for (const Pass& pass : opaque) {
      addChunkSteps(d, pass.meshes, [this, p, mode = pass.mode, offset = pass.offset] {
        beginSurface(*drawing, p);
        clipChunks(*drawing);
        setMaterial(mode, 1.0f);
        surface.set("uOffset", offset);
      });
    }
    if (layout.ground) {
      // Pushed back, so that the grids just above it win.
      addBandSteps(d, box, [this, p] {
        beginSurface(*drawing, p);
        setMaterial(0, 1.0f);
        surface.set("uEdges", 0);
        surface.set("uOffset", glm::vec3(0));
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, 1.0f);
        drawMesh(*ground);
        glDisable(GL_POLYGON_OFFSET_FILL);
      });
    }
    // The overlays that the model hides: filled ones pushed back, then the lines.
    if (!d.overlays.empty()) {
      d.addStep([this, p] {
        beginSurface(*drawing, p);
        overlays->drawFilled(drawing->panes[p].viewProjection, drawing->overlays);
        overlays->drawLines(drawing->panes[p].viewProjection, drawing->overlays);
        counters.overlayDraws += overlays->takeDrawCalls();
      });
    }

    // Then the transparent ones without depth writes, by draw order, then back to front: objects
    // by their middle chunk, each object's chunks farthest first.
    struct Transparent {
      int order;
      double distance;
      std::vector<const DeviceMesh*> meshes;  // none: the shadow catcher
      std::function<void()> setup;
      std::function<void()> finish;
    };
    std::vector<Transparent> transparent;
    const auto blended = [this, p](std::function<void()> material) {
      return [this, p, material = std::move(material)] {
        beginSurface(*drawing, p);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        material();
      };
    };
    for (const Shown& item : shown) {
      const glm::vec3 offset = toVec(item.offset);
      double middle = 0;
      if (auto clear = byDistance(item, eye, true, true, middle); !clear.empty()) {
        transparent.push_back({1, middle, std::move(clear), blended([this, offset] {
                                 clipChunks(*drawing);
                                 setMaterial(3, static_cast<float>(scene::kClearOpacity));
                                 surface.set("uOffset", offset);
                               }),
                               {}});
      }
      if (item.solid() && !display.wire) continue;
      auto meshes = byDistance(item, eye, false, true, middle);
      if (meshes.empty()) continue;
      if (item.material == ChunkMaterial::Ghost) {
        transparent.push_back({0, middle, std::move(meshes), blended([this, offset] {
                                 clipChunks(*drawing);
                                 setMaterial(1, static_cast<float>(scene::kGhostOpacity));
                                 surface.set("uOffset", offset);
                               }),
                               {}});
      } else if (item.material == ChunkMaterial::Cutter) {
        transparent.push_back({2, middle, std::move(meshes), blended([this, offset] {
                                 setMaterial(2, static_cast<float>(scene::kCutterOpacity), toVec(linearColour(scene::kCutterColour)));
                                 surface.set("uOffset", offset);
                               }),
                               {}});
      } else {
        transparent.push_back({0, middle, std::move(meshes), blended([this, offset] {
                                 clipChunks(*drawing);
                                 setMaterial(2, static_cast<float>(scene::kWireOpacity));
                                 surface.set("uOffset", offset);
                                 glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
                               }),
                               [] { glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); }});
      }
    }
    if (layout.catcher) {
      transparent.push_back({0, glm::length(eye - layout.centre), {}, blended([this] {
                               setMaterial(4, static_cast<float>(scene::kCatcherOpacity));
                               surface.set("uOffset", glm::vec3(0));
                             }),
                             {}});
    }
    std::stable_sort(transparent.begin(), transparent.end(), [](const Transparent& a, const Transparent& b) {
      return a.order != b.order ? a.order < b.order : a.distance > b.distance;
    });
    for (const Transparent& item : transparent) {
      if (item.meshes.empty()) {
        addBandSteps(d, box, [this, setup = item.setup] {
          setup();
          glEnable(GL_POLYGON_OFFSET_FILL);
          glPolygonOffset(1.0f, 1.0f);
          drawMesh(*catcher);
          glDisable(GL_POLYGON_OFFSET_FILL);
        });
      } else {
        addChunkSteps(d, item.meshes, item.setup, item.finish);
      }
    }
    // Items drawn over everything.
    if (!d.overlays.empty()) {
      d.addStep([this, p] {
        beginSurface(*drawing, p);
        overlays->drawOnTop(drawing->panes[p].viewProjection, drawing->overlays);
        counters.overlayDraws += overlays->takeDrawCalls();
      });
    }
  }

  // The gizmo over its square: a depth buffer of its own, then its items in their passes.
  void addGizmoStep(Drawing& d) {
    d.addStep([this] {
      const Drawing& now = *drawing;
      back().bindForDrawing();
      limitTo(now.gizmo->box);
      glDepthMask(GL_TRUE);
      glClear(GL_DEPTH_BUFFER_BIT);
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_LEQUAL);
      glDisable(GL_CLIP_DISTANCE0);
      overlays->drawFilled(now.gizmo->viewProjection, now.gizmoItems);
      overlays->drawLines(now.gizmo->viewProjection, now.gizmoItems);
      overlays->drawOnTop(now.gizmo->viewProjection, now.gizmoItems);
      counters.overlayDraws += overlays->takeDrawCalls();
    });
  }

  // The multisample resolve of the finished picture: at once by a blit for a whole drawing, by a
  // shader in bands for a drawing in parts (the software rasteriser blits the whole picture
  // whatever the rectangle).
  void addResolveSteps(Drawing& d) {
    if (!samples) return;
    if (d.bands == 1) {
      d.addStep([this] {
        glDisable(GL_SCISSOR_TEST);  // the blit obeys it
        back().resolve();
      });
      return;
    }
    addBandSteps(d, Box{0, 0, back().width(), back().height()}, [this] {
      const gl::RenderTarget& target = back();
      target.bindForResolving();
      glDisable(GL_DEPTH_TEST);
      glDisable(GL_BLEND);
      glDisable(GL_CULL_FACE);
      resolver.use();
      resolver.set("uSamples", target.samples());
      resolver.set("uColour", 0);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, target.multisampleTexture());
      glBindVertexArray(emptyVao);
      glDrawArrays(GL_TRIANGLES, 0, 3);
      glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    });
  }

  // Runs steps until the deadline has passed (at least one; none: all of them). Answers true once
  // the drawing is complete: it then becomes the front picture. With a deadline
  // each step is finished before the clock is read: a software rasteriser does most of its work
  // after the calls return, and whoever draws next would wait for it.
  bool advance(std::optional<std::chrono::steady_clock::time_point> deadline) {
    Drawing& d = *drawing;
    do {
      for (const auto& action : d.steps[d.next++]) action();
      if (deadline) glFinish();
    } while (d.next < d.steps.size() && (!deadline || std::chrono::steady_clock::now() < *deadline));
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_CLIP_DISTANCE0);
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (d.next < d.steps.size()) return false;
    front = 1 - front;
    drawing.reset();
    ++counters.frames;
    return true;
  }
};

Result<std::unique_ptr<SceneRenderer>> SceneRenderer::create(const RendererOptions& options) {
  auto impl = std::make_unique<Impl>();
  const bool software = glRendererName().find("llvmpipe") != std::string::npos;
  impl->software = software;
  impl->samples = options.samples.value_or(software ? 2 : 4);
  impl->shadowSize = options.shadowMapSize.value_or(software ? 1024 : 2048);
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  impl->samples = std::min(impl->samples, static_cast<int>(maxSamples));
  auto surface = gl::Program::build(kSurfaceVertex, kSurfaceFragment);
  if (!surface) return fail("the surface shader failed: " + surface.error());
  auto depth = gl::Program::build(kDepthVertex, kDepthFragment);
  if (!depth) return fail("the shadow shader failed: " + depth.error());
  auto resolver = gl::Program::build(kResolveVertex, kResolveFragment);
  if (!resolver) return fail("the resolve shader failed: " + resolver.error());
  impl->resolver = std::move(*resolver);
  auto overlays = OverlayDrawer::create();
  if (!overlays) return fail(overlays.error());
  impl->overlays = std::move(*overlays);
  glGenVertexArrays(1, &impl->emptyVao);
  impl->surface = std::move(*surface);
  impl->depth = std::move(*depth);
  if (auto made = impl->makeShadowMap(); !made) return fail(made.error());
  for (gl::RenderTarget& target : impl->targets) {
    if (auto sized = target.resize(16, 16, impl->samples); !sized) return fail(sized.error());
  }
  return std::unique_ptr<SceneRenderer>(new SceneRenderer(std::move(impl)));
}

SceneRenderer::SceneRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SceneRenderer::~SceneRenderer() = default;

void SceneRenderer::markChunk(const std::string& id, CellKey chunk) { impl_->store.markChunk(id, chunk); }
void SceneRenderer::markObject(const std::string& id) { impl_->store.markObject(id); }
bool SceneRenderer::uploadsPending() const { return impl_->store.pending(); }
Result<void> SceneRenderer::resize(int width, int height) {
  impl_->drawing.reset();  // its target goes
  for (gl::RenderTarget& target : impl_->targets) {
    if (auto sized = target.resize(width, height, impl_->samples); !sized) return sized;
  }
  return {};
}
int SceneRenderer::width() const { return impl_->targets[0].width(); }
int SceneRenderer::height() const { return impl_->targets[0].height(); }
int SceneRenderer::samples() const { return impl_->samples; }
int SceneRenderer::shadowMapSize() const { return impl_->shadowSize; }
void SceneRenderer::draw(const SceneFrame& frame) {
  impl_->start(frame, std::numeric_limits<std::uint64_t>::max());
  impl_->advance(std::nullopt);
}

bool SceneRenderer::drawPart(const SceneFrame& frame, std::chrono::steady_clock::time_point deadline) {
  if (!impl_->software && !impl_->drawing) {
    impl_->start(frame, std::numeric_limits<std::uint64_t>::max());
    return impl_->advance(std::nullopt);
  }
  if (!impl_->drawing) {
    impl_->start(frame, Impl::kStepTriangles);
    // Planning a big scene may use up the part: its steps wait for the next one.
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
  return impl_->advance(deadline);
}

bool SceneRenderer::drawing() const { return impl_->drawing.has_value(); }
unsigned SceneRenderer::texture() const { return impl_->targets[static_cast<std::size_t>(impl_->front)].texture(); }
Image SceneRenderer::read() const { return impl_->targets[static_cast<std::size_t>(impl_->front)].read(); }
const RendererCounters& SceneRenderer::counters() const { return impl_->counters; }

}  // namespace morl
