/*
 * Tests the .vox reader and writer. readVox is run on fixture files when they are present and on
 * files built with VoxBytes: scene graphs, nested transforms, damaged chunks and fan-out or memory
 * bombs. A damaged file gives warnings on an ok result, and only an unusable file gives an error.
 * VoxRotation's byte coding is checked on all 256 values. writeVox is round-tripped through
 * readVox. When goxel and xvfb-run are installed, files are also passed through that program and
 * the shapes compared by colour.
 */
#include "formats/vox.h"

#include "core/memory_budget.h"
#include "formats/voxel_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "support/temp_dir.h"
#include "support/vox_bytes.h"

namespace morl {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using morl::testing::VoxBytes;

// Tests that read fixtures skip when this directory is absent.
fs::path fixtures() { return fs::path(MORL_FIXTURES_DIR) / "vox"; }

TEST(VoxReader, ReadsRealFilesIntoTheirObjects) {
  if (!fs::exists(fixtures())) GTEST_SKIP() << "no fixtures at " << fixtures();
  struct Case {
    const char* file;
    std::size_t objects;
    std::uint64_t voxels;
  };
  const Case cases[] = {{"multiple_model_scene.vox", 104, 12'926}, {"8ontop.vox", 72, 12'096},
                        {"animation.0.99.7.1.vox", 1, 9'911},     {"crabby.vox", 2, 100},
                        {"robo.vox", 3, 1'291},                   {"rgb_small.vox", 1, 3},
                        {"testao.vox", 1, 2}};
  for (const Case& c : cases) {
    const auto read = readVox(readBytes(fixtures() / c.file));
    ASSERT_TRUE(read.ok()) << c.file << ": " << read.error();
    EXPECT_EQ(read->objects.size(), c.objects) << c.file;
    EXPECT_EQ(read->voxelCount(), c.voxels) << c.file;
    // Turned models keep every cell: no two land on one place, none leaves its object's box.
    EXPECT_EQ(buildImport(*read).voxels, c.voxels) << c.file;
    EXPECT_EQ(read->palette.size(), 256u) << c.file;
    for (const auto& warning : read->warnings) EXPECT_EQ(warning.find("Truncated"), std::string::npos) << c.file << ": " << warning;
  }
  // This fixture is refused as a whole with an error, not read with warnings.
  const auto other = readVox(readBytes(fixtures() / "slab6_vox_test.vox"));
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), "Not a MagicaVoxel .vox file");
}

TEST(VoxReader, WalksTheSceneWithNamesPlacesAndHiddenNodes) {
  VoxBytes file;
  // Colour 0 marks no cell, so each object built from this model holds two voxels, and two objects
  // make the voxelCount of 4.
  file.size(3, 4, 5).cells({{0, 0, 0, 7}, {2, 3, 4, 9}, {1, 1, 1, 0}});  // colour 0 is no cell
  file.transform(0, 1, {});
  file.group(1, {2, 4});
  file.transform(2, 3, {{"_name", "Caf\xE9"}, {"_hidden", "1"}}, "10 20 30");
  // Both transforms under group 1 point at shapes of model 0, so the one model appears twice.
  file.shape(3, 0);
  file.transform(4, 5, {}, "1 2");  // not three numbers: 0 0 0
  file.shape(5, 0);
  const auto read = readVox(file.bytes);
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read->objects.size(), 2u);
  const VoxObject& hat = read->objects[0];
  EXPECT_EQ(hat.name, "Caf\xC3\xA9");  // Latin-1 é as UTF-8
  EXPECT_FALSE(hat.visible);
  // Minimum corner in file space: t - floor(size / 2) = (9, 18, 28); position (ox, oz, -oy).
  EXPECT_EQ(hat.position, (std::array<int, 3>{9, 28, -18}));
  EXPECT_EQ(read->objects[1].name, "Model 2");
  EXPECT_TRUE(read->objects[1].visible);
  // The unreadable translation counts as 0 0 0, so the corner is -floor((3, 4, 5) / 2) = (-1, -2,
  // -2), which becomes (-1, -2, 2) in editor order.
  EXPECT_EQ(read->objects[1].position, (std::array<int, 3>{-1, -2, 2}));
  // File cell (2, 3, 4) becomes (2, 4, -4): x stays, z becomes the second axis and y becomes -1 -
  // y, as (0, 0, 0) going to (0, 0, -1) also shows.
  EXPECT_EQ(read->localCells(hat), (std::vector<std::array<int, 4>>{{0, 0, -1, 7}, {2, 4, -4, 9}}));
  EXPECT_EQ(read->voxelCount(), 4u);
  EXPECT_EQ(read->warnings, std::vector<std::string>{"A translation could not be read and counts as 0 0 0."});
  // With no RGBA chunk, the palette stays empty.
  EXPECT_TRUE(read->palette.empty());  // no RGBA chunk
}

