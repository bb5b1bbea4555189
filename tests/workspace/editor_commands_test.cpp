/*
 * Runs the editor's real command handlers on a test document rig. The fixture binds EditorCommands
 * into a CommandRegistry, and each test runs commands by id and then inspects the project,
 * session, dialogs, toasts and bus. morl:frame events are counted, morl:form events collect the
 * requested command id, and the registry's error reporter keeps only the context of each failure.
 * run() goes through runCommand with explicit arguments, while registry.runFromUser is the user
 * entry point that reports failures and toasts them.
 */
#include "workspace/editor_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/document_rig.h"

namespace morl {
namespace {


class EditorCommandsTest : public morl::testing::DocumentRig {
 protected:
  // The constructor body runs after every member is built, so commands and registry both exist
  // when the handlers are bound and the bus listeners are attached.
  EditorCommandsTest() {
    commands.bindTo(registry);
    bus.on("morl:frame", [this](const BusEvent&) { ++framed; });
    bus.on("morl:form", [this](const BusEvent& e) { forms.push_back(*e.text()); });
  }

  // Throws instead of returning null, so a test that names an unbound id fails at once rather than
  // dereferencing null.
  const Command& command(std::string_view id) {
    const Command* found = registry.byId(id);
    if (!found) throw std::logic_error("not bound: " + std::string(id));
    return *found;
  }
  // The non-user path: arguments are passed as given, and an exception thrown by a handler reaches
  // the test.
  Completion run(std::string_view id, Args args = {}) { return registry.runCommand(command(id), std::move(args)); }
  std::size_t cellCount() const { return project.snapshot().size(); }

