/*
 * Estimates the memory held by object records and patches, applies and inverts typed object
 * patches, strips copy suffixes from names, and picks the face-paint map being edited. The
 * estimate is built from a family of `extra` overloads, each counting what one kind of value
 * points to beyond its own size. heldBytes and ObjectPatch::bytes add a record's own size to that.
 * They, applyTo and empty all expand MORL_OBJECT_PATCH_FIELDS, so a field added to that list is
 * counted, applied, inverted and tested here with no further edits.
 */
#include "model/scene_object.h"

#include <algorithm>

namespace morl {
namespace {

// What a value points to beyond its own size. Every overload is declared before any template
// uses it, so that containers of records find the record's overload.
constexpr std::size_t kNodeBytes = 48;  // a map or hash node's links and bookkeeping
std::size_t extra(const std::string& text);
std::size_t extra(const PointLight& light);
std::size_t extra(const ExternalLink& link);
std::size_t extra(const Reach& reach);
std::size_t extra(const Constraint& constraint);
std::size_t extra(const SkinWeights& skin);
std::size_t extra(const PaintLayer& layer);
template <class T>
std::size_t extra(const std::optional<T>& value);
template <class T>
std::size_t extra(const std::vector<T>& list);
template <class K, class V>
std::size_t extra(const std::map<K, V>& map);
template <class V>
std::size_t extra(const FaceMap<V>& map);
template <class T>
std::size_t extra(const T&) {  // plain values: numbers, flags, vectors of three
  return 0;
}

// Capacities up to 15 are treated as held inside the string object itself; larger ones count a
// separate buffer of capacity + 1 bytes for the terminator, so a name with capacity 20 counts 21.
std::size_t extra(const std::string& text) { return text.capacity() > 15 ? text.capacity() + 1 : 0; }
std::size_t extra(const PointLight& light) { return extra(light.color); }
std::size_t extra(const ExternalLink& link) { return extra(link.path) + extra(link.stamp); }
std::size_t extra(const Reach& reach) { return extra(reach.target); }
std::size_t extra(const Constraint& constraint) { return extra(constraint.type) + extra(constraint.target); }
std::size_t extra(const SkinWeights& skin) { return extra(skin.bones) + extra(skin.cells); }
std::size_t extra(const PaintLayer& layer) { return extra(layer.id) + extra(layer.name) + extra(layer.map); }
template <class T>
std::size_t extra(const std::optional<T>& value) {
  return value ? extra(*value) : 0;
}
template <class T>
std::size_t extra(const std::vector<T>& list) {
  // Capacity rather than size, since reserved but unused elements take memory too; each element
  // then adds what it points to.
  std::size_t bytes = list.capacity() * sizeof(T);
  for (const T& item : list) bytes += extra(item);
  return bytes;
}
template <class K, class V>
std::size_t extra(const std::map<K, V>& map) {
  // Each map entry costs its key/value pair plus a fixed node overhead, before what the key and
  // value point to.
  std::size_t bytes = map.size() * (sizeof(std::pair<const K, V>) + kNodeBytes);
  for (const auto& [key, value] : map) bytes += extra(key) + extra(value);
  return bytes;
}
template <class V>
std::size_t extra(const FaceMap<V>& map) {
  // An entry, its place in the index and the index node.
  std::size_t bytes = map.size() * (sizeof(std::optional<std::pair<FaceKey, V>>) + sizeof(FaceKey) + sizeof(std::size_t) + kNodeBytes);
  // Face keys are four ints and point to nothing, so only the values add more.
  for (const auto& [key, value] : map) bytes += extra(value);
  return bytes;
}

}  // namespace

std::size_t heldBytes(const SceneObject& object) {
  // `id` is not in the patch field list, so it is added by hand.
  std::size_t bytes = sizeof(SceneObject) + extra(object.id);
#define MORL_EXTRA_FIELD(field) bytes += extra(object.field);
  MORL_OBJECT_PATCH_FIELDS(MORL_EXTRA_FIELD)
#undef MORL_EXTRA_FIELD
  return bytes;
}

std::size_t heldBytes(const SurfaceMap& map) { return sizeof(map) + extra(map); }
std::size_t heldBytes(const UvMap& map) { return sizeof(map) + extra(map); }
// The vector's own object plus its element storage and each layer's names and paint.
std::size_t heldBytes(const std::vector<PaintLayer>& layers) { return sizeof(layers) + extra(layers); }

std::size_t ObjectPatch::bytes() const {
  // An unset optional adds nothing, so an empty patch costs only its own size.
  std::size_t bytes = sizeof(ObjectPatch);
#define MORL_EXTRA_FIELD(field) bytes += extra(field);
  MORL_OBJECT_PATCH_FIELDS(MORL_EXTRA_FIELD)
#undef MORL_EXTRA_FIELD
  return bytes;
}

// Example: "Box 3 copy" loses " copy" to give "Box 3", then " 3" to give "Box"; "Box3" stays as it
// is, because no space precedes the digits.
std::string baseName(std::string_view name) {
  std::string base(name);
  // Only ASCII capitals are folded, so the " copy" match is ASCII case-insensitive.
  const auto lower = [](std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  };
  while (base.size() >= 5 && lower(base.substr(base.size() - 5)) == " copy") base.resize(base.size() - 5);
  std::size_t digits = base.size();
  while (digits > 0 && base[digits - 1] >= '0' && base[digits - 1] <= '9') --digits;
  // digits > 0 keeps an all-digit name such as "7" unchanged, since nothing precedes the number.
  if (digits < base.size() && digits > 0 && base[digits - 1] == ' ') base.resize(digits - 1);
  return base;
}

const SurfaceMap& SceneObject::paintedMap() const {
  if (paintLayers && !paintLayers->empty()) {
    // A missing layer index reads as 0, and an out-of-range one is pulled to the nearest layer:
    // index 5 with three layers uses layer 2, and -1 uses layer 0.
    const int at = std::clamp(paintLayer.value_or(0), 0, static_cast<int>(paintLayers->size()) - 1);
    return (*paintLayers)[static_cast<std::size_t>(at)].map;
  }
  return surface;
}

SurfaceMap& SceneObject::paintedMap() {
  // Reuses the const version; the cast is sound because this object is itself non-const.
  return const_cast<SurfaceMap&>(static_cast<const SceneObject&>(*this).paintedMap());
}

ObjectPatch ObjectPatch::applyTo(SceneObject& object) const {
  ObjectPatch inverse;
#define MORL_APPLY_FIELD(field)   \
  if (field) {                    \
    inverse.field = object.field; \
    object.field = *field;        \
  }
  MORL_OBJECT_PATCH_FIELDS(MORL_APPLY_FIELD)
#undef MORL_APPLY_FIELD
  return inverse;
}

bool ObjectPatch::empty() const {
  bool any = false;
// Empty when no field is set at all.
#define MORL_ANY_FIELD(field) any = any || field.has_value();
  MORL_OBJECT_PATCH_FIELDS(MORL_ANY_FIELD)
#undef MORL_ANY_FIELD
  return !any;
}

}  // namespace morl