TEST(VoxRotationTest, TheByteNamesEachOfTheFortyEightTurnsOnce) {
  int valid = 0;
  for (unsigned packed = 0; packed < 256; ++packed) {
    // fromByte returns nothing for bytes that name no turn, and those are skipped.
    const auto rotation = VoxRotation::fromByte(packed);
    if (!rotation) continue;
    ++valid;
    EXPECT_EQ(rotation->toByte(), packed);
    // Turning by it and by its inverse comes back to where it began.
    VoxRotation inverse;
    for (std::size_t i = 0; i < 3; ++i) {
      // The inverse sends each axis back to the index it came from, with the same sign.
      inverse.axis[rotation->axis[i]] = static_cast<std::uint8_t>(i);
      inverse.sign[rotation->axis[i]] = rotation->sign[i];
    }
    EXPECT_EQ(rotation->after(inverse), VoxRotation{}) << packed;
  }
  EXPECT_EQ(valid, 48);
  EXPECT_EQ(VoxRotation::fromByte(4), VoxRotation{}) << "what files write for no rotation";
  for (const unsigned bad : {0u, 3u, 5u, 15u, 128u}) EXPECT_FALSE(VoxRotation::fromByte(bad)) << bad;
}

TEST(VoxReader, TurnsModelsByTheirTransformsNestedOrNot) {
  // A 3 x 2 x 1 model: three cells of different colours.
  const std::vector<std::array<std::uint8_t, 4>> cells = {{0, 0, 0, 1}, {2, 1, 0, 2}, {1, 0, 0, 3}};
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> outer, inner;  // "_t", "_r" of two nested transforms
    std::array<int, 3> position;
    std::vector<std::array<int, 4>> local;  // editor axes
    std::uint8_t rotation;
  };
  // Nested case: the inner (1, 0, 0), turned a quarter by the outer transform, becomes (0, 1, 0),
  // and adding the outer (10, 0, 0) gives (10, 1, 0). A half turn keeps the size (3, 2, 1), and
  // subtracting floor((3, 2, 1) / 2) = (1, 1, 0) gives the file corner (9, 0, 0).
  const Case cases[] = {
      {"no rotation", {}, {}, {-1, 0, 1}, {{0, 0, -1, 1}, {2, 0, -2, 2}, {1, 0, -1, 3}}, 4},
      // A quarter turn about the file's Z (up): file x becomes y, y becomes -x.
      {"a quarter turn", {{"_r", "17"}}, {}, {-1, 0, 1}, {{1, 0, -1, 1}, {0, 0, -3, 2}, {1, 0, -2, 3}}, 17},
      {"a mirror across x", {{"_r", "20"}}, {}, {-1, 0, 1}, {{2, 0, -1, 1}, {0, 0, -2, 2}, {1, 0, -1, 3}}, 20},
      // Two quarter turns make a half turn; the inner translation is turned by the outer one.
      {"nested quarter turns", {{"_t", "10 0 0"}, {"_r", "17"}}, {{"_t", "1 0 0"}, {"_r", "17"}}, {9, 0, 0},
       {{2, 0, -2, 1}, {0, 0, -1, 2}, {1, 0, -2, 3}}, 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VoxBytes file;
    file.size(3, 2, 1).cells(cells);
    // Returns the value stored under key in a case's pairs, or an empty string when the key is
    // absent.
    const auto value = [](const auto& frame, const char* key) {
      for (const auto& [k, v] : frame) {
        if (k == key) return v;
      }
      return std::string();
    };
    // Node 0 is the outer transform over node 1, the inner transform over shape node 2, which
    // shows model 0.
    file.transform(0, 1, {}, value(c.outer, "_t"), value(c.outer, "_r"));
    file.transform(1, 2, {}, value(c.inner, "_t"), value(c.inner, "_r"));
    file.shape(2, 0);
    const auto read = readVox(file.bytes);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->objects.size(), 1u);
    EXPECT_EQ(read->objects[0].position, c.position);
    EXPECT_EQ(read->objects[0].rotation.toByte(), c.rotation);
    EXPECT_EQ(read->localCells(read->objects[0]), c.local);
    EXPECT_EQ(read->warnings, std::vector<std::string>{"Materials and layers are not imported yet; positions, rotations, names and hidden state are."});
  }
}