  // Members are built in declaration order. session uses the rig's project, files, dialogs,
  // toasts, pool, loop and clock, and commands below uses session and registry, so these must be
  // declared before it.
  ProjectSession session{{project, files, dialogs, toasts, nullptr, pool, loop, clock, {}}};
  EventBus bus;
  std::vector<std::string> recorded;
  // The reporter keeps only the context string and drops the exception itself.
  CommandRegistry registry{{bus, toasts, [this](std::string_view context, std::exception_ptr) {
                              recorded.emplace_back(context);
                            }}};
  std::string fullScreenError;
  EditorCommands commands{{project, session, toasts, bus,
                           [this]() -> Result<void> {
                             if (!fullScreenError.empty()) return fail(fullScreenError);
                             return {};
                           },
                           {}, {}, {}, &files}};
  int framed = 0;
  std::vector<std::string> forms;
};

TEST_F(EditorCommandsTest, NewProjectAsksFirstAndCancelKeepsTheWork) {
  const std::vector<CellWrite> work = {{40, 40, 40, 9}};
  project.writeCells("Paint", work);
  const std::string before = project.activeId();

  // With unsaved work, file.new opens a "Save changes?" dialog, and its Completion stays unsettled
  // until the dialog is answered.
  const Completion cancelled = run("file.new");
  ASSERT_NE(dialogs.current(), nullptr);
  EXPECT_EQ(dialogs.current()->title, "Save changes?");
  EXPECT_FALSE(cancelled.settled());
  // Cancel settles without error and leaves the active object, its cell and the unsaved flag
  // untouched; no frame event is sent.
  dialogs.answer("cancel");
  EXPECT_TRUE(cancelled.settled());
  EXPECT_EQ(cancelled.error(), nullptr);
  EXPECT_EQ(project.activeId(), before);
  EXPECT_EQ(project.volume().get(40, 40, 40), 9);
  EXPECT_TRUE(project.hasUnsavedChanges());
  EXPECT_EQ(framed, 0);

  const Completion replaced = run("file.new");
  // Discard replaces the project with one object, "Model", holding a 16 by 16 floor at y = 0 from
  // -8 to 7 on x and z, all slot 1: the 256 cells checked below. The session becomes untitled with
  // no path and no undo history, and exactly one frame event is sent.
  dialogs.answer("discard");
  EXPECT_TRUE(replaced.settled());
  EXPECT_EQ(framed, 1);
  ASSERT_EQ(project.objectCount(), 1u);
  EXPECT_EQ(project.active().name, "Model");
  const auto cells = project.snapshot();
  ASSERT_EQ(cells.size(), 256u);
  for (const auto& [x, y, z, slot] : cells) {
    EXPECT_TRUE(x >= -8 && x <= 7 && z >= -8 && z <= 7 && y == 0 && slot == 1) << x << "," << y << "," << z;
  }
  EXPECT_FALSE(project.hasUnsavedChanges());
  EXPECT_EQ(session.name(), "Untitled");
  EXPECT_FALSE(session.path().has_value());
  EXPECT_FALSE(project.history().canUndo());
}

TEST_F(EditorCommandsTest, ShapesWithArgumentsAreBuiltAtOnceInOneStep) {
  struct Case {
    const char* id;
    Args args;
    std::size_t cells;
    std::array<int, 3> low, high;
    const char* step;
  };
  // Each case gives the cell count and the bounding box. The 3×2×4 box has 24 cells spanning x
  // -1..1, y 1..2 and z -2..1: shapes start at y = 1 and are centred on x and z, and an even
  // extent puts the extra cell on the negative side.
  const Case cases[] = {
      {"shape.box", {{"w", std::int64_t{3}}, {"h", std::int64_t{2}}, {"d", std::int64_t{4}}, {"c", std::int64_t{7}}},
       24, {-1, 1, -2}, {1, 2, 1}, "Add box"},
      {"shape.sphere", {{"r", std::int64_t{1}}, {"c", std::int64_t{7}}}, 19, {-1, 1, -1}, {1, 3, 1}, "Add sphere"},
      {"shape.cylinder", {{"r", std::int64_t{1}}, {"h", std::int64_t{2}}, {"c", std::int64_t{7}}}, 18, {-1, 1, -1},
       {1, 2, 1}, "Add cylinder"},
      {"shape.sphere", {{"r", std::int64_t{3}}, {"c", std::int64_t{7}}}, 179, {-3, 1, -3}, {3, 7, 3}, "Add sphere"},
  };
  for (const Case& c : cases) {
    run(c.id, c.args);
    const auto cells = project.snapshot();
    EXPECT_EQ(cells.size(), c.cells) << c.id;
    // Starting at ±2^30 ensures that any real coordinate replaces these bounds.
    std::array<int, 3> low{1 << 30, 1 << 30, 1 << 30}, high{-(1 << 30), -(1 << 30), -(1 << 30)};
    for (const auto& cell : cells) {
      for (std::size_t a = 0; a < 3; ++a) {
        low[a] = std::min(low[a], cell[a]);
        high[a] = std::max(high[a], cell[a]);
      }
      EXPECT_EQ(cell[3], 7);
    }
    EXPECT_EQ(low, c.low) << c.id;
    EXPECT_EQ(high, c.high) << c.id;
    // Each shape is a single undo step named after the shape.
    EXPECT_EQ(project.history().undoMenuLabel(), std::string("Undo ") + c.step);
    project.undo();  // back to the empty object for the next case
    EXPECT_EQ(cellCount(), 0u);
  }
}

TEST_F(EditorCommandsTest, ShapesFromTheUserAskForTheFormAndRespectLocks) {
  // From the user with no arguments, shape.box only emits a morl:form event carrying its id and
  // writes no cells.
  registry.runFromUser(command("shape.box"));
  EXPECT_EQ(forms, std::vector<std::string>{"shape.box"});
  EXPECT_EQ(cellCount(), 0u);

  // Once the active object is locked, even a call with arguments writes nothing and toasts the
  // lock message instead.
  run("obj.toggleLock");
  run("shape.sphere", {{"r", std::int64_t{2}}});
  EXPECT_EQ(cellCount(), 0u);
  EXPECT_EQ(toasts.shown.back(), "\"" + project.active().name + "\" is locked");
}

TEST_F(EditorCommandsTest, RepeatStillDuplicatesAfterABrushChange) {
  int brushChanges = 0;
  // brush.fill is rebound to a counting stub, so a brush change can be made between the duplicate
  // and the repeat.
  registry.bind("brush.fill", [&](const Args&) {
    ++brushChanges;
    return Completion::done();
  });
  run("obj.duplicate");
  EXPECT_EQ(project.objectCount(), 2u);
  registry.runFromUser(command("brush.fill"));
  // Repeat skips over the brush change and duplicates again, toasting the command label.
  registry.runFromUser(command("edit.repeatLast"));
  EXPECT_EQ(brushChanges, 1);
  EXPECT_EQ(project.objectCount(), 3u);
  EXPECT_EQ(toasts.shown.back(), "Repeat: Duplicate Object");
  // Undo is never what Repeat repeats.
  registry.runFromUser(command("edit.undo"));
  EXPECT_EQ(project.objectCount(), 2u);
  // After undo removes the third object, Repeat still duplicates.
  registry.runFromUser(command("edit.repeatLast"));
  EXPECT_EQ(project.objectCount(), 3u);
}

TEST_F(EditorCommandsTest, RepeatRunsTheSameRotationAgainAfterToolChanges) {
  const std::vector<CellWrite> rod = {{0, 0, 0, 1}, {1, 0, 0, 2}, {2, 0, 0, 3}};
  project.writeCells("Setup", rod);
  registry.bind("tool.paint", [](const Args&) { return Completion::done(); });
  // The rod holds slots 1, 2, 3 along x. It is rotated once about z, and the later tool change
  // must not become the action that Repeat runs.
  registry.runCommand(command("xf.rotate"), Args{{"axis", std::string("z")}});
  const auto once = project.snapshot();
  registry.runFromUser(command("tool.paint"));
  registry.runFromUser(command("edit.repeatLast"));
  EXPECT_EQ(toasts.shown.back(), "Repeat: Rotate 90°");
  // The toast names the command label, while the undo step names the axis.
  EXPECT_EQ(project.history().undoMenuLabel(), "Undo Rotate Z");
  // Two quarter turns about z of a rod along x: the rod lies along x again, reversed.
  std::map<std::array<int, 3>, int> twice;
  for (const auto& [x, y, z, slot] : project.snapshot()) twice[{x, y, z}] = slot;
  EXPECT_EQ(twice, (std::map<std::array<int, 3>, int>{{{0, 0, 0}, 3}, {{1, 0, 0}, 2}, {{2, 0, 0}, 1}}));
  // One turn and two turns give different cells, so the repeat really wrote to the volume.
  EXPECT_NE(once, project.snapshot());
}

TEST_F(EditorCommandsTest, SpaceSizesAreChoicesThatShowTheCurrentBox) {
  // Space sizes are choices: after space.32 runs, only its checked() reports true.
  run("space.32");
  EXPECT_TRUE(command("space.32").checked());
  EXPECT_FALSE(command("space.64").checked());
  EXPECT_TRUE(command("space.32").choice);
}

TEST_F(EditorCommandsTest, FullScreenFailureIsToasted) {
  fullScreenError = "the display refused";
  // A failing full-screen hook produces a toast that includes the reason, and nothing reaches the
  // error reporter.
  registry.runFromUser(command("view.fullscreen"));
  EXPECT_EQ(toasts.shown.back(), "Fullscreen is not available: the display refused");
  EXPECT_TRUE(recorded.empty());
}

TEST_F(EditorCommandsTest, OnlyRowsWithWorkingCodeAreVisible) {
  // Ids in this list get handlers from EditorCommands; ids in the next list stay unbound, so byId
  // returns null for them.
  for (const char* id : {"file.new", "file.open", "file.save", "file.saveAs", "edit.undo", "edit.redo",
                         "edit.repeatLast", "obj.new", "obj.delete", "obj.group", "space.fit", "palette.greyscale",
                         "shape.cylinder", "help.about", "help.report", "xf.rotate", "xf.scale2", "color.replace",
                         "color.paintAll", "edit.clear", "shape.hollow", "obj.trimToBox"}) {
    EXPECT_NE(registry.byId(id), nullptr) << id;
  }
  for (const char* id : {"file.exportVox", "sel.copy", "tool.attach", "view.grid", "anim.play", "obj.bool.union"}) {
    EXPECT_EQ(registry.byId(id), nullptr) << id;
  }
}

TEST_F(EditorCommandsTest, AddReferenceImageAsksForAPictureAndPlacesItOnTheFirstFreeSide) {
  const Bytes picture(16, std::byte{7});  // decoded later, by the viewport
  for (const char* name : {"/refs/front.png", "/refs/side.jpg", "/refs/top.webp"}) host.files[name] = picture;
  pickers.answers = {std::filesystem::path("/refs/front.png"), std::filesystem::path("/refs/side.jpg"),
                     std::filesystem::path("/refs/top.webp"), std::nullopt};
  // Each run opens an image picker. settle is given the completion's settled() as its condition,
  // so the next run starts only after this one finishes.
  for (int i = 0; i < 4; ++i) {
    const Completion done = run("view.addReference");
    settle([&] { return done.settled(); });
  }
  ASSERT_EQ(pickers.requests.size(), 4u);
  EXPECT_EQ(pickers.requests[0].filters.at(0).name, "Images");
  EXPECT_EQ(pickers.requests[0].filters.at(0).extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "webp"}));
  // The fourth picker answer is nullopt, a cancelled picker, so only three references exist.
  ASSERT_EQ(project.references().size(), 3u) << "a cancelled picker adds nothing";
  // The sides are filled in order, front, side, top, with each new image taking the first side not
  // yet used.
  EXPECT_EQ(project.references()[0].side, "front");
  EXPECT_EQ(project.references()[1].side, "side");
  EXPECT_EQ(project.references()[2].side, "top");
  EXPECT_EQ(toasts.shown.at(0), "Added reference \"front.png\" (front). Adjust it in World view \u2192 References.");
}

}  // namespace
}  // namespace morl
