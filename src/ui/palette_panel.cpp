/*
 * Draws the palette column each frame and turns its widgets into calls on the palette commands and
 * writes to the editor state. draw() first pulls the editor state's current colour into the pick,
 * then draws the header, grid, recent row, colour editor and material section in that order, each
 * noting where its controls landed. Every change to the pick is followed by storePick, so the pick
 * and the state's `color` and `pick` agree. A colour being dragged lives in editing_ until release
 * and is committed once through commitColour, which follows the command to another slot when it
 * returns one. The grid's corner and cell size saved by drawGrid are what gridPlaceAt and
 * gridPlaceCentre read afterwards.
 */
#include "ui/palette_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <utility>

#include "ui/theme.h"

namespace morl::ui {
namespace {

constexpr const char* kSwitchTip = "Switch palette. Voxels keep their slot numbers, so the model takes on the new colours.";
constexpr const char* kKeepLabel = "Keep model colours";
constexpr const char* kKeepHint = "Editing a colour the model uses creates a new colour instead";
constexpr std::uint32_t kNoColour = 0xFFFFFFFF;  // no colour of 24 bits is this

// Unpacks 0xRRGGBB into 0 ... 1 channels and scales ImGui's 0 ... 1 HSV to degrees and percent, so
// 0xFF0000 gives {0, 100, 100}.
std::array<float, 3> toHsv(std::uint32_t rgb) {
  const float r = static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, g = static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
              b = static_cast<float>(rgb & 0xFF) / 255.0f;
  float h = 0, s = 0, v = 0;
  ImGui::ColorConvertRGBtoHSV(r, g, b, h, s, v);
  return {h * 360.0f, s * 100.0f, v * 100.0f};
}

// The inverse of toHsv: hue is wrapped with fmod so 360 lands on 0 (the same red), and each
// channel is clamped and rounded to a byte, so 0.5 becomes lround(127.5) = 128.
std::uint32_t fromHsv(const float hsv[3]) {
  float r = 0, g = 0, b = 0;
  ImGui::ColorConvertHSVtoRGB(std::fmod(hsv[0], 360.0f) / 360.0f, hsv[1] / 100.0f, hsv[2] / 100.0f, r, g, b);
  const auto byte = [](float c) { return static_cast<std::uint32_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)); };
  return byte(r) << 16 | byte(g) << 8 | byte(b);
}

// Masks to 24 bits so the text is always "#" and six upper-case digits: 0xAB12CD gives "#AB12CD",
// which fits the 16-byte buffer with room to spare.
void upperHex(std::uint32_t rgb, char (&out)[16]) { std::snprintf(out, sizeof out, "#%06X", rgb & 0xFFFFFF); }

// Slots 1, 3, 5 ... 15: a palette's preview in its menu.
std::vector<std::uint32_t> preview(const Colors& colours) {
  std::vector<std::uint32_t> shown;
  // Eight colours, from odd slots 1 to 15, so the colours passed in need at least 16 entries.
  for (int slot = 1; slot <= 15; slot += 2) shown.push_back(colours[static_cast<std::size_t>(slot)]);
  return shown;
}

// A square of colour with a thin edge, as the grid and the recent row draw it.
void drawSwatch(ImDrawList* list, ImVec2 low, float side, std::uint32_t rgb) {
  // The far corner is side - 1 so a swatch stays inside its own cell and neighbouring edges do not
  // overlap.
  const ImVec2 high(low.x + side - 1, low.y + side - 1);
  list->AddRectFilled(low, high, packColor(rgb));
  list->AddRect(low, high, packColor(0x000000, 0.25f));
}

}  // namespace

