// palette_commands.h - The palette panel's operations and colour actions: choosing, adding,
// renaming and deleting palettes, material kinds and settings, editing a colour, the water
// colour, and the actions on picked slots. Each change is one undo step with its label;
// outcomes and refusals are toasts.
//
// "Picked" slots are the panel's pick, or the current colour when nothing is picked. Voxel
// actions work on the active object's cells, restricted to the selection when it is not empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/toasts.h"
#include "model/cell_mask.h"
#include "model/project.h"

namespace morl {

class PaletteCommands {
 public:
  PaletteCommands(Project& project, Toasts& toasts) : project_(project), toasts_(toasts) {}

  // --- Palettes ------------------------------------------------------------------------------
  bool usePalette(const std::string& id);
  bool useBuiltInPalette(const std::string& name);
  bool newPalette();
  bool duplicatePalette();
  bool renamePalette(const std::string& text);
  bool deletePalette();
  bool newGreyscalePalette();
  /// The base name, or "base 2", "base 3", ... when a palette has it.
  std::string uniquePaletteName(const std::string& base) const;

  // --- Materials -----------------------------------------------------------------------------
  bool setMaterialKind(const std::vector<int>& slots, MaterialKind kind);
  bool setMaterialProp(const std::vector<int>& slots, MaterialProp prop, std::optional<double> value);
  /// The lowest water slot, or a new one ("Add water colour"); none when no slot is free.
  std::optional<int> waterSlot();

  // --- The panel's flows ------------------------------------------------------------------------
  /// Commits a new colour for the current slot; answers the slot now current.
  int editColour(int current, std::uint32_t colour, bool keepModelColours = true);
  /// Applies a material kind from the panel; answers the slot now current.
  int chooseMaterialKind(const std::vector<int>& picked, int current, MaterialKind kind, bool keepModelColours = true);

  // --- Actions on picked slots ----------------------------------------------------------------
  /// The active object's cells using the picked slots (toast "Selected {n} voxels").
  CellMask selectWithColours(const std::vector<int>& picked);
  bool gradient(const std::vector<int>& picked, const CellMask* selection);
  bool scatter(const std::vector<int>& picked, const CellMask* selection, std::uint32_t seed);
  bool turnIntoCurrent(const std::vector<int>& picked, int current, const CellMask* selection);
  void copyColours(const std::vector<int>& picked);
  bool pasteColours(const std::vector<int>& picked);
  /// Sorts the picked slots light to dark, keeping the model's look; answers the new current slot.
  int sortLightToDark(const std::vector<int>& picked, int current);
  bool blend(const std::vector<int>& picked);

  const std::vector<std::uint32_t>& clipboard() const { return clipboard_; }

  /// Scatter's per-cell hash: r in [0, 1).
  static double scatterHash(int x, int y, int z, std::uint32_t seed);

 private:
  std::vector<std::array<int, 4>> targetCells(const CellMask* selection) const;
  bool writeTargets(const std::string& label, std::vector<CellWrite> cells);

  Project& project_;
  Toasts& toasts_;
  std::vector<std::uint32_t> clipboard_;
};

}  // namespace morl
