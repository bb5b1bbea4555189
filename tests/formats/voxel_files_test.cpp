/*
 * Drives VoxelFiles' import, export, batch export and launch-file flows inside a DocumentRig,
 * whose host file map, queued picker answers, dialogs and toasts let each flow finish without a
 * person. Each test queues what the pickers and dialogs should answer, starts a flow through
 * run(), then checks the project, the session's name and path, the files written and the last
 * toast. Exports are read back with readVox and compared as world cells, except the golden test,
 * which compares bytes with a stored file. Bus listeners count frame and start-close events so
 * tests can see whether a flow emitted them.
 */
#include "formats/voxel_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>

#include "support/document_rig.h"
#include "support/project_dump.h"

namespace morl {
namespace {

namespace fs = std::filesystem;

// Reads a fixture from the vox folder under MORL_FIXTURES_DIR as raw bytes; a file that cannot be
// opened gives empty Bytes, because the failed stream yields an empty iterator range. Import tests
// skip when the folder is absent.
Bytes fixture(const char* name) {
  std::ifstream in(fs::path(MORL_FIXTURES_DIR) / "vox" / name, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Bytes out(text.size());
  // The characters are copied into Bytes byte for byte, whatever Bytes' element type is; an empty
  // text copies nothing.
  std::memcpy(out.data(), text.data(), text.size());
  return out;
}

// Views Bytes as unsigned bytes for readVox without copying, so the span is valid only while `b`
// lives unchanged.
std::span<const std::uint8_t> asSpan(const Bytes& b) { return {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}; }

class VoxelFilesTest : public morl::testing::DocumentRig {
 protected:
  VoxelFilesTest() {
    // These counters let tests check, for example, that a successful import emits one frame event
    // and a failed one emits none.
    bus.on("morl:frame", [this](const BusEvent&) { ++framed; });
    bus.on("morl:startClose", [this](const BusEvent&) { ++startClosed; });
  }
  // Runs a flow to its end, answering its questions from `answers`.
  void run(const std::function<void(VoxelFiles::Done)>& start) {
    bool finished = false;
    // done only raises the flag; run returns once settle's predicate sees it.
    start([&] { finished = true; });
    settle([&] {
      // Each poll answers at most one open dialog, taking answers front first; an open dialog with
      // no answer left stays open.
      if (dialogs.current() && !answers.empty()) {
        dialogs.answer(answers.front());
        answers.erase(answers.begin());
      }
      return finished;
    });
  }
  // Each cell is four numbers; the fourth is the value that readVox returns as a world cell's last
  // element.
  void paint(std::vector<CellWrite> cells, std::string_view id = {}) { project.writeCells("Paint", cells, id); }

  // Members are built in declaration order, so session and bus exist before voxels, which takes
  // both; moving voxels above them would hand it unconstructed objects.
  ProjectSession session{{project, files, dialogs, toasts, nullptr, pool, loop, clock, {}}};
  EventBus bus;
  VoxelFiles voxels{{project, session, files, dialogs, toasts, pool, loop, bus}};
  // Consumed front first by run; answers left over carry into the next run in the same test.
  std::vector<std::optional<std::string>> answers;  // for the dialogs, in order
  int framed = 0, startClosed = 0;
};

TEST_F(VoxelFilesTest, ImportingMakesANewUnsavedProjectNamedAfterTheFile) {
  if (!fs::exists(MORL_FIXTURES_DIR)) GTEST_SKIP() << "no fixtures";
  // Painting first makes the project unsaved, so the import asks the save-changes question and the
  // queued "discard" answers it.
  paint({{1, 1, 1, 3}});
  host.files["/in/crabby.vox"] = fixture("crabby.vox");
  pickers.answers = {fs::path("/in/crabby.vox")};
  answers = {std::string("discard")};
  run([&](VoxelFiles::Done done) { voxels.importFile(done); });
  EXPECT_EQ(pickers.requests.at(0).filters.at(0).name, "Voxel files");
  // The two objects and their 100 voxels come from the fixture file.
  EXPECT_EQ(project.objectCount(), 2u);
  std::int64_t total = 0;
  for (const SceneObject* o : project.objects()) total += o->volume->voxelCount();
  EXPECT_EQ(total, 100);
  EXPECT_EQ(session.name(), "crabby");
  EXPECT_FALSE(session.path().has_value());
  // The imported document is unsaved and has no path, and its history starts empty, so the import
  // itself cannot be undone.
  EXPECT_TRUE(project.hasUnsavedChanges());
  EXPECT_FALSE(project.history().canUndo());
  ASSERT_EQ(project.palettes().size(), 1u);
  EXPECT_EQ(project.palettes()[0].name, "Default");
  EXPECT_EQ(framed, 1);
  EXPECT_EQ(toasts.shown.back(),
            "Imported 2 objects, 100 voxels. Materials and layers are not imported yet; positions, rotations, "
            "names and hidden state are.");
}

TEST_F(VoxelFilesTest, AFailedImportChangesNothing) {
  if (!fs::exists(MORL_FIXTURES_DIR)) GTEST_SKIP() << "no fixtures";
  paint({{1, 1, 1, 3}});
  // The whole project is dumped to text so that any change, not only a change in object count,
  // would show.
  const std::string before = morl::testing::dumpProject(project);
  // This fixture has a .vox name but is not in the MagicaVoxel format, so reading fails after the
  // dialog and the picker have been answered.
  host.files["/in/other.vox"] = fixture("slab6_vox_test.vox");
  pickers.answers = {fs::path("/in/other.vox")};
  answers = {std::string("discard")};
  run([&](VoxelFiles::Done done) { voxels.importFile(done); });
  EXPECT_EQ(toasts.shown.back(), "Import failed: Not a MagicaVoxel .vox file");
  EXPECT_EQ(morl::testing::dumpProject(project), before);
  EXPECT_EQ(session.name(), "Untitled");
  EXPECT_EQ(framed, 0);

  // Cancelling the save-changes question stops before the picker.
  answers = {std::string("cancel")};
  run([&](VoxelFiles::Done done) { voxels.importFile(done); });
  // Still one picker request: the second flow stopped at the question.
  EXPECT_EQ(pickers.requests.size(), 1u);
  // The .qb extension is refused from the name alone, with no bytes given.
  EXPECT_EQ(readVoxelFile("model.qb", {}).error(), "Unsupported file type: .qb");
}

TEST_F(VoxelFilesTest, ExportWritesTheVisibleObjectsThatAreNotCuttersOrGroups) {
  const std::string base = project.activeId();
  // Base cells at x 0, 1 and 2 with values 1, 2 and 3; the cutter below removes the one at x 1.
  paint({{0, 0, 0, 1}, {1, 0, 0, 2}, {2, 0, 0, 3}});
  NewObject hidden;
  hidden.cells = {{0, 5, 0, 4}};
  const std::string hiddenId = project.addObject("Add", hidden);
  ObjectPatch hide;
  hide.visible = false;
  project.setProps("Hide", hiddenId, hide);
  NewObject cutter;
  cutter.cut = true;
  cutter.parent = base;
  cutter.cells = {{1, 0, 0, 9}};
  project.addObject("Add", cutter);
  NewObject moved;
  moved.position = {10, 0, 0};
  moved.cells = {{0, 0, 0, 7}};
  project.addObject("Add", moved);

  // No extension is given; the export appends .vox, as the written path shows.
  pickers.answers = {fs::path("/out/scene")};
  run([&](VoxelFiles::Done done) { voxels.exportVox(done); });
  EXPECT_EQ(pickers.requests.at(0).suggestedName, "Untitled.vox");
  ASSERT_EQ(host.written.size(), 1u);
  EXPECT_EQ(host.written[0], fs::path("/out/scene.vox"));
  EXPECT_EQ(toasts.shown.back(), "Exported scene.vox");
  ASSERT_TRUE(voxels.lastExport().has_value());
  EXPECT_EQ(voxels.lastExport()->kind, "vox");

  // Export Again writes the document as it is now to the same file, without a picker.
  NewObject later;
  // Placed at z 20 with value 5 so it can be picked out of the read-back and removed.
  later.position = {0, 0, 20};
  later.cells = {{0, 0, 0, 5}};
  project.addObject("Add", later);
  run([&](VoxelFiles::Done done) { voxels.exportAgain(done); });
  EXPECT_EQ(pickers.requests.size(), 1u);
  EXPECT_EQ(host.written.back(), fs::path("/out/scene.vox"));
  EXPECT_EQ(toasts.shown.back(), "Exported again to scene.vox");
  EXPECT_EQ(readVox(asSpan(host.files.at("/out/scene.vox")))->voxelCount(), 4u);
  // Undo removes the later object from the project only; the file written by Export Again still
  // holds it, which is why four cells are read back below.
  project.undo();

  const auto read = readVox(asSpan(host.files.at("/out/scene.vox")));
  ASSERT_TRUE(read.ok());
  auto cells = read->worldCells();
  std::sort(cells.begin(), cells.end());
  // The cutter's hole at x = 1 and the hidden object are left out; the moved object sits at x 10.
  ASSERT_EQ(cells.size(), 4u);
  // Dropping the value-5 cell leaves values 1, 3 and 7: value 2 was carved out by the cutter and
  // the hidden object's 4 was never written.
  std::erase_if(cells, [](const auto& c) { return c[3] == 5; });
  // Offsets are measured from the first cell, so the checks do not depend on where the exporter
  // puts the file's origin.
  const int dx = cells[0][0], dy = cells[0][1], dz = cells[0][2];
  EXPECT_EQ(cells[0][3], 1);
  EXPECT_EQ(cells[1], (std::array<int, 4>{dx + 2, dy, dz, 3}));
  EXPECT_EQ(cells[2], (std::array<int, 4>{dx + 10, dy, dz, 7}));
}

// Only a cutter (cut, with a parent) is left out of an export; a cut object without a parent is
// written like any other, and objects a cutter cuts are written carved.
// The exported bytes are fixed, so every build of the program (Windows included) writes the same
// file for the same scene. MORL_WRITE_GOLDEN=1 writes the file anew after a deliberate change.
TEST_F(VoxelFilesTest, ExportWritesTheGoldenFileByteForByte) {
  // Negative coordinates, the value 255 and a second object at a mixed position are all fixed in
  // the stored bytes.
  paint({{0, 0, 0, 1}, {1, 0, 0, 2}, {-3, 2, 1, 40}, {5, 9, -2, 255}});
  NewObject moved;
  moved.position = {-12, 3, 7};
  moved.cells = {{0, 0, 0, 7}, {0, 1, 0, 8}, {31, 0, 33, 9}};
  project.addObject("Add", moved);

  pickers.answers = {fs::path("/out/golden.vox")};
  run([&](VoxelFiles::Done done) { voxels.exportVox(done); });
  ASSERT_EQ(host.written.size(), 1u) << toasts.shown.back();
  const Bytes& bytes = host.files.at("/out/golden.vox");
  const fs::path golden = fs::path(MORL_TEST_DATA_DIR) / "golden.vox";
  // Only the exact value "1" rewrites the golden file, before it is read back, so the comparison
  // then runs against the new bytes.
  if (const char* write = std::getenv("MORL_WRITE_GOLDEN"); write && std::string(write) == "1") {
    std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  }
  std::ifstream in(golden, std::ios::binary);
  const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // An empty read means the golden file is missing or empty, which fails here instead of comparing
  // against nothing.
  ASSERT_FALSE(expected.empty()) << golden;
  // Sizes are compared first so memcmp never reads past the shorter buffer.
  EXPECT_TRUE(bytes.size() == expected.size() && std::memcmp(bytes.data(), expected.data(), bytes.size()) == 0)
      << "the export differs from " << golden;
}

TEST_F(VoxelFilesTest, ExportLeavesOutCuttersOnlyNotCutObjectsWithoutAParent) {
  const std::string base = project.activeId();
  paint({{0, 0, 0, 1}, {1, 0, 0, 1}});
  NewObject cutter;
  cutter.cut = true;
  cutter.parent = base;
  cutter.cells = {{1, 0, 0, 9}};
  project.addObject("Add", cutter);
  NewObject loose;
  loose.cut = true;
  loose.position = {5, 0, 0};
  loose.cells = {{0, 0, 0, 4}};
  const std::string looseId = project.addObject("Add", loose);
  // A cut object without a parent is not a cutter, so it is exported like any other object.
  ASSERT_FALSE(project.isCutter(looseId));

  pickers.answers = {fs::path("/out/cuts")};
  run([&](VoxelFiles::Done done) { voxels.exportVox(done); });
  const auto read = readVox(asSpan(host.files.at("/out/cuts.vox")));
  ASSERT_TRUE(read.ok());
  auto cells = read->worldCells();
  std::sort(cells.begin(), cells.end());
  ASSERT_EQ(cells.size(), 2u);  // the base's carved cell is gone, the cutter's own cell is not written
  EXPECT_EQ(cells[0][3], 1);
  EXPECT_EQ(cells[1][3], 4);
  // The loose object's cell lands 5 along x from the base's remaining cell, matching its position.
  EXPECT_EQ(cells[1][0] - cells[0][0], 5);
}

TEST_F(VoxelFilesTest, ExportAgainNeedsAnExportFirst) {
  run([&](VoxelFiles::Done done) { voxels.exportAgain(done); });
  // Nothing has been exported yet, so there is no target to repeat.
  EXPECT_EQ(toasts.shown.back(), "Export once first (File menu); after that this repeats it in one keypress");
  EXPECT_TRUE(host.written.empty());
}

TEST_F(VoxelFilesTest, BatchExportNamesFilesSafelyAndUniquely) {
  ObjectPatch rename;
  rename.name = "CON";
  // The base object is renamed CON, a reserved device name on Windows, and is given a cell so it
  // gets exported.
  project.setProps("Name", project.activeId(), rename);
  paint({{0, 0, 0, 1}});
  // "a/b" loses its slash and then clashes with "ab", so one of the two gets " 2"; "A B" keeps its
  // space; "Empty" has no cells and writes no file.
  for (const char* name : {"a/b", "A B", "ab", "Empty"}) {
    NewObject o;
    o.name = name;
    if (std::string_view(name) != "Empty") o.cells = {{0, 0, 0, 2}};
    project.addObject("Add", o);
  }
  pickers.answers = {fs::path("/out/parts")};
  // The dialog shown by batch export is answered with "vox"; "cancel" below makes it write
  // nothing.
  answers = {std::string("vox")};
  run([&](VoxelFiles::Done done) { voxels.exportBatch(done); });
  std::vector<std::string> names;
  for (const auto& path : host.written) names.push_back(path.filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A B.vox", "CON_.vox", "ab 2.vox", "ab.vox"}));
  EXPECT_EQ(toasts.shown.back(), "Exported 4 files to parts");

  // Cancel writes nothing.
  host.written.clear();
  answers = {std::string("cancel")};
  run([&](VoxelFiles::Done done) { voxels.exportBatch(done); });
  EXPECT_TRUE(host.written.empty());
}

TEST_F(VoxelFilesTest, LaunchFilesOpenOnlyTheLastOne) {
  if (!fs::exists(MORL_FIXTURES_DIR)) GTEST_SKIP() << "no fixtures";
  host.files["/in/robo.VOX"] = fixture("robo.vox");
  // Only the last path is opened, so the missing first.morl is never read; the upper-case .VOX
  // extension is still taken as a vox file.
  run([&](VoxelFiles::Done done) { voxels.openLaunchFiles({"/in/first.morl", "/in/robo.VOX"}, done); });
  EXPECT_EQ(toasts.shown.back(), "Imported robo.vox");
  EXPECT_EQ(session.name(), "robo");
  EXPECT_EQ(project.objectCount(), 3u);
  // A single start-close event is emitted for the launch open.
  EXPECT_EQ(startClosed, 1);

  answers = {std::string("discard")};  // the import counts as unsaved
  // The missing file fails to read, and the toast starts with the file name followed by the read
  // error.
  run([&](VoxelFiles::Done done) { voxels.openLaunchFiles({"/in/missing.vox"}, done); });
  EXPECT_EQ(toasts.shown.back().rfind("Could not open missing.vox: ", 0), 0u) << toasts.shown.back();
}

}  // namespace
}  // namespace morl