// `color` and `pick` are session fields starting at slot 1 and an empty list; `recentColors` is
// stored, and the lambda refuses the whole list, not just one entry, when it is not an array, is
// longer than kRecentColours, or holds a non-integer, a slot outside 1 ... 255 or a repeat: [3, 3]
// is refused.
void PalettePanel::registerFields(EditorState& state) {
  state.sessionField("color", 1);
  state.sessionField("pick", EditorState::Json::array());
  state.field("recentColors", EditorState::Json::array(), [](const EditorState::Json& stored) -> std::optional<EditorState::Json> {
    if (!stored.is_array() || stored.size() > kRecentColours) return std::nullopt;
    std::set<int> seen;
    for (const EditorState::Json& slot : stored) {
      if (!slot.is_number_integer()) return std::nullopt;
      // Read as long long so a huge number is compared as out of range rather than first being
      // squeezed into an int.
      const auto n = slot.get<long long>();
      if (n < 1 || n > 255 || !seen.insert(static_cast<int>(n)).second) return std::nullopt;
    }
    return stored;
  });
}

// Anything that is not an integer in 1 ... 255 falls back to slot 1: 0, 300 or the text "5" all
// give 1.
int PalettePanel::currentColour(const EditorState& state) {
  const EditorState::Json& colour = state.get("color");
  if (!colour.is_number_integer()) return 1;
  const auto slot = colour.get<long long>();
  return slot >= 1 && slot <= 255 ? static_cast<int>(slot) : 1;
}

// Keeps every integer entry as it is, in order, and drops any other entry; a missing or non-array
// value gives an empty list.
std::vector<int> PalettePanel::pickedColours(const EditorState& state) {
  std::vector<int> picked;
  const EditorState::Json& stored = state.get("pick");
  if (!stored.is_array()) return picked;
  for (const EditorState::Json& slot : stored) {
    if (slot.is_number_integer()) picked.push_back(slot.get<int>());
  }
  return picked;
}

// Registering first means `color` exists with its default before currentColour reads it to seed
// the pick.
PalettePanel::PalettePanel(Services services) : s_(std::move(services)) {
  registerFields(s_.state);
  pick_.setCurrent(currentColour(s_.state));
}

// --- State -------------------------------------------------------------------------------------

void PalettePanel::setCurrent(int slot) {
  // The pick decides how the slot becomes current; storePick then writes both the current slot and
  // the pick back to the state.
  pick_.setCurrent(slot);
  storePick();
}

void PalettePanel::storePick() {
  s_.state.set("color", pick_.current());
  // The pick is written as a JSON array built from its vector of slots.
  s_.state.set("pick", EditorState::Json(pick_.picked()));
}

std::vector<int> PalettePanel::targets() const {
  // A non-empty pick wins; otherwise the actions get a list of just the current slot.
  if (!pick_.picked().empty()) return pick_.picked();
  return {pick_.current()};
}

std::uint32_t PalettePanel::shownColour() const {
  // While a slider is held the live colour is shown, so the current swatch and the preview follow
  // the slider before anything is committed.
  if (editing_) return *editing_;
  return s_.project.palette()[static_cast<std::size_t>(pick_.current())];
}

void PalettePanel::commitColour(std::uint32_t colour) {
  // Clearing editing_ and setting hsvFor_ to kNoColour makes the next drawColourEditor refill
  // every field from the committed colour.
  editing_.reset();
  hsvFor_ = kNoColour;
  // editColour returns the slot that now holds the colour; with keepModelColours_ it can differ
  // from the current one, and then that slot is made current.
  const int now = s_.commands.editColour(pick_.current(), colour, keepModelColours_);
  if (now != pick_.current()) setCurrent(now);
}

// --- Drawing -----------------------------------------------------------------------------------

void PalettePanel::draw() {
  // The current colour may have changed elsewhere (a command, the AI, the eyedropper).
  if (const int current = currentColour(s_.state); current != pick_.current()) setCurrent(current);
  // Cleared every frame so controlAt reports only what was drawn this frame; the palette button,
  // for one, has no place while renaming.
  controls_.clear();
  // Scopes ids such as "##hex" and "##rename" to this panel so they cannot clash with other
  // panels' widgets.
  ImGui::PushID("palette-panel");
  drawHeader();
  drawGrid();
  drawRecent();
  drawColourEditor();
  drawMaterial();
  ImGui::PopID();
}

