#include "model/scene_object.h"

#include <algorithm>

namespace morl {

std::string baseName(std::string_view name) {
  std::string base(name);
  const auto lower = [](std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  };
  while (base.size() >= 5 && lower(base.substr(base.size() - 5)) == " copy") base.resize(base.size() - 5);
  std::size_t digits = base.size();
  while (digits > 0 && base[digits - 1] >= '0' && base[digits - 1] <= '9') --digits;
  if (digits < base.size() && digits > 0 && base[digits - 1] == ' ') base.resize(digits - 1);
  return base;
}

const SurfaceMap& SceneObject::paintedMap() const {
  if (paintLayers && !paintLayers->empty()) {
    const int at = std::clamp(paintLayer.value_or(0), 0, static_cast<int>(paintLayers->size()) - 1);
    return (*paintLayers)[static_cast<std::size_t>(at)].map;
  }
  return surface;
}

SurfaceMap& SceneObject::paintedMap() {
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
#define MORL_ANY_FIELD(field) any = any || field.has_value();
  MORL_OBJECT_PATCH_FIELDS(MORL_ANY_FIELD)
#undef MORL_ANY_FIELD
  return !any;
}

}  // namespace morl
