#include "ui/viewport_panel.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/shell.h"
#include "ui/theme.h"

namespace morl::ui {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUiRecord = "morl.ui";
constexpr float kMaxPixelRatio = 2;

// The controller's name of a fly key or Alt, or nothing.
const char* flyKeyName(SDL_Scancode key) {
  switch (key) {
    case SDL_SCANCODE_W: return "W";
    case SDL_SCANCODE_A: return "A";
    case SDL_SCANCODE_S: return "S";
    case SDL_SCANCODE_D: return "D";
    case SDL_SCANCODE_Q: return "Q";
    case SDL_SCANCODE_E: return "E";
    case SDL_SCANCODE_SPACE: return "Space";
    case SDL_SCANCODE_LCTRL: return "LeftCtrl";
    case SDL_SCANCODE_LSHIFT: return "LeftShift";
    case SDL_SCANCODE_RSHIFT: return "RightShift";
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return "Alt";
    default: return nullptr;
  }
}

constexpr PointerButton kButtons[3] = {PointerButton::Left, PointerButton::Middle, PointerButton::Right};
constexpr ImGuiMouseButton kImGuiButtons[3] = {ImGuiMouseButton_Left, ImGuiMouseButton_Middle, ImGuiMouseButton_Right};

}  // namespace

ViewportPanel::ViewportPanel(Viewport& viewport, SettingsStore* settings, Tooltips* tooltips, Toasts* toasts)
    : viewport_(viewport), settings_(settings), tooltips_(tooltips), toasts_(toasts) {
  viewport_.setBackground(darkTheme().vpA, darkTheme().vpC);
  if (settings_) viewport_.setDisplay(displayFromUiRecord(settings_->get(kUiRecord).value_or("")));
  viewport_.controls().configure(viewSettings_);
}

void ViewportPanel::setDisplay(const DisplaySettings& display) {
  viewport_.setDisplay(display);
  if (settings_) (void)settings_->set(kUiRecord, recordWithDisplay(settings_->get(kUiRecord).value_or(""), display));
}

void ViewportPanel::setViewSettings(const ViewSettings& settings) {
  viewSettings_ = settings;
  viewport_.controls().configure(viewSettings_);
}

void ViewportPanel::onEvent(const SDL_Event& event) {
  OrbitControls& controls = viewport_.controls();
  switch (event.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      viewport_.wake(250ms);
      break;
    case SDL_WINDOWEVENT:
      viewport_.wake(250ms);
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) controls.blur();
      if (event.window.event == SDL_WINDOWEVENT_LEAVE) controls.pointerLeave();
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      viewport_.wake(400ms, true);
      if (const char* name = flyKeyName(event.key.keysym.scancode); name && !event.key.repeat) {
        controls.key(name, event.type == SDL_KEYDOWN);
      }
      break;
    default:
      break;
  }
}

bool ViewportPanel::tookKey(const KeyPress& press) const {
  if (!held_[1] && !held_[2]) return false;
  return press.code == "KeyW" || press.code == "KeyA" || press.code == "KeyS" || press.code == "KeyD" ||
         press.code == "KeyQ" || press.code == "KeyE" || press.key == "Space";
}

