/*
 * Draws the property panel of the active object: name, position and pivot, cutter and pivot
 * buttons, colour tag, then a space box for voxel objects, colour and power for lights, collision
 * mode and variant controls. Each field keeps its edit buffer in a member, refreshed from the
 * document only while no item is active, so typing is not overwritten; the edit goes to the object
 * commands when the field is left. Since any command may replace or remove the object, draw()
 * looks it up by id before each section.
 */
#include "ui/object_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "model/palette.h"
#include "ui/theme.h"

namespace morl::ui {
namespace {

constexpr const char* kAxes[] = {"x", "y", "z"};
// At most this many colour slots are offered for swapping.
constexpr std::size_t kVariantColours = 24;

// Component i of v: 0 is x, 1 is y, anything else z.
double axis(const Vec3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

}  // namespace

ObjectPanel::ObjectPanel(Services services) : s_(std::move(services)) {}

void ObjectPanel::draw() {
  controls_.clear();
  const SceneObject* o = s_.project.object(s_.project.activeId());
  if (!o) return;
  ImGui::PushID("object-panel");
  const std::string id = o->id;

  // The name, renamed on Enter or when the field is left.
  if (!ImGui::IsAnyItemActive() || shownId_ != id) std::snprintf(name_, sizeof name_, "%s", o->name.c_str());
  shownId_ = id;
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText("##name", name_, sizeof name_, ImGuiInputTextFlags_AutoSelectAll);
  controls_.noteLastItem("name");
  // Fires both on Enter and on leaving the field after typing.
  if (ImGui::IsItemDeactivatedAfterEdit()) s_.commands.rename(id, name_);

  drawPlacement(*o);
  // Each control below may change the document: look the object up again after each.
  if (const SceneObject* now = s_.project.object(id); now && now->isVoxelObject()) drawSpace(*now);
  if (const SceneObject* now = s_.project.object(id); now && now->isLight()) drawLight(*now);
  if (const SceneObject* now = s_.project.object(id); now && !now->isLight() && !now->isSocket()) {
    ImGui::Spacing();
    ImGui::TextDisabled("Collision");
    static constexpr std::pair<const char*, Collision> kCollisions[] = {
        {"None", Collision::None}, {"Box", Collision::Box}, {"Boxes", Collision::Boxes}, {"Mesh", Collision::Mesh}};
    for (std::size_t i = 0; i < std::size(kCollisions); ++i) {
      if (i > 0) ImGui::SameLine();
      // The current collision mode is the highlighted button.
      if (accentButton(kCollisions[i].first, now->collision == kCollisions[i].second)) {
        s_.commands.setCollision(id, kCollisions[i].second);
      }
      controls_.noteLastItem(std::string("collision ") + kCollisions[i].first);
    }
  }
  if (const SceneObject* now = s_.project.object(id)) drawVariants(*now);
  ImGui::PopID();
}

void ObjectPanel::drawPlacement(const SceneObject& o) {
  const std::string id = o.id;
  // Position in whole cells and pivot in halves, each axis its own field.
  const auto row = [&](const char* title, std::array<double, 3>& values, const Vec3& stored, const char* format,
                       bool pivot) {
    ImGui::TextDisabled("%s", title);
    const float third = (ImGui::GetContentRegionAvail().x - 2 * ImGui::GetStyle().ItemSpacing.x) / 3;
    for (int i = 0; i < 3; ++i) {
      if (i > 0) ImGui::SameLine();
      ImGui::PushID(title);
      ImGui::PushID(i);
      ImGui::SetNextItemWidth(third);
      // Refreshed only while no field is active, so the number being typed is kept; while any
      // field is active, all show their last values.
      if (!ImGui::IsAnyItemActive()) values[static_cast<std::size_t>(i)] = axis(stored, i);
      ImGui::InputDouble("##value", &values[static_cast<std::size_t>(i)], 0, 0, format);
      controls_.noteLastItem(std::string(pivot ? "pivot " : "position ") + kAxes[i]);
      if (ImGui::IsItemDeactivatedAfterEdit()) {
        double& v = values[static_cast<std::size_t>(i)];
        // Clamped to plus or minus kPanelRange before it is applied.
        v = std::clamp(v, -ObjectCommands::kPanelRange, ObjectCommands::kPanelRange);
        Vec3 next = stored;
        (i == 0 ? next.x : i == 1 ? next.y : next.z) = v;
        if (pivot) {
          s_.commands.movePivot(id, next);
        } else {
          s_.commands.moveObject(id, next);
        }
      }
      ImGui::PopID();
      ImGui::PopID();
    }
  };
  // The format only affects display: whole numbers for position, one decimal for pivot.
  row("Position", position_, o.position, "%.0f", false);
  // Looked up again, since moving the position may have changed the document.
  if (const SceneObject* now = s_.project.object(id)) row("Pivot", pivot_, now->pivot, "%.1f", true);

  const SceneObject* now = s_.project.object(id);
  if (!now) return;
  if (now->isVoxelObject()) {
    bool cut = now->cut;
    // The check box flips a local copy; the command applies it.
    if (ImGui::Checkbox("Cutter", &cut)) s_.commands.setCutter(id, cut, true);
    controls_.noteLastItem("cutter");
    s_.tooltips.item("Carves its voxels out of its parent");
    if (ImGui::Button("Pivot to base")) s_.commands.pivotToBaseCentre(id);
    controls_.noteLastItem("pivot to base");
    ImGui::SameLine();
    if (ImGui::Button("Pivot to centre")) s_.commands.pivotToCentre(id);
    controls_.noteLastItem("pivot to centre");
  }
  // The colour tag: none, then the eight colours.
  ImGui::TextDisabled("Colour tag");
  const ThemeColors& theme = darkTheme();
  const float side = ImGui::GetFrameHeight() * 0.8f;
  for (std::size_t i = 0; i < kColourTags.size(); ++i) {
    if (i > 0) ImGui::SameLine(0, 3);
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 low = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##tag", ImVec2(side, side))) s_.commands.setColourTag(static_cast<int>(i));
    controls_.noteLastItem(std::string("tag ") + kColourTags[i].name);
    s_.tooltips.item(kColourTags[i].name);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 high(low.x + side, low.y + side);
    // Tag 0 is none: an outline crossed by a slash.
    if (i == 0) {
      list->AddRect(low, high, packColor(theme.lineStrong), 3);
      list->AddLine(ImVec2(low.x + 3, high.y - 3), ImVec2(high.x - 3, low.y + 3), packColor(theme.lineStrong));
    } else {
      list->AddRectFilled(low, high, packColor(kColourTags[i].rgb), 3);
    }
    // The current tag gets an accent ring 2 pixels outside its square.
    if (now->tag == static_cast<int>(i)) list->AddRect(ImVec2(low.x - 2, low.y - 2), ImVec2(high.x + 2, high.y + 2), packColor(theme.accent), 4, 0, 2);
    ImGui::PopID();
  }
}

void ObjectPanel::drawSpace(const SceneObject& o) {
  const std::string id = o.id;
  const std::optional<SpaceBox> box = s_.project.spaceBox(id);
  if (!box) return;
  ImGui::Spacing();
  ImGui::TextDisabled("Space box");
  const float third = (ImGui::GetContentRegionAvail().x - 2 * ImGui::GetStyle().ItemSpacing.x) / 3;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) ImGui::SameLine();
    ImGui::PushID(i);
    const std::size_t a = static_cast<std::size_t>(i);
    // Sizes are inclusive: min 0 and max 31 give 32 cells.
    if (!ImGui::IsAnyItemActive()) space_[a] = box->max[a] - box->min[a] + 1;
    ImGui::SetNextItemWidth(third);
    ImGui::InputInt("##size", &space_[a], 0, 0);
    controls_.noteLastItem(std::string("space ") + kAxes[i]);
    // Each axis is sent on its own, clamped to 1..512 cells.
    if (ImGui::IsItemDeactivatedAfterEdit()) s_.commands.resizeSpace(id, i, std::clamp(space_[a], 1, 512));
    ImGui::PopID();
  }
  if (ImGui::Button("Fit")) s_.commands.fitSpace(id);
  controls_.noteLastItem("fit");
  s_.tooltips.item("Fit the space box to the voxels");
  ImGui::SameLine();
  if (ImGui::Button("Reset")) s_.commands.resetSpace(id);
  controls_.noteLastItem("reset");
  s_.tooltips.item("A 32-cell box around the voxels");
}

