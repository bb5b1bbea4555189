#include "render_gl/scene_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <variant>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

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

float edgeLine(vec3 n) {
  vec3 f = fract(vLocal);
  vec3 d = min(f, 1.0 - f);
  float e = 1.0;
  if (abs(n.x) < 0.5) e = min(e, d.x);
  if (abs(n.y) < 0.5) e = min(e, d.y);
  if (abs(n.z) < 0.5) e = min(e, d.z);
  float w = 1.2 * fwidth(e);
  return 1.0 - smoothstep(0.5 * w, 1.5 * w, e);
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

constexpr const char* kDepthVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
uniform mat4 uLightViewProjection;
uniform vec3 uOffset;
void main() { gl_Position = uLightViewProjection * vec4(aPosition + uOffset, 1.0); }
)";

constexpr const char* kDepthFragment = R"(#version 330 core
void main() {}
)";

glm::vec3 toVec(const glm::dvec3& v) { return glm::vec3(v); }

// One mesh on the device.
struct GpuMesh {
  GLuint vao = 0;
  GLuint buffers[4] = {};
  GLsizei indexCount = 0;
  GLenum indexType = GL_UNSIGNED_SHORT;
  glm::dvec3 centre{0.0};  // object-local, for sorting transparent meshes

  void release() {
    if (vao) glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(4, buffers);
    vao = 0;
    std::fill(std::begin(buffers), std::end(buffers), 0u);
  }
  void draw() const { glBindVertexArray(vao), glDrawElements(GL_TRIANGLES, indexCount, indexType, nullptr); }
};

template <typename T>
void bufferData(GLenum target, GLuint buffer, const std::vector<T>& data) {
  glBindBuffer(target, buffer);
  glBufferData(target, static_cast<GLsizeiptr>(data.size() * sizeof(T)), data.data(), GL_STATIC_DRAW);
}

GpuMesh upload(const CompactMesh& mesh) {
  GpuMesh gpu;
  glGenVertexArrays(1, &gpu.vao);
  glBindVertexArray(gpu.vao);
  glGenBuffers(4, gpu.buffers);
  glm::dvec3 low(1e300), high(-1e300);
  std::visit(
      [&](const auto& positions) {
        using T = typename std::decay_t<decltype(positions)>::value_type;
        bufferData(GL_ARRAY_BUFFER, gpu.buffers[0], positions);
        glVertexAttribPointer(0, 3, std::is_same_v<T, float> ? GL_FLOAT : GL_SHORT, GL_FALSE, 4 * sizeof(T), nullptr);
        for (std::size_t i = 0; i + 3 < positions.size(); i += 4) {
          const glm::dvec3 p(positions[i], positions[i + 1], positions[i + 2]);
          low = glm::min(low, p);
          high = glm::max(high, p);
        }
      },
      mesh.positions);
  glEnableVertexAttribArray(0);
  bufferData(GL_ARRAY_BUFFER, gpu.buffers[1], mesh.normals);
  glVertexAttribPointer(1, 3, GL_BYTE, GL_TRUE, 4, nullptr);
  glEnableVertexAttribArray(1);
  bufferData(GL_ARRAY_BUFFER, gpu.buffers[2], mesh.colors);
  glVertexAttribPointer(2, 3, GL_UNSIGNED_SHORT, GL_TRUE, 8, nullptr);
  glEnableVertexAttribArray(2);
  std::visit(
      [&](const auto& indices) {
        using T = typename std::decay_t<decltype(indices)>::value_type;
        bufferData(GL_ELEMENT_ARRAY_BUFFER, gpu.buffers[3], indices);
        gpu.indexCount = static_cast<GLsizei>(indices.size());
        gpu.indexType = std::is_same_v<T, std::uint16_t> ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
      },
      mesh.indices);
  glBindVertexArray(0);
  gpu.centre = (low + high) * 0.5;
  return gpu;
}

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
  return upload(*compact(mesh));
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

struct GpuChunk {
  std::shared_ptr<const CompactMesh> opaqueSource, clearSource;  // what was uploaded
  std::optional<GpuMesh> opaque, clear;
  void release() {
    if (opaque) opaque->release();
    if (clear) clear->release();
    opaque.reset();
    clear.reset();
  }
};

}  // namespace