TEST(VoxReader, FarTranslationsThatOverflowLeaveTheObjectOut) {
  const VoxBytes file = morl::testing::farTranslations();
  const auto read = readVox(file.bytes);
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read->objects.size(), 1u);
  // Only the object whose translation overflows is left out, with a warning; the other is kept at
  // (3, 0, 0).
  EXPECT_EQ(read->objects[0].position, (std::array<int, 3>{3, 0, 0}));
  EXPECT_NE(std::find(read->warnings.begin(), read->warnings.end(), "Objects placed outside the editor's space were left out."),
            read->warnings.end());
}

TEST(VoxReader, AnInstancingBombIsRefusedByItsMemoryNeed) {
  const VoxBytes file = morl::testing::instancingBomb();
  const std::uint64_t saved = memoryBudget();
  // 2ull << 30 is a 2 GiB budget. It is restored before the assertions, so a failed assertion does
  // not leave it set for later tests.
  setMemoryBudget(2ull << 30);
  const auto read = readVoxelFile("bomb.vox", file.bytes);
  setMemoryBudget(saved);
  ASSERT_FALSE(read.ok());
  // 65,536 objects of 512 chunks of 32 KiB and a little: over a terabyte.
  const std::string error = read.error();
  ASSERT_EQ(error.rfind("bomb.vox would need ", 0), 0u) << error;
  EXPECT_TRUE(error.ends_with(" GB of memory to open (limit 2 GB)")) << error;
  // "bomb.vox would need " is 20 characters long, so the number of gigabytes starts at offset 20.
  EXPECT_GE(std::stod(error.substr(20)), 1024.0) << error;
}

TEST(VoxReader, WithoutASceneEachModelIsOneObject) {
  VoxBytes file;
  file.size(3, 3, 3).cells({{1, 1, 1, 1}}).size(4, 6, 2).cells({{0, 0, 0, 2}});
  const auto read = readVox(file.bytes);
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read->objects.size(), 2u);
  EXPECT_EQ(read->objects[0].name, "Model 1");
  EXPECT_EQ(read->objects[0].position, (std::array<int, 3>{-1, -1, 1}));
  // With no scene, the corner is -floor(size / 2): (4, 6, 2) gives (-2, -3, -1), which is (-2, -1,
  // 3) in editor order.
  EXPECT_EQ(read->objects[1].position, (std::array<int, 3>{-2, -1, 3}));
  EXPECT_TRUE(read->warnings.empty());
}

