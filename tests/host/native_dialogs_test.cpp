/*
 * Checks how a save name is settled and how the external picker programs are driven. askSaveName
 * gets a lambda that records the folder and name of each showing and answers from a list. A bare
 * answer gets the first filter's extension added, and the picker is shown again on that full name
 * if it names an existing file, up to a limit. Off Windows, the exact argument lists for both
 * picker programs are checked, and ExternalFileDialogs runs a shell script written into a temp
 * folder while the test pumps the EditorLoop until the callback fires.
 */
#include "host/native_dialogs.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/paths.h"
#include "support/temp_dir.h"

namespace morl {
namespace {

using morl::testing::TempDir;
using morl::testing::writeText;
using namespace std::chrono_literals;

// The first filter supplies the extension added to bare save names ("fresh" becomes "fresh.morl").
// The second filter holds two extensions, so the argument tests cover a filter with several
// patterns.
const std::vector<FileFilter> kFilters = {{"Project", {"morl"}}, {"Voxel files", {"vox", "qb"}}};

// The save pickers' rounds, shared by the Windows pickers and the picker programs: a picker that
// answers from a script and notes where it was shown each time.
TEST(SaveNameTest, AnAddedExtensionThatNamesAnExistingFileIsAskedAboutAgain) {
  TempDir tmp;
  // An existing tree.morl makes a bare "tree" collide once .morl is added.
  writeText(tmp / "tree.morl", "old");
  const std::filesystem::path bare = tmp / "tree", full = tmp / "tree.morl";
  using Answers = std::vector<std::optional<std::filesystem::path>>;
  // One row per round: the picker's answers in showing order, the path askSaveName should return,
  // and how many times it should show the picker.
  struct Case {
    const char* what;
    Answers answers;  // what the picker answers, showing after showing
    std::optional<std::filesystem::path> chosen;
    int showings;
  } cases[] = {
      {"a name with its extension", {tmp / "new.morl"}, tmp / "new.morl", 1},
      {"another filter's extension", {tmp / "Tree.VOX"}, tmp / "Tree.VOX", 1},
      {"the added extension names no file", {tmp / "fresh"}, tmp / "fresh.morl", 1},
      {"cancelled at once", {std::nullopt}, std::nullopt, 1},
      {"the user confirms the full name", {bare, full}, full, 2},
      {"the user cancels when asked again", {bare, std::nullopt}, std::nullopt, 2},
      {"the picker keeps answering the bare name", {bare, bare, bare, bare}, std::nullopt, 3},
  };
  // "Tree.VOX" is kept as typed because its extension matches another filter, even in different
  // case. The last row scripts four answers but expects three showings, so askSaveName gives up
  // with nullopt after the third bare answer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::filesystem::path, std::string>> shownAt;
    const auto show = [&](const std::filesystem::path& folder, const std::string& name) {
      shownAt.emplace_back(folder, name);
      // at() throws if askSaveName shows the picker more often than the row scripts, which fails
      // the case instead of reading past the list.
      return c.answers.at(shownAt.size() - 1);
    };
    EXPECT_EQ(askSaveName(show, tmp / "start", "other.morl", kFilters), c.chosen);
    ASSERT_EQ(shownAt.size(), static_cast<std::size_t>(c.showings));
    // The first showing uses the caller's start folder and suggested name unchanged.
    EXPECT_EQ(shownAt[0], std::make_pair(tmp / "start", std::string("other.morl")));
    // Each repeat showing is in the answered path's folder on the full name, so the user is asked
    // about the very file that would be replaced.
    for (std::size_t i = 1; i < shownAt.size(); ++i) EXPECT_EQ(shownAt[i], std::make_pair(tmp.path(), std::string("tree.morl")));
  }
  // askSaveName only chooses a path, so the existing file must keep its contents in every row.
  EXPECT_EQ(morl::testing::readText(full), "old");
}

#ifndef _WIN32
// The picker programs are Linux's: Windows uses the shell's own pickers.
TEST(PickerArgumentsTest, ZenityAndKdialog) {
  using V = std::vector<std::string>;
  // Each filter becomes one --file-filter with every extension in lower and upper case, followed
  // by a catch-all "All files | *".
  EXPECT_EQ(pickerArguments(PickerProgram::Zenity, PickerMode::Open, kFilters, "", "/home/al"),
            (V{"--file-selection", "--title=Open", "--file-filter=Project | *.morl *.MORL",
               "--file-filter=Voxel files | *.vox *.VOX *.qb *.QB", "--file-filter=All files | *"}));
  // Save mode adds --save and --confirm-overwrite and joins the start folder and suggested name
  // into --filename.
  EXPECT_EQ(pickerArguments(PickerProgram::Zenity, PickerMode::Save, {kFilters[0]}, "tree.morl", "/home/al"),
            (V{"--file-selection", "--title=Save", "--save", "--confirm-overwrite", "--filename=/home/al/tree.morl",
               "--file-filter=Project | *.morl *.MORL", "--file-filter=All files | *"}));
  // Folder mode leaves out all filters.
  EXPECT_EQ(pickerArguments(PickerProgram::Zenity, PickerMode::Folder, kFilters, "", "/home/al"),
            (V{"--file-selection", "--title=Choose a folder", "--directory"}));
  // This program takes the title and start folder as separate arguments and all filters as one
  // newline-joined argument, with no catch-all entry.
  EXPECT_EQ(pickerArguments(PickerProgram::Kdialog, PickerMode::Open, kFilters, "", "/home/al"),
            (V{"--title", "Open", "--getopenfilename", "/home/al",
               "Project (*.morl *.MORL)\nVoxel files (*.vox *.VOX *.qb *.QB)"}));
  EXPECT_EQ(pickerArguments(PickerProgram::Kdialog, PickerMode::Save, {kFilters[0]}, "tree.morl", "/home/al"),
            (V{"--title", "Save", "--getsavefilename", "/home/al/tree.morl", "Project (*.morl *.MORL)"}));
}

// A stand-in picker program: prints what the test says and exits with its status.
class ExternalDialogsTest : public ::testing::Test {
 protected:
  // Writes a script that prints output verbatim and exits with status, then opens the dialog for
  // mode. It pumps the loop at most 5000 rounds of up to 1 ms until the callback has run. output
  // is pasted between single quotes, so it must not contain one.
  std::optional<std::filesystem::path> ask(PickerMode mode, const std::string& output, int status) {
    const auto script = tmp / "picker";
    writeText(script, "#!/bin/sh\nprintf '%s' '" + output + "'\nexit " + std::to_string(status) + "\n");
    ::chmod(script.c_str(), 0755);
    ExternalFileDialogs dialogs(loop, pool, PickerProgram::Zenity, script, tmp.path());
    bool answered = false;
    std::optional<std::filesystem::path> chosen;
    const auto answer = [&](std::optional<std::filesystem::path> p) {
      answered = true;
      chosen = std::move(p);
    };
    if (mode == PickerMode::Save) dialogs.saveFile("tree.morl", kFilters, answer);
    if (mode == PickerMode::Open) dialogs.openFile(kFilters, answer);
    if (mode == PickerMode::Folder) dialogs.chooseFolder(answer);
    // The bound keeps a picker that never answers from hanging the test; answered ends the loop as
    // soon as the callback runs.
    for (int i = 0; i < 5000 && !answered; ++i) {
      loop.runPending();
      loop.waitForWork(1ms);
    }
    EXPECT_TRUE(answered);
    return chosen;
  }

