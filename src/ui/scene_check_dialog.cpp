/*
 * Runs the Check scene window. open() and "Check again" run checkScene over the project into
 * issues_, and draw() lists them in a clipped table with three columns. Pressing a row's button
 * only records pending_ while the rows are drawn. Once the window has ended, draw() carries out
 * that one action on a copy of its row, because trimming checks again and replaces issues_.
 * controls_ is cleared each frame and refilled with where each drawn button stands.
 */
#include "ui/scene_check_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <limits>
#include <string>

#include "render/camera_rig.h"
#include "ui/shell.h"
#include "ui/theme.h"

namespace morl::ui {
namespace {

constexpr const char* kTitle = "Check scene###morl-scene-check";
constexpr const char* kNoProblems = "No problems found";
constexpr const char* kShowLabel = "Show";
constexpr const char* kTrimLabel = "Trim to space box";
constexpr const char* kAgainLabel = "Check again";
constexpr float kWidth = 560, kHeight = 420;  // pixels, when the window appears

// Begin() needs its End() whatever it answered.
struct WindowScope {
  WindowScope(const char* name, bool* open, ImGuiWindowFlags flags) : visible(ImGui::Begin(name, open, flags)) {}
  ~WindowScope() { ImGui::End(); }
  WindowScope(const WindowScope&) = delete;
  WindowScope& operator=(const WindowScope&) = delete;
  const bool visible;
};

// EndTable() only after a true BeginTable().
struct TableScope {
  // Keeps BeginTable's answer, so a table that was not begun is never ended.
  TableScope(const char* id, int columns, ImGuiTableFlags flags, const ImVec2& size)
      : visible(ImGui::BeginTable(id, columns, flags, size)) {}
  ~TableScope() {
    if (visible) ImGui::EndTable();
  }
  TableScope(const TableScope&) = delete;
  TableScope& operator=(const TableScope&) = delete;
  const bool visible;
};

// The width of a button with this label: its text plus the frame padding on both sides. It sizes
// the fixed actions column.
float buttonWidth(const char* label) { return ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x; }

}  // namespace

void SceneCheckDialog::bindTo(CommandRegistry& registry) {
  registry.bind("view.checkScene", [this](const Args&) {
    open();
    return Completion::done();
  });
}

void SceneCheckDialog::addTo(Shell& shell) {
  shell.addOverlay({"sceneCheck", [this] { return isOpen(); }, [this] { close(); }, [this] { draw(); }});
}

void SceneCheckDialog::open() {
  // Checking comes before showing, so the first frame already has fresh rows and no pending action
  // from before.
  check();
  open_ = true;
  appearing_ = true;
}

void SceneCheckDialog::check() {
  issues_ = checkScene(s_.project);
  // A pending row index belongs to the old list, so every new check drops it.
  pending_.reset();
}

void SceneCheckDialog::draw() {
  // Cleared before the closed test, so controlAt answers none for every control while the window
  // is closed.
  controls_.clear();
  if (!open_) return;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // Capped at the display. On a display 500 pixels wide, the window starts 500 wide instead of
  // 560.
  ImGui::SetNextWindowSize(ImVec2(std::min(kWidth, display.x), std::min(kHeight, display.y)), ImGuiCond_Appearing);
  if (appearing_) {
    ImGui::SetNextWindowFocus();
    appearing_ = false;
  }
  bool keepOpen = true;
  bool again = false;
  {
    const WindowScope window(kTitle, &keepOpen, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse);
    if (window.visible) {
      if (issues_.empty()) {
        ImGui::TextUnformatted(kNoProblems);
        // The button stays at the bottom, where it is with a list.
        ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), ImGui::GetWindowContentRegionMax().y - ImGui::GetFrameHeight()));
      } else {
        drawRows();
      }
      again = ImGui::Button(kAgainLabel);
      controls_.noteLastItem("again");
    }
  }
  // Closing wins over any button pressed in the same frame.
  if (!keepOpen) {
    close();
    return;
  }
  // The rows' buttons and "Check again" act once the window is drawn: they change the rows.
  if (again) {
    check();
    return;
  }
  if (!pending_) return;
  // One action per frame. A later press while drawing overwrites pending_, so the last row pressed
  // wins.
  const auto [action, row] = *pending_;
  pending_.reset();
  // An index past the current list is ignored rather than read.
  if (row >= issues_.size()) return;
  const SceneIssue issue = issues_[row];  // trimming checks again, which replaces the rows
  if (action == Action::Show) {
    show(issue);
  } else {
    trim(issue);
  }
}

