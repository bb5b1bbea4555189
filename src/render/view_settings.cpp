/*
 * Maps navigation styles and orbit speeds to and from their stored text, menu labels, descriptions
 * and speed values through two constant tables, and reads and writes these settings in the JSON
 * `ui` record. Reading starts from a default ViewSettings and replaces a field only when the
 * record holds it with the right JSON type. Saved views are numbered slots stored under the keys
 * "1", "2" and so on. A saved view must pass usableSavedView both when it is read and when it is
 * written.
 */
#include "render/view_settings.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <nlohmann/json.hpp>

#include "core/json_input.h"

namespace morl {

namespace {

// One row of kNavStyles, tying a NavStyle to its stored text, its menu label and its description.
struct NavStyleEntry {
  NavStyle style;
  std::string_view text, label, description;
};

// navStyleFromText falls back to Magica for unknown text, and the first row serves as entry()'s
// fallback for an enum value missing from the table.
constexpr NavStyleEntry kNavStyles[] = {
    {NavStyle::Magica, "magica", "Standard", "Right-drag orbits, middle-drag pans, wheel zooms."},
    {NavStyle::Blender, "blender", "Middle-drag orbit",
     "Middle-drag orbits, Shift+middle pans, wheel zooms, right-click opens menus."},
    {NavStyle::Maya, "maya", "Alt-drag orbit",
     "Alt+left orbits, Alt+middle pans, Alt+right zooms; middle-drag pans, right-drag orbits."},
};

struct OrbitSpeedEntry {
  OrbitSpeed speed;
  std::string_view text, label;
  double value;
};

// `value` is what orbitSpeedValue answers; the Normal row, at index 1, is entry()'s fallback.
constexpr OrbitSpeedEntry kOrbitSpeeds[] = {
    {OrbitSpeed::Slow, "slow", "Slow", 0.25},
    {OrbitSpeed::Normal, "normal", "Normal", 0.45},
    {OrbitSpeed::Fast, "fast", "Fast", 0.8},
};

// A linear search; a NavStyle absent from the table gets the first row, Magica.
const NavStyleEntry& entry(NavStyle style) {
  for (const NavStyleEntry& e : kNavStyles)
    if (e.style == style) return e;
  return kNavStyles[0];
}

// A missing speed falls back to kOrbitSpeeds[1], Normal, the same default orbitSpeedFromText uses.
const OrbitSpeedEntry& entry(OrbitSpeed speed) {
  for (const OrbitSpeedEntry& e : kOrbitSpeeds)
    if (e.speed == speed) return e;
  return kOrbitSpeeds[1];
}

// Whole numbers are written without a fraction, as the rest of the record is.
nlohmann::ordered_json numberJson(double value) {
  // Below 2^53 every whole double converts to int64 exactly. For example, 2.0 is written as 2 and
  // 2.5 stays 2.5; NaN and infinity fail isfinite and are written as doubles.
  constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
  if (std::isfinite(value) && std::floor(value) == value && std::abs(value) < kExactIntegers) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

nlohmann::ordered_json vectorJson(const glm::dvec3& v) {
  return nlohmann::ordered_json::array({numberJson(v.x), numberJson(v.y), numberJson(v.z)});
}

// Needs exactly three numeric elements; one non-number rejects the whole vector, so [1, "2", 3]
// gives none.
std::optional<glm::dvec3> vectorFromJson(const nlohmann::ordered_json& json) {
  if (!json.is_array() || json.size() != 3) return std::nullopt;
  glm::dvec3 v{0.0};
  for (int i = 0; i < 3; ++i) {
    if (!json[static_cast<std::size_t>(i)].is_number()) return std::nullopt;
    v[i] = json[static_cast<std::size_t>(i)].get<double>();
  }
  return v;
}

// pos and target are required. ortho and zoom are optional and keep SavedView's defaults when
// absent, but a wrong type rejects the view. The final usableSavedView check also rejects
// out-of-range values.
std::optional<SavedView> savedViewFromJson(const nlohmann::ordered_json& json) {
  if (!json.is_object()) return std::nullopt;
  SavedView view;
  const auto pos = json.find("pos");
  const auto target = json.find("target");
  if (pos == json.end() || target == json.end()) return std::nullopt;
  const auto p = vectorFromJson(*pos);
  const auto t = vectorFromJson(*target);
  if (!p || !t) return std::nullopt;
  view.pos = *p;
  view.target = *t;
  if (const auto ortho = json.find("ortho"); ortho != json.end()) {
    if (!ortho->is_boolean()) return std::nullopt;
    view.ortho = ortho->get<bool>();
  }
  if (const auto zoom = json.find("zoom"); zoom != json.end()) {
    if (!zoom->is_number()) return std::nullopt;
    view.zoom = zoom->get<double>();
  }
  if (!usableSavedView(view)) return std::nullopt;
  return view;
}

// Each coordinate must be finite and no larger in magnitude than kSavedViewMaxCoordinate.
bool usableVector(const glm::dvec3& v) {
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(v[i]) || std::abs(v[i]) > kSavedViewMaxCoordinate) return false;
  return true;
}

}  // namespace

NavStyle navStyleFromText(std::string_view text) {
  for (const NavStyleEntry& e : kNavStyles)
    if (e.text == text) return e.style;
  return NavStyle::Magica;
}
std::string_view navStyleText(NavStyle style) { return entry(style).text; }
std::string_view navStyleLabel(NavStyle style) { return entry(style).label; }
std::string_view navStyleDescription(NavStyle style) { return entry(style).description; }
std::string navigationToast(NavStyle style) {
  return fmt::format("Navigation: {}. {}", navStyleLabel(style), navStyleDescription(style));
}

OrbitSpeed orbitSpeedFromText(std::string_view text) {
  for (const OrbitSpeedEntry& e : kOrbitSpeeds)
    if (e.text == text) return e.speed;
  return OrbitSpeed::Normal;
}
std::string_view orbitSpeedText(OrbitSpeed speed) { return entry(speed).text; }
std::string_view orbitSpeedLabel(OrbitSpeed speed) { return entry(speed).label; }
double orbitSpeedValue(OrbitSpeed speed) { return entry(speed).value; }

// The zoom bounds are inclusive, so a zoom equal to kSavedViewMinZoom or kSavedViewMaxZoom is
// accepted.
bool usableSavedView(const SavedView& view) {
  if (!usableVector(view.pos) || !usableVector(view.target)) return false;
  if (!std::isfinite(view.zoom) || view.zoom < kSavedViewMinZoom || view.zoom > kSavedViewMaxZoom) return false;
  // Coordinates are at most 1e6, so a gap this small is the camera sitting on its target.
  return glm::length(view.pos - view.target) > 1e-6;
}

// Digits count from 1, so digit 1 reads views[0]. An out-of-range digit returns the static empty
// optional, which keeps the returned reference valid.
const std::optional<SavedView>& ViewSettings::view(int digit) const {
  static const std::optional<SavedView> kNone;
  if (digit < 1 || digit > static_cast<int>(views.size())) return kNone;
  return views[static_cast<std::size_t>(digit - 1)];
}

ViewSettings viewSettingsFromUiRecord(std::string_view record) {
  ViewSettings settings;
  const nlohmann::ordered_json json = parseRecordObject(record);
  if (const auto nav = json.find("nav"); nav != json.end() && nav->is_string()) {
    settings.nav = navStyleFromText(nav->get_ref<const std::string&>());
  }
  if (const auto speed = json.find("orbitSpeed"); speed != json.end() && speed->is_string()) {
    settings.orbitSpeed = orbitSpeedFromText(speed->get_ref<const std::string&>());
  }
  if (const auto flag = json.find("zoomToCursor"); flag != json.end() && flag->is_boolean()) {
    settings.zoomToCursor = flag->get<bool>();
  }
  if (const auto flag = json.find("orbitAroundCursor"); flag != json.end() && flag->is_boolean()) {
    settings.orbitAroundCursor = flag->get<bool>();
  }
  if (const auto views = json.find("views"); views != json.end() && views->is_object()) {
    // Each slot i is read from key i + 1. A key that is present but invalid leaves that slot
    // empty.
    for (std::size_t i = 0; i < settings.views.size(); ++i) {
      const auto saved = views->find(std::to_string(i + 1));
      if (saved != views->end()) settings.views[i] = savedViewFromJson(*saved);
    }
  }
  return settings;
}

// Only these five keys are assigned, so any other keys of the parsed record are left as they were.
std::string recordWithViewSettings(std::string_view record, const ViewSettings& settings) {
  nlohmann::ordered_json json = parseRecordObject(record);
  json["nav"] = std::string(navStyleText(settings.nav));
  json["orbitSpeed"] = std::string(orbitSpeedText(settings.orbitSpeed));
  json["zoomToCursor"] = settings.zoomToCursor;
  json["orbitAroundCursor"] = settings.orbitAroundCursor;
  // The views object is rebuilt from scratch, so empty or unusable slots are dropped instead of
  // being carried over from the old record. For example, saving slots 1 and 3 writes only the keys
  // "1" and "3".
  nlohmann::ordered_json views = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < settings.views.size(); ++i) {
    const std::optional<SavedView>& view = settings.views[i];
    if (!view || !usableSavedView(*view)) continue;
    views[std::to_string(i + 1)] = {{"pos", vectorJson(view->pos)},
                                    {"target", vectorJson(view->target)},
                                    {"ortho", view->ortho},
                                    {"zoom", numberJson(view->zoom)}};
  }
  json["views"] = std::move(views);
  return recordText(json);
}

// The placeholder {0} is used twice, so digit 2 gives "Saved view 2. Alt+2 brings you back here."
std::string savedViewText(int digit) { return fmt::format("Saved view {0}. Alt+{0} brings you back here.", digit); }

std::string missingViewText(int digit) {
  return fmt::format("No view {0} yet. Ctrl+Alt+{0} saves the current one.", digit);
}

}  // namespace morl
