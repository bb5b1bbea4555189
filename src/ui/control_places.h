// control_places.h - Where a window's controls were drawn last, by name: how tests point the
// pointer at a control without knowing the layout. Editor thread, inside an ImGui frame.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace morl::ui {

class ControlPlaces {
 public:
  /// Forgets every place (at the start of a frame's drawing).
  void clear() { places_.clear(); }
  /// Notes the ImGui item drawn last under `name`: its centre.
  void noteLastItem(const std::string& name);
  /// The centre noted under `name`; none when it was not drawn.
  std::optional<std::pair<float, float>> at(const std::string& name) const;

 private:
  std::map<std::string, std::pair<float, float>> places_;
};

}  // namespace morl::ui
