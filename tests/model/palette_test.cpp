/*
 * Checks the palette model and PaletteCommands. Built-in palettes are compared against an
 * independent tab-separated table. Material keys and presets are built from a kind plus per-slot
 * overrides, and slots are grouped by material. Each palette command is run on a Project. The Doc
 * fixture joins a FakeClock, a Project, RecordingToasts and PaletteCommands, so every command can
 * be checked by the label of the undo entry it leaves and by the last toast it shows. The
 * appearance helper samples what each face shows, so a command that reorders slots can be proven
 * to leave the model's look unchanged.
 */
#include "model/palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "model/palette_commands.h"
#include "support/recording.h"

namespace morl {
namespace {

using morl::testing::RecordingToasts;

// Each table line holds a palette name, a slot and a hex colour separated by tabs. The named
// palette must exist, and its colour at that slot must print to the same hex text.
TEST(BuiltInPalettesTest, EveryColourMatchesTheIndependentTable) {
  std::ifstream table(std::string(MORL_TEST_DATA_DIR) + "/builtin_palettes.txt");
  // ASSERT stops here, so a missing file is reported once rather than as a count mismatch.
  ASSERT_TRUE(table) << "missing tests/model/data/builtin_palettes.txt";
  std::string line;
  int checked = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string name, slot, hex;
    std::getline(fields, name, '\t');
    std::getline(fields, slot, '\t');
    std::getline(fields, hex, '\t');
    const auto& builtIns = builtInPalettes();
    const auto found = std::find_if(builtIns.begin(), builtIns.end(), [&](const BuiltInPalette& b) { return b.name == name; });
    ASSERT_NE(found, builtIns.end()) << name;
    // ASSERT stops at the first mismatch and names the palette and slot, so one bad entry is easy
    // to find.
    ASSERT_EQ(hexColor(found->colors[static_cast<std::size_t>(std::stoi(slot))]), hex) << name << " slot " << slot;
    ++checked;
  }
  // The table covers six palettes of 256 slots each, so a dropped or extra line fails here even
  // when every line that was read matched.
  EXPECT_EQ(checked, 6 * 256);
  EXPECT_EQ(builtInPalettes().size(), 6u);
  // The list order is fixed, so the fourth entry can be checked by name.
  EXPECT_EQ(builtInPalettes()[3].name, "Earth and stone");
}

// A key is the kind id alone when no override takes effect. Otherwise it is the id, a colon and
// every editable setting of that kind, preset or overridden: a glass rough of 0.1 replaces only
// the preset 0.02 in "glass:1,0.1,1.5,0.3", and solid's rough 0.123456 is written rounded to four
// decimals. An override is dropped when the kind cannot edit it, for cut-out, when it is not a
// number, or when it equals the preset. Out-of-range values are clamped, so glow 50 becomes 10 and
// ior 0.2 becomes 1.
TEST(MaterialTest, KeysAndSettings) {
  using P = MaterialProp;
  struct Case {
    const char* name;
    MaterialKind kind;
    MaterialOverrides overrides;
    std::string key;
  } cases[] = {
      {"solid preset", MaterialKind::Solid, {}, "solid"},
      {"solid rough, 4 decimals", MaterialKind::Solid, {{P::Rough, 0.123456}}, "solid:0.1235"},
      {"glass rough 0.1", MaterialKind::Glass, {{P::Rough, 0.1}}, "glass:1,0.1,1.5,0.3"},
      {"water tint from a file", MaterialKind::Water, {{P::Tint, 0.9}}, "water:1,0.07,1.33,0.9"},
      {"metal", MaterialKind::Metal, {{P::Rough, 0.5}}, "metal:0.5,1"},
      {"glow clamped", MaterialKind::Emissive, {{P::Glow, 50}}, "emissive:10"},
      {"ior clamped", MaterialKind::Glass, {{P::Ior, 0.2}}, "glass:1,0.02,1,0.3"},
      {"not editable for the kind", MaterialKind::Solid, {{P::Glow, 3}}, "solid"},
      {"cut-out takes no overrides", MaterialKind::Cutout, {{P::Rough, 0.2}}, "cutout"},
      {"not a number", MaterialKind::Metal, {{P::Rough, std::nan("")}}, "metal"},
      {"equal to the preset", MaterialKind::Metal, {{P::Rough, 0.32}}, "metal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(materialKey(c.kind, &c.overrides), c.key);
  }
  // With no overrides, materialSettings must give each kind's preset; cut-out's preset equals
  // solid's.
  struct Preset {
    MaterialKind kind;
    MaterialSettings settings;
  } presets[] = {
      {MaterialKind::Solid, {0.82, 0, 0, 1.5, 1, 0}},    {MaterialKind::Metal, {0.32, 1, 0, 1.5, 1, 0}},
      {MaterialKind::Glass, {0.02, 0, 1, 1.5, 0.3, 0}},  {MaterialKind::Water, {0.07, 0, 1, 1.33, 0.45, 0}},
      {MaterialKind::Emissive, {0.6, 0, 0, 1.5, 1, 1}},  {MaterialKind::Cutout, {0.82, 0, 0, 1.5, 1, 0}},
  };
  // The kind id is streamed so that a failing preset names its kind.
  for (const Preset& p : presets) EXPECT_EQ(materialSettings(p.kind, nullptr), p.settings) << materialInfo(p.kind).id;
  // The labels shown to users differ from the ids, as for glow and shine.
  EXPECT_EQ(materialInfo(MaterialKind::Emissive).label, "Glow");
  EXPECT_EQ(propInfo(MaterialProp::Metal).label, "Shine");
}

// Slots 1 to 255 fall into groups by key, ordered by their lowest slot. Unassigned slots count as
// solid and slot 1 is one of them, so solid comes first, then glass at 3, then metal at 5. Slot
// 7's rough override gives it its own key, so it comes last. Solid keeps 255 - 3 = 252 slots.
TEST(MaterialTest, GroupsInOrderOfTheirLowestSlot) {
  Palette palette;
  palette.materials = {{3, MaterialKind::Glass}, {7, MaterialKind::Glass}, {5, MaterialKind::Metal}};
  palette.matProps = {{7, {{MaterialProp::Rough, 0.5}}}};
  const auto groups = materialGroups(palette);
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].key, "solid");
  EXPECT_EQ(groups[1].key, "glass");
  EXPECT_EQ(groups[1].slots, (std::set<int>{3}));
  EXPECT_EQ(groups[2].key, "metal");
  EXPECT_EQ(groups[3].key, "glass:1,0.5,1.5,0.3");
  EXPECT_EQ(groups[0].slots.size(), 252u);
}