struct SceneRenderer::Impl {
  gl::Program surface;
  gl::Program depth;
  gl::RenderTarget target;
  GLuint shadowFbo = 0, shadowTexture = 0;
  int samples = 0;
  int shadowSize = 2048;
  glm::mat4 lightViewProjection{1.0f};
  RendererCounters counters;
  std::map<std::string, std::unordered_map<CellKey, GpuChunk>> chunks;
  std::map<std::string, std::set<CellKey>> marked;
  std::set<std::string> markedObjects;
  // The ground and the shadow catcher, remade when their layout changes.
  std::optional<GpuMesh> ground, catcher;
  std::optional<GroundLayout> groundLayout;
  std::optional<GpuMesh> backdrop;
  std::pair<std::uint32_t, std::uint32_t> backdropColours{};

  ~Impl() {
    for (auto& [id, object] : chunks) {
      for (auto& [key, chunk] : object) chunk.release();
    }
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

  // Uploads what was marked since the last drawing, from the meshes stored now.
  void sync(const StoredMeshes& stored) {
    for (const std::string& id : markedObjects) {
      std::set<CellKey>& keys = marked[id];
      if (const auto object = chunks.find(id); object != chunks.end()) {
        for (const auto& [key, _] : object->second) keys.insert(key);
      }
      if (const auto meshes = stored.find(id); meshes != stored.end()) {
        for (const auto& [key, _] : meshes->second) keys.insert(key);
      }
    }
    markedObjects.clear();
    for (const auto& [id, keys] : marked) {
      const auto meshes = stored.find(id);
      for (const CellKey key : keys) {
        const ChunkMeshes* now = nullptr;
        if (meshes != stored.end()) {
          const auto found = meshes->second.find(key);
          if (found != meshes->second.end()) now = &found->second;
        }
        auto& object = chunks[id];
        GpuChunk& chunk = object[key];
        if (now && chunk.opaqueSource == now->opaque && chunk.clearSource == now->clear && (chunk.opaque || chunk.clear)) {
          continue;
        }
        chunk.release();
        if (!now) {
          object.erase(key);
          continue;
        }
        chunk.opaqueSource = now->opaque;
        chunk.clearSource = now->clear;
        if (now->opaque) chunk.opaque = upload(*now->opaque), ++counters.uploads;
        if (now->clear) chunk.clear = upload(*now->clear), ++counters.uploads;
      }
      if (auto object = chunks.find(id); object != chunks.end() && object->second.empty()) chunks.erase(object);
    }
    marked.clear();
  }

  void setLights(const SunRig& sun) {
    surface.set("uSunDirection", toVec(sun.direction));
    surface.set("uSun", toVec(glm::dvec3(scene::kSunIntensity)));
    surface.set("uSky", toVec(linearColour(scene::kSkyColour) * scene::kHemisphereIntensity));
    surface.set("uGround", toVec(linearColour(scene::kGroundLightColour) * scene::kHemisphereIntensity));
  }

  void drawShadowMap(const std::vector<std::pair<const SceneObject*, ChunkMaterial>>& shown) {
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glViewport(0, 0, shadowSize, shadowSize);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    depth.use();
    depth.set("uLightViewProjection", lightViewProjection);
    for (const auto& [object, material] : shown) {
      if (material != ChunkMaterial::Lit && material != ChunkMaterial::Flat) continue;
      const auto found = chunks.find(object->id);
      if (found == chunks.end()) continue;
      depth.set("uOffset", glm::vec3(object->position.x, object->position.y, object->position.z));
      for (const auto& [key, chunk] : found->second) {
        if (chunk.opaque) drawMesh(*chunk.opaque);
      }
    }
    ++counters.shadowMaps;
  }

  void drawMesh(const GpuMesh& mesh) {
    mesh.draw();
    ++counters.drawCalls;
    counters.triangles += static_cast<std::uint64_t>(mesh.indexCount / 3);
  }

  void drawBackdrop(const SceneFrame& frame) {
    const std::pair colours{frame.backgroundTop, frame.backgroundBottom};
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

  void draw(const SceneFrame& frame) {
    counters.drawCalls = 0;
    counters.triangles = 0;
    sync(*frame.meshes);
    const Project& project = *frame.project;
    const DisplaySettings& display = frame.display;

    // The render list: shown objects with their material.
    std::vector<std::pair<const SceneObject*, ChunkMaterial>> shown;
    for (const SceneObject* object : project.objects()) {
      if (!chunks.count(object->id) || !objectShown(project, *object, display, frame.mode)) continue;
      shown.emplace_back(object, chunkMaterial(project, *object, display, frame.mode));
    }

    const Bounds3 bounds = worldBounds(project, frame.mode);
    const SunRig sun = fitSun(bounds);
    const auto s = static_cast<float>(sun.halfSize);
    lightViewProjection = glm::mat4(glm::ortho(-s, s, -s, s, static_cast<float>(sun.nearPlane), static_cast<float>(sun.farPlane))) *
                          glm::mat4(glm::lookAt(sun.position, sun.target, glm::dvec3(0, 1, 0)));
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Chunk faces are wound counter-clockwise seen from outside; like every surface here they are
    // drawn from the front only.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    if (display.shadows && frame.drawShadowMap) drawShadowMap(shown);

    const GroundLayout layout = layoutGround(bounds, display, frame.mode);
    if (!groundLayout || groundLayout->groundSide != layout.groundSide || groundLayout->catcherSide != layout.catcherSide ||
        groundLayout->centre != layout.centre) {
      if (ground) ground->release();
      if (catcher) catcher->release();
      ground = squareMesh(layout.groundSide, layout.groundHeight, layout.centre, linearColour(scene::kGroundColour));
      catcher = squareMesh(layout.catcherSide, layout.catcherHeight, layout.centre, glm::dvec3(0.0));
      groundLayout = layout;
    }

    target.bindForDrawing();
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    surface.use();
    drawBackdrop(frame);

    surface.set("uViewProjection", glm::mat4(frame.camera.projection * frame.camera.view));
    surface.set("uLightViewProjection", lightViewProjection);
    surface.set("uNormalBias", static_cast<float>(scene::kShadowNormalBias));
    surface.set("uShadowBias", static_cast<float>(scene::kShadowBias));
    surface.set("uShadowTexel", 1.0f / static_cast<float>(shadowSize));
    surface.set("uShadows", display.shadows ? 1 : 0);
    surface.set("uEdges", display.edges ? 1 : 0);
    surface.set("uEye", toVec(frame.camera.eye));
    surface.set("uRoughness", static_cast<float>(scene::kClearRoughness));
    surface.set("uMetalness", static_cast<float>(scene::kClearMetalness));
    surface.set("uShadowMap", 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, shadowTexture);
    setLights(sun);

    const auto offsetOf = [](const SceneObject& object) {
      return glm::dvec3(object.position.x, object.position.y, object.position.z);
    };
    const auto setMaterial = [this](int mode, float opacity, glm::vec3 constant = glm::vec3(0)) {
      surface.set("uMode", mode);
      surface.set("uOpacity", opacity);
      surface.set("uConstant", constant);
    };

    // Opaque meshes first, nearest first so that hidden fragments fail the depth test early.
    struct Opaque {
      double distance;
      int mode;
      glm::vec3 offset;
      const GpuMesh* mesh;
    };
    std::vector<Opaque> opaque;
    for (const auto& [object, material] : shown) {
      if (material != ChunkMaterial::Lit && material != ChunkMaterial::Flat) continue;
      const glm::dvec3 offset = offsetOf(*object);
      for (const auto& [key, chunk] : chunks.at(object->id)) {
        if (!chunk.opaque) continue;
        opaque.push_back({glm::length(frame.camera.eye - (offset + chunk.opaque->centre)),
                          material == ChunkMaterial::Lit ? 0 : 1, toVec(offset), &*chunk.opaque});
      }
    }
    std::sort(opaque.begin(), opaque.end(), [](const Opaque& a, const Opaque& b) { return a.distance < b.distance; });
    glDisable(GL_BLEND);
    for (const Opaque& item : opaque) {
      setMaterial(item.mode, 1.0f);
      surface.set("uOffset", item.offset);
      drawMesh(*item.mesh);
    }
    if (layout.ground) {
      setMaterial(0, 1.0f);
      surface.set("uEdges", 0);
      surface.set("uOffset", glm::vec3(0));
      drawMesh(*ground);
      surface.set("uEdges", display.edges ? 1 : 0);
    }

    // Then the transparent ones, by draw order, then back to front.
    struct Transparent {
      int order;
      double distance;
      std::function<void()> draw;
    };
    std::vector<Transparent> transparent;
    const auto distanceTo = [&frame](const glm::dvec3& at) { return glm::length(frame.camera.eye - at); };
    for (const auto& [objectPtr, material] : shown) {
      const SceneObject* object = objectPtr;
      const glm::dvec3 offset = offsetOf(*object);
      const ChunkMaterial kind = material;
      for (const auto& [key, chunkRef] : chunks.at(object->id)) {
        const GpuChunk* chunk = &chunkRef;
        if (chunk->clear) {
          transparent.push_back({1, distanceTo(offset + chunk->clear->centre), [&, chunk, offset] {
                                   setMaterial(3, static_cast<float>(scene::kClearOpacity));
                                   surface.set("uOffset", toVec(offset));
                                   drawMesh(*chunk->clear);
                                 }});
        }
        if (!chunk->opaque) continue;
        const double distance = distanceTo(offset + chunk->opaque->centre);
        if (kind == ChunkMaterial::Ghost) {
          transparent.push_back({0, distance, [&, chunk, offset] {
                                   setMaterial(1, static_cast<float>(scene::kGhostOpacity));
                                   surface.set("uOffset", toVec(offset));
                                   drawMesh(*chunk->opaque);
                                 }});
        } else if (kind == ChunkMaterial::Cutter) {
          transparent.push_back({2, distance, [&, chunk, offset] {
                                   setMaterial(2, static_cast<float>(scene::kCutterOpacity),
                                               toVec(linearColour(scene::kCutterColour)));
                                   surface.set("uOffset", toVec(offset));
                                   drawMesh(*chunk->opaque);
                                 }});
        } else if (display.wire) {
          transparent.push_back({0, distance, [&, chunk, offset] {
                                   setMaterial(2, static_cast<float>(scene::kWireOpacity));
                                   surface.set("uOffset", toVec(offset));
                                   glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
                                   drawMesh(*chunk->opaque);
                                   glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
                                 }});
        }
      }
    }
    if (layout.catcher) {
      transparent.push_back({0, distanceTo(layout.centre), [&] {
                               setMaterial(4, static_cast<float>(scene::kCatcherOpacity));
                               surface.set("uOffset", glm::vec3(0));
                               drawMesh(*catcher);
                             }});
    }
    std::stable_sort(transparent.begin(), transparent.end(), [](const Transparent& a, const Transparent& b) {
      return a.order != b.order ? a.order < b.order : a.distance > b.distance;
    });
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (const Transparent& item : transparent) item.draw();
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glBindVertexArray(0);
    target.resolve();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ++counters.frames;
  }
};

Result<std::unique_ptr<SceneRenderer>> SceneRenderer::create(const RendererOptions& options) {
  auto impl = std::make_unique<Impl>();
  const bool software = glRendererName().find("llvmpipe") != std::string::npos;
  impl->samples = options.samples.value_or(software ? 2 : 4);
  impl->shadowSize = options.shadowMapSize.value_or(software ? 1024 : 2048);
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  impl->samples = std::min(impl->samples, static_cast<int>(maxSamples));
  auto surface = gl::Program::build(kSurfaceVertex, kSurfaceFragment);
  if (!surface) return fail("the surface shader failed: " + surface.error());
  auto depth = gl::Program::build(kDepthVertex, kDepthFragment);
  if (!depth) return fail("the shadow shader failed: " + depth.error());
  impl->surface = std::move(*surface);
  impl->depth = std::move(*depth);
  if (auto made = impl->makeShadowMap(); !made) return fail(made.error());
  if (auto sized = impl->target.resize(16, 16, impl->samples); !sized) return fail(sized.error());
  return std::unique_ptr<SceneRenderer>(new SceneRenderer(std::move(impl)));
}

SceneRenderer::SceneRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SceneRenderer::~SceneRenderer() = default;

void SceneRenderer::markChunk(const std::string& id, CellKey chunk) { impl_->marked[id].insert(chunk); }
void SceneRenderer::markObject(const std::string& id) { impl_->markedObjects.insert(id); }
Result<void> SceneRenderer::resize(int width, int height) { return impl_->target.resize(width, height, impl_->samples); }
int SceneRenderer::width() const { return impl_->target.width(); }
int SceneRenderer::height() const { return impl_->target.height(); }
int SceneRenderer::samples() const { return impl_->samples; }
int SceneRenderer::shadowMapSize() const { return impl_->shadowSize; }
void SceneRenderer::draw(const SceneFrame& frame) { impl_->draw(frame); }
unsigned SceneRenderer::texture() const { return impl_->target.texture(); }
Image SceneRenderer::read() const { return impl_->target.read(); }
const RendererCounters& SceneRenderer::counters() const { return impl_->counters; }

}  // namespace morl
