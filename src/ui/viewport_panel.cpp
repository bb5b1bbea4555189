#include "ui/viewport_panel.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ui/shell.h"
#include "ui/theme.h"

namespace morl::ui {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUiRecord = "morl.ui";
constexpr float kDegreesPerPixel = 0.4f;
constexpr double kZoomStep = 0.9;
constexpr float kMaxPixelRatio = 2;

}  // namespace

ViewportPanel::ViewportPanel(Viewport& viewport, SettingsStore* settings, Tooltips* tooltips)
    : viewport_(viewport), settings_(settings), tooltips_(tooltips) {
  viewport_.setBackground(darkTheme().vpA, darkTheme().vpC);
  if (settings_) viewport_.setDisplay(displayFromUiRecord(settings_->get(kUiRecord).value_or("")));
}

void ViewportPanel::setDisplay(const DisplaySettings& display) {
  viewport_.setDisplay(display);
  if (settings_) (void)settings_->set(kUiRecord, recordWithDisplay(settings_->get(kUiRecord).value_or(""), display));
}

void ViewportPanel::onEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_WINDOWEVENT:
      viewport_.wake(250ms);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      viewport_.wake(400ms, true);
      break;
    default:
      break;
  }
}

void ViewportPanel::draw(bool windowActive) {
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 low(0, kHeaderHeight);
  const ImVec2 high = io.DisplaySize;
  if (high.x - low.x < 2 || high.y - low.y < 2) return;
  const float ratio = std::min(kMaxPixelRatio, std::max(1.0f, io.DisplayFramebufferScale.x));
  const int width = static_cast<int>(std::lround((high.x - low.x) * ratio));
  const int height = static_cast<int>(std::lround((high.y - low.y) * ratio));
  if (!viewport_.resize(width, height)) return;

  // The pointer turns and zooms the camera when it is over the scene and no window wants it.
  const bool over = io.MousePos.x >= low.x && io.MousePos.y >= low.y && io.MousePos.x < high.x && io.MousePos.y < high.y;
  const bool free = over && !io.WantCaptureMouse;
  if (free && (ImGui::IsMouseClicked(ImGuiMouseButton_Right) || ImGui::IsMouseClicked(ImGuiMouseButton_Middle))) {
    dragging_ = true;
  }
  if (!ImGui::IsMouseDown(ImGuiMouseButton_Right) && !ImGui::IsMouseDown(ImGuiMouseButton_Middle)) dragging_ = false;
  if (dragging_ && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
    viewport_.orbit(-io.MouseDelta.x * kDegreesPerPixel, io.MouseDelta.y * kDegreesPerPixel);
  }
  if (free && io.MouseWheel != 0) viewport_.zoom(std::pow(kZoomStep, io.MouseWheel));

  viewport_.pass(windowActive);
  // The texture holds the bottom row first.
  ImGui::GetBackgroundDrawList()->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(viewport_.texture())),
                                           low, high, ImVec2(0, 1), ImVec2(1, 0));
  if (viewport_.clip().on && viewport_.mode().workspace != Workspace::Render) drawSectionBar();
}

void ViewportPanel::drawSectionBar() {
  const ThemeColors& theme = darkTheme();
  SectionCut clip = viewport_.clip();
  const auto tip = [this](const char* text) {
    if (tooltips_) tooltips_->item(text);
  };
  // A button drawn in the accent colour while `on`.
  const auto choice = [&theme](const char* label, bool on) {
    if (on) {
      ImGui::PushStyleColor(ImGuiCol_Button, packColor(theme.accent));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, packColor(theme.accent, 0.85f));
      ImGui::PushStyleColor(ImGuiCol_Text, packColor(theme.accentInk));
    }
    const bool pressed = ImGui::Button(label);
    if (on) ImGui::PopStyleColor(3);
    return pressed;
  };
  ImGui::SetNextWindowPos(ImVec2(12, kHeaderHeight + 12));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoFocusOnAppearing;
  if (ImGui::Begin("##morl-section-bar", nullptr, flags)) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Section");
    for (int axis = 0; axis < 3; ++axis) {
      ImGui::SameLine();
      const char label[2] = {static_cast<char>('X' + axis), '\0'};
      ImGui::PushID(axis);
      if (choice(label, clip.axis == axis)) clip.axis = axis;
      ImGui::PopID();
    }
    ImGui::SameLine(0, 14);
    ImGui::TextUnformatted("At");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90);
    ImGui::InputInt("##at", &clip.pos);
    tip("Where the cut is, in voxels");
    ImGui::SameLine(0, 14);
    if (choice("Keep the other side", clip.flip)) clip.flip = !clip.flip;
    ImGui::SameLine();
    if (ImGui::Button("\xc3\x97")) clip.on = false;
    tip("Turn off the section cut (Alt+B)");
  }
  ImGui::End();
  if (!(clip == viewport_.clip())) viewport_.setClip(clip);
}

void ViewportPanel::bindCommands(CommandRegistry& registry) {
  struct Toggle {
    const char* id;
    bool DisplaySettings::*field;
    bool inverse;  // the command shows and sets the opposite of the field
  };
  static constexpr Toggle kToggles[] = {
      {"view.others", &DisplaySettings::others, false}, {"view.isolate", &DisplaySettings::others, true},
      {"view.grid", &DisplaySettings::grid, false},     {"view.boxes", &DisplaySettings::boxes, false},
      {"view.frames", &DisplaySettings::frames, false},
      {"view.wire", &DisplaySettings::wire, false},     {"view.edges", &DisplaySettings::edges, false},
      {"view.shadows", &DisplaySettings::shadows, false}, {"view.shading", &DisplaySettings::flat, true},
      {"view.ground", &DisplaySettings::ground, false},
  };
  for (const Toggle& toggle : kToggles) {
    registry.bind(
        toggle.id,
        [this, field = toggle.field](const Args&) {
          DisplaySettings display = viewport_.display();
          display.*field = !(display.*field);
          setDisplay(display);
          return Completion::done();
        },
        [this, toggle] { return (viewport_.display().*toggle.field) != toggle.inverse; });
  }
  registry.bind(
      "view.clip",
      [this](const Args&) {
        SectionCut clip = viewport_.clip();
        clip.on = !clip.on;
        viewport_.setClip(clip);
        return Completion::done();
      },
      [this] { return viewport_.clip().on; });
}

}  // namespace morl::ui
