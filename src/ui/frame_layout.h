// frame_layout.h - The main window's frame without any drawing: its fields of the `ui` record,
// the interface scale, the columns' widths with their resizers and the room kept for the
// viewport, the toolbar strip's fit level and the status bar's tip text.
//
// Widths are in the frame's own pixels: the window's size divided by the interface scale.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/editor_state.h"
#include "render/viewport_scene.h"

namespace morl::ui {

// --- Fields -----------------------------------------------------------------------------------------

/// A column's allowed widths and the width a double-click on its resizer restores.
struct ColumnRange {
  int low = 0;
  int high = 0;
  int reset = 0;
  int clamp(double width) const;
};

namespace frame {
inline constexpr ColumnRange kPalette{150, 360, 188};
inline constexpr ColumnRange kTools{190, 420, 224};
inline constexpr ColumnRange kRight{230, 520, 272};
inline constexpr int kViewportRoom = 520;  // the viewport keeps at least this much where it can
inline constexpr std::array<int, 4> kScales = {90, 100, 110, 125};  // uiScale, percent
inline constexpr std::string_view kResizerTitle = "Drag to resize. Double-click to reset.";
}  // namespace frame

/// The frame's fields of the `ui` record.
struct FrameSettings {
  int paletteW = frame::kPalette.reset;
  int toolsW = frame::kTools.reset;
  int rightW = frame::kRight.reset;
  bool showLeft = true;
  bool showRight = true;
  std::string theme = "dark";  // "system", "dark", "light", "grey" or "contrast"
  int uiScale = 100;           // one of frame::kScales
  bool lowPower = true;        // save power while the window is in the background
  bool operator==(const FrameSettings&) const = default;
};

/// Registers the fields with their defaults and checks (a width within its range, a scale of
/// frame::kScales, a known theme, booleans).
void registerFrameFields(EditorState& state);
/// The fields as the record holds them (registered first).
FrameSettings frameSettings(const EditorState& state);
/// Writes the fields that differ.
void storeFrameSettings(EditorState& state, const FrameSettings& settings);

// --- Scale ------------------------------------------------------------------------------------------

/// The X resource database's "Xft.dpi" value, when it holds a positive number.
std::optional<double> xftDpi(std::string_view resources);
/// The factor every size is multiplied by: uiScale / 100 x the display's scale (a scale that is
/// not finite and positive counts as 1).
double interfaceScale(int uiScale, double displayScale);

// --- Columns ----------------------------------------------------------------------------------------

/// The width a resizer gives its column: the width at the press plus the pointer's travel since
/// (minus it for the right panel, whose resizer is on its left), rounded and clamped.
int resizedWidth(const ColumnRange& range, int widthAtPress, double travel, bool rightPanel);

/// Whether the left columns show: `showLeft` in the model and paint workspaces.
bool leftColumnsShown(const FrameSettings& settings, Workspace workspace);

/// Keeps room for the viewport in a window `windowWidth` wide: the excess of the shown columns
/// plus 520 over the width comes off the right panel (down to 230), then the tools column (down
/// to 190), then the palette column (down to 150), each no more than what is left of it. Hidden
/// columns keep their widths.
FrameSettings keepRoom(FrameSettings settings, Workspace workspace, double windowWidth);

/// Where the columns lie in a window `windowWidth` wide, from the left: the palette column,
/// the tools column and the centre (strip and viewport) end at these x; the right panel fills
/// the rest. Hidden columns take no width.
struct ColumnEdges {
  double paletteEnd = 0;
  double toolsEnd = 0;
  double centreEnd = 0;
};
ColumnEdges columnEdges(const FrameSettings& settings, Workspace workspace, double windowWidth);

// --- Toolbar strip and status bar --------------------------------------------------------------------

/// The strip's fit level, 0 ... 6: the lowest level whose content (contentWidths[level], as
/// measured) is at most 1 pixel wider than the strip; 6 when none fits.
int fitLevel(const std::array<double, 7>& contentWidths, double stripWidth);

/// What the status bar's tip depends on.
struct TipSituation {
  Workspace workspace = Workspace::Model;
  bool worldView = false;
  std::string tool = "attach";  // "attach", "erase", "paint", "select", "move"
  std::string brush = "face";   // with attach, erase and paint: "face", "box", "line", "fill", "terrain", ...
};
/// The status bar's tip: the first rule that applies.
std::string_view tipText(const TipSituation& situation);

}  // namespace morl::ui
