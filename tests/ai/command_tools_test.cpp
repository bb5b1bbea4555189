/*
 * Drives commandTools, which turns bound registry commands into AI tools, through AiTools. One
 * fixture uses a small table of fake commands that record their arguments and can finish late. A
 * second fixture uses the real editor commands on a document rig. The tests cover tool naming and
 * tiers, the shape of each definition, argument coercion, clamping and refusal, result texts built
 * from toasts, pending completions, and the treatment of palette slot 0.
 */
#include "ai/command_tools.h"

#include <gtest/gtest.h>

#include "core/editor_loop.h"
#include "model/project_session.h"
#include "support/document_rig.h"
#include "support/recording.h"
#include "workspace/editor_commands.h"

namespace morl {
namespace {

using nlohmann::json;

// The generated label and description reappear verbatim in the expected tool description below.
Command command(std::string id, std::string category, std::vector<Param> params = {}) {
  Command c;
  c.id = std::move(id);
  c.label = "Label of " + c.id;
  c.category = std::move(category);
  c.description = "Does " + c.id + ".";
  c.params = std::move(params);
  return c;
}

class CommandToolsTest : public ::testing::Test {
 protected:
  CommandToolsTest() {
    // There are seven commands. obj.later is never bound, and edit.undo is bound but produces no
    // tool, as the registration test shows.
    std::vector<Command> table = {
        command("shape.box", "Shape",
                {{"w", "Width", ParamType::Int, std::int64_t{8}, 1, 256}, {"c", "Colour", ParamType::Color, std::int64_t{1}, {}, {}}}),
        command("xf.rotate", "Transform", {{"axis", "Axis", ParamType::Axis, std::string("y"), {}, {}}}),
        command("file.save", "File"),
        command("view.grid", "View"),
        command("edit.undo", "Edit"),
        command("obj.later", "Object"),  // never bound
        command("edit.wait", "Edit"),
    };
    registry = std::make_unique<CommandRegistry>(CommandRegistry::Services{bus, watch, {}}, std::move(table));
    for (const char* id : {"shape.box", "xf.rotate", "file.save", "view.grid", "edit.undo"}) {
      // Each bound fake records its id and arguments in ran. Only shape.box raises a toast, so the
      // result-text test can compare both forms.
      registry->bind(id, [this, id](const Args& args) {
        ran.emplace_back(id, args);
        if (std::string(id) == "shape.box") watch.toast("Added a box");
        return Completion::done();
      });
    }
    registry->bind("edit.wait", [this](const Args&) {
      // edit.wait finishes only when the stored settle function is called, which lets a test
      // observe a running tool.
      auto [completion, settle] = Completion::pending();
      this->settle = settle;
      return completion;
    });
    // The provider returns 42 as the current colour, and this overrides the declared default of 1
    // for colour parameters.
    tools.setCommandTools(commandTools(*registry, watch, [] { return 42; }));
  }

  // The "save" level admits every tier, so argument checks are tested without permission refusals.
  json call(const std::string& name, const json& args) { return tools.executeNow(1, name, args, "save"); }
  static std::string text(const json& result) { return result["content"][0]["text"]; }

