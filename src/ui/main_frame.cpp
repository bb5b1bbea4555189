/*
 * Lays out the main window each frame around the viewport: header actions, column resizers, up to
 * three columns of collapsible sections, a toolbar strip and a status bar. draw returns the area
 * left for the viewport. Column widths and panel visibility live in FrameSettings, which keepRoom
 * fits to the window width and store writes back to the state. Each section's open flag is saved
 * under a key built from its title. Buttons reach the program only through registry commands,
 * checking bound and checked before they show or run anything. bindCommands must run before the
 * view commands can toggle the panels.
 */
#include "ui/main_frame.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/text.h"
#include "render/panes.h"
#include "render/view_settings.h"
#include "ui/key_caps.h"
#include "ui/theme.h"
#include "workspace/menu_rows.h"

namespace morl::ui {
namespace {

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoFocusOnAppearing;

// Sections are keyed by title, so two sections with the same title share one stored open flag.
std::string sectionKey(const std::string& title) { return "morl.panel." + title; }

// Lays out the strip's items in a row, or only measures them: the same calls give the width the
// row takes at a fit level, and then draw it.
class StripPen {
 public:
  // A measuring pen and a drawing pen only agree if the caller makes the same calls in the same
  // order. drawStrip relies on this to pick a fit level.
  explicit StripPen(bool drawing, std::vector<std::string>* drawn = nullptr) : drawing_(drawing), drawn_(drawn) {}
  // A button: answers whether it was pressed (never while measuring).
  bool button(const char* label, const char* tooltip, Tooltips& tooltips, bool on = false, bool disabled = false) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Passing true hides everything from "##" on, so the id suffix isn't counted in the width.
    const float width = ImGui::CalcTextSize(label, nullptr, true).x + 2 * style.FramePadding.x;
    advance(width);
    if (!drawing_) return false;
    // Records only the visible part of the label, before any "##".
    if (drawn_) drawn_->emplace_back(label, ImGui::FindRenderedTextEnd(label));
    ImGui::BeginDisabled(disabled);
    const bool pressed = accentButton(label, on);
    ImGui::EndDisabled();
    tooltips.item(tooltip);
    // A disabled button reports false even if ImGui registered a click.
    return pressed && !disabled;
  }
  // A thin upright line between groups.
  void separator(float width) {
    advance(width);
    if (!drawing_) return;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x + width / 2, at.y + 4), ImVec2(at.x + width / 2, at.y + h - 4),
                                        packColor(darkTheme().line));
    ImGui::Dummy(ImVec2(width, h));
  }
  // Room that grows to push what follows to the right end of `right`.
  void gap(float right, float rest) {
    // While measuring, the gap counts only its minimum of 8.
    advance(8);
    if (!drawing_) return;
    // ItemSpacing is subtracted because the next item's SameLine adds that spacing again, and
    // `rest` holds the measured width of the right-hand part.
    const float room = right - ImGui::GetCursorScreenPos().x - rest - ImGui::GetStyle().ItemSpacing.x;
    ImGui::Dummy(ImVec2(std::max(8.0f, room), 1));
  }
  float width() const { return width_; }
  bool drawing() const { return drawing_; }

 private:
  // Spacing and SameLine come only between items, so the first item starts the row and the total
  // is the items plus (n − 1) spacings.
  void advance(float width) {
    if (width_ > 0) {
      width_ += ImGui::GetStyle().ItemSpacing.x;
      if (drawing_) ImGui::SameLine();
    }
    width_ += width;
  }
  bool drawing_;
  std::vector<std::string>* drawn_;
  float width_ = 0;
};

}  // namespace

// Without a state store, the settings keep their defaults and are never stored.
MainFrame::MainFrame(Services services) : s_(std::move(services)) {
  if (s_.state) {
    registerFrameFields(*s_.state);
    settings_ = frameSettings(*s_.state);
  }
}

// A stored "0" closes the section and any other stored value opens it. With nothing stored,
// startsClosed decides.
void MainFrame::addSection(Column column, std::string title, std::function<void()> draw, bool startsClosed,
                           std::function<bool()> shown) {
  bool open = !startsClosed;
  if (s_.sections) {
    if (const auto stored = s_.sections->get(sectionKey(title))) open = *stored != "0";
  }
  sections_.push_back({column, std::move(title), std::move(draw), open, std::move(shown)});
}

