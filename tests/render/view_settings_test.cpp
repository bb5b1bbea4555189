/*
 * Tests how view settings are read from and written to the JSON UI record. Each field falls back
 * to its default when missing or of the wrong kind, and a record that is not a readable JSON
 * object yields all defaults. Saved views use keys "1".."9", and each one is checked on its own
 * for a position, a target and an optional ortho flag and zoom inside fixed limits. Writing keeps
 * unrelated fields, replaces the whole views object and leaves out unusable views, and reading
 * back gives equal settings. The remaining tests pin the nav-style and orbit-speed texts and the
 * user-facing messages.
 */
#include "render/view_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace morl {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(ViewSettingsRecord, FieldsOfTheWrongKindReadAsDefaults) {
  const ViewSettings defaults;
  EXPECT_EQ(defaults.nav, NavStyle::Magica);
  EXPECT_EQ(defaults.orbitSpeed, OrbitSpeed::Normal);
  EXPECT_TRUE(defaults.zoomToCursor);
  EXPECT_TRUE(defaults.orbitAroundCursor);
  // No saved view exists by default in any slot 1 to 9.
  for (int digit = 1; digit <= 9; ++digit) EXPECT_FALSE(defaults.view(digit));

  const char* records[] = {
      "",
      "not json",
      "[1, 2]",
      R"({"nav": 3, "orbitSpeed": true, "zoomToCursor": "no", "orbitAroundCursor": 0, "views": []})",
      R"({"nav": "Blender", "orbitSpeed": "faster"})",  // texts are exact
      R"({"views": {"1": [1e400, 0, 0]}})",             // not JSON at all: the number overflows
  };
  for (const char* record : records) {
    SCOPED_TRACE(record);
    EXPECT_EQ(viewSettingsFromUiRecord(record), defaults);
  }
}

TEST(ViewSettingsRecord, ReadsEachField) {
  const ViewSettings settings = viewSettingsFromUiRecord(
      R"({"display": {"grid": false}, "nav": "maya", "orbitSpeed": "fast", "zoomToCursor": false,
          "orbitAroundCursor": false, "views": {"3": {"pos": [1, 2.5, -3], "target": [0, 0, 0], "ortho": true,
          "zoom": 2}}})");
  EXPECT_EQ(settings.nav, NavStyle::Maya);
  EXPECT_EQ(settings.orbitSpeed, OrbitSpeed::Fast);
  EXPECT_FALSE(settings.zoomToCursor);
  EXPECT_FALSE(settings.orbitAroundCursor);
  ASSERT_TRUE(settings.view(3));
  EXPECT_EQ(*settings.view(3), (SavedView{{1, 2.5, -3}, {0, 0, 0}, true, 2}));
  EXPECT_FALSE(settings.view(2));
  // Slots outside 1..9 are always empty.
  EXPECT_FALSE(settings.view(0));
  EXPECT_FALSE(settings.view(10));
}

TEST(ViewSettingsRecord, StylesAndSpeedsByText) {
  struct NavCase {
    const char* text;
    NavStyle style;
  };
  const NavCase navs[] = {
      {"magica", NavStyle::Magica}, {"blender", NavStyle::Blender}, {"maya", NavStyle::Maya},
      {"houdini", NavStyle::Magica}, {"", NavStyle::Magica},
  };
  for (const NavCase& c : navs) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(navStyleFromText(c.text), c.style);
  }
  struct SpeedCase {
    const char* text;
    OrbitSpeed speed;
    double value;
    const char* label;
  };
  const SpeedCase speeds[] = {
      {"slow", OrbitSpeed::Slow, 0.25, "Slow"},
      {"normal", OrbitSpeed::Normal, 0.45, "Normal"},
      {"fast", OrbitSpeed::Fast, 0.8, "Fast"},
      {"ludicrous", OrbitSpeed::Normal, 0.45, "Normal"},
  };
  for (const SpeedCase& c : speeds) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(orbitSpeedFromText(c.text), c.speed);
    // The speed values are compared exactly, so they must be stored as these literals.
    EXPECT_EQ(orbitSpeedValue(c.speed), c.value);
    EXPECT_EQ(orbitSpeedLabel(c.speed), c.label);
  }
}

