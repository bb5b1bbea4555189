/*
 * Checks CommandRegistry against the real command table. Only bound ids are listed, looked up,
 * matched by key or searched. A command with parameters asks for a form when called without
 * arguments. Defaults, form values and outside arguments are kept within each parameter's bounds,
 * and Repeat remembers only some commands. runCommand rethrows errors while runFromUser reports
 * and toasts them, and replacing a group of extra commands notifies listeners. The fixture records
 * each handler run with its arguments, each morl:form event, and each reported error as "context:
 * message".
 */
#include "workspace/registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "support/recording.h"
#include "workspace/command_table.h"

namespace morl {
namespace {

using morl::testing::RecordingToasts;

class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() {
    // Form requests arrive as morl:form bus events carrying the command id as text.
    bus.on("morl:form", [this](const BusEvent& e) { forms.push_back(*e.text()); });
  }
  // Binds a command that records its runs.
  void bindRecording(const std::string& id) {
    // id is captured by value, so each handler keeps its own id after bindRecording returns.
    registry.bind(id, [this, id](const Args& args) {
      runs.emplace_back(id, args);
      return Completion::done();
    });
  }

  EventBus bus;
  RecordingToasts toasts;
  std::vector<std::string> recorded;
  CommandRegistry registry{{bus, toasts, [this](std::string_view context, std::exception_ptr error) {
                              recorded.push_back(std::string(context) + ": " + errorMessage(error));
                            }}};
  std::vector<std::string> forms;
  std::vector<std::pair<std::string, Args>> runs;
};

TEST_F(RegistryTest, OnlyBoundCommandsAreListedFoundOrMatched) {
  EXPECT_TRUE(registry.commands().empty());
  EXPECT_EQ(registry.byId("edit.undo"), nullptr);
  EXPECT_EQ(registry.commandForCombo("Ctrl+Z"), nullptr);
  EXPECT_TRUE(registry.search("undo").empty());

  bindRecording("edit.redo");
  bindRecording("edit.undo");
  ASSERT_EQ(registry.commands().size(), 2u);
  // commands() follows table order, so undo comes first even though redo was bound first.
  EXPECT_EQ(registry.commands()[0]->id, "edit.undo");  // table order, not binding order
  EXPECT_EQ(registry.commandForCombo("Ctrl+Z")->id, "edit.undo");
  EXPECT_EQ(registry.commandForCombo("Ctrl+Shift+Z")->id, "edit.redo");  // a further key
  // Binding an id that is absent from the table throws invalid_argument.
  EXPECT_THROW(registry.bind("edit.nothing", [](const Args&) { return Completion::done(); }), std::invalid_argument);
}

TEST_F(RegistryTest, SearchRanksLabelWordsOverContainedTextOverDescriptions) {
  // Every table row is bound, so search sees the whole table.
  for (const Command& c : commandTable()) bindRecording(c.id);
  const auto ids = [this](std::string_view query) {
    std::vector<std::string> out;
    for (const Command* c : registry.search(query)) out.push_back(c->id);
    return out;
  };
  struct Case {
    const char* query;
    std::vector<std::string> first;  // the leading results, in order
  };
  const Case cases[] = {
      // A word of a label starts with the query: registry order among those.
      {"sph", {"shape.sphere", "brushShape.sphere"}},
      {"  SPHERE ", {"shape.sphere", "brushShape.sphere"}},
      {"hollow", {"shape.hollow"}},
      {"separ", {"file.exportBatch", "sel.separate"}},  // "separate files" is an alias of the first
      // Aliases count as names.
      {"magica", {"file.openVox", "file.exportVox", "nav.magica"}},
      {"command palette", {"palette.find"}},
      // A name containing the query (not at a word start) comes next.
      {"ndo", {"edit.undo"}},
  };
  for (const Case& c : cases) {
    const auto found = ids(c.query);
    // Only the leading results are fixed; further matches may follow them.
    ASSERT_GE(found.size(), c.first.size()) << c.query;
    EXPECT_EQ(std::vector<std::string>(found.begin(), found.begin() + static_cast<long>(c.first.size())), c.first)
        << c.query;
  }
  // "sph" then only reaches commands through their descriptions, after the label matches.
  const auto sph = ids("sph");
  EXPECT_EQ(sph.size(), 3u);  // Box Brush says nothing of spheres; "Add Box" neither
  EXPECT_EQ(sph.back(), "brush.voxel");  // "...cube, sphere, square..." in its description
  // The category counts as well, with the lowest score.
  const auto animate = ids("animate");
  ASSERT_FALSE(animate.empty());
  EXPECT_EQ(animate.front(), "ws.animate");
  EXPECT_NE(std::find(animate.begin(), animate.end(), "anim.copy"), animate.end());
  // Empty: everything, in order; nothing matching: nothing.
  EXPECT_EQ(ids("   ").size(), registry.commands().size());
  EXPECT_TRUE(ids("qqqq").empty());
}

TEST_F(RegistryTest, ACommandWithParametersAndNoArgumentsOnlyAsksForTheForm) {
  bindRecording("shape.box");
  const Command& box = *registry.byId("shape.box");
  // With parameters and no arguments, runCommand only emits the form event and settles at once.
  // The handler does not run, and nothing is remembered for Repeat.
  const Completion asked = registry.runCommand(box);
  EXPECT_TRUE(asked.settled());
  EXPECT_EQ(forms, std::vector<std::string>{"shape.box"});
  EXPECT_TRUE(runs.empty());
  EXPECT_FALSE(registry.rememberedAction().has_value());

  // Once any argument is given, the handler runs with it and no second form is requested.
  registry.runCommand(box, Args{{"w", std::int64_t{3}}});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(runs[0].second.at("w")), 3);
  EXPECT_EQ(forms.size(), 1u);
}

