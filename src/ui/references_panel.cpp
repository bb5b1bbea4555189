/*
 * Draws the reference pictures in the model workspace's world view only: an add button bound to a
 * registered command, then for each picture its name with a remove button, its side, and size,
 * distance and opacity fields. Changes from the widgets are collected into one picture id and
 * patch while the list is walked and applied to the project afterwards, then the registry's bus
 * raises "morl:refs" when the project reports a change.
 */
#include "ui/references_panel.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "ui/theme.h"

namespace morl::ui {
namespace {

constexpr const char* kAddCommand = "view.addReference";
constexpr const char* kRemoveLabel = "Remove";
// A picture's side is compared with these strings.
constexpr std::array<const char*, 3> kSides = {"front", "side", "top"};

// The limits of a picture's fields (applyReferencePatch holds them too).
constexpr int kMinSize = 4, kMaxSize = 1024;
constexpr int kMinDistance = 0, kMaxDistance = 1024;
constexpr float kMinOpacity = 0.05f, kMaxOpacity = 1.0f;

}  // namespace

bool ReferencesPanel::shown() const {
  // With no mode function set the panel is never shown.
  if (!s_.mode) return false;
  const ViewMode mode = s_.mode();
  return mode.workspace == Workspace::Model && mode.worldView;
}

void ReferencesPanel::draw() {
  // Cleared before the shown check, so a hidden panel reports no control places.
  controls_.clear();
  if (!shown()) return;
  ImGui::PushID("references-panel");
  const ImGuiStyle& style = ImGui::GetStyle();
  const ThemeColors& theme = darkTheme();
  // The button appears only when the command exists and is bound.
  if (const Command* add = s_.registry.byId(kAddCommand); add && add->bound()) {
    if (ImGui::Button(add->label.c_str(), ImVec2(-1, 0))) s_.registry.runFromUser(*add);
    controls_.noteLastItem("add");
  }

  // One change at most comes from a frame's widgets; it is made once the list is drawn, since
  // removing a picture changes the list being walked.
  std::optional<std::string> changedId;
  ReferencePatch patch;
  bool remove = false;
  for (const ReferencePicture& picture : s_.project.references()) {
    const std::string& id = picture.id;
    ImGui::PushID(id.c_str());
    ImGui::Separator();

    // The name, and the remove button at the end of its line.
    const float removeWidth = ImGui::CalcTextSize(kRemoveLabel).x + 2 * style.FramePadding.x;
    const float lineStart = ImGui::GetCursorPosX();
    const float room = ImGui::GetContentRegionAvail().x;
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, packColor(theme.fg));
    // The name wraps before the remove button and its gap, so a long name cannot run under the
    // button.
    ImGui::PushTextWrapPos(lineStart + std::max(0.0f, room - removeWidth - style.ItemSpacing.x));
    ImGui::TextUnformatted(picture.name.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    // The button is placed at the right end of the line, or at the line's start when the room is
    // narrower than it.
    ImGui::SameLine(lineStart + std::max(0.0f, room - removeWidth));
    if (ImGui::Button(kRemoveLabel)) {
      changedId = id;
      remove = true;
    }
    controls_.noteLastItem(id + ":remove");

    // The side it stands on.
    const float third = (ImGui::GetContentRegionAvail().x - 2 * style.ItemSpacing.x) / 3;
    for (std::size_t i = 0; i < kSides.size(); ++i) {
      if (i > 0) ImGui::SameLine();
      // Clicking the side already chosen makes no change.
      if (accentButton(kSides[i], picture.side == kSides[i], ImVec2(third, 0)) && picture.side != kSides[i]) {
        changedId = id;
        patch.side = kSides[i];
      }
      controls_.noteLastItem(id + ":" + kSides[i]);
    }

    // Size and distance in whole cells, opacity in steps of 0.05.
    int size = static_cast<int>(std::lround(picture.size));
    ImGui::SetNextItemWidth(-1);
    // AlwaysClamp also keeps typed values within 4 ... 1024.
    if (ImGui::DragInt("##size", &size, 1.0f, kMinSize, kMaxSize, "Size %d", ImGuiSliderFlags_AlwaysClamp)) {
      changedId = id;
      patch.size = size;
    }
    controls_.noteLastItem(id + ":size");
    int distance = static_cast<int>(std::lround(picture.distance));
    ImGui::SetNextItemWidth(-1);
    if (ImGui::DragInt("##distance", &distance, 1.0f, kMinDistance, kMaxDistance, "Distance %d",
                       ImGuiSliderFlags_AlwaysClamp)) {
      changedId = id;
      patch.distance = distance;
    }
    controls_.noteLastItem(id + ":distance");
    float opacity = static_cast<float>(picture.opacity);
    ImGui::SetNextItemWidth(-1);
    if (ImGui::SliderFloat("##opacity", &opacity, kMinOpacity, kMaxOpacity, "Opacity %.2f", ImGuiSliderFlags_AlwaysClamp)) {
      // Rounded to steps of 0.05: 0.47 * 20 = 9.4 rounds to 9, giving 0.45; a move that rounds to
      // the current value changes nothing.
      const double stepped = std::round(static_cast<double>(opacity) * 20) / 20;
      if (stepped != picture.opacity) {
        changedId = id;
        patch.opacity = stepped;
      }
    }
    controls_.noteLastItem(id + ":opacity");
    ImGui::PopID();
  }
  ImGui::PopID();

  if (!changedId) return;
  // With remove set, the picture with changedId is removed and the patch is not used; otherwise
  // the patch is applied to it.
  const bool changed = remove ? s_.project.removeReference(*changedId) : s_.project.updateReference(*changedId, patch);
  // The event is raised only when the project reports that something changed.
  if (changed) s_.registry.bus().raise("morl:refs");
}

}  // namespace morl::ui