TEST(VoxWriter, RoundTripsCellsAndColoursAndCutsAt256) {
  Colors palette{};
  // Slots 1 to 255 get distinct 24-bit colours, and slot 0 stays 0, so the palette read back must
  // match all 256 entries.
  for (std::size_t i = 1; i < 256; ++i) palette[i] = static_cast<std::uint32_t>(i * 0x010203u) & 0xFFFFFF;
  const std::vector<std::array<int, 4>> cells = {{5, 0, 0, 1}, {6, 0, 0, 2}, {5, 3, -2, 255}, {7, 1, 4, 9}};
  const auto written = writeVox(cells, palette);
  ASSERT_TRUE(written.ok());
  EXPECT_TRUE(written->warnings.empty());
  const auto read = readVox(written->bytes);
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read->objects.size(), 1u);
  EXPECT_EQ(read->palette, std::vector<std::uint32_t>(palette.begin(), palette.end()));
  // Same shape and slots, moved by one offset.
  const auto back = read->worldCells();
  ASSERT_EQ(back.size(), cells.size());
  // The writer may shift the model, so the offset is taken from the first cell and every other
  // cell must move by the same amount, in the same order.
  const std::array<int, 3> shift = {back[0][0] - cells[0][0], back[0][1] - cells[0][1], back[0][2] - cells[0][2]};
  for (std::size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(back[i], (std::array<int, 4>{cells[i][0] + shift[0], cells[i][1] + shift[1], cells[i][2] + shift[2], cells[i][3]}));
  }

  std::vector<std::array<int, 4>> rod;
  // A 300-cell rod is longer than the 256-cell limit on any axis, so 44 cells are dropped and a
  // warning is added.
  for (int x = 0; x < 300; ++x) rod.push_back({x, 0, 0, 1});
  const auto cut = writeVox(rod, palette);
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(cut->warnings, std::vector<std::string>{"Model exceeds 256 in an axis; cells beyond 256 were dropped."});
  EXPECT_EQ(readVox(cut->bytes)->voxelCount(), 256u);
  EXPECT_EQ(writeVox(std::span<const std::array<int, 4>>(), palette).error(), "Nothing to export");
}

