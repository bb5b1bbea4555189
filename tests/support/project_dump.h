// project_dump.h - A canonical text form of a Project's state, for comparing states in tests.
#pragma once

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "model/project.h"

namespace morl::testing {

// The dump has the object order, the active id, and then one line per object in objects() order.
// Two projects whose dumps are equal match in every printed field, so a test can check that an
// undo or a reload restored a state.
inline std::string dumpProject(const Project& project) {
  std::ostringstream out;
  out << "order:";
  for (const std::string& id : project.order()) out << ' ' << id;
  out << "\nactive: " << project.activeId() << '\n';
  std::map<const Volume*, std::string> volumeNames;  // linked copies show the same name
  for (const SceneObject* o : project.objects()) {
    // Names are keyed by the volume pointer. A new map entry starts empty, so the first object
    // seen with a volume names it after itself. For example, if objects a and b share one volume
    // and a comes first, both lines print vol(a).
    std::string& volumeName = volumeNames[o->volume.get()];
    if (volumeName.empty()) volumeName = "vol(" + o->id + ")";
    out << o->id << " \"" << o->name << "\" pos " << o->position.x << ',' << o->position.y << ',' << o->position.z
        << " pivot " << o->pivot.x << ',' << o->pivot.y << ',' << o->pivot.z << " visible " << o->visible << " locked "
        << o->locked << " parent " << o->parent.value_or("-") << " cut " << o->cut << " group " << o->group << " tag "
        << o->tag << " collision " << static_cast<int>(o->collision) << " variantOf " << o->variantOf.value_or("-");
    // The box, light and socket parts are printed only when the object has them.
    if (o->box) out << " box " << o->box->min[0] << ',' << o->box->min[1] << ',' << o->box->min[2] << ".." << o->box->max[0] << ','
                    << o->box->max[1] << ',' << o->box->max[2];
    if (o->light) out << " light " << o->light->color << ' ' << o->light->power;
    if (o->socket) out << " socket";
    out << ' ' << volumeName << " cells";
    std::vector<std::tuple<int, int, int, int>> cells;
    o->volume->forEach([&](int x, int y, int z, std::uint8_t slot) { cells.emplace_back(x, y, z, slot); });
    // Sorting by x, y, z and then slot makes the text independent of the order in which forEach
    // visits the cells.
    std::sort(cells.begin(), cells.end());
    for (const auto& [x, y, z, slot] : cells) out << ' ' << x << ',' << y << ',' << z << '=' << slot;
    out << '\n';
  }
  return out.str();
}

}  // namespace morl::testing