// Members are built in declaration order: the clock exists before the Project that takes it, and
// the Project and toasts exist before the PaletteCommands that takes both.
struct Doc {
  FakeClock clock;
  Project project{clock};
  RecordingToasts toasts;
  PaletteCommands palettes{project, toasts};
  // All the cells go into one undo step labelled "Paint"; the last value of each write is the
  // slot.
  void paint(std::vector<CellWrite> cells, std::string_view id = {}) { project.writeCells("Paint", cells, id); }
  // Needs at least one undo entry, so it is only called after a recorded step.
  std::string lastLabel() const { return project.history().undoEntries().back().label; }
};

// Walks the palette list. New and duplicated palettes become the active one. Renaming trims spaces
// and refuses a blank name. Deleting activates the first palette, and the last palette cannot be
// deleted.
TEST(PaletteCommandsTest, PaletteListOperations) {
  Doc d;
  EXPECT_EQ(d.project.activePalette().name, "Default");
  EXPECT_EQ(d.project.palettes().front().id.substr(0, 4), "pal_");
  EXPECT_TRUE(d.palettes.useBuiltInPalette("Vivid"));
  EXPECT_EQ(d.lastLabel(), "Use palette \"Vivid\"");
  const std::string vivid = d.project.activePalette().id;
  d.palettes.usePalette(d.project.palettes().front().id);
  d.palettes.useBuiltInPalette("Vivid");
  EXPECT_EQ(d.project.activePalette().id, vivid);  // chosen again, not added twice
  EXPECT_EQ(d.project.palettes().size(), 2u);

  // Each call adds one palette, so two calls take the list from 2 to 4.
  d.palettes.newGreyscalePalette();
  d.palettes.newGreyscalePalette();
  EXPECT_EQ(d.project.palettes().size(), 4u);
  EXPECT_EQ(d.project.palettes()[3].name, "Greyscale");
  EXPECT_EQ(d.lastLabel(), "New greyscale palette");

  d.palettes.newPalette();
  EXPECT_EQ(d.project.activePalette().name, "Palette");
  d.palettes.setMaterialKind({4}, MaterialKind::Glass);
  // The copy's name gets " copy" added and, as checked next, it holds no material entries.
  d.palettes.duplicatePalette();
  EXPECT_EQ(d.project.activePalette().name, "Palette copy");
  EXPECT_TRUE(d.project.activePalette().materials.empty());
  // A name of only spaces is refused.
  EXPECT_FALSE(d.palettes.renamePalette("   "));
  // The name is trimmed to "Greyscale"; a name that another palette already uses is still
  // accepted.
  EXPECT_TRUE(d.palettes.renamePalette(" Greyscale "));
  EXPECT_EQ(d.project.activePalette().name, "Greyscale");
  // A name already taken gets " 2" added.
  EXPECT_EQ(d.palettes.uniquePaletteName("Greyscale"), "Greyscale 2");

  d.palettes.deletePalette();
  EXPECT_EQ(d.lastLabel(), "Delete palette \"Greyscale\"");
  EXPECT_EQ(d.project.activePalette().id, d.project.palettes().front().id);
  while (d.project.palettes().size() > 1) d.palettes.deletePalette();
  // Deleting fails once one palette is left, and a toast says why.
  EXPECT_FALSE(d.palettes.deletePalette());
  EXPECT_EQ(d.toasts.shown.back(), "A project needs at least one palette");
}