  TempDir tmp;
  SystemClock clock;
  EditorLoop loop{clock};
  // A single worker is enough, since each call runs one picker at a time.
  WorkerPool pool{1};
};

TEST_F(ExternalDialogsTest, AnswersThePickedPathOrNothing) {
  // The trailing newline of the program's output is not part of the path.
  EXPECT_EQ(ask(PickerMode::Open, "/models/tree.vox\n", 0), std::filesystem::path("/models/tree.vox"));
  // A bare save name gets .morl from kFilters' first filter, and the space inside it is kept.
  EXPECT_EQ(ask(PickerMode::Save, "/models/my tree\n", 0), std::filesystem::path("/models/my tree.morl"));
  EXPECT_EQ(ask(PickerMode::Folder, "/models/out\n", 0), std::filesystem::path("/models/out"));
  // A nonzero exit means cancel, and then any printed output is ignored, as the next line shows
  // with status 5.
  EXPECT_EQ(ask(PickerMode::Open, "", 1), std::nullopt);
  EXPECT_EQ(ask(PickerMode::Save, "/ignored\n", 5), std::nullopt);
}

// Same rounds as SaveNameTest, but through a real process: the script counts its runs in a file so
// it can answer differently the second time.
TEST_F(ExternalDialogsTest, AnAddedExtensionThatNamesAnExistingFileIsAskedAboutAgain) {
  writeText(tmp / "tree.morl", "old");
  const std::string typed = (tmp / "tree").string(), full = (tmp / "tree.morl").string();
  struct Case {
    const char* what;
    std::string secondAnswer;  // what the picker says when shown again
    std::optional<std::filesystem::path> chosen;
  };
  const Case cases[] = {
      {"the user confirms the full name", full, tmp / "tree.morl"},
      {"the user cancels", "", std::nullopt},
      {"the picker keeps answering the bare name", typed, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing count and calls restarts the script at run 1 and clears the previous case's
    // argument log.
    std::filesystem::remove(tmp / "count");
    std::filesystem::remove(tmp / "calls");
    // The first answer is the name as typed; later ones are the case's.
    const auto script = tmp / "picker";
    // The script reads count (0 if missing), adds one and writes it back, appends its arguments to
    // calls, and prints the bare name on run 1 and the case's answer afterwards. Its last line
    // tests that count is non-empty, which it is after the write, so it exits 0.
    writeText(script, "#!/bin/sh\nn=$(cat '" + (tmp / "count").string() + "' 2>/dev/null || echo 0)\nn=$((n+1))\necho $n > '" +
                          (tmp / "count").string() + "'\necho \"$@\" >> '" + (tmp / "calls").string() +
                          "'\nif [ $n = 1 ]; then printf '%s' '" + typed + "'; else printf '%s' '" + c.secondAnswer +
                          "'; fi\n[ -n \"$(cat '" + (tmp / "count").string() + "')\" ]\n");
    ::chmod(script.c_str(), 0755);
    ExternalFileDialogs dialogs(loop, pool, PickerProgram::Zenity, script, tmp.path());
    bool answered = false;
    std::optional<std::filesystem::path> chosen;
    dialogs.saveFile("other.morl", {kFilters[0]}, [&](std::optional<std::filesystem::path> p) {
      answered = true;
      chosen = std::move(p);
    });
    for (int i = 0; i < 5000 && !answered; ++i) {
      loop.runPending();
      loop.waitForWork(1ms);
    }
    ASSERT_TRUE(answered);
    EXPECT_EQ(chosen, c.chosen);
    // Finding --filename= with the full path in calls shows the repeat showing was on tree.morl,
    // not on the bare name.
    EXPECT_NE(morl::testing::readText(tmp / "calls").find("--filename=" + full), std::string::npos)
        << "shown again on the full name";
    EXPECT_EQ(morl::testing::readText(tmp / "tree.morl"), "old");
  }
}

#endif

}  // namespace
}  // namespace morl
