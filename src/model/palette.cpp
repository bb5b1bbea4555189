/*
 * Provides the material kinds and properties with their lookup tables, works out each palette
 * slot's effective material from a preset plus clamped per-slot overrides, and groups slots whose
 * effective material is equal under one text key. It also converts colours to and from "#rrggbb"
 * text and builds the built-in palettes, five of them by shading 16 base colours across 255 slots.
 * The key functions chain together: materialSettings feeds isPresetMaterial, and both feed
 * materialKey, which materialGroups uses to merge slots.
 */
#include "model/palette.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace morl {

// materialInfo indexes this array by the enum's numeric value, so each entry must sit at the index
// equal to its kind's value.
const std::array<MaterialKindInfo, 6> kMaterialKinds = {{
    {MaterialKind::Solid, "solid", "Solid", "Normal opaque voxels"},
    {MaterialKind::Glass, "glass", "Glass", "See-through, like windows or ice"},
    {MaterialKind::Water, "water", "Water", "See-through water. The Terrain brush pours this colour."},
    {MaterialKind::Metal, "metal", "Metal", "Shiny metal: reflects its surroundings in renders"},
    {MaterialKind::Emissive, "emissive", "Glow", "Glows and lights up its surroundings in renders: lamps, lava, magic"},
    {MaterialKind::Cutout, "cutout", "Cut-out", "Invisible in renders and exports: holes for leaves, fences and grilles"},
}};

// propInfo indexes this array by enum value as well; each entry's min and max are the bounds
// materialSettings clamps an override to.
const std::array<MaterialPropInfo, 6> kMaterialProps = {{
    {MaterialProp::Rough, "rough", "Roughness", 0, 1, 0.01, "Low = glossy and sharp reflections, high = matte"},
    {MaterialProp::Metal, "metal", "Shine", 0, 1, 0.01, "How metallic: 1 = pure metal, lower = painted or plastic"},
    {MaterialProp::Clear, "clear", "Clearness", 0, 1, 0.01, "How see-through: 1 = clear, lower = frosted / murky"},
    {MaterialProp::Ior, "ior", "Refraction", 1, 2.5, 0.01, "How much it bends light (water 1.33, glass 1.5, diamond 2.4)"},
    {MaterialProp::Tint, "tint", "Tint", 0, 1, 0.01, "How strongly the colour tints it"},
    {MaterialProp::Glow, "glow", "Strength", 0, 10, 0.05, "How brightly it glows"},
}};

const MaterialKindInfo& materialInfo(MaterialKind kind) { return kMaterialKinds[static_cast<std::size_t>(kind)]; }
const MaterialPropInfo& propInfo(MaterialProp prop) { return kMaterialProps[static_cast<std::size_t>(prop)]; }

// A linear scan over the six entries; an unknown id gives nullopt rather than a default kind.
std::optional<MaterialKind> materialKindFromId(std::string_view id) {
  for (const auto& info : kMaterialKinds) {
    if (info.id == id) return info.kind;
  }
  return std::nullopt;
}

std::optional<MaterialProp> materialPropFromId(std::string_view id) {
  for (const auto& info : kMaterialProps) {
    if (info.id == id) return info.prop;
  }
  return std::nullopt;
}

// Each enum value returns its field; the trailing 0 is reached only for a value outside the enum.
double MaterialSettings::get(MaterialProp prop) const {
  switch (prop) {
    case MaterialProp::Rough: return rough;
    case MaterialProp::Metal: return metal;
    case MaterialProp::Clear: return clear;
    case MaterialProp::Ior: return ior;
    case MaterialProp::Tint: return tint;
    case MaterialProp::Glow: return glow;
  }
  return 0;
}

void MaterialSettings::set(MaterialProp prop, double value) {
  switch (prop) {
    case MaterialProp::Rough: rough = value; break;
    case MaterialProp::Metal: metal = value; break;
    case MaterialProp::Clear: clear = value; break;
    case MaterialProp::Ior: ior = value; break;
    case MaterialProp::Tint: tint = value; break;
    case MaterialProp::Glow: glow = value; break;
  }
}

// Starts from MaterialSettings' defaults and changes only the fields listed, so Solid and Cutout
// are exactly the defaults.
MaterialSettings materialPreset(MaterialKind kind) {
  MaterialSettings s;
  switch (kind) {
    case MaterialKind::Metal: s.rough = 0.32, s.metal = 1; break;
    case MaterialKind::Glass: s.rough = 0.02, s.clear = 1, s.ior = 1.5, s.tint = 0.3; break;
    case MaterialKind::Water: s.rough = 0.07, s.clear = 1, s.ior = 1.33, s.tint = 0.45; break;
    case MaterialKind::Emissive: s.rough = 0.6, s.glow = 1; break;
    case MaterialKind::Solid:
    case MaterialKind::Cutout: break;
  }
  return s;
}