// Overrides belong to the slot, not the kind. Rough 0.5, set while slot 9 is solid, shows up in
// the glass key and survives a switch back to solid. Setting a prop to nullopt removes that
// override, and with none left the slot reports no override set at all.
TEST(PaletteCommandsTest, MaterialKindsAndSettings) {
  Doc d;
  d.palettes.setMaterialProp({9}, MaterialProp::Rough, 0.5);
  d.palettes.setMaterialKind({9}, MaterialKind::Glass);
  EXPECT_EQ(d.lastLabel(), "Make glass");
  EXPECT_EQ(materialKey(d.project.materialOf(9), d.project.matPropsOf(9)), "glass:1,0.5,1.5,0.3");
  d.palettes.setMaterialKind({9}, MaterialKind::Solid);
  EXPECT_EQ(d.lastLabel(), "Make solid");
  EXPECT_NE(d.project.matPropsOf(9), nullptr);  // the overrides stay
  d.palettes.setMaterialKind({9}, MaterialKind::Emissive);
  EXPECT_EQ(d.lastLabel(), "Make glowing");
  d.palettes.setMaterialKind({10}, MaterialKind::Cutout);
  EXPECT_EQ(d.lastLabel(), "Make cut-out");
  d.palettes.setMaterialProp({9}, MaterialProp::Rough, std::nullopt);
  EXPECT_EQ(d.lastLabel(), "Material setting");
  EXPECT_EQ(d.project.matPropsOf(9), nullptr);
  d.palettes.setMaterialKind({11}, MaterialKind::Water);
  // Only slot 11, the water slot, is reported; slot 9, now glowing, and cut-out slot 10 are not.
  EXPECT_EQ(d.project.clearSlots(), (std::set<int>{11}));
}

// Water needs a slot the model does not use. With slot 255 painted, 254 is taken and recoloured
// 0x3F8FD6; this is recorded as an undo step and announced. A second call returns the same slot.
// When voxels fill slots 1 to 255 there is no slot to take, so nullopt comes back.
TEST(PaletteCommandsTest, WaterSlot) {
  Doc d;
  d.paint({{0, 0, 0, 255}});
  EXPECT_EQ(d.palettes.waterSlot(), 254);
  EXPECT_EQ(d.lastLabel(), "Add water colour");
  EXPECT_EQ(d.toasts.shown.back(), "Water uses colour 254. Change its colour in the palette to tint all water.");
  EXPECT_EQ(d.project.palette()[254], 0x3F8FD6u);
  EXPECT_EQ(d.palettes.waterSlot(), 254);  // the existing water slot

  Doc full;
  std::vector<CellWrite> all;
  for (int s = 1; s <= 255; ++s) all.push_back({s, 0, 0, s});
  full.paint(all);
  EXPECT_EQ(full.palettes.waterSlot(), std::nullopt);  // never takes over a used slot
}

