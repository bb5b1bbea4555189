// change.h - ChangeEvent: what one change of the document touched.
//
// `dirty` names, per object id, the chunks whose cells changed; an object listed with no chunks
// changed in a way that needs no new geometry (paint, skin, recolour, its Volume reference). A
// key "!" + id means "this object only"; without the mark, the project copies the entry to every
// object sharing the Volume (linked copies) when the event is emitted.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "model/dirty_chunks.h"

namespace morl {

struct ChangeEvent {
  std::map<std::string, DirtyChunks> dirty;
  bool structure = false;    // the object list, tree, names, positions, flags or the active object
  bool full = false;         // everything must be redrawn
  std::optional<bool> anim;  // clips, poses or the active clip (not set by default)

  /// An event naming one object with the given chunks (none: no geometry changed).
  static ChangeEvent forObject(const std::string& id, DirtyChunks chunks = {}) {
    ChangeEvent change;
    change.dirty.emplace(id, std::move(chunks));
    return change;
  }
  static ChangeEvent structural(bool full = false) {
    ChangeEvent change;
    change.structure = true;
    change.full = full;
    return change;
  }
};

/// A ChangeEvent with the defaults; set fields afterwards.
inline ChangeEvent makeChange() { return {}; }

/// Unions the chunk sets object by object and ORs the flags.
void mergeChange(ChangeEvent& into, const ChangeEvent& from);

}  // namespace morl