TEST(ViewSettingsSavedViews, OnlyPlacesACameraCanGoCount) {
  struct Case {
    const char* name;
    const char* json;  // the view under "1"
    bool present;
  };
  // The cases show the limits: coordinates up to 1e6 in size pass while 1.5e6 and 2e6 fail, and
  // zoom 0.05 and 80 pass while 0.01, 0 and 100 fail. Ortho and zoom may be missing, but not of
  // the wrong kind.
  const Case cases[] = {
      {"whole", R"({"pos": [30, 26, 30], "target": [0, 2, 0], "ortho": false, "zoom": 1})", true},
      {"without ortho and zoom", R"({"pos": [30, 26, 30], "target": [0, 2, 0]})", true},
      {"at the limits", R"({"pos": [1e6, -1e6, 0], "target": [0, 0, 0], "zoom": 80})", true},
      {"smallest zoom", R"({"pos": [1, 0, 0], "target": [0, 0, 0], "zoom": 0.05})", true},
      {"too far out", R"({"pos": [2e6, 0, 0], "target": [0, 0, 0]})", false},
      {"target too far out", R"({"pos": [0, 0, 1], "target": [0, -1.5e6, 0]})", false},
      {"zoom too small", R"({"pos": [1, 0, 0], "target": [0, 0, 0], "zoom": 0.01})", false},
      {"zoom too large", R"({"pos": [1, 0, 0], "target": [0, 0, 0], "zoom": 100})", false},
      {"zoom zero", R"({"pos": [1, 0, 0], "target": [0, 0, 0], "zoom": 0})", false},
      {"camera on its target", R"({"pos": [4, 4, 4], "target": [4, 4, 4]})", false},
      {"two coordinates", R"({"pos": [1, 2], "target": [0, 0, 0]})", false},
      {"four coordinates", R"({"pos": [1, 2, 3, 4], "target": [0, 0, 0]})", false},
      {"a text coordinate", R"({"pos": [1, "2", 3], "target": [0, 0, 0]})", false},
      {"a null coordinate", R"({"pos": [1, null, 3], "target": [0, 0, 0]})", false},
      {"an object position", R"({"pos": {"x": 1, "y": 2, "z": 3}, "target": [0, 0, 0]})", false},
      {"no target", R"({"pos": [1, 2, 3]})", false},
      {"ortho as text", R"({"pos": [1, 2, 3], "target": [0, 0, 0], "ortho": "yes"})", false},
      {"zoom as text", R"({"pos": [1, 2, 3], "target": [0, 0, 0], "zoom": "2"})", false},
      {"not an object", R"([1, 2, 3])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string record =
        std::string(R"({"views": {"1": )") + c.json + R"(, "2": {"pos": [5, 5, 5], "target": [0, 0, 0]}}})";
    const ViewSettings settings = viewSettingsFromUiRecord(record);
    EXPECT_EQ(settings.view(1).has_value(), c.present);
    EXPECT_TRUE(settings.view(2)) << "a bad view leaves the others";
  }
}

TEST(ViewSettingsSavedViews, NumbersThatAreNotFiniteAreNeverUsable) {
  // This view passes; each loop below breaks one number at a time.
  const SavedView good{{1, 2, 3}, {0, 0, 0}, false, 1};
  EXPECT_TRUE(usableSavedView(good));
  // JSON cannot carry these values, so usableSavedView is tested directly.
  for (const double bad : {kNaN, kInfinity, -kInfinity}) {
    SCOPED_TRACE(bad);
    for (int axis = 0; axis < 3; ++axis) {
      SavedView view = good;
      view.pos[axis] = bad;
      EXPECT_FALSE(usableSavedView(view));
      view = good;
      view.target[axis] = bad;
      EXPECT_FALSE(usableSavedView(view));
    }
    SavedView view = good;
    view.zoom = bad;
    EXPECT_FALSE(usableSavedView(view));
  }
}

TEST(ViewSettingsRecord, WritesAndReadsBack) {
  ViewSettings settings;
  settings.nav = NavStyle::Blender;
  settings.orbitSpeed = OrbitSpeed::Slow;
  settings.zoomToCursor = false;
  // Index 0 is written under key "1" and index 8 under "9".
  settings.views[0] = SavedView{{30, 26, 30}, {0, 2, 0}, false, 1};
  settings.views[8] = SavedView{{-1.25, 1e-3, 7}, {3, 0.5, 1}, true, 12.5};
  // The base record's malformed "views" entry must be replaced, not merged.
  const std::string record = recordWithViewSettings(R"({"display": {"grid": false}, "views": {"4": 1}})", settings);
  EXPECT_EQ(viewSettingsFromUiRecord(record), settings);

  const nlohmann::json json = nlohmann::json::parse(record);
  EXPECT_EQ(json["display"], nlohmann::json::parse(R"({"grid": false})")) << "other fields stay";
  EXPECT_EQ(json["nav"], "blender");
  EXPECT_EQ(json["orbitSpeed"], "slow");
  EXPECT_FALSE(json["views"].contains("4")) << "the views are written whole";
  // The writer emits compact JSON, with whole numbers written as 30, not 30.0.
  EXPECT_NE(record.find(R"("pos":[30,26,30])"), std::string::npos) << "whole numbers without a fraction: " << record;

  // A view that is not usable is left out rather than written as null.
  settings.views[4] = SavedView{{kNaN, 0, 0}, {0, 0, 0}, false, 1};
  const std::string withBad = recordWithViewSettings("", settings);
  EXPECT_FALSE(nlohmann::json::parse(withBad)["views"].contains("5"));
  settings.views[4].reset();
  // Reading back equals the settings with that slot emptied, so omitting a view loses nothing
  // else.
  EXPECT_EQ(viewSettingsFromUiRecord(withBad), settings);
}

TEST(ViewSettingsTexts, SaveGoAndNavigation) {
  EXPECT_EQ(savedViewText(3), "Saved view 3. Alt+3 brings you back here.");
  EXPECT_EQ(missingViewText(5), "No view 5 yet. Ctrl+Alt+5 saves the current one.");
  struct Case {
    NavStyle style;
    const char* text;
    const char* toast;
  };
  const Case cases[] = {
      {NavStyle::Magica, "magica", "Navigation: Standard. Right-drag orbits, middle-drag pans, wheel zooms."},
      {NavStyle::Blender, "blender",
       "Navigation: Middle-drag orbit. Middle-drag orbits, Shift+middle pans, wheel zooms, right-click opens menus."},
      {NavStyle::Maya, "maya",
       "Navigation: Alt-drag orbit. Alt+left orbits, Alt+middle pans, Alt+right zooms; middle-drag pans, right-drag "
       "orbits."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(navStyleText(c.style), c.text);
    EXPECT_EQ(navigationToast(c.style), c.toast);
  }
}

}  // namespace
}  // namespace morl