TEST(PaletteCommandsTest, EditingAColour) {
  Doc d;
  d.paint({{0, 0, 0, 5}, {1, 0, 0, 6}});
  // A face of 64 texels of slot 7 makes slot 7 used by surface paint alone, with no voxel of that
  // colour.
  d.project.editSurface("Paint", d.project.activeId(), {{FaceKey{0, 0, 0, 2}, Texels(64, 7)}});
  // Slot 9 is unused, so it is edited in place.
  EXPECT_EQ(d.palettes.editColour(9, 0x123456), 9);
  EXPECT_EQ(d.lastLabel(), "Edit colour 9");
  // Slot 5 holds voxels, so with model colours kept the new colour goes to a fresh slot and the
  // model keeps its look. Slot 8 is the first slot after 5 that is free.
  EXPECT_EQ(d.palettes.editColour(5, 0xABCDEF), 8);  // 6 has voxels, 7 has paint
  EXPECT_EQ(d.lastLabel(), "New colour in slot 8");
  EXPECT_EQ(d.toasts.shown.back(), "Model colours kept. Your new colour is in slot 8.");
  // Passing false edits the used slot in place.
  EXPECT_EQ(d.palettes.editColour(5, 0xABCDEF, false), 5);
  EXPECT_EQ(d.lastLabel(), "Edit colour 5");

  Doc full;
  std::vector<CellWrite> all;
  for (int s = 1; s <= 255; ++s) all.push_back({s, 0, 0, s});
  full.paint(all);
  // With every slot in use and colours kept, the slot comes back unchanged and a toast explains
  // why. No undo step is added, so the last label is still the painting's.
  EXPECT_EQ(full.palettes.editColour(3, 0x010203), 3);
  EXPECT_EQ(full.toasts.shown.back(), "Every palette slot is in use. Turn off \"Keep model colours\" to edit this one in place.");
  EXPECT_EQ(full.lastLabel(), "Paint");
}

// Picking a kind for a used current slot puts a new colour of that kind in another slot and
// returns that slot: glass goes to 6 with its default colour, then glow goes to 7. With slots
// picked, the kind goes to those slots and the current slot 5 is returned.
TEST(PaletteCommandsTest, ChoosingAMaterialKind) {
  Doc d;
  d.paint({{0, 0, 0, 5}});
  EXPECT_EQ(d.palettes.chooseMaterialKind({}, 5, MaterialKind::Glass), 6);
  EXPECT_EQ(d.lastLabel(), "New glass colour");
  EXPECT_EQ(d.project.palette()[6], 0xCFEEF5u);
  EXPECT_EQ(d.palettes.chooseMaterialKind({}, 5, MaterialKind::Emissive), 7);
  EXPECT_EQ(d.lastLabel(), "New glow colour");
  EXPECT_EQ(d.palettes.chooseMaterialKind({}, 9, MaterialKind::Metal), 9);  // unused: in place
  EXPECT_EQ(d.lastLabel(), "Make metal");
  EXPECT_EQ(d.palettes.chooseMaterialKind({2, 3}, 5, MaterialKind::Water), 5);
  EXPECT_EQ(d.project.materialOf(3), MaterialKind::Water);
}

// A linked copy shares the original's cells, so recolouring is kept per object. Mapping 5 to 9 on
// the copy alone makes the copy show slot 9's colour at 5, while the original still shows slot 5's
// own colour. The change arrives as one event that marks only the copy dirty. Removing the only
// recolour entry leaves no recolour map at all.
TEST(PaletteCommandsTest, RecolouringOneLinkedCopy) {
  Doc d;
  d.paint({{0, 0, 0, 5}, {40, 0, 0, 5}});
  const std::string first = d.project.activeId();
  const auto copy = d.project.addLinkedCopy(first);
  std::vector<ChangeEvent> events;
  // The listener is added after the copy exists, so only the recolour's event is counted.
  d.project.onChange([&](const ChangeEvent& e) { events.push_back(e); });
  EXPECT_TRUE(d.project.setRecolor(*copy, 5, 9));
  EXPECT_EQ(d.lastLabel(), "Recolour \"Model 2\"");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].dirty.size(), 1u);
  EXPECT_EQ(events[0].dirty.at(*copy).size(), 2u);
  EXPECT_EQ(d.project.paletteFor(*copy)[5], d.project.palette()[9]);
  EXPECT_EQ(d.project.paletteFor(first)[5], d.project.palette()[5]);
  EXPECT_TRUE(d.project.setRecolor(*copy, 5, 5));  // onto itself: removed
  EXPECT_EQ(d.project.object(*copy)->recolor, std::nullopt);
}

