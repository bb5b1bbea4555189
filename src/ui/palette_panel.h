// palette_panel.h - The palette column's panel: the palette menu, the swatch grid with its pick,
// the recent colours, the colour editor and the material of the current colour.
//
// The panel draws from the document and the editor state as they are each frame and changes
// them only through the palette commands: it keeps no copy of the document. The current colour
// is the editor state's `color`, the pick its `pick` (both for this run of the editor only), the
// recent colours its stored `recentColors`. Editor thread, inside an ImGui frame.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/editor_state.h"
#include "core/popup_menu.h"
#include "model/cell_mask.h"
#include "model/palette_commands.h"
#include "model/palette_panel.h"
#include "model/project.h"
#include "ui/control_places.h"
#include "ui/tooltip.h"

namespace morl::ui {

class PalettePanel {
 public:
  struct Services {
    Project& project;
    PaletteCommands& commands;
    EditorState& state;
    PopupMenus& menus;
    Tooltips& tooltips;
    /// The voxel selection of the active object; null (or an empty one): none.
    std::function<const CellMask*()> selection;
  };

  /// Registers `color`, `pick` and `recentColors` (a stored list of distinct slots 1 ... 255,
  /// at most 8; anything else counts as empty).
  static void registerFields(EditorState& state);
  /// The current colour and the pick as the editor state holds them.
  static int currentColour(const EditorState& state);
  static std::vector<int> pickedColours(const EditorState& state);

  explicit PalettePanel(Services services);

  /// Draws the panel into the current window, as wide as the room left in it.
  void draw();

  /// The menu of the palette button: this project's palettes, the built-in ones, and the palette
  /// actions.
  std::vector<MenuItem> paletteMenu();
  /// The menu of a right-click on the swatches, for the pick (or the current colour).
  std::vector<MenuItem> swatchMenu();
  /// Begins renaming the active palette in place of its button.
  void startRename();

  /// The grid place under window point (x, y) as drawn last; none off the grid.
  std::optional<std::pair<int, int>> gridPlaceAt(float x, float y) const;
  /// The centre of a grid place as drawn last.
  std::pair<float, float> gridPlaceCentre(int row, int column) const;
  /// Where a control was drawn last ("palette", "hex", "Hue", "Saturation", "Value", "R", "G",
  /// "B", "keep", a kind's label, a setting's label): its centre; none when it was not drawn.
  std::optional<std::pair<float, float>> controlAt(const std::string& name) const { return controls_.at(name); }

 private:
  void drawHeader();
  void drawGrid();
  void drawRecent();
  void drawColourEditor();
  void drawMaterial();
  /// Makes a slot current, following the pick's rules, and stores both.
  void setCurrent(int slot);
  void storePick();
  /// The slots the actions work on: the pick, or the current colour.
  std::vector<int> targets() const;
  /// The colour of the current slot as the editor shows it (the one being edited while a
  /// slider is held).
  std::uint32_t shownColour() const;
  void commitColour(std::uint32_t colour);


  Services s_;
  SwatchPick pick_;
  ControlPlaces controls_;  // as drawn last
  // The grid as drawn last: its top-left corner and a swatch's side.
  float gridX_ = 0, gridY_ = 0, cell_ = 0;
  std::optional<int> pressSlot_;  // where a press on the grid began
  bool dragged_ = false;
  // The colour editor while it is being used.
  std::optional<std::uint32_t> editing_;  // a slider held: the live colour
  float hsv_[3] = {0, 0, 0};
  std::uint32_t hsvFor_ = 0xFFFFFFFF;  // the colour hsv_ was taken from
  char hex_[16] = {};
  bool hexActive_ = false;
  int rgb_[3] = {0, 0, 0};
  bool keepModelColours_ = true;
  // A material slider held: its property and live value.
  std::optional<std::pair<MaterialProp, double>> material_;
  // Renaming the active palette.
  bool renaming_ = false;
  bool focusRename_ = false;
  char name_[128] = {};
};

}  // namespace morl::ui