void PalettePanel::drawHeader() {
  // While renaming, the text field takes the button's place and the header returns early.
  if (renaming_) {
    ImGui::SetNextItemWidth(-1);
    // Focus is asked for on the first frame only; asking every frame would keep pulling the
    // keyboard back to the field.
    if (focusRename_) {
      ImGui::SetKeyboardFocusHere();
      focusRename_ = false;
    }
    const bool entered = ImGui::InputText("##rename", name_, sizeof name_,
                                          ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    // Enter, or leaving the field after typing, renames; Escape leaves the name as it was.
    if (entered || ImGui::IsItemDeactivatedAfterEdit()) {
      renaming_ = false;
      s_.commands.renamePalette(name_);
    } else if (ImGui::IsItemDeactivated()) {
      renaming_ = false;
    }
    controls_.noteLastItem("rename");
    return;
  }
  // ImGui hashes only the "##palette-menu" part for the id, so the button keeps its identity when
  // the palette is renamed.
  const std::string label = s_.project.activePalette().name + "##palette-menu";
  // The triangle's half-size; the button reserves 3 * arrow after its text, so a 16-pixel font
  // gives 5.6 and reserves 16.8 pixels.
  const float arrow = ImGui::GetFontSize() * 0.35f;
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  // The last argument hides text after "##", so only the visible name is measured.
  const float width = ImGui::CalcTextSize(label.c_str(), nullptr, true).x + 2 * padding.x + 3 * arrow;
  ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0, 0.5f));
  // Capped at the room left so a long palette name cannot push the button past the column.
  if (ImGui::Button(label.c_str(), ImVec2(std::min(width, ImGui::GetContentRegionAvail().x), 0))) {
    // The menu opens at the button's left edge, 2 pixels below it.
    s_.menus.showPopupMenu(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y + 2, paletteMenu());
  }
  ImGui::PopStyleVar();
  controls_.noteLastItem("palette");
  // A small triangle pointing down: the button opens a menu.
  const ImVec2 high = ImGui::GetItemRectMax(), low = ImGui::GetItemRectMin();
  // The point of the triangle: arrow in from the right padding and arrow / 2 below the middle, so
  // the triangle spans mid - arrow / 2 to mid + arrow / 2 and sits centred.
  const ImVec2 tip(high.x - padding.x - arrow, (low.y + high.y) / 2 + arrow / 2);
  ImGui::GetWindowDrawList()->AddTriangleFilled(ImVec2(tip.x - arrow, tip.y - arrow), ImVec2(tip.x + arrow, tip.y - arrow), tip,
                                                packColor(darkTheme().dim));
  s_.tooltips.item(kSwitchTip);
}

