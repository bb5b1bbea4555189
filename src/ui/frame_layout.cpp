/*
 * Computes the main window's frame without drawing: its fields of the EditorState ui record, the
 * interface scale, column widths and edges, the toolbar fit level and the status tip.
 * registerFrameFields gives each field a default and a check; frameSettings reads them back field
 * by field, falling back to the defaults on a wrong JSON type and clamping widths again. keepRoom
 * narrows the shown columns for a window's width, and columnEdges turns the widths into x
 * positions.
 */
#include "ui/frame_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace morl::ui {

using Json = EditorState::Json;

int ColumnRange::clamp(double width) const {
  // A non-finite width gives the reset width; otherwise it is rounded then clamped:
  // kPalette.clamp(400.4) is 360, kPalette.clamp(NaN) is 188.
  if (!std::isfinite(width)) return reset;
  return static_cast<int>(std::clamp(std::lround(width), static_cast<long>(low), static_cast<long>(high)));
}

// --- Fields -----------------------------------------------------------------------------------------

namespace {

// The names the theme check accepts; frameSettings itself takes any stored string.
constexpr std::array<std::string_view, 5> kThemes = {"system", "dark", "light", "grey", "contrast"};

// The stored-width check uses the column's own range, so the record's check and clamp share the
// same bounds.
EditorState::Check width(const ColumnRange& range) { return EditorState::number(range.low, range.high, true); }

// A number is truncated toward zero, 190.9 giving 190; any other JSON type gives the fallback.
int intOf(const Json& value, int fallback) { return value.is_number() ? static_cast<int>(value.get<double>()) : fallback; }
bool boolOf(const Json& value, bool fallback) { return value.is_boolean() ? value.get<bool>() : fallback; }

}  // namespace

void registerFrameFields(EditorState& state) {
  const FrameSettings defaults;
  state.field("paletteW", defaults.paletteW, width(frame::kPalette));
  state.field("toolsW", defaults.toolsW, width(frame::kTools));
  state.field("rightW", defaults.rightW, width(frame::kRight));
  state.field("showLeft", defaults.showLeft);
  state.field("showRight", defaults.showRight);
  state.field("theme", defaults.theme, EditorState::oneOf(std::vector<std::string>(kThemes.begin(), kThemes.end())));
  // Only a number exactly equal to a member of kScales passes, 110 for example; 105 or a string
  // returns nullopt.
  state.field("uiScale", defaults.uiScale, [](const Json& stored) -> std::optional<Json> {
    if (!stored.is_number()) return std::nullopt;
    const double value = stored.get<double>();
    for (const int scale : frame::kScales) {
      if (value == scale) return scale;
    }
    return std::nullopt;
  });
  state.field("lowPower", defaults.lowPower);
}

FrameSettings frameSettings(const EditorState& state) {
  FrameSettings settings;
  settings.paletteW = frame::kPalette.clamp(intOf(state.get("paletteW"), settings.paletteW));
  settings.toolsW = frame::kTools.clamp(intOf(state.get("toolsW"), settings.toolsW));
  settings.rightW = frame::kRight.clamp(intOf(state.get("rightW"), settings.rightW));
  settings.showLeft = boolOf(state.get("showLeft"), settings.showLeft);
  settings.showRight = boolOf(state.get("showRight"), settings.showRight);
  if (const Json& theme = state.get("theme"); theme.is_string()) settings.theme = theme.get<std::string>();
  // uiScale is taken as stored, with no kScales check here.
  settings.uiScale = intOf(state.get("uiScale"), settings.uiScale);
  settings.lowPower = boolOf(state.get("lowPower"), settings.lowPower);
  return settings;
}

void storeFrameSettings(EditorState& state, const FrameSettings& settings) {
  // Every field is passed to set, in registration order.
  state.set("paletteW", settings.paletteW);
  state.set("toolsW", settings.toolsW);
  state.set("rightW", settings.rightW);
  state.set("showLeft", settings.showLeft);
  state.set("showRight", settings.showRight);
  state.set("theme", settings.theme);
  state.set("uiScale", settings.uiScale);
  state.set("lowPower", settings.lowPower);
}

// --- Scale ------------------------------------------------------------------------------------------

std::optional<double> xftDpi(std::string_view resources) {
  constexpr std::string_view kName = "Xft.dpi:";
  std::size_t at = 0;
  while (at < resources.size()) {
    // The last line may lack a newline: find gives npos and min cuts the line at the end of the
    // text.
    const std::size_t end = std::min(resources.find('\n', at), resources.size());
    const std::string_view line = resources.substr(at, end - at);
    at = end + 1;
    // Only a line starting exactly with "Xft.dpi:" counts, and the first such line decides even
    // when its value is unusable.
    if (line.substr(0, kName.size()) != kName) continue;
    const std::string value(line.substr(kName.size()));
    char* stop = nullptr;
    // strtod skips leading blanks, so "Xft.dpi:\t144" gives 144; stop left at the start means no
    // number was read.
    const double dpi = std::strtod(value.c_str(), &stop);
    if (stop == value.c_str() || !std::isfinite(dpi) || dpi <= 0) return std::nullopt;
    return dpi;
  }
  return std::nullopt;
}

