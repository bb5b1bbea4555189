/*
 * Tests the session layer between a document and its files: saving and Save As, the save-changes
 * prompt, opening files and recent projects, and reading settings. Each test drives the session
 * through fakes taken from the rig. `pickers` supplies file-picker answers, `dialogs` answers
 * prompts, `host` or a held-write host holds file bytes, and `toasts` and `logged` collect
 * messages. Asynchronous calls report back through callbacks. `settle` is then given a predicate
 * that becomes true once the callback has run, so checks only look at results that have arrived.
 */
#include "model/project_session.h"

#include <gtest/gtest.h>

#include <map>

#include "support/document_rig.h"
#include "support/memory_settings.h"
#include "support/project_dump.h"
#include "support/recording.h"

namespace morl {
namespace {

namespace fs = std::filesystem;
using morl::testing::dumpProject;

using morl::testing::MemorySettings;

class ProjectSessionTest : public morl::testing::DocumentRig {
 protected:
  // Stores the callback's answer in an optional and settles until it is filled. Without the
  // settle, the dereference would read an empty optional, because the save finishes
  // asynchronously.
  bool saveNow(bool saveAs = false) {
    std::optional<bool> result;
    session.save(saveAs, [&](bool ok) { result = ok; });
    settle([&] { return result.has_value(); });
    return *result;
  }
  // Writes value 2 at cell (x, 3, 0) under the label "Paint". Passing a new x each time makes
  // every call a real change, so the project becomes unsaved again.
  void paint(int x) {
    const std::vector<CellWrite> cells = {{x, 3, 0, 2}};
    project.writeCells("Paint", cells);
  }

