#include "ui/shortcuts_window.h"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ui/key_caps.h"
#include "ui/shell.h"
#include "ui/theme.h"
#include "workspace/shortcut_list.h"

namespace morl::ui {
namespace {

constexpr float kMaxWidth = 640;       // pixels
constexpr float kMarginY = 60;         // above and below the window: its height is the display's less 120
constexpr float kBackdropAlpha = 0.45f;
constexpr float kLabelShare = 0.42f;   // of the list's width, for the labels
constexpr float kCapGap = 8;           // between the combinations of one row
constexpr const char* kSearchHint = "Search, e.g. undo, Ctrl+D, select";
constexpr const char* kCloseLabel = "Close (Esc)";

// Begin() needs its End() whatever it answered; these keep the pairs balanced on every path.
struct WindowScope {
  WindowScope(const char* name, ImGuiWindowFlags flags) : visible(ImGui::Begin(name, nullptr, flags)) {}
  ~WindowScope() { ImGui::End(); }
  WindowScope(const WindowScope&) = delete;
  WindowScope& operator=(const WindowScope&) = delete;
  const bool visible;
};

struct ChildScope {
  explicit ChildScope(const char* id) : visible(ImGui::BeginChild(id)) {}
  ~ChildScope() { ImGui::EndChild(); }
  ChildScope(const ChildScope&) = delete;
  ChildScope& operator=(const ChildScope&) = delete;
  const bool visible;
};

// EndTable() only after a true BeginTable().
struct TableScope {
  TableScope(const char* id, int columns) : visible(ImGui::BeginTable(id, columns)) {}
  ~TableScope() {
    if (visible) ImGui::EndTable();
  }
  TableScope(const TableScope&) = delete;
  TableScope& operator=(const TableScope&) = delete;
  const bool visible;
};

// The keys of a row, wrapped onto further lines when the column is too narrow.
void drawKeys(const ShortcutRow& row, bool combinations) {
  const float available = ImGui::GetContentRegionAvail().x;
  float used = 0;
  for (const std::string& key : row.keys) {
    const float width = combinations ? keyCapsWidth(key) : keyCapWidth(key);
    if (used > 0 && used + kCapGap + width <= available) {
      ImGui::SameLine(0, kCapGap);
      used += kCapGap + width;
    } else {
      used = width;
    }
    if (combinations) {
      keyCaps(key);
    } else {
      keyCap(key);
    }
  }
}

void drawGroup(const ShortcutGroup& group, int index) {
  const ThemeColors& theme = darkTheme();
  if (index > 0) ImGui::Spacing();
  ImGui::PushStyleColor(ImGuiCol_Text, packColor(theme.accent));
  ImGui::TextUnformatted(group.title.c_str());
  ImGui::PopStyleColor();
  ImGui::Separator();

  const TableScope table(group.title.c_str(), 2);  // titles differ, so each table keeps its own id
  if (!table.visible) return;
  ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthStretch, kLabelShare);
  ImGui::TableSetupColumn("keys", ImGuiTableColumnFlags_WidthStretch, 1 - kLabelShare);
  // The mouse group names gestures; every other group holds commands' key combinations.
  const bool combinations = group.title != kMouseGroupTitle;
  for (const ShortcutRow& row : group.rows) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(row.label.c_str());
    ImGui::PopTextWrapPos();
    ImGui::TableSetColumnIndex(1);
    drawKeys(row, combinations);
    if (!row.note.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, packColor(theme.muted));
      ImGui::PushTextWrapPos(0);
      ImGui::TextUnformatted(row.note.c_str());
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
    }
  }
}

}  // namespace

ShortcutsWindow::ShortcutsWindow(CommandRegistry& registry, EventBus& bus) : registry_(registry), bus_(bus) {
  subscription_ = bus_.on("morl:shortcuts", [this](const BusEvent&) { open(); });
}

ShortcutsWindow::~ShortcutsWindow() { bus_.off(subscription_); }

void ShortcutsWindow::open() {
  open_ = true;
  appearing_ = true;
  ++opening_;
  query_[0] = '\0';
}

void ShortcutsWindow::close() {
  open_ = false;
  appearing_ = false;
}

void ShortcutsWindow::addTo(Shell& shell) {
  shell.addOverlay({"shortcuts", [this] { return isOpen(); }, [this] { close(); }, [this] { draw(); }});
}

void ShortcutsWindow::draw() {
  if (!open_) return;
  const ThemeColors& theme = darkTheme();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const bool appearing = std::exchange(appearing_, false);
  bool closing = false;

  // The backdrop: a window over the whole display that dims what lies below and takes the
  // presses meant for it. Focused before the shortcuts window, so it stays just behind it.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(display);
  if (appearing) ImGui::SetNextWindowFocus();
  ImGui::PushStyleColor(ImGuiCol_WindowBg, packColor(0x000000, kBackdropAlpha));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  {
    const WindowScope backdrop("##morl-shortcuts-backdrop",
                               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_NoSavedSettings);
    const bool pressed = ImGui::IsMouseClicked(ImGuiMouseButton_Left) ||
                         ImGui::IsMouseClicked(ImGuiMouseButton_Right) ||
                         ImGui::IsMouseClicked(ImGuiMouseButton_Middle);
    // Counted even while the search field still holds the active item (it lets go once drawn).
    closing = !appearing && pressed && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  }
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  if (closing) {
    close();
    return;
  }

  const float width = std::min(kMaxWidth, display.x);
  const float height = std::max(display.y - 2 * kMarginY, std::min(display.y, 200.0f));
  ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Always);
  if (appearing) ImGui::SetNextWindowFocus();
  {
    const WindowScope window("Keyboard shortcuts###morl-shortcuts",
                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    if (window.visible) {
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted("Keyboard shortcuts");
      const float buttonWidth = ImGui::CalcTextSize(kCloseLabel).x + 2 * ImGui::GetStyle().FramePadding.x;
      ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - buttonWidth);
      if (ImGui::Button(kCloseLabel)) closing = true;

      ImGui::SetNextItemWidth(-1);
      if (appearing) ImGui::SetKeyboardFocusHere();
      ImGui::PushID(opening_);
      ImGui::InputTextWithHint("##query", kSearchHint, query_, sizeof query_);
      ImGui::PopID();
      // Escape reaches the field too when it gets there before the shell's key handling: the
      // field has just put back the text it started with; close, as the shell would have.
      if (ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) closing = true;
      ImGui::Spacing();

      const ChildScope list("##morl-shortcuts-list");
      if (list.visible) {
        const std::vector<ShortcutGroup> groups = shortcutGroups(registry_, query_);
        if (groups.empty()) {
          const std::string message = std::string("No shortcut matches \"") + query_ + "\".";
          ImGui::PushStyleColor(ImGuiCol_Text, packColor(theme.dim));
          ImGui::PushTextWrapPos(0);
          ImGui::TextUnformatted(message.c_str());
          ImGui::PopTextWrapPos();
          ImGui::PopStyleColor();
        }
        for (std::size_t i = 0; i < groups.size(); ++i) drawGroup(groups[i], static_cast<int>(i));
      }
    }
  }
  if (closing) close();
}

}  // namespace morl::ui