void PalettePanel::drawGrid() {
  const Colors& colours = s_.project.palette();
  const ThemeColors& theme = darkTheme();
  // Laid out as if the column's scroll bar were there, so the grid keeps its size when it comes
  // and goes.
  const ImGuiWindow* column = ImGui::GetCurrentWindow();
  // With no scroll bar its width is taken off anyway: 200 pixels of room and a 14-pixel bar give
  // 186, and if kSwatchColumns were 16 each cell would be floor(186 / 16) = 11.
  const float room = ImGui::GetContentRegionAvail().x - (column->ScrollbarY ? 0 : ImGui::GetStyle().ScrollbarSize);
  // Never below 8 pixels; in a narrower column the grid is wider than the room.
  cell_ = std::max(8.0f, std::floor(room / kSwatchColumns));
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // Saved for gridPlaceAt, gridPlaceCentre and the drawing below, all of which work from the grid
  // as laid out this frame.
  gridX_ = origin.x;
  gridY_ = origin.y;
  // One invisible button covers the whole grid and takes both mouse buttons, so a press, drag and
  // release are tracked on a single item rather than per swatch.
  ImGui::InvisibleButton("##swatches", ImVec2(cell_ * kSwatchColumns, cell_ * kSwatchRows),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const auto place = gridPlaceAt(mouse.x, mouse.y);
  // Places that slotAtGrid maps to no slot count as off the swatches.
  const std::optional<int> under = place ? slotAtGrid(place->first, place->second) : std::nullopt;
  const bool hovered = ImGui::IsItemHovered();

  // Pressing, dragging and releasing over the swatches.
  if (ImGui::IsItemActivated() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    pressSlot_ = under;
    dragged_ = false;
  }
  // A drag starts once the pointer reaches another slot; from then on every frame over a slot
  // rebuilds the rectangle from the press slot, even when the pointer comes back to it, and stores
  // the pick.
  if (ImGui::IsItemActive() && pressSlot_ && under && (dragged_ || *under != *pressSlot_)) {
    dragged_ = true;
    pick_.dragRectangle(*pressSlot_, *under);
    storePick();
  }
  // A release that was not a drag is a click: Shift wins over Ctrl (and is told whether Ctrl is
  // down too), Ctrl alone toggles, and a plain click picks. A press that began off the swatches
  // does nothing.
  if (ImGui::IsItemDeactivated() && pressSlot_) {
    if (!dragged_) {
      const ImGuiIO& io = ImGui::GetIO();
      if (io.KeyShift) {
        pick_.shiftClick(*pressSlot_, io.KeyCtrl);
      } else if (io.KeyCtrl) {
        pick_.ctrlClick(*pressSlot_);
      } else {
        pick_.click(*pressSlot_);
      }
      storePick();
    }
    pressSlot_.reset();
  }
  if (hovered && under && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
    const auto& picked = pick_.picked();
    // Right-clicking a slot outside the pick and not current first picks it, so the menu acts on
    // the slot under the pointer; right-clicking within the pick keeps it.
    if (*under != pick_.current() && std::find(picked.begin(), picked.end(), *under) == picked.end()) {
      pick_.click(*under);
      storePick();
    }
    // The menu is built now, so its actions capture the targets as they are at this moment.
    s_.menus.showPopupMenu(mouse.x, mouse.y, swatchMenu());
  }

  ImDrawList* list = ImGui::GetWindowDrawList();
  const auto& picked = pick_.picked();
  for (int row = 0; row < kSwatchRows; ++row) {
    for (int column = 0; column < kSwatchColumns; ++column) {
      const std::optional<int> slot = slotAtGrid(row, column);
      if (!slot) continue;
      const ImVec2 low(gridX_ + static_cast<float>(column) * cell_, gridY_ + static_cast<float>(row) * cell_);
      const bool current = *slot == pick_.current();
      // The current swatch uses shownColour so it follows a held slider; the others show the
      // document's palette.
      drawSwatch(list, low, cell_, current ? shownColour() : colours[static_cast<std::size_t>(*slot)]);
      if (std::find(picked.begin(), picked.end(), *slot) != picked.end()) {
        // A picked slot gets an inner outline 2 pixels in; the current slot gets an accent outline
        // just outside its cell, so a slot can show both.
        list->AddRect(ImVec2(low.x + 2, low.y + 2), ImVec2(low.x + cell_ - 3, low.y + cell_ - 3), packColor(theme.fg), 0, 0, 1.5f);
      }
      if (current) {
        list->AddRect(ImVec2(low.x - 1, low.y - 1), ImVec2(low.x + cell_, low.y + cell_), packColor(theme.accent), 0, 0, 2);
      }
    }
  }
  // No tooltip while the grid is pressed or dragged; when shown it gives the palette's stored
  // colour, not a live one.
  if (hovered && under && !ImGui::IsItemActive()) {
    const auto slot = static_cast<std::size_t>(*under);
    char hex[16];
    upperHex(colours[slot], hex);
    const std::string tip = "Slot " + std::to_string(*under) + " \xc2\xb7 " + hex + " \xc2\xb7 " +
                            std::string(materialInfo(s_.project.materialOf(*under)).label);
    // place is always set when under is, so the swatch's rectangle can be rebuilt from its row and
    // column.
    const ImVec2 low(gridX_ + static_cast<float>(place->second) * cell_, gridY_ + static_cast<float>(place->first) * cell_);
    s_.tooltips.area(tip.c_str(), low, ImVec2(low.x + cell_, low.y + cell_), true);
  }
}

std::pair<float, float> PalettePanel::gridPlaceCentre(int row, int column) const {
  return {gridX_ + (static_cast<float>(column) + 0.5f) * cell_, gridY_ + (static_cast<float>(row) + 0.5f) * cell_};
}

std::optional<std::pair<int, int>> PalettePanel::gridPlaceAt(float x, float y) const {
  // cell_ is 0 before the first draw, so no place is found until the grid has been drawn once.
  if (cell_ <= 0 || x < gridX_ || y < gridY_) return std::nullopt;
  // Points left of or above the grid returned early, so truncation is a floor: gridX_ 100, cell_
  // 12 and x 130 give column 2.
  const int column = static_cast<int>((x - gridX_) / cell_), row = static_cast<int>((y - gridY_) / cell_);
  // The right and bottom edges are exclusive: x = gridX_ + kSwatchColumns * cell_ gives column
  // kSwatchColumns and no place.
  if (column >= kSwatchColumns || row >= kSwatchRows) return std::nullopt;
  return std::pair(row, column);
}

void PalettePanel::drawRecent() {
  const EditorState::Json& recent = s_.state.get("recentColors");
  // Neither the heading nor the row is drawn while the list is empty.
  if (!recent.is_array() || recent.empty()) return;
  ImGui::Spacing();
  ImGui::TextDisabled("Recent");
  const Colors& colours = s_.project.palette();
  // A full list of kRecentColours swatches fills the width, each at least 8 pixels.
  const float side = std::max(8.0f, std::floor(ImGui::GetContentRegionAvail().x / static_cast<float>(kRecentColours)));
  int index = 0;
  for (const EditorState::Json& entry : recent) {
    // Read without checks; the validator in registerFields admits only integer slots 1 ... 255 for
    // this field.
    const int slot = entry.get<int>();
    // No spacing, so the swatches touch as in the grid.
    if (index > 0) ImGui::SameLine(0, 0);
    // Every swatch is "##recent", so the index keeps their ids apart.
    ImGui::PushID(index++);
    const ImVec2 low = ImGui::GetCursorScreenPos();
    // Goes through setCurrent so the pick's rules apply and the state is stored.
    if (ImGui::InvisibleButton("##recent", ImVec2(side, side))) setCurrent(slot);
    drawSwatch(ImGui::GetWindowDrawList(), low, side, colours[static_cast<std::size_t>(slot)]);
    const std::string tip = "Slot " + std::to_string(slot);
    s_.tooltips.item(tip.c_str());
    ImGui::PopID();
  }
}

void PalettePanel::drawColourEditor() {
  const std::uint32_t colour = shownColour();
  // The fields follow the current colour unless they are being used.
  if (!editing_ && colour != hsvFor_) {
    const std::array<float, 3> hsv = toHsv(colour);
    std::copy(hsv.begin(), hsv.end(), hsv_);
    rgb_[0] = static_cast<int>((colour >> 16) & 0xFF);
    rgb_[1] = static_cast<int>((colour >> 8) & 0xFF);
    rgb_[2] = static_cast<int>(colour & 0xFF);
    // The hex text is not overwritten while it is being typed in.
    if (!hexActive_) upperHex(colour, hex_);
    hsvFor_ = colour;
  }
  ImGui::Spacing();
  ImGui::Separator();
  const float line = ImGui::GetFrameHeight();
  const ImVec2 low = ImGui::GetCursorScreenPos();
  // Reserves a preview 1.6 lines wide; the rectangle is drawn over that space with rounded
  // corners.
  ImGui::Dummy(ImVec2(line * 1.6f, line));
  ImGui::GetWindowDrawList()->AddRectFilled(low, ImVec2(low.x + line * 1.6f, low.y + line - 1), packColor(colour), 3);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText("##hex", hex_, sizeof hex_, ImGuiInputTextFlags_CharsNoBlank | ImGuiInputTextFlags_AutoSelectAll);
  // Kept for the next frame's refill, which must not clobber the text while the field has focus.
  hexActive_ = ImGui::IsItemActive();
  controls_.noteLastItem("hex");
  // A parsable value is committed; either way hsvFor_ is reset so the next frame rewrites hex_
  // from the current colour, dropping text that did not parse.
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    if (const std::optional<std::uint32_t> typed = parseHexColor(hex_)) {
      commitColour(*typed);
    }
    hsvFor_ = kNoColour;  // show the colour as it is now, typed or not
  }
  s_.tooltips.item("Six hex digits, with or without #");

  // Hue, saturation and value: the colour follows while a slider is held and is kept, as one
  // step, when it is let go.
  static constexpr const char* kSliders[] = {"Hue", "Saturation", "Value"};
  // The same scales toHsv produces: degrees and percent.
  static constexpr float kMax[] = {360, 100, 100};
  for (int i = 0; i < 3; ++i) {
    ImGui::SetNextItemWidth(-1);
    const std::string format = std::string(kSliders[i]) + " %.0f";
    if (ImGui::SliderFloat((std::string("##") + kSliders[i]).c_str(), &hsv_[i], 0, kMax[i], format.c_str())) {
      // Each move rebuilds the live colour from all three values and copies it into rgb_ and hex_
      // so every field shows it; the document is untouched until release.
      editing_ = fromHsv(hsv_);
      rgb_[0] = static_cast<int>((*editing_ >> 16) & 0xFF);
      rgb_[1] = static_cast<int>((*editing_ >> 8) & 0xFF);
      rgb_[2] = static_cast<int>(*editing_ & 0xFF);
      upperHex(*editing_, hex_);
    }
    controls_.noteLastItem(kSliders[i]);
    // Committed on release; a press that never moves the value leaves editing_ empty and commits
    // nothing.
    if (ImGui::IsItemDeactivated() && editing_) commitColour(*editing_);
  }

  // Red, green and blue, 0 ... 255, kept on Enter or when the field is left.
  static constexpr const char* kChannels[] = {"R", "G", "B"};
  static constexpr const char* kChannelTips[] = {"Red, 0 to 255", "Green, 0 to 255", "Blue, 0 to 255"};
  // Three fields share the width left after the two gaps between them.
  const float third = (ImGui::GetContentRegionAvail().x - 2 * ImGui::GetStyle().ItemSpacing.x) / 3;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) ImGui::SameLine();
    ImGui::SetNextItemWidth(third);
    // Step 0 hides the plus and minus buttons.
    ImGui::InputInt((std::string("##") + kChannels[i]).c_str(), &rgb_[i], 0, 0);
    s_.tooltips.item(kChannelTips[i]);
    controls_.noteLastItem(kChannels[i]);
    if (ImGui::IsItemDeactivatedAfterEdit()) {
      // All three channels are clamped before packing, so 300 becomes 255 and -4 becomes 0, then
      // the colour is committed as 0xRRGGBB.
      for (int& c : rgb_) c = std::clamp(c, 0, 255);
      commitColour(static_cast<std::uint32_t>(rgb_[0]) << 16 | static_cast<std::uint32_t>(rgb_[1]) << 8 |
                   static_cast<std::uint32_t>(rgb_[2]));
    }
  }
  // The panel's own flag, not kept in the editor state; it is passed to editColour and
  // chooseMaterialKind.
  ImGui::Checkbox(kKeepLabel, &keepModelColours_);
  controls_.noteLastItem("keep");
  s_.tooltips.item(kKeepHint);
}

