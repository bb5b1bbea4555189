// palette.h - Palettes, material kinds and material settings.
//
// Voxels hold palette slots, never colours: the active palette's 256 colours (0xRRGGBB; slot 0
// means empty and is never drawn) and per-slot materials decide how every voxel looks. A slot
// without a stored kind is solid; "solid" is never stored. Per-slot overrides (`matProps`) adjust
// the kind's settings; values that are not finite are ignored and the rest clamped to range.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morl {

using Colors = std::array<std::uint32_t, 256>;

enum class MaterialKind { Solid, Glass, Water, Metal, Emissive, Cutout };

struct MaterialKindInfo {
  MaterialKind kind;
  std::string_view id;           // "solid", "glass", ... as files write it
  std::string_view label;        // "Solid", "Glow", ...
  std::string_view description;  // the palette panel's description
};
extern const std::array<MaterialKindInfo, 6> kMaterialKinds;
const MaterialKindInfo& materialInfo(MaterialKind kind);
std::optional<MaterialKind> materialKindFromId(std::string_view id);

enum class MaterialProp { Rough, Metal, Clear, Ior, Tint, Glow };

struct MaterialPropInfo {
  MaterialProp prop;
  std::string_view id;  // "rough", "metal", "clear", "ior", "tint", "glow"
  std::string_view label;
  double min, max, step;
  std::string_view hint;
};
extern const std::array<MaterialPropInfo, 6> kMaterialProps;
const MaterialPropInfo& propInfo(MaterialProp prop);
std::optional<MaterialProp> materialPropFromId(std::string_view id);

/// Per-slot overrides of a kind's settings; any subset of the six properties.
using MaterialOverrides = std::map<MaterialProp, double>;

/// All six settings of a material.
struct MaterialSettings {
  double rough = 0.82, metal = 0, clear = 0, ior = 1.5, tint = 1, glow = 0;
  double get(MaterialProp prop) const;
  void set(MaterialProp prop, double value);
  bool operator==(const MaterialSettings&) const = default;
};

MaterialSettings materialPreset(MaterialKind kind);
/// The properties the panel lets the user edit for a kind, in panel order.
std::vector<MaterialProp> editableProps(MaterialKind kind);
/// The preset with each editable property (and tint for glass and water) replaced by a finite
/// override, clamped to range.
MaterialSettings materialSettings(MaterialKind kind, const MaterialOverrides* overrides);
bool isPresetMaterial(MaterialKind kind, const MaterialOverrides* overrides);
/// "glass", or "glass:1,0.1,1.5,0.3" when the settings differ from the preset: the editable
/// values (plus tint for glass and water) rounded to 4 decimals without trailing zeros.
std::string materialKey(MaterialKind kind, const MaterialOverrides* overrides);

struct Palette {
  std::string id;
  std::string name;
  Colors colors{};
  std::map<int, MaterialKind> materials;      // slot -> kind; solid slots have no entry
  std::map<int, MaterialOverrides> matProps;  // slot -> overrides; no empty entries

  MaterialKind kindOf(int slot) const;
  const MaterialOverrides* overridesOf(int slot) const;
  bool operator==(const Palette&) const = default;
};

struct MaterialGroup {
  std::string key;
  MaterialKind kind;
  MaterialSettings settings;
  std::set<int> slots;
};
/// Slots 1 ... 255 grouped by material key, groups in the order of their lowest slot.
std::vector<MaterialGroup> materialGroups(const Palette& palette);

/// "#rrggbb" in lower case.
std::string hexColor(std::uint32_t rgb);
/// Six hex digits with or without "#"; none otherwise.
std::optional<std::uint32_t> parseHexColor(std::string_view text);

/// Slot 0 = 0; slot t + 1 is base colour t mod 16 darkened by 5.5 % per row of 16.
Colors shadedPalette(std::span<const std::uint32_t, 16> base);
Colors greyscaleColors();
const Colors& defaultColors();

struct BuiltInPalette {
  std::string_view name;
  Colors colors;
};
/// "Default", "Greyscale", "Pastel", "Earth and stone", "Nature", "Vivid", in menu order.
const std::vector<BuiltInPalette>& builtInPalettes();

}  // namespace morl