// The black target in slot 9 is shown as black, like any other target colour.
TEST(PaletteCommandsTest, RecolourTargetsOfAnyColourApplyBlackIncluded) {
  Doc d;
  d.paint({{0, 0, 0, 5}, {1, 0, 0, 6}});
  Colors colours = d.project.palette();
  colours[9] = 0x000000;
  colours[10] = 0x123456;
  // Makes the edited colours the active palette.
  d.project.setPalette("Colours", colours);
  const std::string id = d.project.activeId();
  d.project.setRecolor(id, 5, 9);
  d.project.setRecolor(id, 6, 10);
  const Colors shown = d.project.paletteFor(id);
  EXPECT_EQ(shown[5], 0x000000u);
  EXPECT_EQ(shown[6], 0x123456u);
  EXPECT_EQ(shown[7], colours[7]);  // slots without an entry keep their colour
}

// Covers select by colour, gradient, merge into the current colour, scatter, copy and paste, and
// blend, each with its refusal toast. The four painted cells lie in one column at y 0 to 3, and
// slot 1 fills the two lowest.
TEST(PaletteCommandsTest, ColourActions) {
  Doc d;
  d.paint({{0, 0, 0, 1}, {0, 1, 0, 1}, {0, 2, 0, 2}, {0, 3, 0, 3}});
  EXPECT_EQ(d.palettes.selectWithColours({1}).size(), 2);
  EXPECT_EQ(d.toasts.shown.back(), "Selected 2 voxels");
  d.palettes.selectWithColours({99});
  EXPECT_EQ(d.toasts.shown.back(), "No voxels in this object use those colours");

  EXPECT_FALSE(d.palettes.gradient({4}, nullptr));
  EXPECT_EQ(d.toasts.shown.back(), "Pick at least 2 colours for a gradient");
  // With no mask the gradient runs over the whole model: the bottom cell gets 10 and the top cell,
  // at y 3, gets 20.
  EXPECT_TRUE(d.palettes.gradient({20, 10}, nullptr));
  EXPECT_EQ(d.lastLabel(), "Gradient with 2 colours");
  EXPECT_EQ(d.project.volume().get(0, 0, 0), 10);
  EXPECT_EQ(d.project.volume().get(0, 3, 0), 20);

  CellMask bottom;
  bottom.addCell(0, 0, 0);
  // The mask holds only the bottom cell, so only its 10 becomes 30.
  EXPECT_TRUE(d.palettes.turnIntoCurrent({10, 20}, 30, &bottom));
  EXPECT_EQ(d.lastLabel(), "Merge 2 colours into 30");
  EXPECT_EQ(d.project.volume().get(0, 0, 0), 30);
  EXPECT_EQ(d.project.volume().get(0, 3, 0), 20);  // outside the selection

  EXPECT_TRUE(d.palettes.scatter({40, 41, 42}, nullptr, 7));
  EXPECT_EQ(d.lastLabel(), "Scatter 3 colours");
  // The cell's scatterHash for seed 7 is multiplied by the three colours and truncated, then
  // indexes the list that starts at 40. The test recomputes it through the public static.
  const int expected = 40 + static_cast<int>(PaletteCommands::scatterHash(0, 2, 0, 7) * 3);
  EXPECT_EQ(d.project.volume().get(0, 2, 0), expected);

  EXPECT_FALSE(d.palettes.pasteColours({5}));
  EXPECT_EQ(d.toasts.shown.back(), "Copy some colours first");
  // Two colours are copied; pasting them into three slots reuses them, which leaves slot 102 with
  // slot 1's colour.
  d.palettes.copyColours({2, 1});
  EXPECT_EQ(d.toasts.shown.back(), "Copied 2 colours");
  d.palettes.pasteColours({100, 101, 102});
  EXPECT_EQ(d.lastLabel(), "Paste 3 colours");
  EXPECT_EQ(d.project.palette()[102], d.project.palette()[1]);

  // Two picks are refused, because a blend needs its two ends plus at least one slot between them.
  EXPECT_FALSE(d.palettes.blend({1, 2}));
  EXPECT_EQ(d.toasts.shown.back(), "Pick at least 3 colours: the two ends set the blend");
  d.project.setPalette("Ends", [&] {
    Colors c = d.project.palette();
    c[50] = 0x000000;
    c[52] = 0xFF0080;
    return c;
  }());
  // The first and last picks, 52 and 50, are the ends whatever their order. Slot 51 gets the
  // per-channel midpoint of 0xFF0080 and black: 0xFF becomes 0x80 and 0x80 becomes 0x40, giving
  // 0x800040.
  EXPECT_TRUE(d.palettes.blend({52, 51, 50}));
  EXPECT_EQ(d.project.palette()[51], 0x800040u);
  EXPECT_EQ(d.lastLabel(), "Blend 3 palette colours");
}

