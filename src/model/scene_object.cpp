#include "model/scene_object.h"

namespace morl {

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