// Opens every closed section with this title, and stores the open flag once per section it
// changes.
void MainFrame::openSection(const std::string& title) {
  for (Section& section : sections_) {
    if (section.title != title || section.open) continue;
    section.open = true;
    if (s_.sections) (void)s_.sections->set(sectionKey(title), "1");
  }
}

void MainFrame::setSettings(const FrameSettings& settings) {
  settings_ = settings;
  // lastWidth_ stays 0 until the first draw, so before that the settings are kept as given and not
  // fitted to a width.
  if (lastWidth_ > 0) settings_ = keepRoom(settings_, s_.mode().workspace, lastWidth_);
  store();
}

void MainFrame::store() {
  if (s_.state) storeFrameSettings(*s_.state, settings_);
}

void MainFrame::bindCommands() {
  s_.registry.bind(
      "view.sidebars",
      [this](const Args&) {
        FrameSettings next = settings_;
        // If either side is shown, both get hidden; only when both are hidden are both shown.
        const bool show = !(settings_.showLeft || settings_.showRight);
        next.showLeft = show;
        next.showRight = show;
        setSettings(next);
        return Completion::done();
      },
      [this] { return settings_.showLeft || settings_.showRight; });
  // Binds one command that flips a single boolean field of the settings, chosen by member pointer,
  // and reports that field as the command's checked state.
  const auto toggle = [this](const char* id, bool FrameSettings::*field) {
    s_.registry.bind(
        id,
        [this, field](const Args&) {
          FrameSettings next = settings_;
          next.*field = !(next.*field);
          setSettings(next);
          return Completion::done();
        },
        [this, field] { return settings_.*field; });
  };
  toggle("view.leftPanel", &FrameSettings::showLeft);
  toggle("view.rightPanel", &FrameSettings::showRight);
}

bool MainFrame::bound(const std::string& id) const {
  const Command* command = s_.registry.byId(id);
  return command && command->bound();
}

bool MainFrame::checked(const std::string& id) const {
  const Command* command = s_.registry.byId(id);
  // A command with no checked function counts as unchecked.
  return command && command->checked && command->checked();
}

bool MainFrame::run(const std::string& id) {
  const Command* command = s_.registry.byId(id);
  // Answers false, and runs nothing, for an unknown or unbound id.
  if (!command || !command->bound()) return false;
  s_.registry.runFromUser(*command);
  return true;
}

void MainFrame::showMenu(const std::vector<MenuEntry>& entries) {
  // Opens the menu just below the last ImGui item, left-aligned with it.
  s_.menus.showPopupMenu(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y + 2, menuRows(s_.registry, entries, {}));
}

// --- The frame -------------------------------------------------------------------------------------

MainFrame::Area MainFrame::draw(float top, float headerInset) {
  ImGuiIO& io = ImGui::GetIO();
  const ViewMode mode = s_.mode();
  // Text and the style's sizes follow the interface scale.
  if (const double scale = this->scale(); scale != scale_ || !baseStyle_) {
    // The unscaled style is copied once and every rescale starts again from that copy, so scales
    // don't compound: 1.5 and then 2 gives sizes × 2, not × 3.
    if (!baseStyle_) baseStyle_ = ImGui::GetStyle();
    ImGui::GetStyle() = *baseStyle_;
    ImGui::GetStyle().ScaleAllSizes(static_cast<float>(scale));
    io.FontGlobalScale = static_cast<float>(scale);
    scale_ = scale;
  }
  // Converts frame units to display pixels; frameWidth below goes the other way.
  const auto px = [this](double framePixels) { return static_cast<float>(framePixels * scale_); };
  const float frameWidth = io.DisplaySize.x / static_cast<float>(scale_);
  // Room for the viewport whenever the window's width or the workspace changes.
  if (frameWidth != lastWidth_ || mode.workspace != lastWorkspace_) {
    lastWidth_ = frameWidth;
    lastWorkspace_ = mode.workspace;
    const FrameSettings kept = keepRoom(settings_, mode.workspace, frameWidth);
    if (!(kept == settings_)) {
      settings_ = kept;
      store();
    }
  }
  const ColumnEdges edges = columnEdges(settings_, mode.workspace, frameWidth);
  // Bars of whole pixels, so their edge lines stay sharp at any scale.
  const float bottom = io.DisplaySize.y - std::round(px(frame::kStatusHeight));
  const bool left = leftColumnsShown(settings_, mode.workspace);

  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  // Windows that never come to the front are stacked in reverse order of their first drawing:
  // the resizers first, so they stay over the columns.
  if (left) {
    drawResizer("##morl-resize-palette", px(edges.paletteEnd), top, bottom, frame::kPalette, &FrameSettings::paletteW, false);
    drawResizer("##morl-resize-tools", px(edges.toolsEnd), top, bottom, frame::kTools, &FrameSettings::toolsW, false);
  }
  if (settings_.showRight) {
    drawResizer("##morl-resize-right", px(edges.centreEnd), top, bottom, frame::kRight, &FrameSettings::rightW, true);
  }
  drawHeaderActions(top, headerInset);
  if (left) {
    drawColumn(Column::Palette, ImVec2(0, top), ImVec2(px(edges.paletteEnd), bottom));
    drawColumn(Column::Tools, ImVec2(px(edges.paletteEnd), top), ImVec2(px(edges.toolsEnd), bottom));
  }
  if (settings_.showRight) drawColumn(Column::Right, ImVec2(px(edges.centreEnd), top), ImVec2(io.DisplaySize.x, bottom));
  const ImVec2 stripLow(px(edges.toolsEnd), top), stripHigh(px(edges.centreEnd), top + std::round(px(frame::kStripHeight)));
  drawStrip(stripLow, stripHigh);
  drawStatus(ImVec2(0, bottom), io.DisplaySize);
  ImGui::PopStyleVar(2);
  // The viewport spans from the tools column's end to the centre's end, and from below the strip
  // to above the status bar.
  return {ImVec2(stripLow.x, stripHigh.y), ImVec2(stripHigh.x, bottom)};
}

