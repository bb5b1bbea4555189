#include "ui/history_panel.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/theme.h"

namespace morl::ui {
namespace {

// BeginChild() needs its EndChild() whatever it answered.
struct ChildScope {
  ChildScope(const char* id, const ImVec2& size) : visible(ImGui::BeginChild(id, size)) {}
  ~ChildScope() { ImGui::EndChild(); }
  ChildScope(const ChildScope&) = delete;
  ChildScope& operator=(const ChildScope&) = delete;
  const bool visible;
};

constexpr float kMarkWidth = 3;  // the accent bar beside the current point

}  // namespace

void HistoryPanel::draw() {
  rows_.clear();
  const std::deque<UndoEntry>& undo = history_.undoEntries();
  const std::vector<UndoEntry>& redo = history_.redoEntries();
  const std::size_t count = undo.size() + redo.size();
  if (count == 0) {
    scrolledTo_.reset();
    return;
  }
  const std::size_t current = undo.size();  // rows 1 ... current are done, the rest can be redone
  const ThemeColors& theme = darkTheme();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float row = ImGui::GetTextLineHeightWithSpacing();
  const float height = row * static_cast<float>(std::min(count, kVisibleRows));
  std::optional<std::size_t> chosen;
  {
    const ChildScope list("##history-list", ImVec2(0, height));
    if (list.visible) {
      // Follow the current point when it moves: the row just done stays in view.
      if (scrolledTo_ != current) {
        scrolledTo_ = current;
        const float top = static_cast<float>(current == 0 ? 0 : current - 1) * row;
        const float scroll = ImGui::GetScrollY(), room = ImGui::GetWindowHeight();
        if (top < scroll) {
          ImGui::SetScrollY(top);
        } else if (top + row > scroll + room) {
          ImGui::SetScrollY(top + row - room);
        }
      }
      ImDrawList* drawList = ImGui::GetWindowDrawList();
      const float indent = kMarkWidth + style.ItemInnerSpacing.x;
      ImGuiListClipper clipper;
      clipper.Begin(static_cast<int>(count), row);
      while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
          const auto index = static_cast<std::size_t>(i);
          const bool done = index < current;
          // Redo rows are listed next redo first: the redo stack's newest entry comes first.
          const std::string& label = done ? undo[index].label : redo[redo.size() - 1 - (index - current)].label;
          const std::size_t k = index + 1;
          ImGui::PushID(i);
          // The label is drawn by hand: a step's label may hold "##", which a widget's label would hide.
          if (ImGui::Selectable("##step", k == current, ImGuiSelectableFlags_None, ImVec2(0, ImGui::GetTextLineHeight()))) {
            chosen = k;
          }
          ImGui::PopID();
          const ImVec2 low = ImGui::GetItemRectMin(), high = ImGui::GetItemRectMax();
          if (k == current) drawList->AddRectFilled(low, ImVec2(low.x + kMarkWidth, high.y), packColor(theme.accent));
          drawList->AddText(ImVec2(low.x + indent, low.y), packColor(done ? theme.fg : theme.muted), label.data(),
                            label.data() + label.size());
          rows_.push_back({k, label, k == current, {(low.x + high.x) / 2, (low.y + high.y) / 2}});
        }
      }
      clipper.End();
    }
  }
  // After the list: going there changes the stacks the rows were read from.
  if (chosen && *chosen != current) history_.jumpTo(*chosen);
}

std::optional<std::pair<float, float>> HistoryPanel::rowAt(std::size_t k) const {
  for (const DrawnRow& row : rows_) {
    if (row.k == k) return row.centre;
  }
  return std::nullopt;
}

}  // namespace morl::ui
