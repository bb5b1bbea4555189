// scene_object.h - SceneObject: one object of the document, and the typed patch that changes it.
//
// One record serves every kind of object; the kind follows from the fields: a group (`group`)
// holds others through their `parent` and has no voxels of its own; a cutter (`cut`, with a
// parent) carves its cells out of its parent; a light (`light`) and an attachment point
// (`socket`) have no voxels; every other object is a voxel object. Objects whose `volume` is
// the same Volume are linked copies: a write through one is a write to all.
//
// Positions are absolute world offsets in cells (whole cells for voxel objects); the parent
// relation groups, hides, locks, cuts and animates but never offsets.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/animation.h"
#include "model/surface_paint.h"
#include "model/volume.h"

namespace morl {

struct Vec3 {
  double x = 0, y = 0, z = 0;
  bool operator==(const Vec3&) const = default;
};

struct SpaceBox {
  std::array<int, 3> min{};
  std::array<int, 3> max{};  // inclusive
  bool operator==(const SpaceBox&) const = default;
};

struct PointLight {
  std::string color = "#ffd9a8";
  double power = 100;  // percent
  bool operator==(const PointLight&) const = default;
};

struct Socket {
  Vec3 dir;
  bool operator==(const Socket&) const = default;
};

/// The .vox file an object came from, for reloading.
struct ExternalLink {
  std::string path;
  int model = 0;      // the model's number in the file
  std::string stamp;  // identifies the file content last read
  bool operator==(const ExternalLink&) const = default;
};

enum class Collision { None, Box, Boxes, Mesh };

/// Colour tags: index 1 ... 8 (0 is none).
struct ColourTag {
  const char* name;
  std::uint32_t rgb;
};
inline constexpr std::array<ColourTag, 9> kColourTags = {{{"None", 0},
                                                         {"Red", 0xE0574D},
                                                         {"Orange", 0xE9873F},
                                                         {"Yellow", 0xE2C044},
                                                         {"Green", 0x82C45C},
                                                         {"Teal", 0x45B8A8},
                                                         {"Blue", 0x5390E6},
                                                         {"Purple", 0x9B6FE0},
                                                         {"Pink", 0xD96AA8}}};

// The fields a patch may set, in the project file's order: everything but `id` and `volume`.
#define MORL_OBJECT_PATCH_FIELDS(X) \
  X(name) X(position) X(pivot) X(visible) X(locked) X(parent) X(cut) X(group) X(box) X(tag) X(flipOf) X(ik) X(tip) \
  X(cons) X(fillJoint) X(light) X(socket) X(collision) X(link) X(variantOf) X(recolor) X(skin) X(surfaceRes) \
  X(surface) X(paintLayers) X(paintLayer) X(uv) X(surfaceRev)

struct SceneObject {
  std::string id;
  std::string name;
  std::shared_ptr<Volume> volume = std::make_shared<Volume>();  // never null
  Vec3 position;
  Vec3 pivot;  // in object-local cells, steps of 0.5
  bool visible = true;
  bool locked = false;
  std::optional<std::string> parent;
  bool cut = false;
  bool group = false;
  std::optional<SpaceBox> box;  // none: automatic
  int tag = 0;                  // 0 none, else 1 ... 8
  std::optional<std::string> flipOf;  // rig data
  std::optional<Reach> ik;
  std::optional<Vec3> tip;  // makes the object a bone
  std::optional<std::vector<Constraint>> cons;
  bool fillJoint = false;
  std::optional<PointLight> light;
  std::optional<Socket> socket;
  Collision collision = Collision::None;
  std::optional<ExternalLink> link;
  std::optional<std::string> variantOf;
  std::optional<std::map<int, int>> recolor;  // slot -> slot
  std::optional<SkinWeights> skin;
  int surfaceRes = 8;  // texels per face edge: 4, 8 or 16
  SurfaceMap surface;  // face paint without layers (the "Base" layer)
  std::optional<std::vector<PaintLayer>> paintLayers;
  std::optional<int> paintLayer;  // the layer being painted, when there are layers
  UvMap uv;                       // placements on the project's texture sheet
  std::int64_t surfaceRev = 0;    // raised by every paint change

  /// The face paint being edited: the painted layer's map, or `surface` without layers.
  const SurfaceMap& paintedMap() const;
  SurfaceMap& paintedMap();

  bool isGroup() const { return group; }
  bool isLight() const { return light.has_value(); }
  bool isSocket() const { return socket.has_value(); }
  /// Neither a group, a light nor an attachment point.
  bool isVoxelObject() const { return !group && !light && !socket; }
};

/// round(x) = floor(x + 0.5), the rounding the editor uses everywhere.
inline double roundHalfUp(double v) { return std::floor(v + 0.5); }
/// A position component as a whole cell.
inline int toCell(double v) { return static_cast<int>(roundHalfUp(v)); }
/// floor(v / 2), for negative numbers too (-3 gives -2).
constexpr std::int64_t floorHalf(std::int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }
constexpr int floorHalf(int v) { return static_cast<int>(floorHalf(static_cast<std::int64_t>(v))); }

/// The name without trailing " copy" groups (any case) and without a trailing space and number:
/// "Tree copy copy" and "Tree 2" give "Tree". Copies are named after it.
std::string baseName(std::string_view name);

/// A change to some fields of an object: each set member replaces that field.
struct ObjectPatch {
#define MORL_PATCH_MEMBER(field) std::optional<decltype(SceneObject::field)> field;
  MORL_OBJECT_PATCH_FIELDS(MORL_PATCH_MEMBER)
#undef MORL_PATCH_MEMBER

  /// Applies the patch and answers the patch that puts the old values back.
  ObjectPatch applyTo(SceneObject& object) const;
  bool empty() const;
  /// Roughly the memory the patch holds (see heldBytes).
  std::size_t bytes() const;
};

/// Roughly the memory a record holds, its own size and what its fields point to (names, paint,
/// placements, skin weights...), the Volume excepted: what the undo history is charged for
/// keeping a copy. An estimate: containers count their elements and a fixed cost per node.
std::size_t heldBytes(const SceneObject& object);
std::size_t heldBytes(const SurfaceMap& map);
std::size_t heldBytes(const UvMap& map);
std::size_t heldBytes(const std::vector<PaintLayer>& layers);

/// What a new object starts with (see Project::addObject). Other fields take their defaults.
struct NewObject {
  std::optional<std::string> name;  // default: a unique "Object"
  Vec3 position;
  Vec3 pivot;
  std::optional<std::string> parent;
  bool cut = false;
  bool group = false;
  std::optional<std::string> flipOf;
  std::optional<Vec3> tip;
  std::optional<PointLight> light;
  std::optional<Socket> socket;
  Collision collision = Collision::None;
  std::optional<ExternalLink> link;
  std::optional<std::string> variantOf;
  std::vector<std::array<int, 4>> cells;  // x, y, z, slot written into the new Volume
  std::optional<std::string> shareWith;   // an object whose Volume the new one shares; cells ignored
};

}  // namespace morl