void MainFrame::drawHeaderActions(float top, float inset) {
  struct WorkspaceButton {
    const char* id;
    const char* label;
    const char* tooltip;
  };
  static constexpr WorkspaceButton kWorkspaces[] = {
      {"ws.model", "Model", "Build and shape voxels"},
      {"ws.paint", "Texture", "Paint pixel detail onto voxel faces: faces, signs, wood grain, decals"},
      {"ws.animate", "Animate", "Rig with bones and animate"},
      {"ws.render", "Render", "Light, frame and render images and videos"},
  };
  const ImGuiIO& io = ImGui::GetIO();
  const ImGuiStyle& style = ImGui::GetStyle();
  // The text and key caps appear only when the window, in frame units, is at least
  // kFindTextMinWidth wide.
  const bool findText = io.DisplaySize.x / static_cast<float>(scale_) >= frame::kFindTextMinWidth;
  const float icon = ImGui::GetFontSize();
  // This width must match what is drawn below: the icon, the frame padding, then the text, a
  // 10-pixel gap, the caps and some extra room.
  const float findWidth = icon + 2 * style.FramePadding.x +
                          (findText ? ImGui::CalcTextSize("Find an action").x + keyCapsWidth("Ctrl K") + 16 : 0);
  float width = findWidth + 24;
  for (const WorkspaceButton& w : kWorkspaces) {
    if (bound(w.id)) width += ImGui::CalcTextSize(w.label).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
  }
  // The window sits at the right edge, `inset` in from it, with 8 pixels to spare.
  headerActionsLeft_ = io.DisplaySize.x - inset - width - 8;
  ImGui::SetNextWindowPos(ImVec2(headerActionsLeft_, 0));
  ImGui::SetNextWindowSize(ImVec2(width + 8, top));
  // The vertical padding centres one frame-height row inside the header's height.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, (top - ImGui::GetFrameHeight()) / 2));
  if (ImGui::Begin("##morl-header-actions", nullptr, kPanelFlags | ImGuiWindowFlags_NoBackground)) {
    // "Find an action": a magnifier, the text and its key caps.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The button has no visible label. The magnifier, text and caps are drawn over it afterwards
    // with the draw list.
    if (ImGui::Button("##find", ImVec2(findWidth, ImGui::GetFrameHeight()))) s_.registry.bus().raise("morl:palette");
    s_.tooltips.item("Find an action (Ctrl+K)");
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ThemeColors& theme = darkTheme();
    const ImVec2 lens(at.x + style.FramePadding.x + icon * 0.42f, at.y + ImGui::GetFrameHeight() / 2 - 1);
    list->AddCircle(lens, icon * 0.3f, packColor(theme.dim), 16, 1.5f);
    list->AddLine(ImVec2(lens.x + icon * 0.22f, lens.y + icon * 0.22f), ImVec2(lens.x + icon * 0.45f, lens.y + icon * 0.45f),
                  packColor(theme.dim), 1.5f);
    if (findText) {
      const ImVec2 text(at.x + style.FramePadding.x + icon + 6, at.y + style.FramePadding.y);
      list->AddText(text, packColor(theme.dim), "Find an action");
      drawKeyCaps(list, ImVec2(text.x + ImGui::CalcTextSize("Find an action").x + 10, at.y + 3), "Ctrl K");
    }
    ImGui::SameLine(0, 24);
    for (const WorkspaceButton& w : kWorkspaces) {
      if (!bound(w.id)) continue;
      // Workspace buttons show as pressed while their command reports checked.
      if (accentButton(w.label, checked(w.id))) run(w.id);
      s_.tooltips.item(w.tooltip);
      ImGui::SameLine();
    }
  }
  ImGui::End();
  ImGui::PopStyleVar();
}