// Goxel (installed by scripts/setup) reads our file and writes its own; we read that back.
// Goxel turns `bytes` into its own .vox (one model, no scene): what it read, as we read it back.
std::optional<VoxFile> throughGoxel(const std::vector<std::uint8_t>& bytes) {
  morl::testing::TempDir tmp;
  const fs::path in = tmp / "ours.vox", out = tmp / "theirs.vox";
  {
    std::ofstream file(in, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string command = "timeout 120 xvfb-run -a goxel -e '" + out.string() + "' '" + in.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  auto read = readVox(readBytes(out));
  if (!read) return std::nullopt;
  return std::move(*read);
}

bool haveGoxel() { return std::system("command -v goxel >/dev/null 2>&1 && command -v xvfb-run >/dev/null 2>&1") == 0; }

// Cells with their colours as RGB, moved so that the first (in sorted order) is at the origin.
std::vector<std::array<int, 4>> shapeOf(const std::vector<std::array<int, 4>>& cells, const auto& colourOf) {
  std::vector<std::array<int, 4>> out;
  for (const auto& c : cells) out.push_back({c[0], c[1], c[2], static_cast<int>(colourOf(c[3]))});
  std::sort(out.begin(), out.end());
  if (out.empty()) return out;
  const auto first = out.front();
  for (auto& c : out) c = {c[0] - first[0], c[1] - first[1], c[2] - first[2], c[3]};
  std::sort(out.begin(), out.end());
  return out;
}

TEST(VoxWriter, AnotherProgramReadsWhatWeWrite) {
  if (!haveGoxel()) GTEST_SKIP() << "goxel or xvfb-run is missing (scripts/setup installs them)";
  Colors palette{};
  palette[1] = 0x123457, palette[2] = 0x9A0BCD, palette[3] = 0x01FE77, palette[4] = 0xC0FFEE;
  const std::vector<std::array<int, 4>> cells = {{0, 0, 0, 1}, {1, 0, 0, 2}, {2, 1, -1, 3}, {2, 2, -1, 4}, {0, 3, -2, 1}};
  const auto written = writeVox(cells, palette);
  ASSERT_TRUE(written.ok());
  const auto theirs = throughGoxel(written->bytes);
  ASSERT_TRUE(theirs.has_value());
  ASSERT_EQ(theirs->palette.size(), 256u);
  // Same cells up to one shift, same colours (goxel may number the palette its own way).
  EXPECT_EQ(shapeOf(theirs->worldCells(), [&](int slot) { return theirs->palette[static_cast<std::size_t>(slot)]; }),
            shapeOf(cells, [&](int slot) { return palette[static_cast<std::size_t>(slot)]; }));
}

TEST(VoxReader, AnotherProgramTurnsModelsAsWeDo) {
  if (!haveGoxel()) GTEST_SKIP() << "goxel or xvfb-run is missing (scripts/setup installs them)";
  // An uneven model, turned a quarter about Z and mirrored, under a translation.
  VoxBytes file;
  file.size(3, 2, 2).cells({{0, 0, 0, 1}, {2, 1, 0, 2}, {1, 0, 1, 3}, {2, 0, 1, 4}, {0, 1, 1, 5}});
  // The outer transform gives a translation and a quarter turn about Z, and the inner transform
  // under group 1 adds a mirror, so both ours and goxel's flattened model must agree on the
  // combined turn.
  file.transform(0, 1, {}, "4 -3 2", "17");
  file.group(1, {2});
  file.transform(2, 3, {}, "1 0 0", "20");
  file.shape(3, 0);
  std::vector<std::uint8_t> rgba;
  // 256 distinct opaque colours give every slot a colour that can be compared by value.
  for (int i = 0; i < 256; ++i) rgba.insert(rgba.end(), {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 13), static_cast<std::uint8_t>(i * 29), 255});
  file.chunk("RGBA", rgba);
  const auto ours = readVox(file.bytes);
  ASSERT_TRUE(ours.ok());
  const auto theirs = throughGoxel(file.complete());
  ASSERT_TRUE(theirs.has_value());
  EXPECT_EQ(shapeOf(theirs->worldCells(), [&](int slot) { return theirs->palette[static_cast<std::size_t>(slot)]; }),
            shapeOf(ours->worldCells(), [&](int slot) { return ours->palette[static_cast<std::size_t>(slot)]; }));
}

TEST(VoxReader, DamageEndsInWarningsNeverACrash) {
  struct Case {
    const char* what;
    VoxBytes file;
    std::string warning;
    std::size_t objects;
  };
  std::vector<Case> cases;
  {
    VoxBytes f;
    // Each damaged case starts from a valid model, so the first warning names the damaged chunk
    // and the object count shows what survived.
    f.size(2, 2, 2).cells({{0, 0, 0, 1}}).chunk("XYZI", {}, 1 << 30);
    cases.push_back({"content past the end", f, "Truncated chunk XYZI", 1});
  }
  {
    VoxBytes f;
    f.size(2, 2, 2).cells({{0, 0, 0, 1}}).chunk("nGRP", {}, -8);
    cases.push_back({"negative content size", f, "Truncated chunk nGRP", 1});
  }
  {
    VoxBytes f;
    f.size(2, 2, 2).cells({{0, 0, 0, 1}}).chunk("PACK", {}, 0, -12);
    cases.push_back({"negative children size", f, "Truncated chunk PACK", 1});
  }
  {
    VoxBytes f;
    std::vector<std::uint8_t> huge;
    // A cell count of 0x7FFFFFFF in a chunk holding no cells is refused as "Bad XYZI", and the
    // model gives no object.
    VoxBytes::i32(huge, 0x7FFFFFFF);
    f.size(2, 2, 2).chunk("XYZI", huge);
    cases.push_back({"a huge cell count", f, "Bad XYZI", 0});
  }
  {
    VoxBytes f;
    std::vector<std::uint8_t> group;
    VoxBytes::i32(group, 1);
    VoxBytes::dict(group, {});
    // A group claiming 1 << 28 children that are not there is reported as truncated, and the scene
    // then yields no object.
    VoxBytes::i32(group, 1 << 28);  // children that are not there
    f.size(1, 1, 1).cells({{0, 0, 0, 1}}).transform(0, 1, {}).chunk("nGRP", group);
    cases.push_back({"a huge child count", f, "Truncated chunk nGRP", 0});
  }
  {
    VoxBytes f;
    std::vector<std::uint8_t> name;
    VoxBytes::i32(name, 0);
    VoxBytes::i32(name, 1);
    VoxBytes::text(name, "_name");
    VoxBytes::i32(name, 1 << 30);  // a value longer than the chunk
    f.chunk("nTRN", name);
    cases.push_back({"a string past its chunk", f, "Truncated chunk nTRN", 0});
  }
  {
    VoxBytes f;
    // A size of 300 only earns a warning: the cell is still read, and the model gives one object.
    f.size(300, 2, 2).cells({{0, 0, 0, 1}});
    cases.push_back({"a size outside 1...256", f, "A model's size is outside 1…256; its cells were read as they are.", 1});
  }
  for (Case& c : cases) {
    const auto read = readVox(c.file.bytes);
    ASSERT_TRUE(read.ok()) << c.what;
    ASSERT_FALSE(read->warnings.empty()) << c.what;
    EXPECT_EQ(read->warnings.front(), c.warning) << c.what;
    EXPECT_EQ(read->objects.size(), c.objects) << c.what;
  }
}

TEST(VoxReader, AFanOutBombStopsAtTheLimits) {
  // Eight levels of groups, each listing the next level 30 times: 30^8 paths to one shape.
  VoxBytes file;
  file.size(1, 1, 1).cells({{0, 0, 0, 1}});
  file.transform(0, 1, {});
  // Group n lists group n + 1 thirty times, so the single shape is reached by 30^8 =
  // 656,100,000,000 paths. The reader must stop at its limits instead of walking them all.
  for (int level = 0; level < 8; ++level) file.group(1 + level, std::vector<int>(30, 2 + level));
  file.shape(9, 0);
  const auto start = std::chrono::steady_clock::now();
  const auto read = readVox(file.bytes);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(read.ok());
  // Whatever is imported stays within 65,536 objects, and a warning says the scene was cut.
  EXPECT_LE(read->objects.size(), 65'536u);
  EXPECT_NE(std::find(read->warnings.begin(), read->warnings.end(),
                      "The scene is too large to import whole; the first parts were imported."),
            read->warnings.end());
  EXPECT_LT(seconds, 30.0);  // a bound against hanging, not a speed target
}

TEST(VoxReader, EveryPrefixOfARealFileIsSafe) {
  if (!fs::exists(fixtures())) GTEST_SKIP() << "no fixtures at " << fixtures();
  for (const char* name : {"crabby.vox", "robo.vox", "multiple_model_scene.vox"}) {
    const std::vector<std::uint8_t> whole = readBytes(fixtures() / name);
    // Files over 10,000 bytes are cut every 37 bytes to keep the number of reads down; smaller
    // ones are cut at every length.
    const std::size_t step = whole.size() > 10'000 ? 37 : 1;
    for (std::size_t length = 0; length < whole.size(); length += step) {
      const auto read = readVox(std::span(whole.data(), length));
      // Under 20 bytes the reader must fail; from 20 bytes on, every prefix must read as ok, with
      // warnings allowed.
      if (length < 20) {
        EXPECT_FALSE(read.ok());
        continue;
      }
      ASSERT_TRUE(read.ok()) << name << " cut at " << length;
    }
  }
}

}  // namespace
}  // namespace morl