void ObjectPanel::drawLight(const SceneObject& o) {
  const std::string id = o.id;
  ImGui::Spacing();
  ImGui::TextDisabled("Light");
  // A colour that does not parse falls back to a fixed default.
  const std::optional<std::uint32_t> stored = parseHexColor(o.light->color);
  const std::uint32_t rgb = stored.value_or(0xffd9a8);
  // Splits 0xRRGGBB into three 0–1 floats; e.g. 0x336699 gives 0.2, 0.4 and 0.6.
  float colour[3] = {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(rgb & 0xFF) / 255.0f};
  ImGui::ColorEdit3("##light", colour, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel);
  controls_.noteLastItem("light colour");
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    // Back to bytes, clamped and rounded, then packed as 0xRRGGBB for hexColor.
    const auto byte = [](float c) { return static_cast<std::uint32_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255)); };
    s_.commands.setLightColour(id, hexColor(byte(colour[0]) << 16 | byte(colour[1]) << 8 | byte(colour[2])));
  }
  ImGui::SameLine();
  // While the slider is dragged, power_ holds its value; otherwise the stored power shows.
  float power = power_.value_or(static_cast<float>(o.light->power));
  ImGui::SetNextItemWidth(-1);
  // Snapped to steps of 5; e.g. 237 becomes 235.
  if (ImGui::SliderFloat("##power", &power, 0, 1000, "Power %.0f%%")) power_ = std::round(power / 5) * 5;
  controls_.noteLastItem("power");
  // Sent once on release as one command, and only if the slider moved.
  if (ImGui::IsItemDeactivated() && power_) {
    s_.commands.setLightPower(id, *power_);
    power_.reset();
  }
}