void MainFrame::drawColumn(Column column, const ImVec2& low, const ImVec2& high) {
  // A column less than one pixel wide or tall is not drawn at all.
  if (high.x - low.x < 1 || high.y - low.y < 1) return;
  static constexpr const char* kNames[] = {"##morl-column-palette", "##morl-column-tools", "##morl-column-right"};
  const ThemeColors& theme = darkTheme();
  ImGui::SetNextWindowPos(low);
  ImGui::SetNextWindowSize(ImVec2(high.x - low.x, high.y - low.y));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, imguiColor(theme.panel));
  // A column taller than the window scrolls, with a thin scroll bar.
  ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, static_cast<float>(6 * scale_));
  // Turns NoScrollbar off so a long column can scroll.
  const ImGuiWindowFlags flags = kPanelFlags & ~ImGuiWindowFlags_NoScrollbar;
  if (ImGui::Begin(kNames[static_cast<int>(column)], nullptr, flags)) {
    // The border goes on the edge facing the viewport, offset by half a pixel so a one-pixel line
    // lands on a single pixel column.
    const float edge = column == Column::Right ? low.x + 0.5f : high.x - 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(edge, low.y), ImVec2(edge, high.y), packColor(theme.line));
    for (Section& section : sections_) {
      if (section.column != column || (section.shown && !section.shown())) continue;
      // Forcing the stored state every frame means a change only comes from the header click,
      // which the comparison below then saves.
      ImGui::SetNextItemOpen(section.open);
      const bool open = ImGui::CollapsingHeader(section.title.c_str());
      if (open != section.open) {
        section.open = open;
        if (s_.sections) (void)s_.sections->set(sectionKey(section.title), open ? "1" : "0");
      }
      if (open) section.draw();
    }
  }
  ImGui::End();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(2);
}

void MainFrame::drawResizer(const char* id, float x, float top, float bottom, const ColumnRange& range,
                            int FrameSettings::*width, bool rightPanel) {
  const float half = frame::kResizerWidth / 2;
  ImGui::SetNextWindowPos(ImVec2(x - half, top));
  ImGui::SetNextWindowSize(ImVec2(frame::kResizerWidth, bottom - top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  if (ImGui::Begin(id, nullptr, kPanelFlags | ImGuiWindowFlags_NoBackground)) {
    ImGui::InvisibleButton("##grip", ImVec2(frame::kResizerWidth, bottom - top));
    // The width at the press is kept so that each frame computes from the total drag since the
    // press, not by adding up per-frame steps.
    if (ImGui::IsItemActivated()) pressWidth_ = settings_.*width;
    if (ImGui::IsItemActive() && pressWidth_) {
      // A lock threshold of 0 makes the drag count from the first pixel. Dividing by scale_ turns
      // display pixels into frame units.
      const double travel = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0).x / scale_;
      const int next = resizedWidth(range, *pressWidth_, travel, rightPanel);
      if (next != settings_.*width) {
        FrameSettings changed = settings_;
        changed.*width = next;
        setSettings(changed);
      }
    }
    if (ImGui::IsItemDeactivated()) pressWidth_.reset();
    // A double-click sets the column back to the range's reset width.
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      FrameSettings reset = settings_;
      reset.*width = range.reset;
      setSettings(reset);
    }
    const bool live = ImGui::IsItemHovered() || ImGui::IsItemActive();
    if (live) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x, top), ImVec2(x, bottom),
                                        packColor(live ? darkTheme().accent : darkTheme().line), live ? 2.0f : 1.0f);
    // Calls Tooltips::item with a pointer into a temporary string that is gone once this statement
    // ends.
    s_.tooltips.item(std::string(frame::kResizerTitle).c_str());
  }
  ImGui::End();
  ImGui::PopStyleVar();
}