void ViewportPanel::drivePointer(const ImVec2& low, const ImVec2& high, float ratio) {
  const ImGuiIO& io = ImGui::GetIO();
  OrbitControls& controls = viewport_.controls();
  const bool over = io.MousePos.x >= low.x && io.MousePos.y >= low.y && io.MousePos.x < high.x && io.MousePos.y < high.y;
  const bool free = over && !io.WantCaptureMouse;
  const double x = (io.MousePos.x - low.x) * ratio, y = (io.MousePos.y - low.y) * ratio;
  if (over) {
    pointerX_ = x;
    pointerY_ = y;
  }
  const PointerMods mods{io.KeyShift, io.KeyCtrl, io.KeyAlt};
  for (int b = 0; b < 3; ++b) {
    if (free && ImGui::IsMouseClicked(kImGuiButtons[b])) {
      controls.pointerDown(kButtons[b], x, y, mods);
      held_[static_cast<std::size_t>(b)] = true;
    }
  }
  if (io.MouseDelta.x != 0 || io.MouseDelta.y != 0) controls.pointerMove(x, y);
  for (int b = 0; b < 3; ++b) {
    if (held_[static_cast<std::size_t>(b)] && !ImGui::IsMouseDown(kImGuiButtons[b])) {
      controls.pointerUp(kButtons[b], x, y);
      held_[static_cast<std::size_t>(b)] = false;
    }
  }
  if (free && io.MouseWheel != 0) {
    if (auto said = controls.wheel(io.MouseWheel, x, y)) toast(*said);
  }
  // In world view a double-click on an object goes into it.
  const ViewMode mode = viewport_.mode();
  if (free && mode.workspace == Workspace::Model && mode.worldView && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    const auto hit = viewport_.pickAt(x, y);
    if (hit && hit->objId) {
      Project& project = viewport_.project();
      if (const SceneObject* object = project.object(*hit->objId)) {
        const std::string name = object->name;
        project.setActive(*hit->objId);
        toggleWorldView();
        toast("Editing \"" + name + "\". Press Tab to go back to World view.");
      }
    }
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
  drivePointer(low, high, ratio);

  viewport_.pass(windowActive);
  // The texture holds the bottom row first.
  ImGui::GetBackgroundDrawList()->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(viewport_.texture())),
                                           low, high, ImVec2(0, 1), ImVec2(1, 0));
  if (viewport_.clip().on && viewport_.mode().workspace != Workspace::Render) drawSectionBar();
}

void ViewportPanel::frame(bool ignoreSelection) {
  viewport_.rig().frame(frameBounds(viewport_.project(), viewport_.selection(), ignoreSelection), std::nullopt, false,
                        paneWidth(), paneHeight());
}

void ViewportPanel::setView(const std::string& name) {
  viewport_.rig().setView(name, frameBounds(viewport_.project(), viewport_.selection(), false), paneWidth(),
                          paneHeight());
}

void ViewportPanel::toggleWorldView() {
  ViewMode mode = viewport_.mode();
  mode.worldView = !mode.worldView;
  viewport_.setMode(mode);
  if (mode.workspace != Workspace::Model) return;
  if (mode.worldView) {
    viewport_.rig().frameBox(worldBounds(viewport_.project(), mode), paneWidth(), paneHeight());
  } else {
    viewport_.rig().frameActive(viewport_.project(), paneWidth(), paneHeight());
  }
}

void ViewportPanel::focusUnderCursor() {
  const std::optional<PickHit> hit =
      pointerX_ < 0 ? std::nullopt : viewport_.pickAt(pointerX_, pointerY_);
  if (!viewport_.rig().focusOn(hit)) toast(std::string(kFocusMissText));
}

