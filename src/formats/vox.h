// vox.h - MagicaVoxel .vox files: reading models, the scene graph and the palette into objects,
// and writing cells as one model.
//
// Reading never fails after the magic check: damage ends the walk with a warning and what was
// read so far is kept. Each chunk is parsed within its own bytes; counts, sizes and placements
// are computed in 64 bits; the scene walk is bounded in depth, steps, objects and cells (see
// import_limits.h). Axes: the file's Z is up, the editor's Y: file cell (x, y, z) is editor cell
// (x, z, -y - 1).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "model/palette.h"

namespace morl {

/// One model of the file: its SIZE and its cells in file axes (x, y, z, colour index 1 ... 255).
struct VoxModel {
  std::array<int, 3> size{};
  std::vector<std::array<std::uint8_t, 4>> cells;
};

/// How a transform turns what is below it: a signed permutation of the file's axes (24 rotations
/// and 24 with a reflection), as the "_r" byte packs it. Output axis i is sign[i] times input
/// axis axis[i].
struct VoxRotation {
  std::array<std::uint8_t, 3> axis{0, 1, 2};
  std::array<std::int8_t, 3> sign{1, 1, 1};
  bool operator==(const VoxRotation&) const = default;

  /// Bits 0-1: the input axis of output axis 0, bits 2-3: of output axis 1 (axis 2 takes the
  /// one left); bits 4, 5, 6: output axes 0, 1, 2 negated. None for a byte that names no
  /// permutation.
  static std::optional<VoxRotation> fromByte(unsigned packed);
  std::uint8_t toByte() const;
  /// First `inner`, then this.
  VoxRotation after(const VoxRotation& inner) const;
};

/// One object made from an instance of a model.
struct VoxObject {
  std::string name;
  std::size_t model = 0;        // index into models
  std::array<int, 3> position{};  // editor axes
  VoxRotation rotation;         // of the model about its centre, in file axes
  bool visible = true;
};

struct VoxFile {
  std::vector<VoxModel> models;
  std::vector<VoxObject> objects;
  std::vector<std::uint32_t> palette;  // 256 colours 0xRRGGBB (slot 0 = 0), or empty without RGBA
  std::vector<std::string> warnings;
  /// The memory the objects' volumes will take once built (chunks times their size).
  std::uint64_t memoryNeed = 0;

  /// An object's cells in its own (editor) coordinates: x, y, z, slot: the model turned by the
  /// object's rotation about its centre (the centre of its box, rounded down where it falls
  /// between cells), then from file axes to the editor's.
  std::vector<std::array<int, 4>> localCells(const VoxObject& object) const;
  /// Every object's cells in world (editor) coordinates.
  std::vector<std::array<int, 4>> worldCells() const;
  std::uint64_t voxelCount() const;
};

inline constexpr const char* kNotVox = "Not a MagicaVoxel .vox file";

Result<VoxFile> readVox(std::span<const std::uint8_t> bytes);

struct VoxWritten {
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> warnings;
};

/// Calls its argument once for every cell (editor axes: x, y, z, slot 1 ... 255); it is called
/// twice, so it must visit the same cells in the same order each time.
using VoxCellSource = std::function<void(const std::function<void(int, int, int, int)>&)>;

/// One model of every cell and the palette; "Nothing to export" for no cells. Extents beyond 256
/// are cut at the far end, with a warning.
Result<VoxWritten> writeVox(const VoxCellSource& cells, const Colors& palette);
Result<VoxWritten> writeVox(std::span<const std::array<int, 4>> cells, const Colors& palette);

}  // namespace morl