TEST_F(RegistryTest, DefaultsTakeTheCurrentColourForC) {
  bindRecording("shape.sphere");
  bindRecording("color.replace");
  // The current-colour source supplies c; the other parameters keep their table defaults, such as
  // r = 6 for the sphere and from = 1, to = 5 for colour replacement.
  registry.setCurrentColour([] { return 42; });
  const Args sphere = registry.defaults(*registry.byId("shape.sphere"));
  EXPECT_EQ(std::get<std::int64_t>(sphere.at("r")), 6);
  EXPECT_EQ(std::get<std::int64_t>(sphere.at("c")), 42);
  const Args replace = registry.defaults(*registry.byId("color.replace"));
  EXPECT_EQ(std::get<std::int64_t>(replace.at("from")), 1);
  EXPECT_EQ(std::get<std::int64_t>(replace.at("to")), 5);
}

TEST(FormValue, RoundsAndClampsToTheParameter) {
  // Param fields in order: key, label, type, default, min, max; std::nullopt leaves a bound open.
  const Param width{"w", "Width", ParamType::Int, std::int64_t{8}, 1, 256};
  const Param offset{"x", "X", ParamType::Int, std::int64_t{0}, std::nullopt, std::nullopt};
  const Param slot{"c", "Colour", ParamType::Color, std::int64_t{1}, std::nullopt, std::nullopt};
  struct Case {
    const Param& param;
    double value;
    std::int64_t expected;
  };
  // Halves round up, so 7.5 gives 8 and -2.5 gives -2, while -2.6 gives -3. The result is then
  // clamped: width turns 0 into 1 and 999 into 256. An unbounded value stops at 10^18, a colour
  // stays within 1..255, and NaN gives width's minimum.
  const Case cases[] = {{width, 7.5, 8},      {width, 7.49, 7},   {width, 0, 1},      {width, 999, 256},
                        {width, -2.5, 1},     {offset, -2.5, -2}, {offset, -2.6, -3}, {offset, 1e300, 1'000'000'000'000'000},
                        {slot, 0, 1},         {slot, 300, 255},   {slot, 12.4, 12},   {width, std::nan(""), 1}};
  for (const Case& c : cases) EXPECT_EQ(formValue(c.param, c.value), c.expected) << c.param.key << " " << c.value;
}

TEST_F(RegistryTest, ArgumentsFromOutsideAreKeptWithinBounds) {
  // box starts as a copy of the first row and is then overwritten by the shape.box row.
  Command box = commandTable()[0];
  for (const Command& c : commandTable()) {
    if (c.id == "shape.box") box = c;
  }
  // 100000 is clamped to width's maximum of 256, a string for an integer parameter falls back to
  // the default 8, and a missing c gives 1.
  EXPECT_EQ(intArg(box, {{"w", std::int64_t{100000}}}, "w"), 256);
  EXPECT_EQ(intArg(box, {{"w", std::string("wide")}}, "w"), 8);  // not a number: the default
  EXPECT_EQ(intArg(box, {}, "c"), 1);
  Command rotate;
  for (const Command& c : commandTable()) {
    if (c.id == "xf.rotate") rotate = c;
  }
  // z maps to index 2. An unknown letter or a missing axis gives 1, the same index as the default
  // y.
  EXPECT_EQ(axisArg(rotate, {{"axis", std::string("z")}}, "axis"), 2);
  EXPECT_EQ(axisArg(rotate, {{"axis", std::string("w")}}, "axis"), 1);
  EXPECT_EQ(axisArg(rotate, {}, "axis"), 1);
}

TEST_F(RegistryTest, RepeatRemembersShapeTransformColourAndObjectCommandsOnly) {
  for (const char* id : {"xf.rotate", "tool.paint", "brush.voxel", "brushShape.box", "obj.new", "edit.undo",
                         "obj.duplicate", "view.grid"}) {
    bindRecording(id);
  }
  // Repeat is bound to the registry's own repeatLast, so it runs like any other command.
  registry.bind("edit.repeatLast", [this](const Args&) { return registry.repeatLast(); });
  const Command& repeat = *registry.byId("edit.repeatLast");

  // Before any action is remembered, Repeat only toasts and runs nothing.
  registry.runFromUser(repeat);
  EXPECT_EQ(toasts.shown.back(), "Nothing to repeat yet");
  EXPECT_TRUE(runs.empty());

  registry.runCommand(*registry.byId("xf.rotate"), Args{{"axis", std::string("z")}});
  // None of these later commands, including obj.new, edit.undo and view.grid, replaces the
  // rotation as the remembered action.
  for (const char* id : {"tool.paint", "brush.voxel", "brushShape.box", "obj.new", "edit.undo", "view.grid"}) {
    registry.runCommand(*registry.byId(id), Args{});
  }
  runs.clear();
  registry.runFromUser(repeat);
  EXPECT_EQ(toasts.shown.back(), "Repeat: Rotate 90°");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].first, "xf.rotate");
  // The remembered arguments are replayed, so the axis is still z.
  EXPECT_EQ(std::get<std::string>(runs[0].second.at("axis")), "z");

  // Unlike obj.new, obj.duplicate becomes the remembered action.
  registry.runCommand(*registry.byId("obj.duplicate"));
  registry.runFromUser(repeat);
  EXPECT_EQ(toasts.shown.back(), "Repeat: Duplicate Object");
  EXPECT_EQ(runs.back().first, "obj.duplicate");
}

