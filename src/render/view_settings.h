// view_settings.h - The camera's settings in the editor's `ui` record: the navigation style, the
// orbit speed, zooming and orbiting around the cursor, and the saved views by digit; with the
// texts the editor reports when they change.
//
// The record is JSON kept under "morl.ui" in the settings store, so everything read here is
// outside input: a field of the wrong type reads as its default, and a saved view that would put
// the camera somewhere meaningless (a coordinate that is not finite or beyond 1e6, a zoom outside
// 0.05 ... 80, the camera on its target) reads as absent.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <glm/vec3.hpp>

namespace morl {

/// Which mouse buttons orbit, pan and dolly (see buttonMapping in orbit_controls.h).
enum class NavStyle { Magica, Blender, Maya };
/// How fast a drag orbits.
enum class OrbitSpeed { Slow, Normal, Fast };

/// "magica", "blender", "maya"; any other text is Magica.
NavStyle navStyleFromText(std::string_view text);
std::string_view navStyleText(NavStyle style);
/// "Standard", "Middle-drag orbit", "Alt-drag orbit".
std::string_view navStyleLabel(NavStyle style);
/// The style's one-line explanation, e.g. "Right-drag orbits, middle-drag pans, wheel zooms."
std::string_view navStyleDescription(NavStyle style);
/// "Navigation: {label}. {description}", reported when a style is chosen.
std::string navigationToast(NavStyle style);

/// "slow", "normal", "fast"; any other text is Normal.
OrbitSpeed orbitSpeedFromText(std::string_view text);
std::string_view orbitSpeedText(OrbitSpeed speed);
/// "Slow", "Normal", "Fast".
std::string_view orbitSpeedLabel(OrbitSpeed speed);
/// The orbit controller's rotate speed: 0.25, 0.45 or 0.8.
double orbitSpeedValue(OrbitSpeed speed);

/// A camera kept under a digit: where it stood, what it looked at, which camera it was and the
/// orthographic camera's zoom.
struct SavedView {
  glm::dvec3 pos{0.0};
  glm::dvec3 target{0.0};
  bool ortho = false;
  double zoom = 1;
  bool operator==(const SavedView&) const = default;
};

inline constexpr double kSavedViewMaxCoordinate = 1e6;
inline constexpr double kSavedViewMinZoom = 0.05;
inline constexpr double kSavedViewMaxZoom = 80;

/// Whether the camera can go there: every number finite, coordinates within +-1e6, zoom within
/// 0.05 ... 80, and the camera not on its target.
bool usableSavedView(const SavedView& view);

/// The camera's fields of the `ui` record, with their defaults.
struct ViewSettings {
  NavStyle nav = NavStyle::Magica;
  OrbitSpeed orbitSpeed = OrbitSpeed::Normal;
  bool zoomToCursor = true;       // the wheel zooms toward the point under the pointer
  bool orbitAroundCursor = true;  // an orbit turns around the cell under the pointer
  std::array<std::optional<SavedView>, 9> views{};  // views[n - 1] is the view of digit n

  /// The view saved under `digit` (1 ... 9); none for any other digit or an empty slot.
  const std::optional<SavedView>& view(int digit) const;
  bool operator==(const ViewSettings&) const = default;
};

/// The settings as kept in the `ui` record: "nav" and "orbitSpeed" (texts), "zoomToCursor" and
/// "orbitAroundCursor" (booleans), "views" (an object keyed "1" ... "9", each
/// {"pos": [x, y, z], "target": [x, y, z], "ortho": bool, "zoom": number}; a missing "ortho"
/// reads as false and a missing "zoom" as 1). Anything else is ignored; see the note at the top.
ViewSettings viewSettingsFromUiRecord(std::string_view record);
/// The record with those five fields written from `settings` (views that are not usable are
/// left out); its other fields stay. A record that is not a JSON object starts afresh.
std::string recordWithViewSettings(std::string_view record, const ViewSettings& settings);

/// "Saved view {n}. Alt+{n} brings you back here."
std::string savedViewText(int digit);
/// "No view {n} yet. Ctrl+Alt+{n} saves the current one."
std::string missingViewText(int digit);

}  // namespace morl
