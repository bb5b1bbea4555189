// The window's frame in a Dear ImGui context with no window: resizers, the strip's buttons for
// bound commands, the sidebar commands and the record they write.
#include "ui/main_frame.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "model/project.h"
#include "support/editor_rig.h"
#include "ui/headless_imgui.h"
#include "ui/panel_rig.h"
#include "ui/shell_rig.h"
#include "workspace/command_table.h"

namespace morl::ui {
namespace {

class MainFrameTest : public testing::ShellRig {
 protected:
  // One frame: the frame, then the shell over it, with the pointer at (x, y) and the left button
  // as given.
  void frameAt(float x, float y, bool down = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    area = mainFrame.draw(kHeaderHeight);
    shell.draw();
    ImGui::Render();
    clock.advance(std::chrono::milliseconds(16));
  }
  bool stripShows(const std::string& label) const {
    const auto& drawn = mainFrame.stripButtons();
    return std::find(drawn.begin(), drawn.end(), label) != drawn.end();
  }

  Project project{clock, &loop};
  EditorState state{loop, nullptr};
  ViewMode mode;
  AiChip ai;
  MainFrame mainFrame{{&state, nullptr, registry, project, shell, shell.tooltips(), [this] { return mode; },
                       [this] { return ai; }}};
  MainFrame::Area area;
};

TEST_F(MainFrameTest, ResizersFollowADragAndADoubleClickResets) {
  frameAt(600, 400);
  frameAt(600, 400);
  EXPECT_EQ(mainFrame.settings().paletteW, 188);
  EXPECT_EQ(area.low.x, 188 + 224);
  EXPECT_EQ(area.high.x, 1200 - 268) << "the right panel gives four pixels to the viewport";
  // The palette's resizer dragged 50 pixels to the right.
  frameAt(188, 400);
  frameAt(188, 400, true);
  for (float x = 198; x <= 238; x += 10) frameAt(x, 400, true);
  frameAt(238, 400);
  EXPECT_EQ(mainFrame.settings().paletteW, 238);
  EXPECT_EQ(state.get("paletteW"), 238);
  // The right panel's resizer, dragged to the right, narrows it down to its least.
  const float rightEdge = area.high.x;
  frameAt(rightEdge, 400);
  frameAt(rightEdge, 400, true);
  for (float x = rightEdge; x <= rightEdge + 200; x += 25) frameAt(x, 400, true);
  frameAt(rightEdge + 200, 400);
  EXPECT_EQ(mainFrame.settings().rightW, 230);
  // A double-click on the palette's resizer takes it back to 188.
  frameAt(238, 400);
  for (int click = 0; click < 2; ++click) {
    frameAt(238, 400, true);
    frameAt(238, 400);
  }
  EXPECT_EQ(mainFrame.settings().paletteW, 188);
  EXPECT_EQ(state.get("paletteW"), 188);
}

TEST_F(MainFrameTest, TheStripShowsButtonsOfBoundCommandsOnly) {
  frameAt(600, 10);
  EXPECT_FALSE(stripShows("Frame"));
  EXPECT_FALSE(stripShows("Undo"));
  int framed = 0;
  registry.bind("view.frame", [&framed](const Args&) {
    ++framed;
    return Completion::done();
  });
  registry.bind("edit.undo", [](const Args&) { return Completion::done(); });
  frameAt(600, 10);
  EXPECT_TRUE(stripShows("Frame"));
  EXPECT_TRUE(stripShows("Undo"));
  EXPECT_FALSE(stripShows("Redo"));
  // The render workspace has no undo in the strip.
  mode.workspace = Workspace::Render;
  frameAt(600, 10);
  EXPECT_FALSE(stripShows("Undo"));
  EXPECT_TRUE(stripShows("Frame"));
}

TEST_F(MainFrameTest, TheSidebarCommandsHideAndShowTheColumns) {
  mainFrame.bindCommands();
  frameAt(600, 10);
  const auto run = [this](const char* id) { registry.runFromUser(*registry.byId(id)); };
  run("view.sidebars");
  frameAt(600, 10);
  EXPECT_FALSE(mainFrame.settings().showLeft);
  EXPECT_FALSE(mainFrame.settings().showRight);
  EXPECT_EQ(area.low.x, 0);
  EXPECT_EQ(area.high.x, 1200);
  EXPECT_EQ(state.get("showLeft"), false);
  run("view.sidebars");
  EXPECT_TRUE(mainFrame.settings().showLeft && mainFrame.settings().showRight);
  run("view.rightPanel");
  frameAt(600, 10);
  EXPECT_TRUE(mainFrame.settings().showLeft);
  EXPECT_FALSE(mainFrame.settings().showRight);
  EXPECT_EQ(area.high.x, 1200);
  // With one side shown, Ctrl+B hides it as well.
  run("view.sidebars");
  EXPECT_FALSE(mainFrame.settings().showLeft);
}

TEST_F(MainFrameTest, TheAiChipShowsWhileAClientIsConnectedAndOpensSettings) {
  int opened = 0;
  bus.on("morl:settings", [&opened](const BusEvent&) { ++opened; });
  // With nothing bound, the chip is the status bar's last item, at its right end.
  const float x = 1200 - 10 - 12, y = 800 - frame::kStatusHeight / 2;
  const auto click = [&] {
    frameAt(x, y);
    frameAt(x, y, true);
    frameAt(x, y);
  };
  click();
  EXPECT_EQ(opened, 0) << "no client, no chip";
  ai = {"Claude Code", ""};
  click();
  EXPECT_EQ(opened, 1);
  ai.tool = "get_scene";
  click();
  EXPECT_EQ(opened, 2) << "a busy chip opens the settings too";
}

// The frame over a document with the editor's commands bound.
class MainFrameCommandsTest : public morl::testing::EditorRig {
 protected:
  testing::HeadlessImGui imgui;
  testing::KeptMenus menus;
  Tooltips tooltips;
  EditorState state{loop, nullptr};
  MainFrame mainFrame{{&state, nullptr, registry, project, menus, tooltips, [] { return ViewMode{}; }, {}}};
};

TEST_F(MainFrameCommandsTest, TheSizeChipsMenuChecksTheCurrentSize) {
  const auto checkedSizes = [this] {
    std::vector<std::string> checked;
    for (const MenuItem& item : mainFrame.sizeMenu()) {
      if (item.checked) checked.push_back(item.label);
    }
    return checked;
  };
  ASSERT_TRUE(registry.byId("space.64")->checked) << "the size commands report their state";
  registry.runFromUser(*registry.byId("space.64"));
  EXPECT_EQ(checkedSizes(), std::vector<std::string>{"64 \xc3\x97 64 \xc3\x97 64"});
  registry.runFromUser(*registry.byId("space.16"));
  EXPECT_EQ(checkedSizes(), std::vector<std::string>{"16 \xc3\x97 16 \xc3\x97 16"});
  // Its last rows: fitting, and the custom size, which shows the right panel.
  const std::vector<MenuItem> menu = mainFrame.sizeMenu();
  ASSERT_GE(menu.size(), 3u);
  EXPECT_EQ(menu.front().label, "Space size");
  EXPECT_EQ(menu[menu.size() - 2].label, "Fit to contents");
  FrameSettings hidden = mainFrame.settings();
  hidden.showRight = false;
  mainFrame.setSettings(hidden);
  int opened = 0;
  bus.on("morl:openObjectPanel", [&opened](const BusEvent&) { ++opened; });
  menu.back().run();
  EXPECT_TRUE(mainFrame.settings().showRight);
  EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace morl::ui
