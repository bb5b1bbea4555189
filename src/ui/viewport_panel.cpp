/*
 * Connects the Viewport to the ImGui window. SDL events and ImGui pointer state go to the orbit
 * controls and the navigation gizmo; draw() renders the viewport texture, then pane outlines and
 * labels, gizmo letters and buttons, and the section bar. Display, view and pane settings are
 * persisted as fields of the EditorState record, declared in the constructor and merged back
 * through store(). bindCommands ties the registry's view commands to bus events handled here.
 */
#include "ui/viewport_panel.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <nlohmann/json.hpp>

#include "core/json_input.h"

#include "ui/shell.h"
#include "ui/theme.h"

namespace morl::ui {
namespace {

using namespace std::chrono_literals;

// Caps the framebuffer scale; draw() clamps it to between 1 and 2, so a display scale of 3 still
// renders the texture at 2 pixels per logical pixel.
constexpr float kMaxPixelRatio = 2;

// The controller's name of a fly key or Alt, or nothing.
const char* flyKeyName(SDL_Scancode key) {
  // Both Alt keys give the same name; scancodes not listed return nullptr and onEvent does not
  // pass them on.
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

// Parallel to the next array and to held_: index 0 is left, 1 middle, 2 right, so held_[1] and
// held_[2] mean the middle and right buttons.
constexpr PointerButton kButtons[3] = {PointerButton::Left, PointerButton::Middle, PointerButton::Right};
constexpr ImGuiMouseButton kImGuiButtons[3] = {ImGuiMouseButton_Left, ImGuiMouseButton_Middle, ImGuiMouseButton_Right};

}  // namespace

// With a state, each field is declared with its default and, where given, the allowed values
// before the record text is read, so the readers below see a complete record; without a state only
// the controls are configured, from default view settings.
ViewportPanel::ViewportPanel(Viewport& viewport, EditorState* state, Tooltips* tooltips, Toasts* toasts,
                             PopupMenus* menus)
    : viewport_(viewport), state_(state), tooltips_(tooltips), toasts_(toasts), menus_(menus) {
  viewport_.setBackground(darkTheme().vpA, darkTheme().vpC);
  if (state_) {
    using Json = EditorState::Json;
    // The fields, checked as they come from the store; the readers below default anything else.
    const Json defaults = parseRecordObject(recordWithDisplay("{}", DisplaySettings{}));
    for (const auto& [key, value] : defaults.items()) state_->field(key, value);
    state_->field("nav", std::string(navStyleText(NavStyle::Magica)), EditorState::oneOf({"magica", "blender", "maya"}));
    state_->field("orbitSpeed", std::string(orbitSpeedText(OrbitSpeed::Normal)), EditorState::oneOf({"slow", "normal", "fast"}));
    state_->field("zoomToCursor", true);
    state_->field("orbitAroundCursor", true);
    state_->field("views", Json::object());
    state_->field("gizmoStyle", "cube", EditorState::oneOf({"cube", "axes"}));
    std::vector<std::string> layouts;
    // The layout field accepts exactly the text of each entry of kPaneSplits.
    for (const PaneSplit split : kPaneSplits) layouts.emplace_back(paneSplitText(split));
    state_->field("layout", "single", EditorState::oneOf(std::move(layouts)));
    state_->field("paneViews", parseRecordObject(recordWithPaneSettings("{}", PaneSettings{}))["paneViews"]);

    // One snapshot of the record feeds every reader, so the display, gizmo, view and pane settings
    // all come from the same state.
    const std::string record = state_->text();
    viewport_.setDisplay(displayFromUiRecord(record));
    viewport_.setGizmoStyle(gizmoStyleFromUiRecord(record));
    viewSettings_ = viewSettingsFromUiRecord(record);
    storedPanes_ = paneSettingsFromUiRecord(record);
    viewport_.setPaneViews(storedPanes_.paneViews);
    viewport_.setLayout(storedPanes_.layout);
  }
  // Runs in both cases, so the controls never keep settings other than viewSettings_.
  viewport_.controls().configure(viewSettings_);
}

// The record helpers return the whole record text, so every top-level key of it is set again, not
// just the changed ones.
void ViewportPanel::store(const std::string& record) {
  if (!state_) return;
  const EditorState::Json fields = parseRecordObject(record);
  for (const auto& [key, value] : fields.items()) state_->set(key, value);
}

// The viewport changes first; the new display is then merged into the state's current text and
// stored.
void ViewportPanel::setDisplay(const DisplaySettings& display) {
  viewport_.setDisplay(display);
  if (state_) store(recordWithDisplay(state_->text(), display));
}

void ViewportPanel::setViewSettings(const ViewSettings& settings) {
  viewSettings_ = settings;
  viewport_.controls().configure(viewSettings_);
  if (state_) store(recordWithViewSettings(state_->text(), viewSettings_));
}

// Every event type listed wakes the viewport; a left press with a click count of 2 is only flagged
// here and consumed in drivePointer.
void ViewportPanel::onEvent(const SDL_Event& event) {
  OrbitControls& controls = viewport_.controls();
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
      // SDL counts clicks by their own times, which a slow frame does not stretch.
      if (event.button.button == SDL_BUTTON_LEFT && event.button.clicks == 2) doubleClicked_ = true;
      viewport_.wake(250ms);
      break;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      viewport_.wake(250ms);
      break;
    case SDL_WINDOWEVENT:
      viewport_.wake(250ms);
      // Losing focus or the pointer leaving the window is passed to the controls, so a drag or fly
      // key does not stay held.
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) controls.blur();
      if (event.window.event == SDL_WINDOWEVENT_LEAVE) controls.pointerLeave();
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      viewport_.wake(400ms, true);
      // Auto-repeats are skipped, so the controls see one down and one up per physical press of a
      // fly key.
      if (const char* name = flyKeyName(event.key.keysym.scancode); name && !event.key.repeat) {
        controls.key(name, event.type == SDL_KEYDOWN);
      }
      break;
    default:
      break;
  }
}

