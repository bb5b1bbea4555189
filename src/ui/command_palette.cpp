/*
 * The command palette: a centred overlay that searches the command registry as the user types and
 * runs the chosen command, or first shows a form for its parameters. The bus events "morl:palette"
 * and "morl:form" open it. The shell gets two overlays: the palette, which does all the drawing,
 * and the form, whose close only returns to the list. Each frame draw picks the form or the list.
 * choose and apply both close the palette and then look the command up again by id before running
 * it.
 */
#include "ui/command_palette.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "ui/key_caps.h"
#include "ui/shell.h"
#include "ui/theme.h"

namespace morl::ui {
namespace {

constexpr float kWidth = 620;
constexpr float kTop = kHeaderHeight + 56;  // the palette's top edge
constexpr int kVisibleRows = 9;
// Sixty-four swatches in rows of sixteen make four rows of slot colours.
constexpr int kSwatchesShown = 64;
constexpr int kSwatchesPerRow = 16;

// Repeat is off, so holding Enter chooses once rather than on every repeat.
bool enterPressed() {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

// Handed to the search field's callback as user data; the pointers let the callback write the
// highlight and the moved flag back into drawList's state.
struct QueryKeys {
  int* highlight;
  int count;
  bool* moved;
};

// Up and Down in the search field move the highlight, kept within the list.
int moveHighlight(ImGuiInputTextCallbackData* data) {
  auto* keys = static_cast<QueryKeys*>(data->UserData);
  // Only history events (Up and Down) move the highlight. With no rows the clamp below would have
  // an empty range, so nothing moves. Example: highlight 0 and Up gives clamp(-1, 0, n-1) = 0, so
  // the highlight stays on the first row and does not wrap.
  if (data->EventFlag != ImGuiInputTextFlags_CallbackHistory || keys->count == 0) return 0;
  const int step = data->EventKey == ImGuiKey_UpArrow ? -1 : 1;
  *keys->highlight = std::clamp(*keys->highlight + step, 0, keys->count - 1);
  *keys->moved = true;
  return 0;
}

}  // namespace

// The form event carries a command id as its text; an event without text is ignored.
CommandPalette::CommandPalette(Services services) : s_(std::move(services)) {
  s_.bus.on("morl:palette", [this](const BusEvent&) { open(); });
  s_.bus.on("morl:form", [this](const BusEvent& event) {
    if (const std::string* id = event.text()) openForm(*id);
  });
}

// Each opening starts with an empty query, the first row highlighted and no form.
void CommandPalette::open() {
  open_ = true;
  appearing_ = true;
  query_[0] = '\0';
  highlight_ = 0;
  scrollToHighlight_ = true;
  formId_.reset();
}

// An unknown id is ignored. The arguments start again from the registry's defaults, replacing any
// edits from an earlier form, and focusForm_ puts the keyboard on the first number field.
void CommandPalette::openForm(const std::string& id) {
  const Command* command = s_.registry.byId(id);
  if (!command) return;
  if (!open_) open();
  formId_ = id;
  formArgs_ = s_.registry.defaults(*command);
  focusForm_ = true;
}

void CommandPalette::close() {
  open_ = false;
  formId_.reset();
}

void CommandPalette::leaveForm() {
  formId_.reset();
  appearing_ = true;  // the keyboard goes back to the search field
}

void CommandPalette::addTo(Shell& shell) {
  // The form overlay draws nothing of its own: the palette's draw shows the form.
  shell.addOverlay({"palette", [this] { return isOpen(); }, [this] { close(); }, [this] { draw(); }});
  shell.addOverlay({"form", [this] { return formOpen(); }, [this] { leaveForm(); }, [] {}});
}

void CommandPalette::draw() {
  if (!open_) return;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The width is capped to leave 20 pixels each side; on a 500-pixel display it is 460.
  const float width = std::min(kWidth, display.x - 40);
  ImGui::SetNextWindowPos(ImVec2(display.x / 2, kTop), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  // The height may grow to the space below kTop less 40 pixels, but never below 200.
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, std::max(200.0f, display.y - kTop - 40)));
  if (appearing_) ImGui::SetNextWindowFocus();
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 12));
  ImGui::Begin("##morl-command-palette", nullptr, flags);
  ImGui::PopStyleVar();
  // A press outside closes the palette (not on the frame it opened with).
  const bool outside = ImGui::IsMouseClicked(0) && !appearing_ &&
                       !ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  const Command* command = formId_ ? s_.registry.byId(*formId_) : nullptr;
  if (formId_ && !command) formId_.reset();  // its command went away while the form showed
  if (command) {
    drawForm(*command);
  } else {
    drawList();
  }
  ImGui::End();
  // Closing waits until after End, so Begin and End stay paired.
  if (outside) close();
}

