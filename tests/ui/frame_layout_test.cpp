/*
 * These tests check the frame's layout rules as plain functions. Widths are in frame units, the
 * window's pixels divided by the interface scale. keepRoom narrows the side columns toward their
 * floors so the viewport keeps room, and columnEdges turns the kept widths into x positions.
 * Separate tests cover clamping a dragged column width, the interface scale and Xft DPI parsing,
 * window edge hits, stored frame fields, toolbar fit levels and tool tips.
 */
#include "ui/frame_layout.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "ui/main_window.h"

namespace morl::ui {
namespace {

TEST(FrameRoom, ColumnsGiveWayToTheViewportDownToTheirFloors) {
  struct Case {
    const char* name;
    Workspace workspace;
    double width;  // the frame's width: the window's over the interface scale
    int paletteW, toolsW, rightW;
    double viewport;
  };
  // At 1000 the floors sum to 150 + 190 + 230 = 570, leaving a viewport of 430. At 1600 the
  // default widths 188 + 224 + 272 leave 916. At 1200 the defaults would leave 516, so the right
  // panel gives up 4 to reach 520. At 900 px and 125 % the frame is 720 wide, the floors leave
  // 150, and the viewport goes below 520.
  const Case cases[] = {
      {"1000 px: every column down to its floor", Workspace::Model, 1000, 150, 190, 230, 430},
      {"1200 px: four pixels from the right panel", Workspace::Model, 1200, 188, 224, 268, 520},
      {"wide enough", Workspace::Model, 1600, 188, 224, 272, 916},
      {"900 px at 125 %", Workspace::Model, 900 / interfaceScale(125, 1), 150, 190, 230, 150},
      {"render: no left columns, their widths kept", Workspace::Render, 1000, 188, 224, 272, 728},
      {"paint shows the left columns too", Workspace::Paint, 1000, 150, 190, 230, 430},
  };
  for (const Case& c : cases) {
    const FrameSettings kept = keepRoom(FrameSettings{}, c.workspace, c.width);
    EXPECT_EQ(kept.paletteW, c.paletteW) << c.name;
    EXPECT_EQ(kept.toolsW, c.toolsW) << c.name;
    EXPECT_EQ(kept.rightW, c.rightW) << c.name;
    const ColumnEdges edges = columnEdges(kept, c.workspace, c.width);
    // The viewport spans from the tools column's end to the centre's end.
    EXPECT_DOUBLE_EQ(edges.centreEnd - edges.toolsEnd, c.viewport) << c.name;
  }
  // The column edges at 1000 px.
  const ColumnEdges edges = columnEdges(keepRoom(FrameSettings{}, Workspace::Model, 1000), Workspace::Model, 1000);
  // The edges accumulate: 150, then 150 + 190 = 340, then 340 + 430 = 770, leaving 230 for the
  // right panel.
  EXPECT_EQ(edges.paletteEnd, 150);
  EXPECT_EQ(edges.toolsEnd, 340);
  EXPECT_EQ(edges.centreEnd, 770);
  // Hidden columns keep their widths and give their room to the viewport.
  FrameSettings hidden;
  hidden.showLeft = false;
  hidden.showRight = false;
  // With both sides hidden, keepRoom changes nothing even at 600, and the centre reaches the full
  // width.
  EXPECT_EQ(keepRoom(hidden, Workspace::Model, 600), hidden);
  EXPECT_EQ(columnEdges(hidden, Workspace::Model, 600).centreEnd, 600);
}

TEST(FrameResizer, FollowsThePointerWithinTheColumnsRange) {
  // 188 + 60.4 gives 248, 188 + 300 is clamped to 360, and 188 - 300 stops at the floor of 150.
  EXPECT_EQ(resizedWidth(frame::kPalette, 188, 60.4, false), 248);
  EXPECT_EQ(resizedWidth(frame::kPalette, 188, 300, false), 360);
  EXPECT_EQ(resizedWidth(frame::kPalette, 188, -300, false), 150);
  // For the right panel the drag is subtracted: 272 - 40 = 232, while 272 + 500 is clamped to 520.
  EXPECT_EQ(resizedWidth(frame::kRight, 272, 40, true), 232) << "the right panel grows to the left";
  EXPECT_EQ(resizedWidth(frame::kRight, 272, -500, true), 520);
}

TEST(FrameScale, UiScaleTimesTheDisplaysOwn) {
  // The scale is the percentage over 100 times the display scale. A display scale of 0 counts as
  // 1, as the 0.9 case shows.
  EXPECT_DOUBLE_EQ(interfaceScale(125, 1), 1.25);
  EXPECT_DOUBLE_EQ(interfaceScale(100, 1.5), 1.5);
  EXPECT_DOUBLE_EQ(interfaceScale(90, 0), 0.9);
  EXPECT_EQ(xftDpi("Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n"), 144);
  // A zero, a non-number or a missing Xft.dpi line gives no value.
  EXPECT_EQ(xftDpi("Xft.dpi:\t0\n"), std::nullopt);
  EXPECT_EQ(xftDpi("Xft.dpi:\tlarge\n"), std::nullopt);
  EXPECT_EQ(xftDpi("Xcursor.size:\t24\n"), std::nullopt);
}

TEST(FrameWindowHit, EdgesResizeUnlessMaximisedAndTheDragAreaMoves) {
  // With a 1200 × 800 window and a border of 5, x 1196 and y 796 fall in the border. The drag area
  // includes x 300 but excludes x 900 and y 38, so its right and bottom edges are exclusive.
  const WindowRect drag{300, 0, 900, 38};
  struct Case {
    float x, y;
    bool maximised;
    WindowHit hit;
  };
  const Case cases[] = {
      {2, 2, false, WindowHit::ResizeTopLeft},        {1198, 2, false, WindowHit::ResizeTopRight},
      {2, 797, false, WindowHit::ResizeBottomLeft},   {1197, 799, false, WindowHit::ResizeBottomRight},
      {0, 400, false, WindowHit::ResizeLeft},          {1196, 400, false, WindowHit::ResizeRight},
      {600, 1, false, WindowHit::ResizeTop},           {600, 796, false, WindowHit::ResizeBottom},
      {600, 20, false, WindowHit::Drag},               {600, 1, true, WindowHit::Drag},
      {2, 400, true, WindowHit::Normal},               {299, 20, false, WindowHit::Normal},
      {900, 20, false, WindowHit::Normal},             {600, 38, false, WindowHit::Normal},
  };
  for (const Case& c : cases) {
    // When not maximised, the top border wins over the drag area at (600, 1). When maximised, no
    // edge resizes, so (600, 1) drags and (2, 400) is Normal.
    EXPECT_EQ(windowHit(c.x, c.y, 1200, 800, drag, 5, c.maximised), c.hit) << c.x << ", " << c.y << " " << c.maximised;
  }
}

TEST(FrameFields, StoredValuesAreCheckedAndWrittenBack) {
  FakeClock clock;
  EditorLoop loop(clock);
  EditorState state(loop, nullptr);
  // paletteW is not a number, rightW 99999 and uiScale 0 are expected to be rejected, so those
  // fields keep their defaults. The valid toolsW, theme and showLeft are taken, and the unrelated
  // "other" key must survive.
  state.load(R"({"paletteW":"wide","toolsW":300,"rightW":99999,"uiScale":0,"theme":"light","showLeft":false,"other":[1]})");
  registerFrameFields(state);
  FrameSettings expected;
  expected.toolsW = 300;
  expected.theme = "light";
  expected.showLeft = false;
  EXPECT_EQ(frameSettings(state), expected);
  expected.rightW = 400;
  storeFrameSettings(state, expected);
  // Storing writes the changed width back and leaves the unrelated key as loaded.
  EXPECT_EQ(state.get("rightW"), 400);
  EXPECT_EQ(state.get("other"), EditorState::Json::array({1}));
}

TEST(FrameStrip, TheLowestLevelThatFits) {
  const std::array<double, 7> widths = {900, 820, 760, 700, 640, 560, 500};
  // The result is the first level whose width fits within the room plus one pixel. At 898, 900 no
  // longer fits but 820 does, giving 1. At 100 nothing fits, and the last level, 6, is returned.
  EXPECT_EQ(fitLevel(widths, 1000), 0);
  EXPECT_EQ(fitLevel(widths, 899), 0) << "a pixel over is tolerated";
  EXPECT_EQ(fitLevel(widths, 898), 1);
  EXPECT_EQ(fitLevel(widths, 700), 3);
  EXPECT_EQ(fitLevel(widths, 100), 6);
}

TEST(FrameTips, TheFirstRuleThatApplies) {
  struct Case {
    TipSituation situation;
    const char* starts;
  };
  // The workspace rule is checked before the tool. Animate, Render and Paint give their own tips
  // whatever the tool, and Model with the second field true gives the arrange tip before any tool
  // rule.
  const Case cases[] = {
      {{Workspace::Animate, false, "select", "box"}, "Drag the rings on a part"},
      {{Workspace::Render, false, "attach", "face"}, "Orbit to frame your shot"},
      {{Workspace::Paint, true, "attach", "face"}, "Drag on faces to paint pixels"},
      {{Workspace::Model, true, "select", "box"}, "Arrange objects with the arrows"},
      {{Workspace::Model, false, "select", "box"}, "Drag a box to select"},
      {{Workspace::Model, false, "move", "face"}, "Arrows move, rings rotate"},
      {{Workspace::Model, false, "erase", "box"}, "Drag out a box, then the handles"},
      {{Workspace::Model, false, "paint", "terrain"}, "Hold and move to sculpt"},
      {{Workspace::Model, false, "attach", "line"}, "Drag from one point to another."},
      {{Workspace::Model, false, "attach", "fill"}, "Click to fill touching voxels"},
      {{Workspace::Model, false, "attach", "face"}, "Drag a face out to extrude it"},
      {{Workspace::Model, false, "attach", "effect"}, "Click a face to add voxels"},
      {{Workspace::Model, false, "erase", "sphere"}, "Click to remove voxels"},
      {{Workspace::Model, false, "paint", "sphere"}, "Click to recolour voxels"},
  };
  for (const Case& c : cases) {
    // Only the opening of each tip is compared, up to the length of starts.
    EXPECT_EQ(tipText(c.situation).substr(0, std::string_view(c.starts).size()), c.starts)
        << c.situation.tool << " " << c.situation.brush;
  }
}

}  // namespace
}  // namespace morl::ui