void ViewportPanel::drawSectionBar() {
  SectionCut clip = viewport_.clip();
  const auto tip = [this](const char* text) {
    if (tooltips_) tooltips_->item(text);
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
      if (accentButton(label, clip.axis == axis)) clip.axis = axis;
      ImGui::PopID();
    }
    ImGui::SameLine(0, 14);
    ImGui::TextUnformatted("At");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90);
    ImGui::InputInt("##at", &clip.pos);
    tip("Where the cut is, in voxels");
    ImGui::SameLine(0, 14);
    if (accentButton("Keep the other side", clip.flip)) clip.flip = !clip.flip;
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
  // The camera: the commands raise their events, which other callers (the AI connection) raise too.
  EventBus& bus = registry.bus();
  const auto raising = [&bus](std::string event, BusDetail detail = {}) {
    return [&bus, event = std::move(event), detail = std::move(detail)](const Args&) {
      bus.raise(event, detail);
      return Completion::done();
    };
  };
  registry.bind("view.frame", raising("morl:frame"));
  registry.bind("view.frameAll", raising("morl:frameAll"));
  for (const char* view : {"iso", "front", "top", "side"}) registry.bind(std::string("view.") + view, raising("morl:view", std::string(view)));
  registry.bind("view.zoomIn", raising("morl:zoom", 0.8));
  registry.bind("view.zoomOut", raising("morl:zoom", 1.25));
  registry.bind("view.focusCursor", raising("morl:focusCursor"));
  for (int n = 1; n <= 9; ++n) {
    registry.bind("view.save" + std::to_string(n), raising("morl:viewSave", static_cast<double>(n)));
    registry.bind("view.go" + std::to_string(n), raising("morl:viewGo", static_cast<double>(n)));
  }
  bus.on("morl:frame", [this](const BusEvent&) { frame(false); });
  bus.on("morl:frameAll", [this](const BusEvent&) { frame(true); });
  bus.on("morl:view", [this](const BusEvent& event) {
    if (const std::string* name = event.text()) setView(*name);
  });
  bus.on("morl:zoom", [this](const BusEvent& event) {
    if (const double* factor = event.number()) viewport_.rig().zoomBy(*factor);
  });
  bus.on("morl:focusCursor", [this](const BusEvent&) { focusUnderCursor(); });
  bus.on("morl:viewSave", [this](const BusEvent& event) {
    if (const double* digit = event.number()) {
      ViewSettings settings = viewSettings_;
      if (auto said = saveView(viewport_.rig(), settings, static_cast<int>(*digit))) toast(*said);
      setViewSettings(settings);
    }
  });
  bus.on("morl:viewGo", [this](const BusEvent& event) {
    if (const double* digit = event.number()) {
      if (auto said = goToView(viewport_.rig(), viewSettings_, static_cast<int>(*digit))) toast(*said);
    }
  });
  // {"height": y, "distance": d}, either optional.
  bus.on("morl:setCamera", [this](const BusEvent& event) {
    const std::string* text = event.text();
    if (!text) return;
    const nlohmann::json given = nlohmann::json::parse(*text, nullptr, false);
    if (!given.is_object()) return;
    if (given.contains("height") && given["height"].is_number()) viewport_.rig().setCameraHeight(given["height"].get<double>());
    if (given.contains("distance") && given["distance"].is_number()) {
      viewport_.rig().setCameraDistance(given["distance"].get<double>());
    }
  });
  registry.bind(
      "view.ortho",
      [this](const Args&) {
        viewport_.rig().setOrtho(!viewport_.rig().ortho());
        return Completion::done();
      },
      [this] { return viewport_.rig().ortho(); });
  registry.bind(
      "view.persp",
      [this](const Args&) {
        viewport_.rig().setOrtho(false);
        return Completion::done();
      },
      [this] { return !viewport_.rig().ortho(); });
  registry.bind(
      "view.world",
      [this](const Args&) {
        toggleWorldView();
        return Completion::done();
      },
      [this] { return viewport_.mode().worldView; });
  for (const NavStyle style : {NavStyle::Magica, NavStyle::Blender, NavStyle::Maya}) {
    registry.bind(
        "nav." + std::string(navStyleText(style)),
        [this, style](const Args&) {
          ViewSettings settings = viewSettings_;
          settings.nav = style;
          setViewSettings(settings);
          toast(navigationToast(style));
          return Completion::done();
        },
        [this, style] { return viewSettings_.nav == style; });
  }
  for (const OrbitSpeed speed : {OrbitSpeed::Slow, OrbitSpeed::Normal, OrbitSpeed::Fast}) {
    registry.bind(
        "orbit." + std::string(orbitSpeedText(speed)),
        [this, speed](const Args&) {
          ViewSettings settings = viewSettings_;
          settings.orbitSpeed = speed;
          setViewSettings(settings);
          return Completion::done();
        },
        [this, speed] { return viewSettings_.orbitSpeed == speed; });
  }
  const auto settingToggle = [this, &registry](const char* id, bool ViewSettings::*field) {
    registry.bind(
        id,
        [this, field](const Args&) {
          ViewSettings settings = viewSettings_;
          settings.*field = !(settings.*field);
          setViewSettings(settings);
          return Completion::done();
        },
        [this, field] { return viewSettings_.*field; });
  };
  settingToggle("nav.zoomCursor", &ViewSettings::zoomToCursor);
  settingToggle("nav.orbitCursor", &ViewSettings::orbitAroundCursor);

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