// Cutout has nothing to edit, so an empty list also means that materialKey gives it no suffix.
std::vector<MaterialProp> editableProps(MaterialKind kind) {
  switch (kind) {
    case MaterialKind::Solid: return {MaterialProp::Rough};
    case MaterialKind::Metal: return {MaterialProp::Rough, MaterialProp::Metal};
    case MaterialKind::Glass:
    case MaterialKind::Water: return {MaterialProp::Clear, MaterialProp::Rough, MaterialProp::Ior};
    case MaterialKind::Emissive: return {MaterialProp::Glow};
    case MaterialKind::Cutout: return {};
  }
  return {};
}

namespace {
// The properties an override may set: the editable list, plus tint for glass and water.
std::vector<MaterialProp> overridable(MaterialKind kind) {
  std::vector<MaterialProp> props = editableProps(kind);
  if (kind == MaterialKind::Glass || kind == MaterialKind::Water) props.push_back(MaterialProp::Tint);
  return props;
}

// Rounds to four decimals, then trims trailing zeros and a bare point: 1.0 gives "1.0000", then
// "1.", then "1". A tiny negative value rounds to "-0.0000", trims to "-0", and is turned into
// "0".
std::string shortNumber(double value) {
  std::string text = fmt::format("{:.4f}", std::round(value * 10000) / 10000);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}
}  // namespace

// Only properties the kind may override are read; other entries, and NaN or infinite values, are
// ignored. For example, glass with an ior override of 3 is clamped to 2.5, while a glow override
// on glass has no effect.
MaterialSettings materialSettings(MaterialKind kind, const MaterialOverrides* overrides) {
  MaterialSettings s = materialPreset(kind);
  if (!overrides) return s;
  for (const MaterialProp prop : overridable(kind)) {
    const auto found = overrides->find(prop);
    if (found == overrides->end() || !std::isfinite(found->second)) continue;
    s.set(prop, std::clamp(found->second, propInfo(prop).min, propInfo(prop).max));
  }
  return s;
}

// Compares after clamping, so an override equal to the preset value, or one clamped back to it,
// still counts as the preset.
bool isPresetMaterial(MaterialKind kind, const MaterialOverrides* overrides) {
  return materialSettings(kind, overrides) == materialPreset(kind);
}

// A preset material's key is its bare id, such as "glass". Otherwise every overridable value is
// listed, not just the changed ones. Glass with ior 1.4 gives "glass:1,0.02,1.4,0.3", so slots
// whose values agree to four decimals share a key.
std::string materialKey(MaterialKind kind, const MaterialOverrides* overrides) {
  const std::string name(materialInfo(kind).id);
  if (isPresetMaterial(kind, overrides)) return name;
  const MaterialSettings s = materialSettings(kind, overrides);
  std::string key = name + ":";
  bool first = true;
  for (const MaterialProp prop : overridable(kind)) {
    if (!first) key += ',';
    key += shortNumber(s.get(prop));
    first = false;
  }
  return key;
}

// A slot with no entry in materials is Solid.
MaterialKind Palette::kindOf(int slot) const {
  const auto found = materials.find(slot);
  return found == materials.end() ? MaterialKind::Solid : found->second;
}

// Returns a pointer into matProps, so it stays valid only while that map is unchanged.
const MaterialOverrides* Palette::overridesOf(int slot) const {
  const auto found = matProps.find(slot);
  return found == matProps.end() ? nullptr : &found->second;
}

// Slot 0 is skipped, so it never joins a group. Groups appear in order of their first slot, and
// each slot is matched against the existing groups by key with a linear search.
std::vector<MaterialGroup> materialGroups(const Palette& palette) {
  std::vector<MaterialGroup> groups;
  for (int slot = 1; slot <= 255; ++slot) {
    const MaterialKind kind = palette.kindOf(slot);
    const MaterialOverrides* overrides = palette.overridesOf(slot);
    const std::string key = materialKey(kind, overrides);
    auto group = std::find_if(groups.begin(), groups.end(), [&](const MaterialGroup& g) { return g.key == key; });
    if (group == groups.end()) {
      groups.push_back({key, kind, materialSettings(kind, overrides), {}});
      group = groups.end() - 1;
    }
    group->slots.insert(slot);
  }
  return groups;
}

// Masks to the low 24 bits and writes six lowercase digits, so 0x1E8E8E8 becomes "#e8e8e8".
std::string hexColor(std::uint32_t rgb) { return fmt::format("#{:06x}", rgb & 0xFFFFFF); }