// Claims a key only while the middle or right button is held (held_[1], held_[2]) and the key is
// W, A, S, D, Q, E by physical code or Space by key; with no button or only the left held it
// claims nothing.
bool ViewportPanel::tookKey(const KeyPress& press) const {
  if (!held_[1] && !held_[2]) return false;
  return press.code == "KeyW" || press.code == "KeyA" || press.code == "KeyS" || press.code == "KeyD" ||
         press.code == "KeyQ" || press.code == "KeyE" || press.key == "Space";
}

// ImGui positions are logical pixels; subtracting low and multiplying by ratio gives framebuffer
// pixels, e.g. low (100, 40), pointer (300, 140) and ratio 2 give (400, 200).
void ViewportPanel::drivePointer(const ImVec2& low, const ImVec2& high, float ratio) {
  const ImGuiIO& io = ImGui::GetIO();
  OrbitControls& controls = viewport_.controls();
  const bool over = io.MousePos.x >= low.x && io.MousePos.y >= low.y && io.MousePos.x < high.x && io.MousePos.y < high.y;
  const bool free = over && !io.WantCaptureMouse;
  const double x = (io.MousePos.x - low.x) * ratio, y = (io.MousePos.y - low.y) * ratio;
  // Kept only while over the viewport, so focusUnderCursor uses the last position inside it.
  if (over) {
    pointerX_ = x;
    pointerY_ = y;
  }
  const bool moved = io.MouseDelta.x != 0 || io.MouseDelta.y != 0;
  bool pressed = false, down = false;
  // pressed counts only presses on a free viewport, while down counts any button held anywhere.
  for (const ImGuiMouseButton button : kImGuiButtons) {
    pressed = pressed || (free && ImGui::IsMouseClicked(button));
    down = down || ImGui::IsMouseDown(button);
  }
  // The pane under the pointer becomes active when it moves without buttons, or on any press.
  const bool holding = held_[0] || held_[1] || held_[2] || gizmoPointer_.captured();
  // Not while a controller button is held or the gizmo has the pointer, so a drag that crosses
  // into another pane keeps its own pane.
  if (free && !holding && ((moved && !down) || pressed)) {
    if (const auto pane = viewport_.panes().paneAt(x, y)) viewport_.activatePane(*pane);
  }
  // The gizmo goes first; while it handles the pointer, the controls get no press, move, release
  // or wheel this frame.
  if (driveGizmo(x, y, free)) return;

  // The controller sees the active pane's pixels.
  const PaneRect rect = viewport_.activeRect();
  // The controller gets coordinates relative to the active pane; x and y stay whole-viewport for
  // paneAt and pickAt.
  const double px = x - rect.x, py = y - rect.y;
  const PointerMods mods{io.KeyShift, io.KeyCtrl, io.KeyAlt};
  // Presses start only on a free viewport, but held_ is set so the release below is still
  // delivered when the pointer has left or ImGui has taken the mouse.
  for (int b = 0; b < 3; ++b) {
    if (free && ImGui::IsMouseClicked(kImGuiButtons[b])) {
      controls.pointerDown(kButtons[b], px, py, mods);
      held_[static_cast<std::size_t>(b)] = true;
    }
  }
  if (moved) controls.pointerMove(px, py);
  for (int b = 0; b < 3; ++b) {
    // A release is detected by the button no longer being down, so a release missed by ImGui's
    // event still ends the drag.
    if (held_[static_cast<std::size_t>(b)] && !ImGui::IsMouseDown(kImGuiButtons[b])) {
      controls.pointerUp(kButtons[b], px, py);
      held_[static_cast<std::size_t>(b)] = false;
      // With several panes a right click opens the pane's menu.
      if (kButtons[b] == PointerButton::Right && menus_ && viewport_.panes().paneCount() > 1 &&
          controls.contextMenuAllowed(viewport_.mode().workspace)) {
        openPaneMenu(viewport_.activePane(), io.MousePos.x, io.MousePos.y);
      }
    }
  }
  // The wheel works only on a free viewport; the controls may answer with a message, which is
  // shown as a toast.
  if (free && io.MouseWheel != 0) {
    if (auto said = controls.wheel(io.MouseWheel, px, py)) toast(*said);
  }
  // In world view a double-click on an object goes into it.
  const ViewMode mode = viewport_.mode();
  // The exchange clears the SDL flag every frame, so each double-click counts once even when ImGui
  // reports it too.
  const bool doubleClicked = std::exchange(doubleClicked_, false) || ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  if (free && mode.workspace == Workspace::Model && mode.worldView && doubleClicked) {
    const auto hit = viewport_.pickAt(x, y);
    if (hit && hit->objId) {
      Project& project = viewport_.project();
      if (const SceneObject* object = project.object(*hit->objId)) {
        // The name is copied before the project is changed.
        const std::string name = object->name;
        project.setActive(*hit->objId);
        // Leaving world view frames the newly active object (see toggleWorldView).
        toggleWorldView();
        toast("Editing \"" + name + "\". Press Tab to go back to World view.");
      }
    }
  }
}

