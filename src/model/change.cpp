/*
 * Folds one ChangeEvent into another so several applied steps report one event; anim stays unset
 * only when neither side set it.
 */
#include "model/change.h"

namespace morl {

void mergeChange(ChangeEvent& into, const ChangeEvent& from) {
  for (const auto& [id, chunks] : from.dirty) {
    DirtyChunks& target = into.dirty[id];
    for (const ChunkCoord& c : chunks.chunks()) target.add(c);
  }
  into.structure = into.structure || from.structure;
  into.full = into.full || from.full;
  if (into.anim || from.anim) into.anim = into.anim.value_or(false) || from.anim.value_or(false);
}

}  // namespace morl
