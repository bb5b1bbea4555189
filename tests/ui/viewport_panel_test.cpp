// The viewport panel's pointer rules with the real renderer offscreen and ImGui without a window:
// which pane the pointer activates, the gizmo's clicks and drags, the navigation buttons, and
// the pane menu opened from a pane's label.
#include "ui/viewport_panel.h"

#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>

#include "render_gl/gl_context.h"
#include "ui/headless_imgui.h"
#include "ui/shell.h"

namespace morl::ui {
namespace {

using namespace std::chrono_literals;

// Keeps the last pop-up menu asked for.
class KeptMenus final : public PopupMenus {
 public:
  void showPopupMenu(float, float, std::vector<MenuItem> items) override { this->items = std::move(items); }
  // Runs the item with this label; false when there is none.
  bool run(const std::string& label) {
    for (const MenuItem& item : items) {
      if (item.label == label && item.run) {
        item.run();
        return true;
      }
    }
    return false;
  }
  std::vector<MenuItem> items;
};

class ViewportPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto context = OffscreenContext::create();
    ASSERT_TRUE(context) << context.error();
    context_ = std::move(*context);
    std::vector<CellWrite> cells;
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 4; ++y)
        for (int z = 0; z < 8; ++z) cells.push_back({x, y, z, 1});
    project.writeCells("Fill", cells);
    auto viewport = Viewport::create({project, loop, clock, {}, false}, RendererOptions{0, 256});
    ASSERT_TRUE(viewport) << viewport.error();
    this->viewport = std::move(*viewport);
    panel = std::make_unique<ViewportPanel>(*this->viewport, nullptr, nullptr, nullptr, &menus);
    frame();  // sizes the picture to the display under the header
  }

  // One frame of the panel with the pointer at window point (x, y) and the left, middle and
  // right buttons as given.
  void frame(float x = 1, float y = 1, std::array<bool, 3> down = {}) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = down[static_cast<std::size_t>(b)];
    ImGui::NewFrame();
    panel->draw(true, ImVec2(0, kHeaderHeight), io.DisplaySize);
    ImGui::Render();
    clock.advance(16ms);
  }
  // A window point of the picture's pixel (x, y).
  static ImVec2 window(double x, double y) { return ImVec2(static_cast<float>(x), static_cast<float>(y + kHeaderHeight)); }
  // Moves to picture pixel (x, y) and clicks there with the left button.
  void clickAt(double x, double y) {
    const ImVec2 at = window(x, y);
    frame(at.x, at.y);
    frame(at.x, at.y, {true, false, false});
    frame(at.x, at.y);
  }
  // A drag with the left button from one picture pixel to another, in a few steps.
  void dragBetween(glm::dvec2 from, glm::dvec2 to) {
    frame(window(from.x, from.y).x, window(from.x, from.y).y);
    for (int step = 0; step <= 4; ++step) {
      const glm::dvec2 p = from + (to - from) * (step / 4.0);
      frame(window(p.x, p.y).x, window(p.x, p.y).y, {true, false, false});
    }
    frame(window(to.x, to.y).x, window(to.x, to.y).y);
  }
  // Where the gizmo's square answers `view`: the middle of the pixels that answer it.
  glm::dvec2 gizmoPoint(const std::string& view) const {
    const PaneRect square = viewport->gizmoSquare();
    glm::dvec2 sum(0.0);
    int count = 0;
    for (int y = 0; y < square.h; ++y) {
      for (int x = 0; x < square.w; ++x) {
        if (gizmoHit(GizmoStyle::Cube, viewport->gizmoBasis(), x + 0.5, y + 0.5) == view) {
          sum += glm::dvec2(x + 0.5, y + 0.5);
          ++count;
        }
      }
    }
    EXPECT_GT(count, 0) << "no part of the gizmo answers " << view;
    return glm::dvec2(square.x, square.y) + sum / std::max(1.0, static_cast<double>(count));
  }
  // Lets camera animations end.
  void settle() {
    for (int i = 0; i < 30; ++i) frame();
  }

  testing::HeadlessImGui imgui;
  std::unique_ptr<OffscreenContext> context_;
  FakeClock clock;
  EditorLoop loop{clock};
  Project project{clock, &loop};
  KeptMenus menus;
  std::unique_ptr<Viewport> viewport;
  std::unique_ptr<ViewportPanel> panel;
};