// Two states. Without capture it updates the hover key and starts a capture on a left press, but
// only on a free viewport with no controller button held; press() may refuse. Answers true only
// when a capture starts, so that press never reaches the controls. While captured it answers true
// every frame, moving the rig on drags and choosing a view or framing on release.
bool ViewportPanel::driveGizmo(double x, double y, bool free) {
  const PaneRect square = viewport_.gizmoSquare();
  const GizmoStyle style = viewport_.gizmoStyle();
  if (!gizmoPointer_.captured()) {
    std::optional<std::string> hovered;
    if (free && square.contains(x, y)) {
      // gizmoSquarePoint turns viewport pixels into the square's own coordinates, which
      // gizmoHoverKey takes.
      const glm::dvec2 at = gizmoSquarePoint(square, x, y);
      hovered = gizmoHoverKey(style, viewport_.gizmoBasis(), at.x, at.y);
    }
    // Set every frame; an empty value clears the hover when the pointer is off the square or
    // taken.
    viewport_.setGizmoHover(hovered);
    if (!free || held_[0] || held_[1] || held_[2] || !ImGui::IsMouseClicked(ImGuiMouseButton_Left)) return false;
    if (!gizmoPointer_.press(x, y, square, viewport_.controls().rotationEnabled())) return false;
    // The basis at press time is kept so the release is judged against it, even after a drag has
    // turned the view.
    pressBasis_ = viewport_.gizmoBasis();
    return true;
  }
  const ImGuiIO& io = ImGui::GetIO();
  if (io.MouseDelta.x != 0 || io.MouseDelta.y != 0) {
    // Only pointer motion produces a nudge; it moves the active pane's rig, using the pane height.
    if (const auto nudge = gizmoPointer_.move(x, y)) nudge->applyTo(viewport_.activeRig(), paneHeight());
  }
  if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    const std::optional<std::string> chosen = gizmoPointer_.release(x, y, style, pressBasis_);
    // gizmo::kFrame frames the selection; any other chosen key is passed to setView as a view
    // name.
    if (chosen && *chosen == gizmo::kFrame) {
      frame(false);
    } else if (chosen) {
      setView(*chosen);
    }
  }
  return true;
}