const std::vector<int>& ObjectPanel::variantColours(const SceneObject& o) {
  // A key that changes with the edit history or the settled count; e.g. revision 2 with 5 settled
  // gives 2 × 1000003 + 5 = 2000011.
  const std::uint64_t revision = s_.project.history().editRevision() * 1'000'003 + s_.project.settledCount();
  if (coloursFor_ == o.id && coloursRevision_ == revision) return colours_;
  coloursFor_ = o.id;
  coloursRevision_ = revision;
  std::set<int> used;
  // The object itself first, then all its descendants.
  std::vector<std::string> ids = s_.project.descendants(o.id);
  ids.insert(ids.begin(), o.id);
  for (const std::string& each : ids) {
    const SceneObject* part = s_.project.object(each);
    if (!part || !part->isVoxelObject()) continue;
    // The set keeps each slot once, in ascending order.
    part->volume->forEach([&used](int, int, int, int slot) { used.insert(slot); });
  }
  colours_.assign(used.begin(), used.end());
  // Past the cap, only the lowest slots are kept.
  if (colours_.size() > kVariantColours) colours_.resize(kVariantColours);
  return colours_;
}

void ObjectPanel::drawVariants(const SceneObject& o) {
  ImGui::Spacing();
  if (ImGui::Button("Make Variant")) s_.commands.makeVariant();
  controls_.noteLastItem("make variant");
  s_.tooltips.item("A copy beside this one to recolour");
  const SceneObject* now = s_.project.object(s_.project.activeId());
  // The swap colours show only when the active object is this one and a variant.
  if (!now || !now->variantOf || now->id != o.id) return;
  // The variant's colours: a click paints every voxel of that colour with the current one.
  ImGui::TextDisabled("Swap variant colour");
  const Colors& palette = s_.project.palette();
  const float side = ImGui::GetFrameHeight() * 0.8f;
  const float room = ImGui::GetContentRegionAvail().x;
  float x = 0;
  int index = 0;
  for (const int slot : variantColours(*now)) {
    // A swatch stays on the line while it fits; otherwise a new line starts and x counts from
    // zero.
    if (index > 0 && x + side + 3 <= room) ImGui::SameLine(0, 3);
    if (index > 0 && x + side + 3 > room) x = 0;
    x += side + 3;
    ImGui::PushID(index++);
    const ImVec2 low = ImGui::GetCursorScreenPos();
    // Nothing happens without a source for the current colour.
    if (ImGui::InvisibleButton("##swap", ImVec2(side, side)) && s_.currentColour) {
      s_.commands.swapVariantColour(slot, s_.currentColour());
    }
    controls_.noteLastItem("variant colour " + std::to_string(slot));
    const std::string tip = "Slot " + std::to_string(slot) + ": paint it with the current colour";
    s_.tooltips.item(tip.c_str());
    ImGui::GetWindowDrawList()->AddRectFilled(low, ImVec2(low.x + side, low.y + side),
                                              packColor(palette[static_cast<std::size_t>(slot)]), 2);
    ImGui::PopID();
  }
}

}  // namespace morl::ui