void CommandPalette::drawList() {
  const ThemeColors& theme = darkTheme();
  std::vector<const Command*> found = s_.registry.search(query_);
  // The search field takes the keyboard on opening and whenever no other widget is active, so
  // typing always goes into the query.
  if (appearing_ || !ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
  appearing_ = false;
  bool moved = false;
  QueryKeys keys{&highlight_, static_cast<int>(found.size()), &moved};
  ImGui::SetNextItemWidth(-1);
  const bool entered = ImGui::InputTextWithHint(
      "##query", "Find an action, for example sphere, hollow or separate", query_, sizeof query_,
      ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackHistory, moveHighlight, &keys);
  // found was searched before this frame's typing changed query_, so an edit searches again and
  // puts the highlight back on the first row.
  if (ImGui::IsItemEdited()) {
    highlight_ = 0;
    scrollToHighlight_ = true;
    found = s_.registry.search(query_);
  }
  if (moved) scrollToHighlight_ = true;
  // Keeps the highlight a valid index when the list shrinks; an empty list gives 0.
  highlight_ = std::clamp(highlight_, 0, std::max(0, static_cast<int>(found.size()) - 1));
  ImGui::Spacing();
  if (found.empty()) {
    ImGui::TextDisabled("No matching action");
    return;
  }

  const float line = ImGui::GetFontSize();
  const float rowHeight = 2 * line + 10;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const int shown = std::min<int>(kVisibleRows, static_cast<int>(found.size()));
  // The child is tall enough for up to nine rows; longer lists scroll inside it.
  ImGui::BeginChild("##rows", ImVec2(0, static_cast<float>(shown) * (rowHeight + spacing)), false,
                    ImGuiWindowFlags_NoNav);
  const ImGuiIO& io = ImGui::GetIO();
  // Hover takes the highlight only when the mouse moves, so a pointer left resting over the list
  // does not undo keyboard moves.
  const bool mouseMoved = io.MouseDelta.x != 0 || io.MouseDelta.y != 0;
  const Command* clicked = nullptr;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Command& row = *found[i];
    const int index = static_cast<int>(i);
    ImGui::PushID(index);
    if (ImGui::Selectable("##row", index == highlight_, ImGuiSelectableFlags_None, ImVec2(0, rowHeight))) clicked = &row;
    if (ImGui::IsItemHovered() && mouseMoved) highlight_ = index;
    // The exchange clears the request, so the highlighted row is centred once, not on every frame.
    if (index == highlight_ && std::exchange(scrollToHighlight_, false)) ImGui::SetScrollHereY(0.5f);
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float keysWidth = keyCapsWidth(row.shortcut);
    const std::string label = menuLabel(row);
    list->AddText(ImVec2(min.x + 8, min.y + 4), packColor(theme.fg), label.c_str());
    if (keysWidth > 0) drawKeyCaps(list, ImVec2(max.x - 8 - keysWidth, min.y + 4), row.shortcut);
    const std::string detail = row.category + " · " + row.description;
    ImGui::RenderTextEllipsis(list, ImVec2(min.x + 8, min.y + 6 + line), ImVec2(max.x - 8, max.y), max.x - 8, max.x - 8,
                              detail.c_str(), nullptr, nullptr);
    ImGui::PopID();
  }
  ImGui::EndChild();
  // A click wins over Enter. The Enter path can index found because the list is not empty here and
  // the highlight was clamped above.
  if (clicked) {
    choose(*clicked);
  } else if (entered || enterPressed()) {
    choose(*found[static_cast<std::size_t>(highlight_)]);
  }
}

void CommandPalette::choose(const Command& command) {
  // A command with parameters opens its form instead of running.
  if (!command.params.empty()) {
    openForm(command.id);
    return;
  }
  // The palette closes first; the command is found again by id in case running changes the list.
  const std::string id = command.id;
  close();
  if (const Command* current = s_.registry.byId(id)) s_.registry.runFromUser(*current);
}