// Out-of-range indexes and a missing menu host open nothing. The frame hook only records the pane
// in framePane_, because framing must wait until the item's change to the panes is done.
void ViewportPanel::openPaneMenu(std::size_t index, float x, float y) {
  if (!menus_ || index >= viewport_.panes().paneCount()) return;
  PaneMenuHooks hooks;
  hooks.frame = [this](std::size_t pane) { framePane_ = pane; };
  hooks.setOrtho = [this](bool ortho) { viewport_.rig().setOrtho(ortho); };
  hooks.scene = [this] { return worldBounds(viewport_.project(), viewport_.mode()); };
  hooks.controllerTarget = [this] { return viewport_.activeRig().target(); };
  std::vector<MenuItem> items;
  // The menu is built inside changePanes, with the hooks moved in.
  viewport_.changePanes([&](PaneLayout& panes) { items = panes.paneMenu(index, viewport_.rig(), std::move(hooks)); });
  // Each item changes the panes through the viewport, so the active pane's camera goes with it;
  // "Frame this view" frames once that is done, in the pane it names.
  for (MenuItem& item : items) {
    if (!item.run) continue;
    // Each run is wrapped to execute inside changePanes; framePane_ is read and cleared
    // afterwards, so the pane is activated and framed at most once, in the pane the hook named.
    // Items without a run are left as they are.
    item.run = [this, run = std::move(item.run)] {
      viewport_.changePanes([&](PaneLayout&) { run(); });
      if (const std::optional<std::size_t> pane = std::exchange(framePane_, std::nullopt)) {
        viewport_.activatePane(*pane);
        frame(false);
      }
    };
  }
  menus_->showPopupMenu(x, y, std::move(items));
}