// --- Toolbar strip ---------------------------------------------------------------------------------

void MainFrame::drawStrip(const ImVec2& low, const ImVec2& high) {
  if (high.x - low.x < 1) return;
  const ThemeColors& theme = darkTheme();
  const ViewMode mode = s_.mode();
  const bool render = mode.workspace == Workspace::Render;
  Tooltips& tips = s_.tooltips;
  const UndoHistory& history = s_.project.history();

  // The strip at a fit level, measured or drawn: the part on the left, a gap, the part on the right.
  const auto leftRow = [&](StripPen& pen, int level) {
    if (mode.workspace == Workspace::Model) {
      if (bound("view.leftPanel")) {
        const char* text = settings_.showLeft ? "Hide left panels" : "Show left panels";
        if (pen.button(settings_.showLeft ? "\xe2\x97\xa7##left" : "\xe2\x96\xa1##left", text, tips)) run("view.leftPanel");
      }
      if (bound("view.world")) {
        const bool world = mode.worldView;
        // Both buttons run the same toggle command, and each one does so only when it would change
        // the view.
        if (pen.button(level >= 5 ? "W##world" : "World", "Arrange objects (Tab)", tips, world) && !world) run("view.world");
        if (pen.button(level >= 5 ? "M##model" : "Model", "Edit voxels of the active object (Tab)", tips, !world) && world) {
          run("view.world");
        }
      }
    }
    // The size chip, unless the active object is a group.
    if (mode.workspace == Workspace::Model && bound("space.16")) {
      const SceneObject* active = s_.project.object(s_.project.activeId());
      // No chip is shown when there is no active object, when it is a group, or when it has no
      // space box.
      const auto box = active && !active->isGroup() ? s_.project.spaceBox(active->id) : std::nullopt;
      if (box) {
        // The box bounds are inclusive, so min 0 and max 15 make 16.
        const int w = box->max[0] - box->min[0] + 1, h = box->max[1] - box->min[1] + 1, d = box->max[2] - box->min[2] + 1;
        std::string text;
        // Below level 5 the size is spaced out; from level 5 up it uses a shorter form, and a
        // shorter one still when all three sides are equal.
        if (level < 5) {
          text = std::to_string(w) + " \xc3\x97 " + std::to_string(h) + " \xc3\x97 " + std::to_string(d);
        } else if (w == h && h == d) {
          text = std::to_string(w) + "\xc2\xb3";
        } else {
          text = std::to_string(w) + "\xc3\x97" + std::to_string(h) + "\xc3\x97" + std::to_string(d);
        }
        if (pen.button((text + "##size").c_str(), "Space box size of the active object. Click to change.", tips)) {
          s_.menus.showPopupMenu(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y + 2, sizeMenu());
        }
      }
    }
    if (!render) {
      if (level < 6) {
        if (bound("edit.undo") && pen.button("Undo", "Undo (Ctrl+Z)", tips, false, !history.canUndo())) run("edit.undo");
        if (bound("edit.redo") && pen.button("Redo", "Redo (Ctrl+Y)", tips, false, !history.canRedo())) run("edit.redo");
      }
      if (level < 4) {
        bool separated = false;
        for (const char* axis : {"X", "Y", "Z"}) {
          const std::string id = std::string("tool.mirror") + axis;
          if (!bound(id)) continue;
          // The separator is added only once, before the first mirror axis that is bound.
          if (!separated) pen.separator(level >= 5 ? 3 : 9);
          separated = true;
          const std::string tooltip = std::string("Mirror strokes across ") + axis;
          if (pen.button((std::string(axis) + "##mirror").c_str(), tooltip.c_str(), tips, checked(id))) run(id);
        }
      }
    }
  };
  // The part at the strip's right end.
  const auto rightRow = [&](StripPen& pen, int level) {
    // Projection.
    if (bound("view.ortho")) {
      const bool ortho = checked("view.ortho");
      // From level 3 up, projection is a single toggle button; below that there are two buttons,
      // each running only when it changes the projection.
      if (level >= 3) {
        if (pen.button(ortho ? "Ortho" : "Persp",
                       ortho ? "Orthographic camera (O). Click for perspective" : "Perspective camera. Click for orthographic (O)",
                       tips)) {
          run("view.ortho");
        }
      } else {
        if (pen.button("Perspective", "Perspective camera", tips, !ortho) && ortho) run("view.persp");
        if (pen.button("Orthographic", "Orthographic camera (O)", tips, ortho) && !ortho) run("view.ortho");
      }
    }
    // Views.
    static const std::vector<MenuEntry> kViews = {{"view.iso", {}, {}}, {"view.front", {}, {}}, {"view.side", {}, {}},
                                                  {"view.top", {}, {}}};
    // From level 2 up, the four views fold into one menu button.
    if (level >= 2) {
      if (pen.button("View", "Camera views: Iso, Front, Side, Top", tips)) {
        showMenu(kViews);
      }
    } else {
      const std::pair<const char*, const char*> views[] = {
          {"Iso", "Isometric (I)"}, {"Front", "Front view"}, {"Side", "Side view"}, {"Top", "Top view"}};
      // Index i pairs each label in `views` with the same-position entry in kViews.
      for (std::size_t i = 0; i < 4; ++i) {
        if (bound(kViews[i].id) && pen.button(views[i].first, views[i].second, tips)) run(kViews[i].id);
      }
    }
    // Display toggles.
    if (!render) {
      struct Toggle {
        const char* id;
        const char* label;
        const char* key;
      };
      static constexpr Toggle kToggles[] = {
          {"view.others", "Other objects", ""},  {"view.grid", "Grid", " (G)"},      {"view.boxes", "All space boxes (World view)", ""},
          {"view.frames", "Frames", ""},         {"view.wire", "Wireframe", ""},     {"view.edges", "Voxel edges", ""},
          {"view.shadows", "Shadows", ""},
      };
      // From level 1 up, the display toggles fold into one menu button.
      if (level >= 1) {
        if (pen.button("Display", "Display: grid, boxes, frames, wireframe, edges, shadows", tips)) {
          std::vector<MenuEntry> entries;
          for (const Toggle& t : kToggles) entries.push_back({t.id, {}, {}});
          showMenu(entries);
        }
      } else {
        for (const Toggle& t : kToggles) {
          if (!bound(t.id)) continue;
          const bool on = checked(t.id);
          // The boxes button uses a shorter label; its tooltip still uses the full one.
          const std::string label = std::string(t.id == std::string_view("view.boxes") ? "All space boxes" : t.label) +
                                    "##" + t.id;
          const std::string tooltip = std::string(t.label) + (on ? " on" : " off") + t.key;
          if (pen.button(label.c_str(), tooltip.c_str(), tips, on)) run(t.id);
        }
      }
    }
    if (bound("view.frame") && pen.button("Frame", "Frame model (F)", tips)) run("view.frame");
    if (!render && bound("layout.single")) {
      const bool split = !checked("layout.single");
      if (pen.button("Split screen", "Split screen", tips, split)) {
        std::vector<MenuEntry> entries;
        for (const PaneSplit s : kPaneSplits) {
          // An empty entry is put into the menu just before the TLeft split.
          if (s == PaneSplit::TLeft) entries.push_back({});
          entries.push_back({"layout." + std::string(paneSplitText(s)), {}, {}});
        }
        showMenu(entries);
      }
    }
    // This separator is measured and drawn at every level, including when no bound button precedes
    // or follows it.
    pen.separator(level >= 5 ? 3 : 9);
    if (bound("view.rightPanel")) {
      const char* text = settings_.showRight ? "Hide right panel" : "Show right panel";
      if (pen.button(settings_.showRight ? "\xe2\x97\xa8##right" : "\xe2\x96\xa1##right", text, tips)) run("view.rightPanel");
    }
  };

  // The fit level from the widths each level would take, measured in this frame.
  std::array<double, 7> widths{};
  // Each of the seven levels is measured with a pen that draws nothing. gap(0, 0) adds its fixed
  // minimum of 8.
  for (int level = 0; level < 7; ++level) {
    StripPen pen(false);
    leftRow(pen, level);
    pen.gap(0, 0);
    rightRow(pen, level);
    widths[static_cast<std::size_t>(level)] = pen.width();
  }
  // The 16 taken off matches the 8-pixel window padding on each side, set below.
  const float inner = high.x - low.x - 16;
  const int level = fitLevel(widths, inner);

  ImGui::SetNextWindowPos(low);
  ImGui::SetNextWindowSize(ImVec2(high.x - low.x, high.y - low.y));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, imguiColor(theme.panel));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, (high.y - low.y - ImGui::GetFrameHeight()) / 2));
  if (ImGui::Begin("##morl-strip", nullptr, kPanelFlags | ImGuiWindowFlags_NoScrollbar)) {
    // The right part is measured alone at the chosen level, so the gap can push it flush to the
    // strip's right end.
    StripPen tail(false);
    rightRow(tail, level);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(low.x, high.y - 0.5f), ImVec2(high.x, high.y - 0.5f), packColor(theme.line));
    // Refilled each frame with the visible labels of the buttons actually drawn.
    stripButtons_.clear();
    StripPen pen(true, &stripButtons_);
    leftRow(pen, level);
    pen.gap(high.x - 8, tail.width());
    rightRow(pen, level);
  }
  ImGui::End();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
}