void PalettePanel::drawMaterial() {
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::TextDisabled("Material");
  const int current = pick_.current();
  // The current slot's kind decides which button is lit and which settings follow.
  const MaterialKind kind = s_.project.materialOf(current);
  // Three buttons to a row when the longest label fits, else two.
  const ImGuiStyle& style = ImGui::GetStyle();
  float widest = 0;
  for (const MaterialKindInfo& info : kMaterialKinds) {
    widest = std::max(widest, ImGui::CalcTextSize(info.label.data(), info.label.data() + info.label.size()).x);
  }
  const float room = ImGui::GetContentRegionAvail().x;
  // Three to a row when a third of the room, less two gaps, fits the widest label and its padding:
  // room 300, spacing 8, padding 4 and a widest label of 80 give 94.7 against 88, so three.
  const std::size_t perRow = (room - 2 * style.ItemSpacing.x) / 3 >= widest + 2 * style.FramePadding.x ? 3 : 2;
  const float width = (room - static_cast<float>(perRow - 1) * style.ItemSpacing.x) / static_cast<float>(perRow);
  for (std::size_t i = 0; i < kMaterialKinds.size(); ++i) {
    const MaterialKindInfo& info = kMaterialKinds[i];
    // A new row starts at every perRow-th button.
    if (i % perRow != 0) ImGui::SameLine();
    const std::string label(info.label);
    if (accentButton(label.c_str(), info.kind == kind, ImVec2(width, 0))) {
      // Acts on the pick and the current slot; the returned slot becomes current when it moved.
      const int now = s_.commands.chooseMaterialKind(pick_.picked(), current, info.kind, keepModelColours_);
      if (now != current) setCurrent(now);
    }
    controls_.noteLastItem(label);
    const std::string tip(info.description);
    s_.tooltips.item(tip.c_str());
  }

  // The settings the current colour's kind lets the user change; one step when a slider is let go.
  const MaterialSettings settings = materialSettings(kind, s_.project.matPropsOf(current));
  for (const MaterialProp prop : editableProps(kind)) {
    const MaterialPropInfo& info = propInfo(prop);
    // While this setting's slider is held its live value is shown, so the slider does not jump
    // back to the stored value between frames.
    float value = static_cast<float>(material_ && material_->first == prop ? material_->second : settings.get(prop));
    const std::string id = "##" + std::string(info.id);
    // Three decimals when the step is finer than 0.01, two otherwise.
    const std::string format = std::string(info.label) + (info.step < 0.01 ? " %.3f" : " %.2f");
    ImGui::SetNextItemWidth(-1);
    if (ImGui::SliderFloat(id.c_str(), &value, static_cast<float>(info.min), static_cast<float>(info.max), format.c_str())) {
      // Snapped to the step and clamped: a step of 0.05 turns 0.437 into round(8.74) * 0.05 =
      // 0.45.
      const double stepped = std::clamp(std::round(value / info.step) * info.step, info.min, info.max);
      material_ = std::pair(prop, stepped);
    }
    controls_.noteLastItem(std::string(info.label));
    const std::string hint(info.hint);
    s_.tooltips.item(hint.c_str());
    // Only the setting that was held is committed, once on release, to the pick or the current
    // slot.
    if (ImGui::IsItemDeactivated() && material_ && material_->first == prop) {
      s_.commands.setMaterialProp(targets(), prop, material_->second);
      material_.reset();
    }
  }
}

