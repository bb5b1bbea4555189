/*
 * Keeps each named control's centre, the midpoint of the last ImGui item's rectangle, in a map by
 * name; noting a name again overwrites its place.
 */
#include "ui/control_places.h"

#include <imgui.h>

namespace morl::ui {

void ControlPlaces::noteLastItem(const std::string& name) {
  const ImVec2 low = ImGui::GetItemRectMin(), high = ImGui::GetItemRectMax();
  places_[name] = {(low.x + high.x) / 2, (low.y + high.y) / 2};
}

std::optional<std::pair<float, float>> ControlPlaces::at(const std::string& name) const {
  const auto found = places_.find(name);
  if (found == places_.end()) return std::nullopt;
  return found->second;
}

}  // namespace morl::ui
