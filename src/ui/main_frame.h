// main_frame.h - The main window's frame under the header: the palette and tools columns on the
// left, the toolbar strip over the viewport, the right panel, the resizers between them and the
// status bar along the bottom. Columns hold the sections other parts of the editor register,
// each folded open or closed by its title.
//
// The frame's widths and switches live in the `ui` record (frame_layout.h); whatever changes a
// width, a column's visibility, the workspace or the window's size keeps room for the viewport.
// Every size is in the frame's pixels times the interface scale. Editor thread, inside an ImGui
// frame.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "core/editor_state.h"
#include "core/popup_menu.h"
#include "core/storage.h"
#include "model/project.h"
#include "render/viewport_scene.h"
#include "ui/frame_layout.h"
#include "ui/tooltip.h"
#include "workspace/command_table.h"
#include "workspace/registry.h"

namespace morl::ui {

namespace frame {
inline constexpr float kFindTextMinWidth = 1240;  // narrower windows show "Find an action" as an icon
inline constexpr float kStripHeight = 34;
inline constexpr float kStatusHeight = 26;
inline constexpr float kResizerWidth = 6;
}  // namespace frame

/// The AI client the status bar shows: nobody while `client` is empty; busy while `tool` runs.
struct AiChip {
  std::string client;
  std::string tool;
};

class MainFrame {
 public:
  struct Services {
    EditorState* state;       // the `ui` record; null: defaults, not saved
    SettingsStore* sections;  // where "morl.panel.{title}" is kept; may be null
    CommandRegistry& registry;
    Project& project;
    PopupMenus& menus;
    Tooltips& tooltips;
    std::function<ViewMode()> mode;  // the workspace shown and world view
    std::function<AiChip()> ai;      // the AI client for the status bar's chip; may be null
  };
  explicit MainFrame(Services services);

  enum class Column { Palette, Tools, Right };
  /// A titled section of a column, drawn by `draw` while open. Without a stored state it starts
  /// open unless `startsClosed`.
  /// `shown` (when given) says each frame whether the section is there at all.
  void addSection(Column column, std::string title, std::function<void()> draw, bool startsClosed = false,
                  std::function<bool()> shown = {});
  /// Opens the section with this title (the "Object" section on "morl:openObjectPanel").
  void openSection(const std::string& title);

  /// Binds view.sidebars, view.leftPanel and view.rightPanel.
  void bindCommands();

  const FrameSettings& settings() const { return settings_; }
  /// Takes new settings, keeps room for the viewport and stores them.
  void setSettings(const FrameSettings& settings);
  /// The display's own scale (its DPI over 96), which the interface size multiplies.
  void setDisplayScale(double scale) { displayScale_ = scale; }
  /// The factor every size of the interface is multiplied by.
  double scale() const { return interfaceScale(settings_.uiScale, displayScale_); }
  /// The size chip's menu: heading "Space size", the sizes 16 ... 256 (the current one checked),
  /// "Fit to contents" and "Custom size…" (shows the right panel and opens the object section).
  std::vector<MenuItem> sizeMenu();
  /// The labels of the strip's buttons as last drawn, left to right.
  const std::vector<std::string>& stripButtons() const { return stripButtons_; }

  /// Where the viewport goes, in window coordinates.
  struct Area {
    ImVec2 low{0, 0};
    ImVec2 high{0, 0};
  };
  /// Draws the header's right end ("Find an action" and the workspace buttons), then the columns,
  /// the resizers, the strip and the status bar below `top` (the header's height); answers the
  /// viewport's area. The header's actions end `headerInset` pixels before the window's right
  /// edge (where the window buttons are).
  Area draw(float top, float headerInset = 0);
  /// Where the header's actions began, the last frame.
  float headerActionsLeft() const { return headerActionsLeft_; }

 private:
  struct Section {
    Column column;
    std::string title;
    std::function<void()> draw;
    bool open = true;
    std::function<bool()> shown;
  };

  void drawHeaderActions(float top, float inset);
  void drawColumn(Column column, const ImVec2& low, const ImVec2& high);
  void drawResizer(const char* id, float x, float top, float bottom, const ColumnRange& range, int FrameSettings::*width,
                   bool rightPanel);
  void drawStrip(const ImVec2& low, const ImVec2& high);
  void drawStatus(const ImVec2& low, const ImVec2& high);
  /// Runs a command by id from the user; false when it is not bound.
  bool run(const std::string& id);
  bool bound(const std::string& id) const;
  bool checked(const std::string& id) const;
  /// The commands' rows as a pop-up menu under the last item drawn.
  void showMenu(const std::vector<MenuEntry>& entries);
  void store();

  Services s_;
  FrameSettings settings_;
  double displayScale_ = 1;
  double scale_ = 1;  // the scale the style was last sized for
  std::optional<ImGuiStyle> baseStyle_;  // the theme's style before scaling
  float headerActionsLeft_ = 0;
  float lastWidth_ = -1;            // the frame's width at the last room check
  std::optional<Workspace> lastWorkspace_;
  std::optional<int> pressWidth_;   // a resizer's column width when it was pressed
  std::vector<Section> sections_;
  std::vector<std::string> stripButtons_;
};

}  // namespace morl::ui
