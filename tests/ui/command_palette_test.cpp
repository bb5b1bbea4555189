// The command palette and its parameter form, driven by typed characters and keys through a Dear
// ImGui context with no window, over a real document and the editor's commands.
#include "ui/command_palette.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "support/editor_rig.h"
#include "ui/headless_imgui.h"
#include "ui/shell.h"
#include "workspace/editor_commands.h"
#include "workspace/shapes.h"

namespace morl::ui {
namespace {

using namespace morl::ui::testing;

// The constructor adds the palette to the shell. Every helper then advances the interface through
// frame(), so the palette reacts only to events a frame has drawn.
class CommandPaletteTest : public morl::testing::EditorRig {
 protected:
  CommandPaletteTest() { palette.addTo(shell); }
  void frame() {
    ImGui::NewFrame();
    shell.draw();
    ImGui::Render();
  }
  // Each character goes in on its own frame, as real typing would deliver it.
  void type(const char* text) {
    for (const char* c = text; *c; ++c) {
      ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(*c));
      frame();
    }
  }
  // A key as the window delivers it: the global key handling first (the layers, Escape), then
  // ImGui sees it go down and up.
  void press(Key key, const char* name, bool ctrl = false) {
    KeyPress pressed;
    pressed.key = name;
    pressed.ctrl = ctrl;
    handleGlobalKey(registry, pressed, shell.keyContext());
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    // KeysDown is indexed by the Key values that HeadlessImGui mapped. The key is held for one
    // frame and released on the next, so ImGui sees a single press.
    io.KeysDown[key] = true;
    frame();
    io.KeysDown[key] = false;
    io.KeyCtrl = false;
    frame();
  }
  void openPalette() {
    bus.raise("morl:palette");
    frame();
    frame();
  }
  // The snapshot becomes a set of {x, y, z, slot} so comparisons ignore cell order.
  std::set<std::array<int, 4>> cells() const {
    const auto all = project.snapshot();
    return {all.begin(), all.end()};
  }