// Lists only the space sizes whose commands are bound, each checked per its command. Fit to
// contents appears only when bound.
std::vector<MenuItem> MainFrame::sizeMenu() {
  std::vector<MenuItem> items = {MenuItem::heading("Space size")};
  for (const int n : {16, 32, 64, 128, 256}) {
    const std::string id = "space." + std::to_string(n);
    const Command* command = s_.registry.byId(id);
    if (!command || !command->bound()) continue;
    MenuItem item = MenuItem::action(command->label, [this, id] { run(id); });
    item.checked = checked(id);
    items.push_back(std::move(item));
  }
  items.push_back(MenuItem::separator());
  if (bound("space.fit")) items.push_back(MenuItem::action("Fit to contents", [this] { run("space.fit"); }));
  items.push_back(MenuItem::action("Custom size\xe2\x80\xa6", [this] {
    // Custom size shows the right panel before raising the event that opens the object panel.
    FrameSettings shown = settings_;
    shown.showRight = true;
    setSettings(shown);
    s_.registry.bus().raise("morl:openObjectPanel");
  }));
  return items;
}

// --- Status bar ------------------------------------------------------------------------------------

void MainFrame::drawStatus(const ImVec2& low, const ImVec2& high) {
  const ThemeColors& theme = darkTheme();
  const ViewMode mode = s_.mode();
  Tooltips& tips = s_.tooltips;
  ImGui::SetNextWindowPos(low);
  ImGui::SetNextWindowSize(ImVec2(high.x - low.x, high.y - low.y));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, imguiColor(theme.bg));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 2));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6, 1));
  if (ImGui::Begin("##morl-status", nullptr, kPanelFlags | ImGuiWindowFlags_NoScrollbar)) {
    ImGui::GetWindowDrawList()->AddLine(ImVec2(low.x, low.y + 0.5f), ImVec2(high.x, low.y + 0.5f), packColor(theme.line));
    ImGui::AlignTextToFramePadding();
    // Voxels in the active object.
    long long voxels = 0;
    // The count stays 0 when there is no active object or it has no volume.
    if (const SceneObject* active = s_.project.object(s_.project.activeId()); active && active->volume) {
      voxels = active->volume->voxelCount();
    }
    ImGui::TextColored(imguiColor(theme.dim), "%s voxels in object", groupDigits(voxels).c_str());

    // The right-hand items, measured first so the tip can take what is left.
    struct Quick {
      const char* id;
      const char* label;
    };
    static constexpr Quick kQuick[] = {{"view.grid", "Grid"}, {"view.edges", "Voxel edges"}, {"view.shadows", "Shadows"}};
    ViewSettings nav;
    const char* navIds[] = {"nav.magica", "nav.blender", "nav.maya"};
    const NavStyle styles[] = {NavStyle::Magica, NavStyle::Blender, NavStyle::Maya};
    // The last checked style wins. With none checked, ViewSettings' default style is used.
    for (int i = 0; i < 3; ++i) {
      if (checked(navIds[i])) nav.nav = styles[i];
    }
    const std::string navText(navStyleLabel(nav.nav));
    const ImGuiStyle& style = ImGui::GetStyle();
    // Each width added here must match a button drawn below: its text, frame padding on both sides
    // and one item spacing.
    float right = 0;
    for (const Quick& q : kQuick) {
      if (bound(q.id)) right += ImGui::CalcTextSize(q.label).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
    }
    if (bound(navIds[0])) right += ImGui::CalcTextSize(navText.c_str()).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
    const AiChip ai = s_.ai ? s_.ai() : AiChip{};
    if (!ai.client.empty()) right += ImGui::CalcTextSize(ai.client.c_str()).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
    if (bound("app.settings")) right += ImGui::CalcTextSize("Settings").x + 2 * style.FramePadding.x + style.ItemSpacing.x;

    // The tip, cut to the room before them, whole as its tooltip.
    const std::string tip(tipText({mode.workspace, mode.worldView, "attach", "face"}));
    ImGui::SameLine(0, 24);
    // The tip is drawn only when more than 40 pixels remain after the right-hand items and a
    // 16-pixel margin.
    const float room = ImGui::GetContentRegionAvail().x - right - 16;
    if (room > 40) {
      std::string shown = tip;
      // The loop trims one byte, then any UTF-8 continuation bytes (10xxxxxx), so a multi-byte
      // character is never cut in half. It stops at one byte left.
      while (shown.size() > 1 && ImGui::CalcTextSize(shown.c_str()).x > room) {
        shown.pop_back();
        while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
      }
      // A trailing mark is added only when the tip was cut; the tooltip still shows the whole tip.
      if (shown.size() < tip.size()) shown += "\xe2\x80\xa6";
      ImGui::TextColored(imguiColor(theme.muted), "%s", shown.c_str());
      tips.item(tip.c_str());
    }
    // The right-hand items start at the right-aligned spot, or at the cursor if the tip already
    // runs past it.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowWidth() - right - style.WindowPadding.x));
    bool first = true;
    // Puts SameLine before every item except the first.
    const auto next = [&first] {
      if (!first) ImGui::SameLine();
      first = false;
    };
    for (const Quick& q : kQuick) {
      if (!bound(q.id)) continue;
      next();
      const bool on = checked(q.id);
      const std::string tooltip = std::string(q.label) + (on ? ": on" : ": off");
      if (accentButton((std::string(q.label) + "##quick").c_str(), on)) run(q.id);
      tips.item(tooltip.c_str());
    }
    if (bound(navIds[0])) {
      next();
      static constexpr const char* kNavTips[] = {
          "Right-drag orbit, middle-drag pan, wheel zoom. Hold right + WASD to fly. Click to change.",
          "Middle-drag orbit, Shift+middle pan, wheel zoom. Click to change.",
          "Alt+left orbit, Alt+middle pan, Alt+right zoom. Click to change."};
      if (ImGui::Button((navText + "##nav").c_str())) {
        std::vector<MenuEntry> entries = {{"nav.magica", {}, {}}, {"nav.blender", {}, {}}, {"nav.maya", {}, {}}};
        std::vector<MenuItem> items = {MenuItem::heading("Navigation")};
        for (MenuItem& row : menuRows(s_.registry, entries, {})) items.push_back(std::move(row));
        items.push_back(MenuItem::separator());
        items.push_back(MenuItem::heading("Orbit speed"));
        for (MenuItem& row : menuRows(s_.registry, {{"orbit.slow", {}, {}}, {"orbit.normal", {}, {}}, {"orbit.fast", {}, {}}}, {})) {
          items.push_back(std::move(row));
        }
        // The menu opens at a fixed 230 pixels above the button.
        s_.menus.showPopupMenu(ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y - 230, std::move(items));
      }
      // kNavTips is indexed by the NavStyle's integer value.
      tips.item(kNavTips[static_cast<int>(nav.nav)]);
    }
    if (!ai.client.empty()) {
      next();
      // Accent-filled while one of its tool calls runs.
      if (accentButton((ai.client + "##ai").c_str(), !ai.tool.empty())) s_.registry.bus().raise("morl:settings");
      const std::string tooltip = ai.tool.empty() ? ai.client + " connected" : ai.client + ": " + ai.tool;
      tips.item(tooltip.c_str());
    }
    if (bound("app.settings")) {
      next();
      if (ImGui::Button("Settings")) s_.registry.bus().raise("morl:settings");
      tips.item("Settings");
    }
  }
  ImGui::End();
  // Pops both the window and frame padding pushed above.
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
}

}  // namespace morl::ui