// --- Menus -------------------------------------------------------------------------------------

std::vector<MenuItem> PalettePanel::paletteMenu() {
  std::vector<MenuItem> items = {MenuItem::heading("This project")};
  const std::string& active = s_.project.activePalette().id;
  for (const Palette& palette : s_.project.palettes()) {
    // The actions capture this, so the panel must outlive the menu; the id is copied so the lambda
    // does not hold a reference into the palette list.
    MenuItem item = MenuItem::action(palette.name, [this, id = palette.id] { s_.commands.usePalette(id); });
    item.checked = palette.id == active;
    // Each entry previews eight of its palette's colours.
    item.swatches = preview(palette.colors);
    items.push_back(std::move(item));
  }
  items.push_back(MenuItem::separator());
  items.push_back(MenuItem::heading("Built in"));
  for (const BuiltInPalette& builtIn : builtInPalettes()) {
    MenuItem item = MenuItem::action(std::string(builtIn.name),
                                     [this, name = std::string(builtIn.name)] { s_.commands.useBuiltInPalette(name); });
    item.swatches = preview(builtIn.colors);
    items.push_back(std::move(item));
  }
  items.push_back(MenuItem::separator());
  items.push_back(MenuItem::action("New palette", [this] { s_.commands.newPalette(); }));
  items.push_back(MenuItem::action("Duplicate palette", [this] { s_.commands.duplicatePalette(); }));
  items.push_back(MenuItem::action("Rename palette\xe2\x80\xa6", [this] { startRename(); }));
  items.push_back(MenuItem::action("New greyscale palette", [this] { s_.commands.newGreyscalePalette(); }));
  items.push_back(MenuItem::separator());
  MenuItem remove = MenuItem::action("Delete palette", [this] { s_.commands.deletePalette(); });
  remove.danger = true;
  items.push_back(std::move(remove));
  return items;
}