  HeadlessImGui imgui;
  ToastLine toastLine{loop};
  FileBrowser browser{std::filesystem::temp_directory_path()};
  Shell shell{dialogs, toastLine, browser};
  // Each slot maps to its value repeated in three bytes; for example, slot 2 becomes 0x020202.
  CommandPalette palette{{registry, bus, [](int slot) { return static_cast<std::uint32_t>(slot * 0x010101); },
                          [] { return 9; }}};
};

TEST_F(CommandPaletteTest, TypingChoosesACommandAndItsFormAddsTheShape) {
  openPalette();
  ASSERT_TRUE(palette.isOpen());
  type("sph");
  // This Enter only picks the command. Because the sphere has parameters, it opens the form, and
  // the next Enter runs the command with the form's defaults.
  press(kEnter, "Enter");
  ASSERT_TRUE(palette.formOpen());
  EXPECT_EQ(*palette.formCommand(), "shape.sphere");
  EXPECT_TRUE(cells().empty()) << "choosing a command with parameters runs nothing yet";
  press(kEnter, "Enter");
  EXPECT_FALSE(palette.isOpen());
  std::set<std::array<int, 4>> sphere;
  // The test expects the form's default values to give the same cells as sphereCells(6, 1).
  for (const CellWrite& cell : sphereCells(6, 1)) sphere.insert({cell.x, cell.y, cell.z, cell.slot});
  EXPECT_EQ(cells(), sphere);
  EXPECT_EQ(project.history().undoMenuLabel(), "Undo Add sphere");
}

TEST_F(CommandPaletteTest, AFormValueIsKeptWithinItsBounds) {
  bus.raise("morl:form", std::string("shape.box"));  // as a menu does for a command with parameters
  frame();
  frame();
  ASSERT_TRUE(palette.formOpen());
  // A Width of 100000 is expected to be clamped. The checks below require an x extent of 256 and
  // 256 × 8 × 8 cells, so the other two sides stay 8.
  type("100000");  // into the first field, Width, which has the keyboard
  press(kEnter, "Enter");
  EXPECT_FALSE(palette.isOpen());
  const auto all = project.snapshot();
  ASSERT_FALSE(all.empty());
  int low = 1 << 30, high = -(1 << 30);
  for (const auto& cell : all) {
    low = std::min(low, cell[0]);
    high = std::max(high, cell[0]);
  }
  EXPECT_EQ(high - low + 1, 256);
  EXPECT_EQ(all.size(), 256u * 8 * 8);
}

TEST_F(CommandPaletteTest, EscapeLeavesTheFormThenClosesThePalette) {
  openPalette();
  type("add box");
  press(kEnter, "Enter");
  ASSERT_TRUE(palette.formOpen());
  const KeyContext context = shell.keyContext();
  // The form is the top layer above the palette, so the first Escape closes only the form.
  ASSERT_EQ(context.layers.size(), 2u);
  EXPECT_EQ(context.layers[0].name, "palette");
  EXPECT_EQ(context.layers[1].name, "form");
  press(kEscape, "Escape");
  EXPECT_TRUE(palette.isOpen());
  EXPECT_FALSE(palette.formOpen());
  press(kEscape, "Escape");
  EXPECT_FALSE(palette.isOpen());
  EXPECT_TRUE(cells().empty());
}

TEST_F(CommandPaletteTest, NoGlobalShortcutRunsWhileItIsOpen) {
  // The setup is one painted cell plus a sel.delete handler that records that it ran. With the
  // palette open, neither Delete nor Ctrl+Z may reach the global handlers.
  project.writeCells("Paint", std::vector<CellWrite>{{1, 1, 1, 4}});
  registry.bind("sel.delete", [this](const Args&) {
    recorded.emplace_back("sel.delete ran");
    return Completion::done();
  });
  openPalette();
  press(kDelete, "Delete");
  press(kZ, "z", true);
  EXPECT_TRUE(recorded.empty());
  EXPECT_EQ(cells().size(), 1u) << "Ctrl+Z undid the paint";
  EXPECT_TRUE(palette.isOpen());
}

TEST_F(CommandPaletteTest, UpAndDownStayInTheListAndACommandWithoutParametersClosesFirst) {
  // This starts true, so the test also fails if the handler never ran.
  bool openWhileRunning = true;
  registry.bind("obj.new", [&](const Args&) {
    openWhileRunning = palette.isOpen();
    return Completion::done();
  });
  openPalette();
  type("new obj");
  // ArrowUp on the first match must keep the selection in the list rather than wrap or leave it.
  press(kUp, "ArrowUp");  // already at the top
  press(kEnter, "Enter");
  EXPECT_FALSE(palette.isOpen());
  EXPECT_FALSE(openWhileRunning);
}

TEST_F(CommandPaletteTest, ReplacingARunTimeGroupWhileOpenIsSafe) {
  const auto recipe = [](const char* id, const char* label) {
    Command command;
    command.id = id;
    command.label = label;
    command.category = "Shape";
    command.description = "A saved recipe.";
    // A single parameter is enough to make choosing a recipe open the form instead of running it.
    command.params = {Param{"n", "Count", ParamType::Int, std::int64_t{2}, 1, 9}};
    command.run = [](const Args&) { return Completion::done(); };
    return command;
  };
  registry.replaceGroup("recipe:", {recipe("recipe:tower", "Recipe: Tower"), recipe("recipe:wall", "Recipe: Wall")});
  openPalette();
  type("recipe");
  frame();
  // The group is swapped after the filter has drawn. Enter then chooses from the new group, so the
  // form opens for arch.
  registry.replaceGroup("recipe:", {recipe("recipe:arch", "Recipe: Arch")});
  frame();
  press(kEnter, "Enter");
  ASSERT_TRUE(palette.formOpen());
  EXPECT_EQ(*palette.formCommand(), "recipe:arch");
  registry.replaceGroup("recipe:", {});  // the form's command goes away
  frame();
  EXPECT_FALSE(palette.formOpen());
  EXPECT_TRUE(palette.isOpen());
}

}  // namespace
}  // namespace morl::ui
