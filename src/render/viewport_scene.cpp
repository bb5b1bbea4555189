/*
 * Implements the viewport's scene rules. The display switches are read from and written to the ui
 * JSON record through two field tables, one for the nested "display" object and one for the
 * record's top level. Each object gets a decision on whether it shows and which chunk material it
 * gets. worldBounds gathers the box that sizes both the sun rig and the ground layout, and
 * layoutGround calls fitSun itself so the catcher matches the shadow camera's width.
 * FrameScheduler keeps its deadline and its last pass and draw times between calls to decide, pass
 * by pass, whether a frame is drawn.
 */
#include "render/viewport_scene.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <nlohmann/json.hpp>

#include "core/json_input.h"
#include "render/mesher.h"

namespace morl {

// Length of the box's span; for (0, 0, 0) ... (12, 0, 16) it is 20.
double Bounds3::diagonal() const { return glm::length(max - min); }

// Splits 0xRRGGBB into its 8-bit red (bits 16 to 23), green (8 to 15) and blue (0 to 7), and
// passes each 0 ... 255 value through linearChannel.
glm::dvec3 linearColour(std::uint32_t rgb) {
  return {linearChannel(static_cast<int>((rgb >> 16) & 0xFF)), linearChannel(static_cast<int>((rgb >> 8) & 0xFF)),
          linearChannel(static_cast<int>(rgb & 0xFF))};
}

namespace {

// The switches nested in the record's "display" object, as name and member pointer; reading and
// writing share this table, so a name added here is both read and written.
constexpr std::pair<const char*, bool DisplaySettings::*> kDisplayFields[] = {
    {"others", &DisplaySettings::others},   {"grid", &DisplaySettings::grid},
    {"boxes", &DisplaySettings::boxes},     {"frames", &DisplaySettings::frames},
    {"wire", &DisplaySettings::wire},       {"edges", &DisplaySettings::edges},
    {"shadows", &DisplaySettings::shadows}, {"flat", &DisplaySettings::flat},
    {"ground", &DisplaySettings::ground},   {"collision", &DisplaySettings::collision},
};
// The switches kept at the record's top level.
constexpr std::pair<const char*, bool DisplaySettings::*> kTopLevelFields[] = {
    {"activeOnly", &DisplaySettings::activeOnly},
    {"onion", &DisplaySettings::onion},
    {"lowPower", &DisplaySettings::lowPower},
};

bool inActiveTree(const Project& project, const SceneObject& object) {
  return project.isDescendant(object.id, project.activeId());
}

}  // namespace

// Starts from the defaults; only a key whose value is a JSON boolean replaces one, so a missing
// key, the string "true" or a number keeps the default.
DisplaySettings displayFromUiRecord(std::string_view record) {
  DisplaySettings display;
  const nlohmann::ordered_json json = parseRecordObject(record);
  const auto read = [&display](const nlohmann::ordered_json& from, const auto& fields) {
    for (const auto& [name, field] : fields) {
      const auto value = from.find(name);
      if (value != from.end() && value->is_boolean()) display.*field = value->template get<bool>();
    }
  };
  read(json, kTopLevelFields);
  // The nested switches are read only when "display" is an object; any other value there leaves
  // them at their defaults.
  if (const auto found = json.find("display"); found != json.end() && found->is_object()) read(*found, kDisplayFields);
  return display;
}

std::string recordWithDisplay(std::string_view record, const DisplaySettings& display) {
  nlohmann::ordered_json json = parseRecordObject(record);
  // operator[] inserts a null "display" when it is absent; that null, or any non-object there, is
  // replaced by an empty object before the fields are written, and ordered_json keeps the record's
  // other keys in their order.
  nlohmann::ordered_json& fields = json["display"];
  if (!fields.is_object()) fields = nlohmann::ordered_json::object();
  for (const auto& [name, field] : kDisplayFields) fields[name] = display.*field;
  for (const auto& [name, field] : kTopLevelFields) json[name] = display.*field;
  return recordText(json);
}

bool objectShown(const Project& project, const SceneObject& object, const DisplaySettings& display, ViewMode mode) {
  // A hidden object never shows, whatever the switches; past that, any one of the four conditions
  // shows it.
  if (!project.isVisible(object.id)) return false;
  return display.others || inActiveTree(project, object) || mode.workspace == Workspace::Animate ||
         mode.workspace == Workspace::Render;
}

ChunkMaterial chunkMaterial(const Project& project, const SceneObject& object, const DisplaySettings& display,
                            ViewMode mode) {
  // Order matters: a cutter stays a cutter even outside the active tree, and only model view
  // ghosts the rest.
  if (project.isCutter(object)) return ChunkMaterial::Cutter;
  if (mode.modelView() && !inActiveTree(project, object)) return ChunkMaterial::Ghost;
  return display.flat ? ChunkMaterial::Flat : ChunkMaterial::Lit;
}

Bounds3 worldBounds(const Project& project, ViewMode mode) {
  std::optional<Bounds3> bounds;
  const auto add = [&bounds](glm::dvec3 low, glm::dvec3 high) {
    if (!bounds) {
      bounds = Bounds3{low, high};
    } else {
      bounds->min = glm::min(bounds->min, low);
      bounds->max = glm::max(bounds->max, high);
    }
  };
  for (const SceneObject* object : project.objects()) {
    if (!object->isVoxelObject() || project.isCutter(*object) || !project.isVisible(object->id)) continue;
    const glm::dvec3 at(object->position.x, object->position.y, object->position.z);
    if (const auto cells = object->volume->bounds()) {
      // Cell indices name unit cubes, so the far corner is max + 1: cells 0 ... 3 of an object at
      // x = 10 span x 10 ... 14.
      add(at + glm::dvec3(cells->min[0], cells->min[1], cells->min[2]),
          at + glm::dvec3(cells->max[0] + 1, cells->max[1] + 1, cells->max[2] + 1));
    } else if (mode.workspace == Workspace::Model && mode.worldView) {
      if (const auto box = project.spaceBox(object->id)) {
        add(at + glm::dvec3(box->min[0], box->min[1], box->min[2]),
            at + glm::dvec3(box->max[0] + 1, box->max[1] + 1, box->max[2] + 1));
      }
    }
  }
  return bounds.value_or(Bounds3{{-8, 0, -8}, {8, 4, 8}});
}

SunRig fitSun(const Bounds3& bounds) {
  SunRig sun;
  sun.target = bounds.centre();
  // The half-size is at least 8; a diagonal of 20 gives s = 15, the sun 30 units from the centre
  // and a far plane of 60, which reaches 2s past the target.
  sun.halfSize = std::max(8.0, 0.75 * bounds.diagonal());
  sun.direction = glm::normalize(scene::kSunFrom);
  sun.position = sun.target + sun.direction * (2 * sun.halfSize);
  sun.nearPlane = 0.1;
  sun.farPlane = 4 * sun.halfSize;
  return sun;
}

GroundLayout layoutGround(const Bounds3& bounds, const DisplaySettings& display, ViewMode mode) {
  GroundLayout layout;
  layout.centre = bounds.centre();
  layout.ground = display.ground || (mode.workspace == Workspace::Model && mode.worldView);
  // The ground's side is six times the diagonal, never below 96.
  layout.groundSide = 6 * std::max(16.0, bounds.diagonal());
  // The catcher shows only with shadows on and no solid ground; its side of 4s is twice the width
  // of the shadow camera.
  layout.catcher = display.shadows && !layout.ground;
  layout.catcherSide = 4 * fitSun(bounds).halfSize;
  return layout;
}

void FrameScheduler::wake(std::chrono::milliseconds duration, bool shadows) {
  // max keeps a shorter wake from pulling an existing deadline earlier.
  deadline_ = std::max(deadline_, clock_.steadyNow() + duration);
  if (shadows) shadowsStale_ = true;
}

bool FrameScheduler::pass(const Inputs& inputs) {
  const Clock::TimePoint now = clock_.steadyNow();
  const bool background = inputs.lowPower && !inputs.windowActive && !inputs.renderWorkspace && !inputs.playing;
  // A background pass within 500 ms of the last counted pass returns at once, without counting as
  // a pass or moving lastPass_.
  if (background && lastPass_ && now - *lastPass_ < kBackgroundPass) return false;
  lastPass_ = now;
  ++passes_;
  // Motion or playback pushes the deadline 120 ms ahead, so this very pass draws.
  if (inputs.moving || inputs.playing) wake(kMotionWake);
  // Past the deadline, a pass draws only when nothing was drawn yet or the last drawing is at
  // least 1000 ms old: drawn at 100 ms with the deadline at 120 ms, the next drawing comes at 1100
  // ms. Exactly at the deadline it still draws.
  if (now > deadline_ && lastDraw_ && now - *lastDraw_ < kIdleRedraw) return false;
  lastDraw_ = now;
  ++draws_;
  return true;
}

}  // namespace morl