void PalettePanel::startRename() {
  const std::string& name = s_.project.activePalette().name;
  // snprintf truncates a name longer than 127 bytes and always terminates name_.
  std::snprintf(name_, sizeof name_, "%s", name.c_str());
  renaming_ = true;
  // The header sees focusRename_ on its next draw and puts the keyboard in the field.
  focusRename_ = true;
}

std::vector<MenuItem> PalettePanel::swatchMenu() {
  // The slots are captured by value now, so later changes to the pick do not change what the
  // menu's actions touch.
  const std::vector<int> slots = targets();
  const bool one = slots.size() == 1;
  // The selection is fetched when an action runs, not when the menu is built, and is null when no
  // selection function was given.
  const auto selection = [this] { return s_.selection ? s_.selection() : nullptr; };
  std::vector<MenuItem> items = {MenuItem::heading("Voxel actions use the voxel selection if there is one, otherwise the whole object.")};
  items.push_back(MenuItem::action("Gradient on voxels, bottom to top",
                                   [this, slots, selection] { s_.commands.gradient(slots, selection()); }));
  items.push_back(MenuItem::action("Scatter on voxels", [this, slots, selection] {
    std::random_device random;
    // A fresh seed below one billion for each scatter.
    s_.commands.scatter(slots, selection(), random() % 1'000'000'000u);
  }));
  items.push_back(MenuItem::action("Turn into current colour", [this, slots, selection] {
    // The current slot is read when the action runs.
    s_.commands.turnIntoCurrent(slots, pick_.current(), selection());
  }));
  items.push_back(MenuItem::separator());
  items.push_back(MenuItem::action(one ? "Copy colour" : "Copy colours", [this, slots] { s_.commands.copyColours(slots); }));
  items.push_back(MenuItem::action(one ? "Paste into this slot" : "Paste into these slots",
                                   [this, slots] { s_.commands.pasteColours(slots); }));
  items.push_back(MenuItem::separator());
  items.push_back(MenuItem::action("Sort light to dark", [this, slots] {
    // Sorting can move the current colour to another slot; the current slot follows it.
    const int now = s_.commands.sortLightToDark(slots, pick_.current());
    if (now != pick_.current()) setCurrent(now);
  }));
  items.push_back(MenuItem::action("Blend palette colours (changes palette)", [this, slots] { s_.commands.blend(slots); }));
  return items;
}

}  // namespace morl::ui