// Order matters: pointer input is handled before the pass, so this frame's render sees it, and the
// overlays are drawn after. Nothing is drawn when the area is under 2 logical pixels on either
// axis or resize() answers false.
void ViewportPanel::draw(bool windowActive, const ImVec2& low, const ImVec2& high) {
  const ImGuiIO& io = ImGui::GetIO();
  if (high.x - low.x < 2 || high.y - low.y < 2) return;
  const float ratio = std::min(kMaxPixelRatio, std::max(1.0f, io.DisplayFramebufferScale.x));
  // The texture size is the logical size times the clamped ratio, rounded: 640 by 360 at ratio 1.5
  // gives 960 by 540.
  const int width = static_cast<int>(std::lround((high.x - low.x) * ratio));
  const int height = static_cast<int>(std::lround((high.y - low.y) * ratio));
  if (!viewport_.resize(width, height)) return;
  drivePointer(low, high, ratio);

  // The image goes on the background draw list, so every ImGui window is drawn over the viewport;
  // the v coordinates run from 1 to 0 to turn the image upright.
  viewport_.pass(windowActive);
  // The texture holds the bottom row first.
  ImGui::GetBackgroundDrawList()->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(viewport_.texture())),
                                           low, high, ImVec2(0, 1), ImVec2(1, 0));
  drawPanes(low, ratio);
  drawGizmoExtras(low, ratio);
  // The layout and the pane views follow the panes, whatever changed them.
  if (state_ && viewport_.panes().settings() != storedPanes_) {
    storedPanes_ = viewport_.panes().settings();
    store(recordWithPaneSettings(state_->text(), storedPanes_));
  }
  // The section bar shows only while the cut is on and outside the Render workspace.
  if (viewport_.clip().on && viewport_.mode().workspace != Workspace::Render) drawSectionBar(low);
}

// Single-pane layouts get no outlines or labels. at() turns framebuffer pixels back into logical
// screen coordinates (divide by ratio, add low).
void ViewportPanel::drawPanes(const ImVec2& low, float ratio) {
  const PaneLayout& panes = viewport_.panes();
  if (panes.paneCount() < 2) return;
  const ThemeColors& theme = darkTheme();
  const auto at = [&](double px, double py) { return ImVec2(low.x + static_cast<float>(px / ratio), low.y + static_cast<float>(py / ratio)); };
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  for (std::size_t index = 0; index < panes.paneCount(); ++index) {
    if (index == panes.active()) continue;
    const PaneRect& r = panes.pane(index).rect;
    list->AddRect(at(r.x, r.y), at(r.x + r.w, r.y + r.h), packColor(theme.line), 0, 0, 1);
  }
  const PaneRect& active = viewport_.activeRect();
  // The active outline is drawn after the others, so it lies over the edges they share.
  list->AddRect(at(active.x, active.y), at(active.x + active.w, active.y + active.h), packColor(theme.accent, 0.6f), 0, 0, 1);

  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBackground;
  for (std::size_t index = 0; index < panes.paneCount(); ++index) {
    const std::optional<std::string> label = panes.paneLabel(index, viewport_.rig().ortho());
    if (!label) continue;
    const PaneRect& r = panes.pane(index).rect;
    const ImVec2 corner = at(r.x, r.y);
    // Each label is its own small window, 4 pixels in from the pane's top-left corner, with an id
    // built from the pane index.
    ImGui::SetNextWindowPos(ImVec2(corner.x + 4, corner.y + 4));
    const std::string id = "##morl-pane-label-" + std::to_string(index);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
    if (ImGui::Begin(id.c_str(), nullptr, flags)) {
      ImGui::PushStyleColor(ImGuiCol_Button, imguiColor(theme.panel, 0.78f));
      if (ImGui::Button((*label + "##pane").c_str())) {
        // The pane menu opens under the button's left edge, 2 pixels below it.
        openPaneMenu(index, ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y + 2);
      }
      ImGui::PopStyleColor();
      // The tooltip names the pane by its title, not by its label text.
      if (tooltips_) tooltips_->item(std::string(PaneLayout::paneTitle(index)).c_str());
    }
    // End() runs whatever Begin() answered; the padding pushed before Begin is popped after End.
    ImGui::End();
    ImGui::PopStyleVar();
  }
}