// Accepts an optional leading '#' followed by exactly six hex digits in either case. "#fff" is
// refused, and six digits cannot exceed 0xFFFFFF.
std::optional<std::uint32_t> parseHexColor(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// Fills slots 1 to 255; slot 0 stays 0 from the zeroed array. Slot t+1 takes base colour t%16,
// darkened by 5.5% for each full row of 16. For example, t=17 uses base[1] with f=0.945, so a
// channel of 154 becomes floor(145.53+0.5)=146. The last row, at t=254, has f=0.175.
Colors shadedPalette(std::span<const std::uint32_t, 16> base) {
  Colors colors{};
  for (int t = 0; t <= 254; ++t) {
    const std::uint32_t c = base[static_cast<std::size_t>(t % 16)];
    const double f = 1 - std::floor(t / 16.0) * 0.055;
    std::uint32_t out = 0;
    for (const int shift : {16, 8, 0}) {
      const double scaled = std::floor(static_cast<double>((c >> shift) & 0xFF) * f + 0.5);
      out |= static_cast<std::uint32_t>(std::min(255.0, scaled)) << shift;
    }
    colors[static_cast<std::size_t>(t + 1)] = out;
  }
  return colors;
}

// Spreads 0 to 255 evenly over slots 1 to 255: slot 1 is black, slot 255 is white, and slot 128
// gives floor(127.5+0.5)=128.
Colors greyscaleColors() {
  Colors colors{};
  for (int k = 1; k <= 255; ++k) {
    const auto g = static_cast<std::uint32_t>(std::floor((k - 1) * 255.0 / 254.0 + 0.5));
    colors[static_cast<std::size_t>(k)] = (g << 16) | (g << 8) | g;
  }
  return colors;
}

// Built once, on the first call, as a function-local static; later calls return the same vector.
// Default must stay first because defaultColors takes the front entry.
const std::vector<BuiltInPalette>& builtInPalettes() {
  static const std::vector<BuiltInPalette> palettes = [] {
    static constexpr std::uint32_t kDefault[16] = {0xE8E8E8, 0x9A9A9A, 0x4A4A4A, 0x1E1E1E, 0xD94B4B, 0xE8893A,
                                                   0xF2CF4A, 0x7DBF4A, 0x3E8F5A, 0x3FB4C4, 0x3F6FD1, 0x6B4BD1,
                                                   0xC64BB8, 0x8A5A3A, 0xC49A6C, 0xF2D7B5};
    static constexpr std::uint32_t kPastel[16] = {0xFDFBF6, 0xE3DFD6, 0xB8B2A7, 0x7D776E, 0xF4A6A6, 0xF7C59F,
                                                  0xF9E79F, 0xC5E8A5, 0xA8D8B9, 0xA6DFE8, 0xA8C4F0, 0xC3B1EF,
                                                  0xEEB3E3, 0xD8B59A, 0xF1D9C0, 0xFFF1E0};
    static constexpr std::uint32_t kEarth[16] = {0xD9D4C7, 0xA69F91, 0x6E675C, 0x3B3731, 0x8A5A3A, 0xA8743F,
                                                 0xC49A6C, 0xE0C39A, 0x6F7D3C, 0x4F6B35, 0x8C9A5B, 0x5F6F6A,
                                                 0x7A8B94, 0x9C5B4A, 0xB8865B, 0xD4B98C};
    static constexpr std::uint32_t kNature[16] = {0xF3F1E8, 0xB9C7B0, 0x6B7F6A, 0x2F3B33, 0x5AA83C, 0x3E8A3A,
                                                  0x9CCC4A, 0xD9E36B, 0x7A5232, 0xA9763F, 0x6FB7E0, 0x3F8FD6,
                                                  0xE8D36B, 0xE07A8A, 0xB06AD0, 0xF2A03C};
    static constexpr std::uint32_t kVivid[16] = {0xFFFFFF, 0xB0B0B0, 0x505050, 0x101010, 0xFF3B3B, 0xFF8A1F,
                                                 0xFFE11F, 0x6CFF3B, 0x1FD17A, 0x1FE0FF, 0x2F6BFF, 0x8A3BFF,
                                                 0xFF3BD1, 0xFF5F8A, 0x3BFFD1, 0xC8FF1F};
    return std::vector<BuiltInPalette>{{"Default", shadedPalette(kDefault)},
                                       {"Greyscale", greyscaleColors()},
                                       {"Pastel", shadedPalette(kPastel)},
                                       {"Earth and stone", shadedPalette(kEarth)},
                                       {"Nature", shadedPalette(kNature)},
                                       {"Vivid", shadedPalette(kVivid)}};
  }();
  return palettes;
}

// Returns the colours of the first built-in palette, "Default".
const Colors& defaultColors() { return builtInPalettes().front().colors; }

}  // namespace morl
