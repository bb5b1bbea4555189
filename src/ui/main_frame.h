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
  };
  explicit MainFrame(Services services);

  enum class Column { Palette, Tools, Right };
  /// A titled section of a column, drawn by `draw` while open. Without a stored state it starts
  /// open unless `startsClosed`.
  void addSection(Column column, std::string title, std::function<void()> draw, bool startsClosed = false);
  /// Opens the section with this title (the "Object" section on "morl:openObjectPanel").
  void openSection(const std::string& title);

  /// Binds view.sidebars, view.leftPanel and view.rightPanel.
  void bindCommands();

  const FrameSettings& settings() const { return settings_; }
  /// Takes new settings, keeps room for the viewport and stores them.
  void setSettings(const FrameSettings& settings);
  /// The interface scale in use.
  double scale() const { return scale_; }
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
  /// viewport's area.
  Area draw(float top);

 private:
  struct Section {
    Column column;
    std::string title;
    std::function<void()> draw;
    bool open = true;
  };

  void drawHeaderActions(float top);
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
  double scale_ = 1;
  std::optional<ImGuiStyle> baseStyle_;  // the theme's style before scaling
  float lastWidth_ = -1;            // the frame's width at the last room check
  std::optional<Workspace> lastWorkspace_;
  std::optional<int> pressWidth_;   // a resizer's column width when it was pressed
  std::vector<Section> sections_;
  std::vector<std::string> stripButtons_;
};

}  // namespace morl::ui