  FakeClock clock;
  EditorLoop loop{clock};
  Project project{clock, &loop};
  EventBus bus;
  testing::RecordingToasts shown;
  ToastWatch watch{shown};
  std::unique_ptr<CommandRegistry> registry;
  AiTools tools{{project, [] { return 42; }, [] { return std::string("Doc"); }}};
  std::vector<std::pair<std::string, Args>> ran;
  Completion::Settle settle;
};

TEST(CommandToolNames, FollowTheNamingRule) {
  EXPECT_EQ(commandToolName("file.new"), "cmd_file_new");
  EXPECT_EQ(commandToolName("layout.t-left"), "cmd_layout_t_left");
  // Runs of separators collapse into one underscore.
  EXPECT_EQ(commandToolName("a..--b"), "cmd_a_b");
  // Long ids are cut so the tool name is at most 64 characters.
  EXPECT_EQ(commandToolName("recipe:" + std::string(80, 'x')).size(), 64u);
  const struct {
    const char* id;
    const char* category;
    const char* tier;
  } tiers[] = {{"file.open", "File", "save"},     {"view.screenshot", "View", "save"}, {"render.image", "Render", "save"},
               {"view.grid", "View", "read"},     {"layout.single", "View", "read"},   {"ws.paint", "View", "read"},
               {"view.clip", "View", "edit"},     {"view.isolate", "View", "edit"},    {"xf.move", "Transform", "edit"}};
  for (const auto& t : tiers) {
    SCOPED_TRACE(t.id);
    // The tier depends on the id as well as the category: view.grid is read, while view.clip and
    // view.isolate are edit.
    EXPECT_EQ(commandTier(command(t.id, t.category)), t.tier);
  }
}

TEST_F(CommandToolsTest, OneToolPerBoundCommandButTheSkippedOnes) {
  const json list = tools.registrations();
  std::vector<std::string> names;
  for (const json& entry : list) names.push_back(entry["name"]);
  // The command tools follow the built-in tools. Only five remain, because obj.later is unbound
  // and edit.undo is skipped.
  const std::vector<std::string> commandNames(names.end() - 5, names.end());
  EXPECT_EQ(commandNames, (std::vector<std::string>{"cmd_shape_box", "cmd_xf_rotate", "cmd_file_save", "cmd_view_grid",
                                                    "cmd_edit_wait"}));
  const json& box = list[list.size() - 5];
  EXPECT_EQ(box["tier"], "edit");
  EXPECT_EQ(box["timeoutMs"], 60000);
  // list[size - 3] is cmd_file_save, whose save tier allows 300000 ms against 60000 ms for edit.
  EXPECT_EQ(list[list.size() - 3]["timeoutMs"], 300000) << "save tools wait longer";
  EXPECT_EQ(box["definition"]["description"], "Does shape.box. (Morl command \"Label of shape.box\", Shape menu.)");
  EXPECT_EQ(box["definition"]["inputSchema"]["properties"]["w"],
            (json{{"type", "integer"}, {"description", "Width"}, {"default", 8}, {"minimum", 1}, {"maximum", 256}}));
  EXPECT_EQ(box["definition"]["inputSchema"]["properties"]["c"]["description"], "Colour (palette slot, 1-255; 0 = empty)");
  // Every parameter has a default, so the schema has no "required" key.
  EXPECT_FALSE(box["definition"]["inputSchema"].contains("required"));
  EXPECT_EQ(list[list.size() - 4]["definition"]["inputSchema"]["properties"]["axis"]["enum"], json::array({"x", "y", "z"}));
}

TEST_F(CommandToolsTest, ArgumentsFollowTheSharedRules) {
  struct Case {
    const char* tool;
    json args;
    std::string error;  // empty: runs
    Args expected;
  };
  const Case cases[] = {
      {"cmd_shape_box", {{"w", "12"}}, "", {{"w", std::int64_t{12}}, {"c", std::int64_t{42}}}},
      {"cmd_shape_box", {{"w", 1000}, {"c", 7.6}}, "", {{"w", std::int64_t{256}}, {"c", std::int64_t{8}}}},
      {"cmd_shape_box", {{"w", " 3 "}, {"c", 900}}, "", {{"w", std::int64_t{3}}, {"c", std::int64_t{255}}}},
      {"cmd_shape_box", {{"w", "wide"}}, "\"w\" must be a number", {}},
      {"cmd_shape_box", {{"w", ""}}, "\"w\" must be a number", {}},
      {"cmd_shape_box", {{"depth", 3}}, "Unknown argument \"depth\"", {}},
      {"cmd_xf_rotate", json::object(), "", {{"axis", std::string("y")}}},
      {"cmd_xf_rotate", {{"axis", "w"}}, "\"axis\" must be \"x\", \"y\" or \"z\"", {}},
      {"cmd_xf_rotate", {{"axis", "z"}, {"extra", 1}}, "Unknown argument \"extra\"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args.dump());
    // ran is cleared for each case, so a refusal can be shown to have run nothing.
    ran.clear();
    const json result = call(c.tool, c.args);
    if (c.error.empty()) {
      ASSERT_EQ(ran.size(), 1u) << result;
      EXPECT_EQ(ran[0].second, c.expected);
    } else {
      EXPECT_TRUE(ran.empty());
      EXPECT_TRUE(result.value("isError", false));
      EXPECT_EQ(text(result), c.error);
    }
  }
}

TEST_F(CommandToolsTest, ResultsNameTheToastAndWaitForLateCommands) {
  // A toast raised by the command becomes the result text after the label. Without a toast, the
  // result says "Ran" with the label.
  EXPECT_EQ(text(call("cmd_shape_box", json::object())), "Label of shape.box: Added a box");
  EXPECT_EQ(text(call("cmd_xf_rotate", json::object())), "Ran \"Label of xf.rotate\"");
  EXPECT_EQ(shown.shown.back(), "Added a box") << "the toast is still shown";

  std::optional<json> late;
  // execute reports through the callback, which does not fire while the command is pending.
  tools.execute(2, "cmd_edit_wait", json::object(), "edit", [&late](json result) { late = std::move(result); });
  EXPECT_FALSE(late.has_value());
  EXPECT_EQ(tools.running(), "cmd_edit_wait");
  // Settling with nullptr finishes the command, after which the callback fires and running()
  // becomes empty.
  settle(nullptr);
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(text(*late), "Ran \"Label of edit.wait\"");
  EXPECT_EQ(tools.running(), "");
}

// Colour 0 through the real commands: replacing with it erases, a shape of it is refused.
class RealCommandToolsTest : public morl::testing::DocumentRig {
 protected:
  RealCommandToolsTest() {
    commands.bindTo(registry);
    // The real commands see 5 as the current colour.
    tools.setCommandTools(commandTools(registry, watch, [] { return 5; }));
  }
  json call(const std::string& name, const json& args) { return tools.executeNow(1, name, args, "edit"); }
  static std::string text(const json& result) { return result["content"][0]["text"]; }

  ProjectSession session{{project, files, dialogs, toasts, nullptr, pool, loop, clock, {}}};
  EventBus bus;
  ToastWatch watch{toasts};
  CommandRegistry registry{{bus, watch, {}}};
  EditorCommands commands{{project, session, watch, bus, {}, {}, {}}};
  AiTools tools{{project, [] { return 5; }, [] { return std::string("Doc"); }}};
};

TEST_F(RealCommandToolsTest, ColourZeroMeansEmptyWhereThatMakesSense) {
  // Two cells use slot 3 and one uses slot 4, so the replace can be checked against a cell that
  // must not change.
  const std::vector<CellWrite> cells = {{1, 1, 1, 3}, {2, 1, 1, 3}, {3, 1, 1, 4}};
  project.writeCells("Paint", cells);
  const std::size_t steps = project.history().undoEntries().size();

  // Replacing with slot 0 erases the matching cells in one undo step and leaves slot 4 untouched.
  const json replaced = call("cmd_color_replace", {{"from", 3}, {"to", 0}});
  EXPECT_FALSE(replaced.value("isError", false)) << replaced.dump();
  EXPECT_EQ(project.volume().get(1, 1, 1), 0);
  EXPECT_EQ(project.volume().get(2, 1, 1), 0);
  EXPECT_EQ(project.volume().get(3, 1, 1), 4);
  EXPECT_EQ(project.history().undoEntries().size(), steps + 1);

  struct Case {
    const char* tool;
    json args;
    std::string text;
  };
  // Adding a shape in colour 0, or replacing from colour 0, is refused with the command's label as
  // a prefix.
  const Case refused[] = {
      {"cmd_shape_box", {{"c", 0}}, "Add Box: \"Colour\" must be a palette slot 1-255; 0 is empty"},
      {"cmd_shape_sphere", {{"c", 0}}, "Add Sphere: \"Colour\" must be a palette slot 1-255; 0 is empty"},
      {"cmd_color_replace", {{"from", 0}, {"to", 2}}, "Replace Colour: \"From\" must be a palette slot 1-255; 0 is empty"},
  };
  const std::size_t count = project.snapshot().size();
  for (const Case& c : refused) {
    SCOPED_TRACE(c.tool);
    EXPECT_EQ(text(call(c.tool, c.args)), c.text);
    // The object count is unchanged after each refusal.
    EXPECT_EQ(project.snapshot().size(), count);
  }
  EXPECT_EQ(project.history().undoEntries().size(), steps + 1) << "refusals leave no step";
}

}  // namespace
}  // namespace morl