void SceneCheckDialog::drawRows() {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ThemeColors& theme = darkTheme();
  // The height left under the table for "Check again". It is passed as -footer, so the table takes
  // the rest and scrolls.
  const float footer = ImGui::GetFrameHeightWithSpacing() + style.ItemSpacing.y;
  const float actions = buttonWidth(kShowLabel) + style.ItemSpacing.x + buttonWidth(kTrimLabel);
  const TableScope table("##issues", 3,
                         ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                             ImGuiTableFlags_SizingStretchProp,
                         ImVec2(0, -footer));
  if (!table.visible) return;
  ImGui::TableSetupColumn("object", ImGuiTableColumnFlags_WidthStretch, 0.4f);
  ImGui::TableSetupColumn("problem", ImGuiTableColumnFlags_WidthStretch, 0.6f);
  ImGui::TableSetupColumn("actions", ImGuiTableColumnFlags_WidthFixed, actions);
  ImGuiListClipper clipper;
  // The clipper hands out only the rows in view, from DisplayStart up to DisplayEnd, so a long
  // list costs only its visible rows.
  clipper.Begin(static_cast<int>(issues_.size()));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const auto row = static_cast<std::size_t>(i);
      const SceneIssue& issue = issues_[row];
      // Looked up every frame, so a renamed object shows its new name and a deleted one gives
      // null.
      const SceneObject* object = s_.project.object(issue.object);
      // The ID keeps the repeated Show and Trim labels of different rows apart.
      ImGui::PushID(i);
      ImGui::TableNextRow();
      // The object's name as it is now; a gone object keeps the name it had, dimmed.
      ImGui::TableSetColumnIndex(0);
      ImGui::AlignTextToFramePadding();
      ImGui::PushStyleColor(ImGuiCol_Text, packColor(object ? theme.fg : theme.muted));
      ImGui::TextUnformatted(object ? object->name.c_str() : issue.name.c_str());
      ImGui::PopStyleColor();
      ImGui::TableSetColumnIndex(1);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(issue.text.c_str());
      ImGui::TableSetColumnIndex(2);
      // A row whose object is gone gets disabled buttons. show and trim look the object up again
      // for a removal after the press.
      ImGui::BeginDisabled(object == nullptr);
      if (ImGui::Button(kShowLabel)) pending_ = std::pair(Action::Show, row);
      controls_.noteLastItem("show:" + std::to_string(row));
      // Only rows of kind "outside" offer trimming.
      if (issue.kind == "outside") {
        ImGui::SameLine();
        if (ImGui::Button(kTrimLabel)) pending_ = std::pair(Action::Trim, row);
        controls_.noteLastItem("trim:" + std::to_string(row));
      }
      ImGui::EndDisabled();
      ImGui::PopID();
    }
  }
}

void SceneCheckDialog::show(const SceneIssue& issue) {
  const SceneObject* object = s_.project.object(issue.object);
  if (!object) return;
  // The object is made active before World view is left, because leaving shows the model view of
  // the active object.
  s_.project.setActive(issue.object);
  if (s_.leaveWorldView) s_.leaveWorldView();
  // Without frameBox the object still becomes active, but nothing is framed.
  if (!s_.frameBox) return;
  if (issue.cells.empty()) {
    s_.frameBox(frameBounds(s_.project, nullptr, true));
    return;
  }
  // The cells as unit cubes, where the object stands now.
  constexpr double kFar = std::numeric_limits<double>::max();
  Bounds3 box{glm::dvec3(kFar), glm::dvec3(-kFar)};
  for (const auto& cell : issue.cells) {
    const glm::dvec3 low(cell[0], cell[1], cell[2]);
    box.min = glm::min(box.min, low);
    box.max = glm::max(box.max, low + 1.0);
  }
  // The cells are shifted to where the object stands, in cells. An object at cell (10,0,0) moves
  // the box above to (12,0,1)–(14,1,2).
  const glm::dvec3 at(toCell(object->position.x), toCell(object->position.y), toCell(object->position.z));
  box.min += at;
  box.max += at;
  s_.frameBox(box);
}

void SceneCheckDialog::trim(const SceneIssue& issue) {
  if (!s_.project.object(issue.object)) return;
  s_.project.setActive(issue.object);
  // trimToBox acts on the active object, hence setActive first. The check that follows makes the
  // rows show the result.
  s_.transforms.trimToBox();
  check();
}

}  // namespace morl::ui