TEST_F(ViewportPanelTest, ThePointerActivatesThePaneUnderItUnlessAButtonIsHeld) {
  viewport->setLayout(PaneSplit::Quad);
  ASSERT_EQ(viewport->width(), 1200);
  const PaneRect right = viewport->panes().pane(3).rect;
  const ImVec2 inRight = window(right.x + 100, right.y + 100);
  frame(inRight.x, inRight.y);
  EXPECT_EQ(viewport->activePane(), 3u);
  EXPECT_EQ(viewport->gizmoSquare(), gizmoRect(right)) << "the gizmo moves over the active pane";
  // Pressed in the main pane and dragged into another, the main pane stays active.
  frame(100, kHeaderHeight + 100);
  frame(100, kHeaderHeight + 100, {false, true, false});
  frame(inRight.x, inRight.y, {false, true, false});
  EXPECT_EQ(viewport->activePane(), 0u);
  frame(inRight.x, inRight.y);
  frame(inRight.x + 1, inRight.y);
  EXPECT_EQ(viewport->activePane(), 3u);
}

TEST_F(ViewportPanelTest, AClickOnAGizmoFaceLooksFromThatSideAndADragOrbits) {
  const glm::dvec3 before = viewport->rig().position() - viewport->rig().target();
  const glm::dvec2 face = gizmoPoint("x");
  clickAt(face.x, face.y);
  settle();
  const glm::dvec3 after = viewport->rig().position() - viewport->rig().target();
  EXPECT_NEAR(glm::dot(glm::normalize(after), glm::dvec3(1, 0, 0)), 1.0, 1e-6);
  EXPECT_NEAR(glm::length(after), glm::length(before), 1e-6) << "the distance is kept";

  // A drag that starts on the gizmo turns the camera instead of choosing a view.
  const glm::dvec2 centre(viewport->gizmoSquare().x + 48, viewport->gizmoSquare().y + 48);
  dragBetween(centre, centre + glm::dvec2(30, 0));
  settle();
  const glm::dvec3 turned = glm::normalize(viewport->rig().position() - viewport->rig().target());
  EXPECT_LT(glm::dot(turned, glm::dvec3(1, 0, 0)), 0.99);
  EXPECT_GT(glm::dot(turned, glm::dvec3(1, 0, 0)), 0.5);
}

TEST_F(ViewportPanelTest, InAnOrthographicPaneNeitherTheGizmoNorTheOrbitButtonOrbits) {
  viewport->setLayout(PaneSplit::V2);  // main, top
  const PaneRect top = viewport->panes().pane(1).rect;
  frame(window(top.x + 50, top.y + 200).x, window(top.x + 50, top.y + 200).y);
  ASSERT_EQ(viewport->activePane(), 1u);
  const PaneCamera start = viewport->panes().pane(1).camera;
  const glm::dvec2 centre(viewport->gizmoSquare().x + 48, viewport->gizmoSquare().y + 48);
  dragBetween(centre, centre + glm::dvec2(40, 20));
  settle();
  EXPECT_EQ(viewport->panes().pane(1).camera, start);
  const std::vector<NavButton> buttons = navButtons(viewport->gizmoSquare());
  const glm::dvec2 orbit(buttons[0].centreX, buttons[0].centreY), pan(buttons[1].centreX, buttons[1].centreY);
  dragBetween(orbit, orbit + glm::dvec2(40, 20));
  settle();
  EXPECT_EQ(viewport->panes().pane(1).camera, start);
  // The pan button still slides the view: to -X for a drag to the right.
  dragBetween(pan, pan + glm::dvec2(40, 0));
  settle();
  const PaneCamera panned = viewport->panes().pane(1).camera;
  EXPECT_LT(panned.target.x, start.target.x);
  EXPECT_EQ(panned.position - panned.target, start.position - start.target);
  EXPECT_EQ(viewport->activePane(), 1u);
}

TEST_F(ViewportPanelTest, APaneLabelOpensItsMenuWhoseItemsChangeThePanes) {
  viewport->setLayout(PaneSplit::Quad);
  frame();
  frame();  // the labels take their size
  const PaneRect top = viewport->panes().pane(1).rect;
  clickAt(top.x + 20, top.y + 16);
  ASSERT_FALSE(menus.items.empty()) << "no menu opened from the label";
  EXPECT_EQ(menus.items.front().label, "Top view");
  ASSERT_TRUE(menus.run("Close this view"));
  EXPECT_EQ(viewport->panes().layout(), PaneSplit::TLeft);
  EXPECT_EQ(viewport->panes().paneViews(), (std::array<PaneView, 3>{PaneView::Front, PaneView::Right, PaneView::Top}));
  EXPECT_EQ(viewport->activePane(), 0u);

  // "Frame this view" frames in the pane it was opened for, which becomes active.
  const PaneRect right = viewport->panes().pane(2).rect;
  frame();
  frame();
  clickAt(right.x + 20, right.y + 16);
  ASSERT_EQ(menus.items.front().label, "Right view");
  viewport->changePanes([](PaneLayout& panes) { panes.pane(2).size = 500; });
  ASSERT_TRUE(menus.run("Frame this view"));
  settle();
  EXPECT_EQ(viewport->activePane(), 2u);
  EXPECT_LT(viewport->panes().pane(2).size, 50);
}

}  // namespace
}  // namespace morl::ui