// Both cells are at y 0, so there is no height to spread over and every cell takes the first
// picked colour, 8.
TEST(PaletteCommandsTest, GradientOnAOneCellHighModelUsesTheFirstColour) {
  Doc d;
  d.paint({{0, 0, 0, 1}, {5, 0, 0, 1}});
  d.palettes.gradient({8, 9}, nullptr);
  EXPECT_EQ(d.project.volume().get(5, 0, 0), 8);
}

// What every face of every object looks like: colour and material of each texel shown.
std::vector<std::string> appearance(const Project& project) {
  std::vector<std::string> out;
  for (const SceneObject* o : project.objects()) {
    // paletteFor applies the object's own recolouring, so a linked copy is recorded as it is
    // shown.
    const Colors colors = project.paletteFor(o->id);
    o->volume->forEach([&](int x, int y, int z, std::uint8_t) {
      for (int f = 0; f < 6; ++f) {
        // t steps by 9 through 0 ... 63, so t % 8 and t / 8 walk the diagonal (0,0), (1,1) ...
        // (7,7): eight texels per face.
        for (int t = 0; t < 64; t += 9) {
          const int slot = project.shownTexel(o->id, FaceKey{x, y, z, f}, t % 8, t / 8, colors);
          out.push_back(o->name + " " + hexColor(colors[static_cast<std::size_t>(slot)]) + " " +
                        materialKey(project.materialOf(slot), project.matPropsOf(slot)));
        }
      }
    });
  }
  return out;
}

// Sorting moves colours between slots, so everything that names a slot must follow. That covers
// voxels, the metal material and its rough override, the copy's recolouring of 3 to 2, surface
// paint of slot 4, and the tile on slot 4 that refers to 3. Sorting 2, 3 and 4 light to dark puts
// 0xF0F0F0 in 2, 0x808080 in 3 and 0x202020 in 4. The metal therefore follows the dark colour into
// 4, and the current colour 3 moves to 2.
TEST(PaletteCommandsTest, SortingKeepsTheModelsLook) {
  Doc d;
  Colors colors = d.project.palette();
  colors[2] = 0x202020;  // dark
  colors[3] = 0xF0F0F0;  // light
  colors[4] = 0x808080;  // middle
  d.project.setPalette("Colours", colors);
  d.palettes.setMaterialKind({2}, MaterialKind::Metal);
  d.palettes.setMaterialProp({2}, MaterialProp::Rough, 0.4);
  d.paint({{0, 0, 0, 2}, {1, 0, 0, 3}, {2, 0, 0, 4}});
  const std::string model = d.project.activeId();
  const auto copy = d.project.addLinkedCopy(model);
  d.project.setRecolor(*copy, 3, 2);
  d.project.editSurface("Paint", model, {{FaceKey{0, 0, 0, 2}, Texels(64, 4)}});
  d.project.setPaintTile(4, PaintTile{1, {3}});
  const auto before = appearance(d.project);
  const std::size_t steps = d.project.history().undoEntries().size();

  const int current = d.palettes.sortLightToDark({4, 2, 3}, 3);
  EXPECT_EQ(d.lastLabel(), "Sort 3 colours");
  // The whole sort is one step, so a single undo reverts it, and the look still matches
  // afterwards.
  EXPECT_EQ(d.project.history().undoEntries().size(), steps + 1);
  EXPECT_EQ(d.project.palette()[2], 0xF0F0F0u);
  EXPECT_EQ(d.project.palette()[4], 0x202020u);
  EXPECT_EQ(d.project.materialOf(4), MaterialKind::Metal);
  EXPECT_EQ(current, 2);  // the current colour follows its colour
  EXPECT_EQ(appearance(d.project), before);
  d.project.undo();
  EXPECT_EQ(d.project.palette()[2], 0x202020u);
  EXPECT_EQ(appearance(d.project), before);
}

}  // namespace
}  // namespace morl