void ViewportPanel::drawGizmoExtras(const ImVec2& low, float ratio) {
  const ImGuiIO& io = ImGui::GetIO();
  const ThemeColors& theme = darkTheme();
  const auto at = [&](double px, double py) { return ImVec2(low.x + static_cast<float>(px / ratio), low.y + static_cast<float>(py / ratio)); };
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  const PaneRect square = viewport_.gizmoSquare();

  // The axes' letters, just past their spheres.
  const CameraView gizmoCamera = gizmoView(viewport_.gizmoBasis());
  for (const GizmoLabel& label : gizmoLabels(viewport_.gizmoStyle())) {
    // The label point is projected with the gizmo camera; the clip coordinates are divided by w
    // and mapped onto the square with y turned, so (0, 0) lands in the centre and (1, 1) at the
    // top-right corner.
    const glm::dvec4 clip = gizmoCamera.projection * gizmoCamera.view * glm::dvec4(label.position * 1.38, 1);
    const double sx = square.x + (clip.x / clip.w + 1) / 2 * square.w, sy = square.y + (1 - clip.y / clip.w) / 2 * square.h;
    const ImVec2 size = ImGui::CalcTextSize(label.text.c_str());
    const ImVec2 centre = at(sx, sy);
    list->AddText(ImVec2(centre.x - size.x / 2, centre.y - size.y / 2), packColor(label.colour), label.text.c_str());
  }

  // The navigation buttons.
  const double px = (io.MousePos.x - low.x) * ratio, py = (io.MousePos.y - low.y) * ratio;
  // Hover highlights are suppressed while ImGui has the mouse or the gizmo holds the pointer.
  const bool pointerFree = !io.WantCaptureMouse && !gizmoPointer_.captured();
  const bool rotation = viewport_.controls().rotationEnabled();
  for (const NavButton& button : navButtons(square)) {
    const ImVec2 c = at(button.centreX, button.centreY);
    const float r = static_cast<float>(button.radius / ratio);
    // The fill prefers the captured colour, then hovered, then plain.
    const bool captured = gizmoPointer_.button() == button.kind;
    const bool hovered = pointerFree && button.contains(px, py);
    // With rotation off, the orbit button keeps its fill and hover but draws its glyph in the
    // muted colour.
    const bool disabled = button.kind == NavButtonKind::Orbit && !rotation;
    list->AddCircleFilled(c, r, packColor(captured ? theme.accent : hovered ? theme.raised : theme.panel, 0.82f), 24);
    list->AddCircle(c, r, packColor(theme.lineStrong), 24, 1);
    const std::uint32_t ink = packColor(captured ? theme.accentInk : disabled ? theme.muted : theme.fg);
    const float u = r * 0.45f;
    // k is r over gizmo::kButtonRadius, so when the two are equal the offsets below are in plain
    // pixels.
    const float k = r / static_cast<float>(gizmo::kButtonRadius);  // the glyphs grow with the buttons
    switch (button.kind) {
      case NavButtonKind::Orbit:
        list->PathArcTo(c, u, 0.6f, 5.6f, 16);
        list->PathStroke(ink, 0, 1.5f * k);
        list->AddTriangleFilled(ImVec2(c.x + u * 0.83f + 3 * k, c.y - u * 0.56f),
                                ImVec2(c.x + u * 0.83f - 3 * k, c.y - u * 0.56f),
                                ImVec2(c.x + u * 0.83f, c.y - u * 0.56f + 4 * k), ink);
        break;
      case NavButtonKind::Pan:
        list->AddLine(ImVec2(c.x - u, c.y), ImVec2(c.x + u, c.y), ink, 1.5f * k);
        list->AddLine(ImVec2(c.x, c.y - u), ImVec2(c.x, c.y + u), ink, 1.5f * k);
        list->AddCircleFilled(c, 1.8f * k, ink);
        break;
      case NavButtonKind::Dolly:
        list->AddLine(ImVec2(c.x, c.y - u), ImVec2(c.x, c.y + u), ink, 1.5f * k);
        list->AddTriangleFilled(ImVec2(c.x, c.y - u - 2 * k), ImVec2(c.x - 3.5f * k, c.y - u + 3 * k),
                                ImVec2(c.x + 3.5f * k, c.y - u + 3 * k), ink);
        list->AddTriangleFilled(ImVec2(c.x, c.y + u + 2 * k), ImVec2(c.x + 3.5f * k, c.y + u - 3 * k),
                                ImVec2(c.x - 3.5f * k, c.y + u - 3 * k), ink);
        break;
      case NavButtonKind::Frame:
        // Four corner brackets: each corner gets two strokes 0.6 u long, pointing back toward the
        // centre along each axis.
        for (const float sxn : {-1.0f, 1.0f}) {
          for (const float syn : {-1.0f, 1.0f}) {
            const ImVec2 corner(c.x + sxn * u, c.y + syn * u);
            list->AddLine(corner, ImVec2(corner.x - sxn * u * 0.6f, corner.y), ink, 1.5f * k);
            list->AddLine(corner, ImVec2(corner.x, corner.y - syn * u * 0.6f), ink, 1.5f * k);
          }
        }
        break;
    }
    if (tooltips_) {
      const std::string title(button.title);
      // The tooltip's area is the circle's bounding square, with hover decided by the circle test
      // above.
      tooltips_->area(title.c_str(), ImVec2(c.x - r, c.y - r), ImVec2(c.x + r, c.y + r), hovered);
    }
  }
}