TEST_F(RegistryTest, RunCommandPassesErrorsOnAndUserEntryPointsReportThem) {
  registry.bind("obj.merge", [](const Args&) -> Completion { throw std::runtime_error("the tree is damaged"); });
  // pending gives a completion together with the function that settles it later, here with an
  // error.
  auto [later, settle] = Completion::pending();
  registry.bind("file.open", [later = later](const Args&) { return later; });

  const Command& merge = *registry.byId("obj.merge");
  // runCommand lets the handler's exception through and reports nothing.
  EXPECT_THROW(registry.runCommand(merge), std::runtime_error);
  EXPECT_TRUE(recorded.empty());

  // runFromUser catches the exception, reports it under "Command <id>" and toasts the label with
  // the message.
  registry.runFromUser(merge);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0], "Command obj.merge: the tree is damaged");
  EXPECT_EQ(toasts.shown.back(), "Merge into Parent failed: the tree is damaged");

  // A failure that arrives later is reported when it arrives; the label loses its ellipsis.
  registry.runFromUser(*registry.byId("file.open"));
  EXPECT_EQ(recorded.size(), 1u);
  // The report and the toast happen only when the pending completion is settled with an error.
  settle(std::make_exception_ptr(std::runtime_error("disk gone")));
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(toasts.shown.back(), "Open Project failed: disk gone");
}

TEST_F(RegistryTest, ReplacingTheRecipeGroupNotifiesListeners) {
  bindRecording("edit.undo");
  int notified = 0;
  registry.onChanged([&] { ++notified; });
  const auto recipe = [](std::string name) {
    Command c;
    c.id = "recipe:" + name;
    c.label = "Recipe: " + name;
    c.category = "Edit";
    c.description = "Apply " + name;
    c.aliases = {"recipe", "operation"};
    c.run = [](const Args&) { return Completion::done(); };
    return c;
  };
  // replaceGroup swaps out every command whose id starts with the prefix, and each call notifies
  // once, so the second call drops Rocks and Moss.
  registry.replaceGroup("recipe:", {recipe("Rocks"), recipe("Moss")});
  registry.replaceGroup("recipe:", {recipe("Rust")});
  EXPECT_EQ(notified, 2);
  std::vector<std::string> ids;
  for (const Command* c : registry.commands()) ids.push_back(c->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"edit.undo", "recipe:Rust"}));
  // Replaced commands are searchable by their labels.
  EXPECT_EQ(registry.search("rust").front()->id, "recipe:Rust");
  // A command without the group's prefix makes the whole call throw invalid_argument.
  EXPECT_THROW(registry.replaceGroup("recipe:", {recipe("A"), [] {
                                                  Command c;
                                                  c.id = "file.sneaky";
                                                  return c;
                                                }()}),
               std::invalid_argument);
}

}  // namespace
}  // namespace morl