  MemorySettings settings;
  std::vector<std::string> logged;
  // Declared after `settings` and `logged` so that both already exist when members are initialised
  // in declaration order. Each log line the session emits is appended to `logged`.
  ProjectSession session{{project, files, dialogs, toasts, &settings, pool, loop, clock,
                          [this](const std::string& line) { logged.push_back(line); }}};
};

TEST_F(ProjectSessionTest, SaveAsThenSaveWritesTheFileAndMarksItSaved) {
  paint(0);
  EXPECT_EQ(session.windowTitle(), "* Untitled - Morl");
  // The picked path has no extension, and the session names the file "tree.morl", so the extension
  // is added for it.
  pickers.answers = {fs::path("/models/tree")};
  EXPECT_TRUE(saveNow());
  EXPECT_EQ(pickers.requests.back().suggestedName, "Untitled.morl");
  EXPECT_EQ(session.name(), "tree.morl");
  EXPECT_EQ(session.windowTitle(), "tree.morl - Morl");
  EXPECT_EQ(toasts.shown.back(), "Saved tree.morl");
  ASSERT_TRUE(host.files.count("/models/tree.morl"));
  // A successful save also puts the file at the head of the recent projects held in the settings.
  EXPECT_EQ(readRecentProjects(settings).front().path, "/models/tree.morl");

  paint(1);
  EXPECT_TRUE(saveNow());  // a plain save goes straight to the known file
  // The picker was asked only once, by the first save, because the session keeps the path it was
  // given.
  EXPECT_EQ(pickers.requests.size(), 1u);
  EXPECT_FALSE(project.hasUnsavedChanges());

  // A null picker answer stands for a cancelled picker. Save As (`true`) asks again even though a
  // path is known, and the edit stays unsaved.
  pickers.answers = {std::nullopt};
  paint(2);
  EXPECT_FALSE(saveNow(true));  // cancelled
  EXPECT_TRUE(project.hasUnsavedChanges());
}

TEST_F(ProjectSessionTest, AnEditMadeWhileSavingStaysUnsaved) {
  pickers.answers = {fs::path("/models/a.morl")};
  paint(0);
  std::optional<bool> saved;
  session.save(false, [&](bool ok) { saved = ok; });
  // This edit lands between the capture of the document and the arrival of the write. The save
  // still succeeds, but the mark and the title's "* " must reflect the newer edit.
  paint(1);  // after the capture, before the write lands
  settle([&] { return saved.has_value(); });
  EXPECT_TRUE(*saved);
  EXPECT_TRUE(project.hasUnsavedChanges());
  EXPECT_EQ(session.windowTitle(), "* a.morl - Morl");
}

TEST_F(ProjectSessionTest, ASecondSaveWaitsForTheFirst) {
  pickers.answers = {fs::path("/m/one.morl"), fs::path("/m/two.morl")};
  std::vector<std::string> order;
  // Both calls are Save As, so each takes one picker answer in turn. The first callback must see
  // "one.morl" before the second save changes the name, which shows the second waits.
  session.save(true, [&](bool) { order.push_back("first " + session.name()); });
  session.save(true, [&](bool) { order.push_back("second " + session.name()); });
  settle([&] { return order.size() == 2; });
  EXPECT_EQ(order, (std::vector<std::string>{"first one.morl", "second two.morl"}));
}

TEST_F(ProjectSessionTest, TheSaveChangesPrompt) {
  struct Case {
    const char* answer;  // the button pressed; empty: the prompt is dismissed
    bool goAhead;
  } cases[] = {{"save", true}, {"discard", true}, {"cancel", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Uses the current number of undo entries as x, so each pass paints a fresh cell and leaves
    // unsaved changes for the prompt.
    paint(static_cast<int>(project.history().undoEntries().size()));
    // Only the "save" case uses this answer. It gives that save a target without a second prompt.
    pickers.answers = {fs::path("/m/p.morl")};
    std::optional<bool> result;
    session.okToDiscard([&](bool go) { result = go; });
    ASSERT_NE(dialogs.current(), nullptr);
    EXPECT_EQ(dialogs.current()->title, "Save changes?");
    // The message quotes the session's current name, which changes to p.morl after the "save"
    // case.
    EXPECT_EQ(dialogs.current()->message, "\"" + session.name() + "\" has changes that haven't been saved to a file.");
    EXPECT_EQ(dialogs.current()->buttons[2].label, "Save");
    // An empty answer becomes nullopt, which models closing the prompt without pressing a button.
    // Like "cancel", it must not allow going ahead.
    dialogs.answer(*c.answer ? std::optional<std::string>(c.answer) : std::nullopt);
    settle([&] { return result.has_value(); });
    EXPECT_EQ(*result, c.goAhead);
  }
}

TEST_F(ProjectSessionTest, NothingUnsavedMeansNoQuestion) {
  std::optional<bool> go;
  session.okToDiscard([&](bool answer) { go = answer; });
  // Checked without settling: with nothing unsaved, the callback runs at once with true and no
  // dialog opens.
  EXPECT_EQ(go, true);
  EXPECT_EQ(dialogs.current(), nullptr);
}

TEST_F(ProjectSessionTest, OpeningReplacesTheDocumentOnlyWhenTheFileIsGood) {
  std::vector<ChangeEvent> events;
  project.onChange([&](const ChangeEvent& e) { events.push_back(e); });
  // One file has an unsupported version and one is cut-off JSON. /m/missing.morl is never added,
  // so reading it fails.
  host.files["/m/bad.morl"] = toBytes(R"({"format":"morl","version":7,"objects":[]})");
  host.files["/m/broken.morl"] = toBytes(R"({"format":"morl",)");
  host.files["/m/good.morl"] = toBytes(R"({"format":"morl","version":2,"objects":[{"id":"x","name":"Rock","cells":[[0,0,0,3],[9,9,9,0]]}]})");
  const std::string before = dumpProject(project);
  for (const char* file : {"/m/bad.morl", "/m/broken.morl", "/m/missing.morl"}) {
    SCOPED_TRACE(file);
    std::optional<bool> opened;
    pickers.answers = {fs::path(file)};
    session.open([&](bool ok) { opened = ok; });
    settle([&] { return opened.has_value(); });
    EXPECT_FALSE(*opened);
    EXPECT_TRUE(toasts.shown.back().starts_with("Open failed: ")) << toasts.shown.back();
    // A failed open must leave the document exactly as it was, checked through a full dump, and
    // must emit no change event.
    EXPECT_EQ(dumpProject(project), before);
    EXPECT_TRUE(events.empty());
  }
  // The first toast comes from bad.morl, the first file in the loop, and carries the version
  // error.
  EXPECT_EQ(toasts.shown[0], "Open failed: Unsupported project version 7");

  std::optional<bool> opened;
  pickers.answers = {fs::path("/m/good.morl")};
  session.open([&](bool ok) { opened = ok; });
  settle([&] { return opened.has_value(); });
  EXPECT_TRUE(*opened);
  // The good file loads with one repaired problem, which is reported in the toast and written as
  // one log line.
  EXPECT_EQ(toasts.shown.back(), "Opened good.morl (repaired 1 problems; see the log)");
  EXPECT_EQ(logged.size(), 1u);
  EXPECT_EQ(project.active().name, "Rock");
  ASSERT_EQ(events.size(), 1u);
  // Replacing the document emits a single event with its structure, full and anim flags all set.
  EXPECT_TRUE(events[0].structure && events[0].full && events[0].anim == true);
  EXPECT_EQ(session.windowTitle(), "good.morl - Morl");
  settle([&] { return readRecentProjects(settings).size() == 1; });  // added 300 ms later
}

TEST_F(ProjectSessionTest, OpeningRecentProjects) {
  std::optional<bool> result;
  // A recent entry with an empty path fails at once, since `result` is checked without settling,
  // and tells the user to use Open Project.
  session.openRecent({"draft", "", 0, ""}, [&](bool ok) { result = ok; });
  EXPECT_EQ(result, false);
  EXPECT_EQ(toasts.shown.back(), "Open this project again with Open Project");
  result.reset();
  session.openRecent({"gone.morl", "/m/gone.morl", 0, ""}, [&](bool ok) { result = ok; });
  settle([&] { return result.has_value(); });
  // For a file that cannot be read, the toast wraps the host's read error and adds a hint that the
  // file may have moved.
  EXPECT_EQ(toasts.shown.back(), "Could not open gone.morl: Could not read /m/gone.morl: No such file or directory. It may have been moved.");
  host.files["/m/here.morl"] = toBytes(R"({"format":"morl","version":2,"objects":[{"id":"x","name":"Here","cells":[]}]})");
  result.reset();
  session.openRecent({"here.morl", "/m/here.morl", 0, ""}, [&](bool ok) { result = ok; });
  settle([&] { return result.has_value(); });
  EXPECT_TRUE(*result);
  EXPECT_EQ(project.active().name, "Here");
}

// Files in memory whose writes wait until the test lets them land.
class HeldWritesHost final : public morl::testing::FakeHostCommands {
 public:
  // Reads from the in-memory map. An unknown path replies with a failure naming that path.
  void readFile(fs::path path, Reply<Bytes> reply) override {
    const auto found = files.find(path);
    if (found == files.end()) return reply(fail("Could not read " + path.string()));
    reply(found->second);
  }
  // Only queues the write. Nothing reaches `files` and no reply is sent until `release` runs.
  void writeFile(fs::path path, Bytes bytes, Reply<void> reply) override {
    held.push_back({std::move(path), std::move(bytes), std::move(reply)});
  }
  void release() {
    // Swaps the queue out before replying, so any write queued by a reply goes into a fresh list
    // instead of the one being walked.
    for (Held& write : std::exchange(held, {})) {
      files[write.path] = std::move(write.bytes);
      write.reply(Result<void>());
    }
  }
  struct Held {
    fs::path path;
    Bytes bytes;
    Reply<void> reply;
  };
  std::map<fs::path, Bytes> files;
  std::vector<Held> held;
};

// A save still writing when another document comes in finishes its file, but the document now
// open keeps its own name, path and saved state.
TEST_F(ProjectSessionTest, ASaveFinishingAfterAnotherDocumentCameInLeavesItAlone) {
  // Runs once with Open and once with New as the way another document arrives while the save is
  // still held.
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "after Open" : "after New");
    HeldWritesHost slowHost;
    slowHost.files["/m/other.morl"] = toBytes(R"({"format":"morl","version":2,"objects":[{"id":"x","name":"Other","cells":[]}]})");
    FileAccess slowFiles{slowHost, pickers};
    // A second session over the same project, using the held-write host. It is given no log
    // callback.
    ProjectSession slow{{project, slowFiles, dialogs, toasts, &settings, pool, loop, clock, {}}};
    paint(static_cast<int>(project.history().undoEntries().size()));
    pickers.answers = {fs::path("/m/first.morl")};
    std::optional<bool> saved;
    slow.save(false, [&](bool ok) { saved = ok; });
    // Waits until the save has captured the document and its write is held. The document is then
    // replaced while the write is still pending.
    settle([&] { return slowHost.held.size() == 1; });

    std::optional<bool> replaced;
    if (open) {
      pickers.answers = {fs::path("/m/other.morl")};
      slow.open([&](bool ok) { replaced = ok; });
    } else {
      slow.newProject([&](bool ok) { replaced = ok; });
    }
    // The painted edit is still unsaved because the write is held, so replacing the document
    // prompts first. Answering "discard" lets it go ahead.
    ASSERT_NE(dialogs.current(), nullptr);  // the edit is not saved yet
    dialogs.answer(std::string("discard"));
    settle([&] { return replaced.has_value(); });
    ASSERT_TRUE(*replaced);
    // Records the identity of the new document, so the late save's completion can be checked
    // against it.
    const std::string name = slow.name();
    const auto path = slow.path();
    const std::string title = slow.windowTitle();
    EXPECT_EQ(name, open ? "other.morl" : "Untitled");

    slowHost.release();
    settle([&] { return saved.has_value(); });
    EXPECT_TRUE(*saved);
    EXPECT_EQ(slow.name(), name);
    EXPECT_EQ(slow.path(), path);
    EXPECT_EQ(slow.windowTitle(), title);
    // The replacing document was freshly loaded, and the late save must not mark it unsaved.
    EXPECT_FALSE(project.hasUnsavedChanges());
    EXPECT_EQ(toasts.shown.back(), "Saved first.morl");
    ASSERT_TRUE(slowHost.files.count("/m/first.morl"));  // the file holds the document it captured
    IdMaker ids(clock);
    const auto written = deserializeProject(toText(slowHost.files.at("/m/first.morl")), ids, {});
    ASSERT_TRUE(written.ok());
    // The written file holds the captured document, whose object is the starting "Model", not the
    // "Other" loaded afterwards.
    EXPECT_EQ(written->data.objects.at(0).name, "Model");
  }
}

TEST_F(ProjectSessionTest, TheHistoryBudgetComesFromTheSettings) {
  struct Case {
    std::optional<std::string> stored;
    std::size_t megabytes;
  } cases[] = {{std::nullopt, 1024}, {"64", 64},  {"1", 1},      {"1048576", 1048576}, {"0", 1024},
               {"-5", 1024},         {"1.5", 1024}, {"\"64\"", 1024}, {"99999999999", 1024}, {"lots", 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(none)"));
    MemorySettings stored;
    if (c.stored) stored.values[kHistoryBudgetKey] = *c.stored;
    // Shifting by 20 turns megabytes into bytes, for example 64 << 20 = 67,108,864.
    EXPECT_EQ(readHistoryBudget(stored), c.megabytes << 20);
    // Constructing a session over the same project applies the budget read from its settings to
    // the project's history.
    ProjectSession opened{{project, files, dialogs, toasts, &stored, pool, loop, clock, {}}};
    EXPECT_EQ(project.history().byteBudget(), c.megabytes << 20);
  }
  EXPECT_STREQ(kHistoryBudgetKey, "morl.historyBudgetMB");
}

TEST(RecentProjectsTest, NewestFirstWithoutRepeatsAndAtMostEight) {
  MemorySettings settings;
  settings.values[kRecentKey] = "not json";
  // Settings text that does not parse gives an empty list instead of an error.
  EXPECT_TRUE(readRecentProjects(settings).empty());
  for (int i = 0; i < 10; ++i) addRecentProject(settings, {"p" + std::to_string(i), "/m/p" + std::to_string(i), i, ""});
  // Re-adding the path /m/p5 under a new name moves it to second place, behind the later entry,
  // and the `count_if` below shows it appears only once.
  addRecentProject(settings, {"again", "/m/p5", 99, ""});
  addRecentProject(settings, {"unsaved", "", 100, ""});
  addRecentProject(settings, {"unsaved", "", 101, ""});
  const auto recent = readRecentProjects(settings);
  ASSERT_EQ(recent.size(), 8u);
  // The two empty-path "unsaved" entries do not both survive. The newer one, time 101, is first
  // and "again" is right behind it.
  EXPECT_EQ(recent[0].time, 101);
  EXPECT_EQ(recent[1].name, "again");
  EXPECT_EQ(std::count_if(recent.begin(), recent.end(), [](const RecentProject& r) { return r.path == "/m/p5"; }), 1);
}

}  // namespace
}  // namespace morl