void CommandPalette::drawForm(const Command& command) {
  const ThemeColors& theme = darkTheme();
  ImGui::TextUnformatted(command.label.c_str());
  ImGui::PushStyleColor(ImGuiCol_Text, packColor(theme.dim));
  ImGui::TextWrapped("%s", command.description.c_str());
  ImGui::PopStyleColor();
  ImGui::Separator();

  // focusPlaced is false only on the first frame after openForm, so the first number field takes
  // the keyboard once. Axis and colour fields never take it.
  bool focusPlaced = !std::exchange(focusForm_, false);
  const float labelWidth = 110;
  for (const Param& param : command.params) {
    ImGui::PushID(param.key.c_str());
    ArgValue& value = formArgs_[param.key];
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(param.label.c_str());
    ImGui::SameLine(labelWidth);
    switch (param.type) {
      case ParamType::Int: {
        // A value of another type from the defaults is replaced by 0 so the number widgets have an
        // integer to edit.
        if (!std::holds_alternative<std::int64_t>(value)) value = std::int64_t{0};
        auto* number = std::get_if<std::int64_t>(&value);
        if (!focusPlaced) {
          ImGui::SetKeyboardFocusHere();
          focusPlaced = true;
        }
        // The slider appears only when the parameter has a maximum; its low end defaults to 0.
        ImGui::SetNextItemWidth(param.max ? 110.0f : -1.0f);
        ImGui::InputScalar("##number", ImGuiDataType_S64, number, nullptr, nullptr, nullptr,
                           ImGuiInputTextFlags_AutoSelectAll);
        if (param.max) {
          ImGui::SameLine();
          ImGui::SetNextItemWidth(-1);
          const std::int64_t low = param.min.value_or(0), high = *param.max;
          ImGui::SliderScalar("##slider", ImGuiDataType_S64, number, &low, &high);
        }
        break;
      }
      case ParamType::Axis: {
        const std::string* axis = std::get_if<std::string>(&value);
        for (const char* name : {"x", "y", "z"}) {
          // The button shows the upper-case letter while the value stored is the lower-case name.
          const char upper[2] = {static_cast<char>(name[0] - 'a' + 'A'), '\0'};
          if (name[0] != 'x') ImGui::SameLine();
          if (accentButton(upper, axis && *axis == name, ImVec2(36, 0))) value = std::string(name);
        }
        break;
      }
      case ParamType::Color: {
        const auto* slot = std::get_if<std::int64_t>(&value);
        // Swatches as tall as the label's line, so that every row of them is spaced alike.
        const float size = ImGui::GetFrameHeight();
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 3));
        ImGui::BeginGroup();
        // Slots are numbered from 1, so the swatches show slots 1 to 64.
        for (int s = 1; s <= kSwatchesShown; ++s) {
          if ((s - 1) % kSwatchesPerRow != 0) ImGui::SameLine();
          ImGui::PushID(s);
          const bool chosen = slot && *slot == s;
          if (chosen) ImGui::PushStyleColor(ImGuiCol_Border, packColor(theme.fg));
          if (chosen) ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
          const std::string tip = "Slot " + std::to_string(s);
          // Without a slotColour service every swatch is drawn with colour 0.
          if (ImGui::ColorButton(tip.c_str(), imguiColor(s_.slotColour ? s_.slotColour(s) : 0), ImGuiColorEditFlags_NoTooltip,
                                 ImVec2(size, size))) {
            value = std::int64_t{s};
          }
          if (chosen) {
            ImGui::PopStyleVar();
            ImGui::PopStyleColor();
          }
          ImGui::PopID();
        }
        // Without a currentColour service the current button picks slot 1.
        const int current = s_.currentColour ? s_.currentColour() : 1;
        if (accentButton("current", slot && *slot == current)) value = std::int64_t{current};
        // A slot beyond the swatches shown, such as 80, has no highlighted swatch, so its number
        // is written beside the current button.
        if (slot && *slot > kSwatchesShown) {
          ImGui::SameLine();
          ImGui::TextDisabled("slot %lld", static_cast<long long>(*slot));
        }
        ImGui::EndGroup();
        ImGui::PopStyleVar();
        break;
      }
    }
    ImGui::PopID();
  }

  ImGui::Separator();
  const bool back = ImGui::Button("Back");
  ImGui::SameLine();
  const bool applied = accentButton("Apply", true);
  // Back wins over Apply and Enter on the same frame.
  if (back) {
    leaveForm();
  } else if (applied || enterPressed()) {
    apply(command);
  }
}

void CommandPalette::apply(const Command& command) {
  Args args;
  for (const Param& param : command.params) {
    const auto found = formArgs_.find(param.key);
    if (found == formArgs_.end()) continue;
    // Integer values go through formValue with their parameter; other values pass unchanged, and
    // parameters missing from formArgs_ are left out.
    if (const auto* number = std::get_if<std::int64_t>(&found->second)) {
      args[param.key] = formValue(param, static_cast<double>(*number));
    } else {
      args[param.key] = found->second;
    }
  }
  const std::string id = command.id;
  close();
  // As in choose, the palette closes first and the command is found again by id before it runs
  // with the arguments.
  if (const Command* current = s_.registry.byId(id)) s_.registry.runFromUser(*current, std::move(args));
}

}  // namespace morl::ui
