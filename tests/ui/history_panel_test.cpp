// The history section in a Dear ImGui context with no window: the rows it lists, choosing one,
// and a long list that shows only the rows in view, over a real document.
#include "ui/history_panel.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <span>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/editor_loop.h"
#include "model/project.h"
#include "ui/headless_imgui.h"
#include "ui/panel_rig.h"

namespace morl::ui {
namespace {

class HistoryPanelTest : public ::testing::Test {
 protected:
  // One frame with the panel in a column 272 pixels wide, the pointer at (x, y).
  void frameAt(float x, float y, bool down = false) {
    testing::columnFrame(ImVec2(900, 40), ImVec2(272, 700), ImVec2(x, y), down, false, [this] { panel.draw(); });
  }
  void frame() { frameAt(ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y); }
  void chooseRow(std::size_t k) {
    const auto at = panel.rowAt(k);
    ASSERT_TRUE(at) << "row " << k << " was not drawn";
    frameAt(at->first, at->second);
    frameAt(at->first, at->second, true);
    frameAt(at->first, at->second);
  }
  // Steps "Step 1" ... "Step n", each filling the cell (i, 0, 0).
  void record(int n) {
    for (int i = 1; i <= n; ++i) {
      const CellWrite cell{i, 0, 0, 1};
      project.writeCells("Step " + std::to_string(i), std::span(&cell, 1));
    }
  }
  std::vector<std::string> drawnLabels() const {
    std::vector<std::string> labels;
    for (const HistoryPanel::DrawnRow& row : panel.drawnRows()) labels.push_back(row.label);
    return labels;
  }
  std::size_t steps() const { return project.history().undoEntries().size(); }
  std::size_t redos() const { return project.history().redoEntries().size(); }
  int slotAt(int x) const { return project.volume().get(x, 0, 0); }

  testing::HeadlessImGui imgui;
  FakeClock clock;
  EditorLoop loop{clock};
  Project project{clock, &loop};
  HistoryPanel panel{project.history()};
};

TEST_F(HistoryPanelTest, ChoosingRowTwoOfFiveKeepsTwoStepsAndLeavesThreeToRedo) {
  record(5);
  frame();
  chooseRow(2);
  EXPECT_EQ(steps(), 2u);
  EXPECT_EQ(redos(), 3u);
  EXPECT_EQ(slotAt(2), 1);
  EXPECT_EQ(slotAt(3), 0) << "step 3 was undone";
  // The list still holds every step, oldest first with the next redo after the current point,
  // which is row 2.
  frame();
  EXPECT_EQ(drawnLabels(), (std::vector<std::string>{"Step 1", "Step 2", "Step 3", "Step 4", "Step 5"}));
  for (const HistoryPanel::DrawnRow& row : panel.drawnRows()) EXPECT_EQ(row.current, row.k == 2) << row.label;

  // Forward again to row 4; choosing the current row changes nothing.
  chooseRow(4);
  EXPECT_EQ(steps(), 4u);
  EXPECT_EQ(redos(), 1u);
  EXPECT_EQ(slotAt(4), 1);
  const std::uint64_t revision = project.editRevision();
  frame();
  chooseRow(4);
  EXPECT_EQ(project.editRevision(), revision);
}

TEST_F(HistoryPanelTest, ALongListDrawsTheRowsInViewAndFollowsTheCurrentPoint) {
  record(200);
  // The list scrolls to the newest step on the frame after it sees it.
  frame();
  frame();
  ASSERT_FALSE(panel.drawnRows().empty());
  EXPECT_LE(panel.drawnRows().size(), HistoryPanel::kVisibleRows + 2);
  EXPECT_TRUE(panel.rowAt(200));
  EXPECT_FALSE(panel.rowAt(1));
  // An undo far back (the Edit menu, the AI) brings its row into view.
  project.history().jumpTo(30);
  frame();
  frame();
  ASSERT_TRUE(panel.rowAt(30));
  EXPECT_FALSE(panel.rowAt(200));
  chooseRow(31);
  EXPECT_EQ(steps(), 31u);
  EXPECT_EQ(redos(), 169u);
}

}  // namespace
}  // namespace morl::ui
