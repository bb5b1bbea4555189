/*
 * Tests FileAccess, which joins a file host that reads and writes bytes with file pickers. The
 * tests use an in-memory host and pickers that hand out scripted answers in order. Each operation
 * reports through a Result holding an optional value: an error, a cancel as nullopt, or the file
 * or path that was used.
 */
#include "core/file_access.h"

#include <gtest/gtest.h>

#include <map>

#include "support/fake_host.h"
#include "support/recording.h"

namespace morl {
namespace {

namespace fs = std::filesystem;
using morl::testing::ScriptedFileDialogs;

class FileAccessTest : public ::testing::Test {
 protected:
  morl::testing::MemoryFileHost host;
  ScriptedFileDialogs pickers;
  // Declared after the host and the pickers, so both exist before FileAccess is built on them.
  FileAccess files{host, pickers};
  const std::vector<FileFilter> project{{"Project", {"morl"}}};
};

TEST_F(FileAccessTest, OpenReadsThePickedFileOrAnswersNothing) {
  host.files["/models/tree.vox"] = toBytes("VOX ");
  pickers.answers = {fs::path("/models/tree.vox"), std::nullopt, fs::path("/models/gone.vox")};
  std::vector<std::string> seen;
  const auto record = [&](Result<std::optional<OpenedFile>> r) {
    if (!r) return seen.push_back("error: " + r.error());
    if (!*r) return seen.push_back("cancelled");
    seen.push_back((*r)->name + " " + (*r)->path.string() + " " + toText((*r)->bytes));
  };
  // Three opens use up the three scripted answers in order: a file that exists, a cancel, and a
  // path with no file behind it, which becomes an error naming the path.
  for (int i = 0; i < 3; ++i) files.openFile({{"MagicaVoxel", {"vox"}}}, record);
  EXPECT_EQ(seen, (std::vector<std::string>{"tree.vox /models/tree.vox VOX ", "cancelled",
                                            "error: Could not read /models/gone.vox: No such file or directory"}));
  EXPECT_EQ(pickers.requests[0].filters[0].name, "MagicaVoxel");
}

TEST_F(FileAccessTest, SaveUsesTheExistingPathOrThePicker) {
  std::vector<std::string> told;
  std::vector<std::string> answers;
  const auto onPath = [&](const fs::path& p) { told.push_back(p.string()); };
  const auto done = [&](Result<std::optional<fs::path>> r) {
    answers.push_back(!r ? "error: " + r.error() : *r ? (*r)->string() : "cancelled");
  };
  // A known path is written without asking the picker.
  files.saveFile("tree.morl", toBytes("{}"), project, fs::path("/models/old.morl"), onPath, done);
  EXPECT_TRUE(pickers.requests.empty());

  // "/models/new" has no extension, so it gains ".morl" from the filters. onPath is told the
  // chosen path even when the write then fails, but not after a cancel.
  pickers.answers = {fs::path("/models/new"), std::nullopt, fs::path("/readonly/x.morl")};
  for (int i = 0; i < 3; ++i) files.saveFile("tree.morl", toBytes("{}"), project, std::nullopt, onPath, done);
  EXPECT_EQ(pickers.requests[0].suggestedName, "tree.morl");
  EXPECT_EQ(told, (std::vector<std::string>{"/models/old.morl", "/models/new.morl", "/readonly/x.morl"}));
  EXPECT_EQ(answers, (std::vector<std::string>{"/models/old.morl", "/models/new.morl", "cancelled",
                                               "error: Could not write /readonly/x.morl: Permission denied"}));
}

// The folder picker's answer is the result. In "/readonly" the first write fails, so "d.png" is
// never tried. A name that is not a plain file name is refused, and nothing is written in the last
// two calls.
TEST_F(FileAccessTest, SavingToAFolderWritesEachFileAndStopsAtTheFirstFailure) {
  std::vector<std::string> answers;
  const auto done = [&](Result<std::optional<fs::path>> r) {
    answers.push_back(!r ? "error: " + r.error() : *r ? (*r)->string() : "cancelled");
  };
  pickers.answers = {fs::path("/out")};
  files.saveFilesToFolder({{"a.png", toBytes("a")}, {"b.png", toBytes("b")}}, done);
  EXPECT_EQ(host.written, (std::vector<fs::path>{"/out/a.png", "/out/b.png"}));

  pickers.answers = {fs::path("/readonly")};
  files.saveFilesToFolder({{"c.png", toBytes("c")}, {"d.png", toBytes("d")}}, done);

  files.saveFilesToFolder({{"../escape.png", toBytes("x")}}, done);
  EXPECT_EQ(answers, (std::vector<std::string>{"/out", "error: Could not write /readonly/c.png: Permission denied",
                                               "error: \"../escape.png\" is not a file name"}));
  EXPECT_EQ(host.written.size(), 2u);
}

}  // namespace
}  // namespace morl