// With ignoreSelection true the frame takes every object, as frameAll does, rather than the
// selection.
void ViewportPanel::frame(bool ignoreSelection) {
  viewport_.frame(frameBounds(viewport_.project(), viewport_.selection(), ignoreSelection), std::nullopt, false);
}

void ViewportPanel::setView(const std::string& name) {
  viewport_.setView(name, frameBounds(viewport_.project(), viewport_.selection(), false));
}

// The flag flips in any workspace, but the camera is reframed only in Model: entering world view
// frames the world bounds, leaving it frames the active object.
void ViewportPanel::toggleWorldView() {
  ViewMode mode = viewport_.mode();
  mode.worldView = !mode.worldView;
  viewport_.setMode(mode);
  if (mode.workspace != Workspace::Model) return;
  if (mode.worldView) {
    viewport_.activeRig().frameBox(worldBounds(viewport_.project(), mode), paneWidth(), paneHeight());
  } else {
    viewport_.activeRig().frameActive(viewport_.project(), paneWidth(), paneHeight());
  }
}

// A negative pointerX_ means no position, so focusOn gets no hit; when it answers false the miss
// is shown as a toast.
void ViewportPanel::focusUnderCursor() {
  const std::optional<PickHit> hit =
      pointerX_ < 0 ? std::nullopt : viewport_.pickAt(pointerX_, pointerY_);
  if (!viewport_.activeRig().focusOn(hit)) toast(std::string(kFocusMissText));
}