double interfaceScale(int uiScale, double displayScale) {
  const double display = std::isfinite(displayScale) && displayScale > 0 ? displayScale : 1.0;
  // uiScale 125 on a display scale of 1.5 gives 1.875; a uiScale of 0 or less counts as 100.
  const double size = uiScale > 0 ? uiScale : 100;
  return size / 100.0 * display;
}

// --- Columns ----------------------------------------------------------------------------------------

int resizedWidth(const ColumnRange& range, int widthAtPress, double travel, bool rightPanel) {
  // Right panel at 272 with the pointer moved 30 pixels right: 272 - 30 = 242, within kRight.
  return range.clamp(widthAtPress + (rightPanel ? -travel : travel));
}

bool leftColumnsShown(const FrameSettings& settings, Workspace workspace) {
  return settings.showLeft && (workspace == Workspace::Model || workspace == Workspace::Paint);
}

FrameSettings keepRoom(FrameSettings settings, Workspace workspace, double windowWidth) {
  const bool left = leftColumnsShown(settings, workspace);
  const bool right = settings.showRight;
  const int l = left ? settings.paletteW + settings.toolsW : 0;
  const int r = right ? settings.rightW : 0;
  // Window 1000 wide, all columns at their resets: 188 + 224 + 272 + 520 - 1000 = 204 to remove.
  double excess = l + r + frame::kViewportRoom - windowWidth;
  // Takes up to what is left of the excess from a width, down to its floor.
  const auto take = [&excess](int& width, int floor) {
    if (excess <= 0 || width <= floor) return;
    // ceil keeps a fractional excess from being left over: an excess of 0.4 takes a whole pixel.
    const int step = static_cast<int>(std::min<double>(std::ceil(excess), width - floor));
    width -= step;
    excess -= step;
  };
  // Continuing the 1000-pixel example: right 272 to 230 (42), tools 224 to 190 (34), palette 188
  // to 150 (38); 90 of the excess remains, so the viewport gets less than 520.
  if (right) take(settings.rightW, frame::kRight.low);
  if (left) {
    take(settings.toolsW, frame::kTools.low);
    take(settings.paletteW, frame::kPalette.low);
  }
  return settings;
}

ColumnEdges columnEdges(const FrameSettings& settings, Workspace workspace, double windowWidth) {
  ColumnEdges edges;
  const bool left = leftColumnsShown(settings, workspace);
  edges.paletteEnd = left ? settings.paletteW : 0;
  edges.toolsEnd = edges.paletteEnd + (left ? settings.toolsW : 0);
  // The max keeps the centre's end from falling left of the tools column when the window is
  // narrower than the columns.
  edges.centreEnd = std::max(edges.toolsEnd, windowWidth - (settings.showRight ? settings.rightW : 0));
  return edges;
}

// --- Toolbar strip and status bar --------------------------------------------------------------------

int fitLevel(const std::array<double, 7>& contentWidths, double stripWidth) {
  // Widths {900, 700, ...} in a 700.5-pixel strip give level 1, since 700 is within strip + 1.
  for (int level = 0; level < 7; ++level) {
    if (contentWidths[static_cast<std::size_t>(level)] <= stripWidth + 1) return level;
  }
  return 6;
}

std::string_view tipText(const TipSituation& s) {
  // Rules in order: a non-model workspace, the world view, select and move, a brush tool's known
  // brush, then the tool alone; attach's text is the default.
  switch (s.workspace) {
    case Workspace::Animate: return "Drag the rings on a part to pose it. Auto-key saves a key. Space plays.";
    case Workspace::Render: return "Orbit to frame your shot; it sharpens when you stop. F12 saves the image.";
    case Workspace::Paint:
      return "Drag on faces to paint pixels. Alt+click picks a colour. Shift+Fill fills the whole flat side.";
    case Workspace::Model: break;
  }
  if (s.worldView) {
    return "Arrange objects with the arrows and rings. Double-click an object to edit it. Tab switches views.";
  }
  if (s.tool == "select") return "Drag a box to select. Click selects a whole colour. Shift adds, Ctrl removes. Ctrl+D deselects.";
  if (s.tool == "move") return "Arrows move, rings rotate. Shift+drag extrudes, Alt keeps a copy. Shift+R repeats the last action.";
  // An unlisted brush falls through to the tool's own text below.
  const bool brushTool = s.tool == "attach" || s.tool == "erase" || s.tool == "paint";
  if (brushTool) {
    if (s.brush == "face") return "Drag a face out to extrude it, or in to carve.";
    if (s.brush == "box") return "Drag out a box, then the handles to resize. Enter to finish.";
    if (s.brush == "line") return "Drag from one point to another.";
    if (s.brush == "fill") return "Click to fill touching voxels of the same colour.";
    if (s.brush == "terrain") return "Hold and move to sculpt. Shift does the opposite. [ and ] change the size.";
  }
  if (s.tool == "erase") return "Click to remove voxels, drag to erase strokes. Shift adds instead.";
  if (s.tool == "paint") return "Click to recolour voxels. With a selection, only selected voxels change.";
  return "Click a face to add voxels, drag to draw. Shift erases. Alt+click picks a colour, Alt+wheel steps through colours.";
}

}  // namespace morl::ui
