/*
 * Draws a menu's rows with ImGui. drawMenuRows walks the MenuItem list, using ImGui's own widgets
 * for separators and headings, recursing into sub-menus through BeginMenuEx, and handing each
 * action to actionRow. actionRow registers its widths with the window's shared menu columns,
 * places an invisible Selectable over the row, then paints the check box, label, dot, key caps and
 * swatches at the column offsets. The chosen action comes back as a pointer into the rows, so the
 * rows must outlive the call.
 */
#include "ui/menus.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/key_caps.h"
#include "ui/theme.h"

namespace morl::ui {
namespace {

constexpr std::uint32_t kDanger = 0xe0574d;
constexpr float kDotGap = 8;  // between a current choice's label and its dot

// A square of side size starting one pixel below at: ticked fills it with the accent colour and
// strokes a three-point tick, otherwise only an outline is drawn.
void drawCheckBox(ImDrawList* list, ImVec2 at, float size, bool ticked) {
  const ThemeColors& theme = darkTheme();
  const ImVec2 min(at.x, at.y + 1), max(at.x + size, at.y + 1 + size);
  if (ticked) {
    list->AddRectFilled(min, max, packColor(theme.accent), 2);
    const ImVec2 points[3] = {ImVec2(min.x + size * 0.22f, min.y + size * 0.52f),
                              ImVec2(min.x + size * 0.42f, min.y + size * 0.72f),
                              ImVec2(min.x + size * 0.78f, min.y + size * 0.30f)};
    list->AddPolyline(points, 3, packColor(theme.accentInk), 0, 2.0f);
  } else {
    list->AddRect(min, max, packColor(theme.lineStrong), 2);
  }
}

// One action row, laid out in the window's menu columns as ImGui's own menu items are, so that
// sub-menu rows line up with it.
bool actionRow(const MenuItem& item) {
  const ThemeColors& theme = darkTheme();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float line = ImGui::GetFontSize();
  // A checked row with no check box is the current choice of a set; its width reserves the gap
  // plus the dot's 6-pixel diameter.
  const bool current = item.checked && !item.checkBox;
  const float labelWidth = ImGui::CalcTextSize(item.label.c_str()).x + (current ? kDotGap + 6 : 0);
  const float swatch = std::floor(line * 0.75f);  // a preview colour's side
  const float swatchesWidth = item.swatches.empty() ? 0 : static_cast<float>(item.swatches.size()) * (swatch + 2);
  // The right column fits the wider of key caps and swatches; e.g. a 16-pixel font gives 12-pixel
  // swatches, so three take 3 × 14 = 42.
  const float keysWidth = std::max(keyCapsWidth(item.shortcut), swatchesWidth);
  ImGuiMenuColumns& columns = window->DC.MenuColumns;
  // Widens the window's shared columns to this row and answers the total width, so every row of
  // the menu lines up.
  const float minWidth = columns.DeclColumns(line, labelWidth, keysWidth, 0);
  // Room beyond the minimum pushes the shortcut and swatches to the right edge.
  const float stretch = std::max(0.0f, ImGui::GetContentRegionAvail().x - minWidth);
  const ImVec2 at = window->DC.CursorPos;
  ImGuiSelectableFlags flags = ImGuiSelectableFlags_SpanAvailWidth;
  if (item.disabled) flags |= ImGuiSelectableFlags_Disabled;
  const bool picked = ImGui::Selectable("##row", false, flags, ImVec2(minWidth, line));

  ImDrawList* list = ImGui::GetWindowDrawList();
  const float y = at.y + window->DC.CurrLineTextBaseOffset;
  if (item.checkBox) drawCheckBox(list, ImVec2(at.x + columns.OffsetIcon, y), line - 2, item.checked);
  // Later assignments override earlier ones, so disabled beats danger, which beats current.
  std::uint32_t colour = theme.fg;
  if (current) colour = theme.accent;
  if (item.danger) colour = kDanger;
  if (item.disabled) colour = theme.muted;
  const ImVec2 labelAt(at.x + columns.OffsetLabel, y);
  list->AddText(labelAt, packColor(colour), item.label.c_str());
  if (current) {
    const float x = labelAt.x + ImGui::CalcTextSize(item.label.c_str()).x + kDotGap;
    list->AddCircleFilled(ImVec2(x + 3, y + line / 2), 3, packColor(theme.accent));
  }
  if (!item.shortcut.empty()) drawKeyCaps(list, ImVec2(at.x + columns.OffsetShortcut + stretch, y), item.shortcut);
  float swatchX = at.x + columns.OffsetShortcut + stretch;
  for (const std::uint32_t rgb : item.swatches) {
    const ImVec2 low(swatchX, y + (line - swatch) / 2);
    list->AddRectFilled(low, ImVec2(low.x + swatch, low.y + swatch), packColor(rgb), 2);
    swatchX += swatch + 2;
  }
  // A disabled row never reports a pick.
  return picked && !item.disabled;
}

}  // namespace

// If several rows report a pick in one frame, including rows of an open sub-menu, the last one
// drawn wins.
const std::function<void()>* drawMenuRows(const std::vector<MenuItem>& rows) {
  const std::function<void()>* chosen = nullptr;
  int index = 0;
  for (const MenuItem& item : rows) {
    ImGui::PushID(index++);
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        ImGui::Separator();
        break;
      case MenuItem::Kind::Heading:
        ImGui::TextDisabled("%s", item.label.c_str());
        break;
      case MenuItem::Kind::SubMenu:
        if (ImGui::BeginMenuEx(item.label.c_str(), nullptr, !item.disabled)) {
          if (const auto* inner = drawMenuRows(item.items)) chosen = inner;
          ImGui::EndMenu();
        }
        break;
      case MenuItem::Kind::Action:
        if (actionRow(item) && item.run) chosen = &item.run;
        break;
    }
    ImGui::PopID();
  }
  return chosen;
}

}  // namespace morl::ui