// Edits a copy of the cut and applies it once, at the end, only when it differs; with several
// panes it sits 44 pixels down, below the labels, otherwise 12.
void ViewportPanel::drawSectionBar(const ImVec2& low) {
  SectionCut clip = viewport_.clip();
  const auto tip = [this](const char* text) {
    if (tooltips_) tooltips_->item(text);
  };
  // Under the pane labels when they are shown.
  ImGui::SetNextWindowPos(ImVec2(low.x + 12, low.y + (viewport_.panes().paneCount() > 1 ? 44 : 12)));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoFocusOnAppearing;
  if (ImGui::Begin("##morl-section-bar", nullptr, flags)) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Section");
    for (int axis = 0; axis < 3; ++axis) {
      ImGui::SameLine();
      // The axis buttons read "X", "Y" and "Z", from 'X' plus the axis index.
      const char label[2] = {static_cast<char>('X' + axis), '\0'};
      ImGui::PushID(axis);
      if (accentButton(label, clip.axis == axis)) clip.axis = axis;
      ImGui::PopID();
    }
    ImGui::SameLine(0, 14);
    ImGui::TextUnformatted("At");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90);
    // The position is written straight into the copy; no range is enforced here.
    ImGui::InputInt("##at", &clip.pos);
    tip("Where the cut is, in voxels");
    ImGui::SameLine(0, 14);
    if (accentButton("Keep the other side", clip.flip)) clip.flip = !clip.flip;
    ImGui::SameLine();
    // Turns the cut off; the bar then disappears on the next frame.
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
  // view.others and view.isolate share one field with opposite checks: with others true,
  // view.others shows checked and view.isolate unchecked, and running either flips others.
  // view.shading likewise shows checked while flat is false.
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
  // Each handler raises its event with the detail fixed at bind time; the bus handlers further
  // down do the work, so a command and any other raiser of the same event behave alike.
  const auto raising = [&bus](std::string event, BusDetail detail = {}) {
    return [&bus, event = std::move(event), detail = std::move(detail)](const Args&) {
      bus.raise(event, detail);
      return Completion::done();
    };
  };
  registry.bind("view.frame", raising("morl:frame"));
  registry.bind("view.frameAll", raising("morl:frameAll"));
  for (const char* view : {"iso", "front", "top", "side"}) registry.bind(std::string("view.") + view, raising("morl:view", std::string(view)));
  // The factors are reciprocals (0.8 × 1.25 = 1), so one zoom in and one zoom out are passed
  // opposite factors.
  registry.bind("view.zoomIn", raising("morl:zoom", 0.8));
  registry.bind("view.zoomOut", raising("morl:zoom", 1.25));
  registry.bind("view.focusCursor", raising("morl:focusCursor"));
  // Digits 1 to 9 travel as numbers, since the handlers read them with number().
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
    if (const double* factor = event.number()) viewport_.activeRig().zoomBy(*factor);
  });
  bus.on("morl:focusCursor", [this](const BusEvent&) { focusUnderCursor(); });
  // saveView writes into a copy of the settings, which is then stored through setViewSettings
  // whether or not a message comes back.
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
    // Parsed without exceptions; text that is not valid JSON yields a discarded value, which is
    // not an object, so the event is ignored.
    const nlohmann::json given = nlohmann::json::parse(*text, nullptr, false);
    if (!given.is_object()) return;
    // Each key is applied only when present and numeric; any other value is skipped without a
    // message.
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
  // view.persp only switches to perspective; it shows checked whenever the rig is not
  // orthographic.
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
  // The command ids are "nav." plus the style's text, which matches the allowed values of the
  // "nav" field declared in the constructor.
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
  // Captures the registry by reference, so it is called only within this method.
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

  // ws.model only sets the Model workspace; running it again changes nothing.
  registry.bind(
      "ws.model",
      [this](const Args&) {
        ViewMode mode = viewport_.mode();
        mode.workspace = Workspace::Model;
        viewport_.setMode(mode);
        return Completion::done();
      },
      [this] { return viewport_.mode().workspace == Workspace::Model; });
  for (const PaneSplit split : kPaneSplits) {
    registry.bind(
        "layout." + std::string(paneSplitText(split)),
        [this, split](const Args&) {
          viewport_.setLayout(split);
          return Completion::done();
        },
        [this, split] { return viewport_.panes().layout() == split; });
  }

  registry.bind(
      "view.clip",
      [this](const Args&) {
        // Only the on flag flips; axis, position and side are kept for the next time the cut is
        // turned on.
        SectionCut clip = viewport_.clip();
        clip.on = !clip.on;
        viewport_.setClip(clip);
        return Completion::done();
      },
      [this] { return viewport_.clip().on; });
}

}  // namespace morl::ui
