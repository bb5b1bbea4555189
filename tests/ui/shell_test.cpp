// The shell's dialog and menu, driven through a Dear ImGui context with no window or renderer.
#include "ui/shell.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <stdexcept>

#include "core/host_commands.h"
#include "ui/shell_rig.h"
#include "workspace/menu_rows.h"

namespace morl::ui {
namespace {

using namespace morl::ui::testing;

// Every test here runs on the inherited shell rig; this fixture only adds an Escape that travels
// the same two routes a real key press does.
class ShellTest : public ShellRig {
 protected:
  // Escape as the window delivers it: through the global key handling, which closes the top
  // layer; ImGui sees the key as well.
  void pressEscape() {
    KeyPress escape;
    escape.key = "Escape";
    // Each caller has a layer open when it presses Escape, so the global handling is expected to
    // claim the key rather than pass it on.
    EXPECT_TRUE(handleGlobalKey(registry, escape, shell.keyContext()));
    ImGui::GetIO().KeysDown[kEscape] = true;
    frame();
    // The first frame releases Escape again, so the second frame lets the closed layer drop out of
    // the key context before the test looks.
    frame();
  }
};

TEST_F(ShellTest, EscapeAndTheBackdropDismissTheDialog) {
  std::vector<std::string> answers;
  const auto ask = [&] {
    dialogs.choose({"Unsaved changes", "Discard them?", std::nullopt, {{"keep", "Keep"}, {"discard", "Discard", ButtonKind::Danger}}},
                   [&](std::optional<std::string> id) { answers.push_back(id.value_or("(none)")); });
  };
  // Two questions are queued: the first shows, the second waits behind it.
  ask();
  ask();
  frame();
  frame();
  // Escape answers the showing question with no button id, which the callback records as "(none)".
  pressEscape();
  EXPECT_EQ(answers, (std::vector<std::string>{"(none)"}));
  ASSERT_NE(dialogs.current(), nullptr);  // the second question now shows
  frame();
  // Near the bottom-left corner, clear of the centred dialog, so the press lands on the dimmed
  // backdrop and dismisses the second question the same way.
  clickAt(5, 790);  // on the dimmed backdrop, far from the centred dialog
  EXPECT_EQ(answers, (std::vector<std::string>{"(none)", "(none)"}));
  EXPECT_EQ(dialogs.current(), nullptr);
}

TEST_F(ShellTest, EmptyMenusDoNotOpenAndEscapeClosesOne) {
  // A menu holding nothing but a separator has no row to choose, so it never opens.
  shell.showPopupMenu(100, 100, {MenuItem::separator()});
  EXPECT_FALSE(shell.popupMenuOpen());
  bool ran = false;
  // Asked for near the display's bottom-right corner, the menu still opens.
  shell.showPopupMenu(1190, 790, {MenuItem::action("Fit to contents", [&] { ran = true; })});
  ASSERT_TRUE(shell.popupMenuOpen());
  frame();
  frame();
  EXPECT_TRUE(shell.popupMenuOpen());
  pressEscape();
  EXPECT_FALSE(shell.popupMenuOpen());
  // Closing with Escape must not run the menu's only item.
  EXPECT_FALSE(ran);
}

TEST_F(ShellTest, EscapeClosesADialogOverAWindowAndThenTheWindow) {
  bool windowOpen = true;
  shell.addOverlay({"report", [&] { return windowOpen; }, [&] { windowOpen = false; }, [] {
                      ImGui::Begin("Report###test-overlay");
                      ImGui::End();
                    }});
  std::vector<std::string> answers;
  dialogs.choose({"Replace?", "Replace the file?", std::nullopt, {{"yes", "Replace"}}},
                 [&](std::optional<std::string> id) { answers.push_back(id.value_or("(none)")); });
  frame();
  frame();
  const KeyContext context = shell.keyContext();
  // The overlay is listed first and the dialog last, so the dialog is the top layer that the first
  // Escape closes; the second Escape then closes the overlay.
  ASSERT_EQ(context.layers.size(), 2u);
  EXPECT_EQ(context.layers.front().name, "report");
  EXPECT_EQ(context.layers.back().name, "dialog");
  pressEscape();
  EXPECT_EQ(answers, std::vector<std::string>{"(none)"});
  EXPECT_TRUE(windowOpen);
  pressEscape();
  EXPECT_FALSE(windowOpen);
  EXPECT_TRUE(shell.keyContext().layers.empty());
}

TEST_F(ShellTest, TheInWindowFilePickerAnswersOnceAndEscapeCancels) {
  std::vector<std::string> answers;
  const auto record = [&](std::optional<std::filesystem::path> p) { answers.push_back(p ? p->string() : "(cancelled)"); };
  browser.openFile({{"Project", {"morl"}}}, record);
  EXPECT_TRUE(browser.isOpen());
  frame();
  frame();
  // The first request is answered "(cancelled)" at once, so each request gets exactly one answer.
  browser.saveFile("tree.morl", {{"Project", {"morl"}}}, record);  // a second request replaces the first
  EXPECT_EQ(answers, std::vector<std::string>{"(cancelled)"});
  frame();
  pressEscape();
  EXPECT_FALSE(browser.isOpen());
  EXPECT_EQ(answers, (std::vector<std::string>{"(cancelled)", "(cancelled)"}));
}

TEST_F(ShellTest, TheMenuBarRunsItsRowsAndACommandThatThrowsDoesNotEndTheFrames) {
  int cleared = 0;
  // The throwing command must be caught by the registry: the frames go on, the error is recorded
  // and a toast names it.
  registry.bind("edit.clear", [](const Args&) -> Completion { throw std::runtime_error("boom"); });
  registry.bind("color.paintAll", [&](const Args&) {
    ++cleared;
    return Completion::done();
  });
  shell.setMenuBar({{"Edit", [this] {
                       return menuRows(registry, {{"edit.clear", {}, {}}, {"color.paintAll", {}, {}}}, {});
                     }}});
  frame();
  // The click x is derived from the product name's measured width, so it follows the font in use.
  const float title = 36 + ImGui::CalcTextSize(kProductName).x + 14 + 15;
  const float firstRow = kHeaderHeight + 14;
  // One text line plus the vertical item spacing, so the second row is clicked at firstRow +
  // rowStep.
  const float rowStep = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;

  clickAt(title, kHeaderHeight / 2);
  ASSERT_TRUE(shell.menuBarOpen());
  ASSERT_EQ(shell.keyContext().layers.size(), 1u);
  pressEscape();
  EXPECT_FALSE(shell.menuBarOpen());

  clickAt(title, kHeaderHeight / 2);
  ASSERT_TRUE(shell.menuBarOpen());
  clickAt(title + 20, firstRow);
  EXPECT_FALSE(shell.menuBarOpen());
  EXPECT_EQ(recorded, std::vector<std::string>{"Command edit.clear"});
  EXPECT_EQ(toasts.text(), "Delete Everything failed: boom");

  clickAt(title, kHeaderHeight / 2);
  clickAt(title + 20, firstRow + rowStep);
  // The second row runs color.paintAll once and closes the menu.
  EXPECT_EQ(cleared, 1);
  EXPECT_FALSE(shell.menuBarOpen());
}

TEST_F(ShellTest, TheWindowButtonsSitAtTheHeadersEndAndGrowWithTheScale) {
  std::vector<std::string> pressed;
  bool maximised = false;
  shell.setWindowButtons({[&] { pressed.push_back("minimise"); },
                          [&] {
                            pressed.push_back(maximised ? "restore" : "maximise");
                            maximised = !maximised;
                          },
                          [&] { return maximised; }, [&] { pressed.push_back("close"); }});
  for (const float scale : {1.0f, 1.25f}) {
    SCOPED_TRACE(scale);
    shell.setScale(scale);
    // At 1.25 the header is expected to be 48, while 38 × 1.25 would be 47.5.
    EXPECT_FLOAT_EQ(shell.headerHeight(), scale == 1 ? 38 : 48);
    const float width = 46 * scale;
    // Three buttons, each 46 × scale wide: 138 at scale 1, 172.5 at 1.25.
    ASSERT_FLOAT_EQ(shell.windowButtonsWidth(), 3 * width);
    const float y = shell.headerHeight() - 2;  // the buttons fill the header's height
    pressed.clear();
    // Button centres measured from the 1200-pixel right edge, at scale 1: 1085, 1131, 1131, 1177;
    // the middle button is pressed twice so its toggle reports "maximise", then "restore".
    for (const float x : {1200 - 2.5f * width, 1200 - 1.5f * width, 1200 - 1.5f * width, 1200 - 0.5f * width}) {
      clickAt(x, y);
    }
    EXPECT_EQ(pressed, (std::vector<std::string>{"minimise", "maximise", "restore", "close"}));
    // Left of the buttons, the header is free.
    clickAt(1200 - 3 * width - 4, y);
    // A click 4 pixels left of the buttons presses none of them, so the count stays at 4.
    EXPECT_EQ(pressed.size(), 4u);
  }
}

}  // namespace
}  // namespace morl::ui
