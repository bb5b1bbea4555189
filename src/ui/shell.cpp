/*
 * Draws the editor's header and the layers above the viewport every frame: the mark, product and
 * document name, a menu bar, window buttons, a toast, overlays, a pop-up menu, a choice dialog and
 * the file browser. keyContext lists the open layers bottom to top. Escape on a layer only sets a
 * flag (closeMenu_, closeBarMenu_, closeDialog_), which that layer's next draw reads and clears.
 * Chosen menu actions, window buttons and dialog answers run only after their ImGui window or
 * popup has ended.
 */
#include "ui/shell.h"

#include <imgui.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "core/host_commands.h"
#include "ui/menus.h"
#include "ui/theme.h"

namespace morl::ui {
namespace {

constexpr const char* kMenuId = "##morl-popup-menu";
// Text after "###" alone makes the ImGui id, so dialogs with different titles share one popup.
constexpr const char* kDialogId = "###morl-dialog";
// The fill of the close button's hover and of Danger dialog buttons.
constexpr std::uint32_t kDanger = 0xe0574d;

// The product mark: an isometric voxel, `size` pixels tall, centred on `centre`.
void drawMark(ImDrawList* list, ImVec2 centre, float size) {
  // For a size of 18: r is 9, w is about 7.79 and h is 4.5. That gives a hexagon whose points lie
  // 9 above and below the centre. Three quads meeting at the centre fill the top, left and right
  // faces in three shades.
  const float r = size / 2;
  const float w = r * 0.866f;
  const float h = r / 2;
  const ImVec2 top(centre.x, centre.y - r), upperRight(centre.x + w, centre.y - h), lowerRight(centre.x + w, centre.y + h),
      bottom(centre.x, centre.y + r), lowerLeft(centre.x - w, centre.y + h), upperLeft(centre.x - w, centre.y - h);
  list->AddQuadFilled(top, upperRight, centre, upperLeft, packColor(0xf2bd66));
  list->AddQuadFilled(upperLeft, centre, bottom, lowerLeft, packColor(0xe9a53f));
  list->AddQuadFilled(centre, upperRight, lowerRight, bottom, packColor(0xb87a22));
}

}  // namespace

void Shell::showPopupMenu(float x, float y, std::vector<MenuItem> items) {
  // An empty list after cleaning opens nothing and leaves any open menu alone.
  items = cleanMenuItems(std::move(items));
  if (items.empty()) return;
  // appearing is true so drawMenu opens the popup on its next run. The size stays empty until it
  // is measured.
  menu_ = OpenMenu{{x, y}, std::move(items), true, {}};
  // A close flag left from before must not shut the new menu.
  closeMenu_ = false;
}

void Shell::draw() {
  drawFrame();
  drawMenuBar();
  drawWindowButtons();
  drawToast();
  // Overlays draw in the order they were added, each only while open.
  for (const Overlay& overlay : overlays_) {
    if (overlay.isOpen()) overlay.draw();
  }
  drawMenu();
  drawDialog();
  fileBrowser_.draw();
  // Called last, after every item that may have asked for a tooltip this frame.
  tooltips_.endFrame();
}

KeyContext Shell::keyContext() {
  KeyContext context;
  // Stays false when no ImGui context exists yet; otherwise it is true while a text field takes
  // keys.
  context.textField = ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().WantTextInput;
  // Bottom to top, as they are drawn: overlays, the file picker, a dialog (which may ask about
  // the picker's choice), then a pop-up menu above everything.
  for (const Overlay& overlay : overlays_) {
    if (overlay.isOpen()) context.layers.push_back({overlay.name, overlay.close});
  }
  if (fileBrowser_.isOpen()) context.layers.push_back({"files", [this] { fileBrowser_.cancel(); }});
  if (dialogs_.current()) context.layers.push_back({"dialog", [this] { closeDialog_ = true; }});
  // Both menus use the layer name "menu". The bar menu is listed last, so Escape closes it first
  // when both are open.
  if (menu_) context.layers.push_back({"menu", [this] { closeMenu_ = true; }});
  if (barMenuOpen_) context.layers.push_back({"menu", [this] { closeBarMenu_ = true; }});
  return context;
}

void Shell::drawFrame() {
  const ThemeColors& theme = darkTheme();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  const float header = headerHeight();
  // Turns frame pixels into screen pixels: at a scale of 2, px(21) is 42.
  const auto px = [this](float framePixels) { return framePixels * scale_; };

  // The viewport's backdrop until the viewport draws itself.
  list->AddRectFilledMultiColor(ImVec2(0, header), display, packColor(theme.vpA), packColor(theme.vpA),
                                packColor(theme.vpC), packColor(theme.vpC));
  list->AddRectFilled(ImVec2(0, 0), ImVec2(display.x, header), packColor(theme.bg));
  // Half a pixel up, so the one-pixel line falls on the header's last row of pixels.
  list->AddLine(ImVec2(0, header - 0.5f), ImVec2(display.x, header - 0.5f), packColor(theme.line));
  drawMark(list, ImVec2(px(21), header / 2), px(18));
  const float textY = (header - ImGui::GetFontSize()) / 2;
  list->AddText(ImVec2(px(36), textY), packColor(theme.fg), kProductName);
  if (!documentName_.empty()) {
    const float width = ImGui::CalcTextSize(documentName_.c_str()).x;
    // Centred, unless the menu titles reach that far.
    const float x = std::max((display.x - width) / 2, barEnd_ + px(24));
    list->AddText(ImVec2(x, textY), packColor(theme.dim), documentName_.c_str());
    if (unsaved_) list->AddCircleFilled(ImVec2(x + width + px(9), header / 2), px(3.5f), packColor(theme.accent));
    if (!documentTip_.empty()) {
      // The hover area covers the name and, when unsaved, the dot after it.
      const ImVec2 low(x, 0), high(x + width + (unsaved_ ? px(14) : 0), header);
      const bool hovered =
          ImGui::IsMouseHoveringRect(low, high, false) && !ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow);
      tooltips_.area(documentTip_.c_str(), low, high, hovered);
    }
  }
}

void Shell::drawMenuBar() {
  // Worked out afresh each frame by the loop below.
  barMenuOpen_ = false;
  if (barMenus_.empty()) {
    // With no menus, a pending close flag is dropped.
    closeBarMenu_ = false;
    return;
  }
  // A borderless window across the header after the product name; its menu bar is the header's
  // height, with the titles centred in it.
  const float header = headerHeight();
  // Starts 14 frame pixels past the product name, which begins at 36.
  const float left = (36 + 14) * scale_ + ImGui::CalcTextSize(kProductName).x;
  const ImVec2 padding(10 * scale_, (header - ImGui::GetFontSize()) / 2);
  ImGui::SetNextWindowPos(ImVec2(left, 0));
  // As wide as its titles were the frame before, so the header's other buttons stay reachable.
  const float width = barEnd_ > left ? barEnd_ - left + 8 * scale_ : ImGui::GetIO().DisplaySize.x - left;
  ImGui::SetNextWindowSize(ImVec2(width, header));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, padding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleColor(ImGuiCol_MenuBarBg, 0);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                 ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBringToFrontOnFocus;
  const std::function<void()>* chosen = nullptr;
  std::function<void()> run;
  if (ImGui::Begin("##morl-menu-bar", nullptr, flags) && ImGui::BeginMenuBar()) {
    // exchange reads the flag and clears it in one step. Losing app focus closes the menu as well.
    const bool close = std::exchange(closeBarMenu_, false) || ImGui::GetIO().AppFocusLost;
    for (const BarMenu& menu : barMenus_) {
      if (!ImGui::BeginMenu(menu.title.c_str())) continue;
      // The popup drops the header's padding and border. They are pushed again after EndMenu so
      // the next title and the final PopStyleVar(2) match.
      ImGui::PopStyleVar(2);
      barMenuOpen_ = true;
      // The rows live until the end of this menu; the chosen action is copied out of them.
      const std::vector<MenuItem> rows = menu.rows();
      // chosen points into rows, which end with this iteration, so run keeps a copy.
      if ((chosen = drawMenuRows(rows))) run = *chosen;
      if (close) ImGui::CloseCurrentPopup();
      ImGui::EndMenu();
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, padding);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    }
    // The right edge of the last title. It sizes this window next frame and keeps the document
    // name clear of the titles.
    barEnd_ = ImGui::GetCursorScreenPos().x;
    ImGui::EndMenuBar();
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  if (run) {
    // Choosing closes the menu, so the bar no longer counts as open when the action runs after
    // End.
    barMenuOpen_ = false;
    run();
  }
}

void Shell::drawWindowButtons() {
  if (!windowButtons_) return;
  const ThemeColors& theme = darkTheme();
  const float header = headerHeight();
  const float width = kWindowButtonWidth * scale_;
  // Flush with the right edge of the display, across the header's height.
  ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x - windowButtonsWidth(), 0));
  ImGui::SetNextWindowSize(ImVec2(windowButtonsWidth(), header));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus;
  std::function<void()> run;
  if (ImGui::Begin("##morl-window-buttons", nullptr, flags)) {
    // Read once, so the tooltip and the glyph agree within the frame.
    const bool maximised = windowButtons_->maximised();
    const char* labels[] = {"Minimise", maximised ? "Restore" : "Maximise", "Close"};
    const std::function<void()>* actions[] = {&windowButtons_->minimise, &windowButtons_->toggleMaximised,
                                              &windowButtons_->close};
    const float glyph = 5 * scale_;  // half the glyphs' size
    for (int i = 0; i < 3; ++i) {
      if (i > 0) ImGui::SameLine();
      ImGui::PushID(i);
      const bool close = i == 2;
      ImGui::PushStyleColor(ImGuiCol_Button, 0);
      // Only the close button takes kDanger on hover; the other two keep the style's hover colour.
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, close ? packColor(kDanger) : ImGui::GetColorU32(ImGuiCol_ButtonHovered));
      // The buttons have no visible label; PushID(i) keeps the three apart.
      if (ImGui::Button("##window", ImVec2(width, header))) run = *actions[i];
      ImGui::PopStyleColor(2);
      tooltips_.item(labels[i]);
      const ImVec2 low = ImGui::GetItemRectMin(), high = ImGui::GetItemRectMax();
      const ImVec2 c((low.x + high.x) / 2, (low.y + high.y) / 2);
      ImDrawList* list = ImGui::GetWindowDrawList();
      const ImU32 ink = packColor(theme.fg);
      if (i == 0) {
        list->AddLine(ImVec2(c.x - glyph, c.y), ImVec2(c.x + glyph, c.y), ink);
      } else if (i == 1 && !maximised) {
        list->AddRect(ImVec2(c.x - glyph, c.y - glyph), ImVec2(c.x + glyph, c.y + glyph), ink);
      } else if (i == 1) {
        // Two overlapping frames: the window goes back to its own size.
        const float step = glyph * 0.4f;
        // With glyph 5, step is 2. The front frame runs from (c-5, c-3) to (c+3, c+5). The lines
        // then draw the back frame's top and right edges, peeking out from behind it.
        list->AddRect(ImVec2(c.x - glyph, c.y - glyph + step), ImVec2(c.x + glyph - step, c.y + glyph), ink);
        list->AddLine(ImVec2(c.x - glyph + step, c.y - glyph + step), ImVec2(c.x - glyph + step, c.y - glyph), ink);
        list->AddLine(ImVec2(c.x - glyph + step, c.y - glyph), ImVec2(c.x + glyph, c.y - glyph), ink);
        list->AddLine(ImVec2(c.x + glyph, c.y - glyph), ImVec2(c.x + glyph, c.y + glyph - step), ink);
        list->AddLine(ImVec2(c.x + glyph, c.y + glyph - step), ImVec2(c.x + glyph - step, c.y + glyph - step), ink);
      } else {
        // Close is drawn as a cross of two diagonals.
        list->AddLine(ImVec2(c.x - glyph, c.y - glyph), ImVec2(c.x + glyph, c.y + glyph), ink);
        list->AddLine(ImVec2(c.x - glyph, c.y + glyph), ImVec2(c.x + glyph, c.y - glyph), ink);
      }
      ImGui::PopID();
    }
  }
  ImGui::End();
  ImGui::PopStyleVar(4);
  // Runs after End and the style pops, so the action does not run inside this window.
  if (run) run();
}

void Shell::drawToast() {
  if (!toasts_.visible()) return;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Bottom-centred, 48 pixels above the display's bottom edge, by the pivot (0.5, 1).
  ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y - 48), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
  ImGui::SetNextWindowBgAlpha(0.96f);
  // NoInputs and NoFocusOnAppearing keep the toast from taking clicks or focus.
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin("##morl-toast", nullptr, flags)) ImGui::TextUnformatted(toasts_.text().c_str());
  ImGui::End();
}

void Shell::drawMenu() {
  if (!menu_) {
    closeMenu_ = false;
    return;
  }
  if (menu_->appearing) {
    // Opened once, on the first draw after showPopupMenu.
    ImGui::OpenPopup(kMenuId);
    menu_->appearing = false;
  }
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The size is measured below each frame, so the placement uses the size from the frame before.
  const MenuPoint at = placeMenu(menu_->at, menu_->size, {display.x, display.y});
  ImGui::SetNextWindowPos(ImVec2(at.x, at.y));
  if (!ImGui::BeginPopup(kMenuId, ImGuiWindowFlags_NoSavedSettings)) {
    menu_.reset();  // closed by a press outside, Escape or focus loss
    closeMenu_ = false;
    return;
  }
  const ImVec2 size = ImGui::GetWindowSize();
  menu_->size = {size.x, size.y};
  const std::function<void()>* chosen = drawMenuRows(menu_->items);
  std::function<void()> run;
  // Copied out because menu_.reset() below destroys the items it points into.
  if (chosen) run = *chosen;
  // Escape or the window losing focus closes the menu, as a press outside does.
  const bool escape = std::exchange(closeMenu_, false) || ImGui::GetIO().AppFocusLost;
  if (chosen || escape) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  if (chosen || escape) menu_.reset();
  // Runs after menu_ is reset, so an action that calls showPopupMenu keeps its new menu.
  if (run) run();
}

void Shell::drawDialog() {
  const ChooseRequest* request = dialogs_.current();
  if (!request) {
    // With nothing to ask, a pending Escape flag is dropped.
    closeDialog_ = false;
    return;
  }
  // Opened whenever not open, so a request that comes after the last one closed opens the popup
  // again.
  if (!ImGui::IsPopupOpen(kDialogId)) ImGui::OpenPopup(kDialogId);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // The title varies, but the id after "###" stays the same, so it is the same popup.
  const std::string title = request->title + kDialogId;
  const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse;
  // While the modal is not drawn, nothing can be answered this frame.
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr, flags)) return;

  const ThemeColors& theme = darkTheme();
  // The message wraps at 420 pixels from where the text starts.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
  ImGui::TextUnformatted(request->message.c_str());
  if (request->detail) ImGui::TextDisabled("%s", request->detail->c_str());
  ImGui::PopTextWrapPos();
  ImGui::Spacing();

  std::optional<std::string> answer;
  bool answered = false;
  bool focused = false;
  for (const DialogButton& button : request->buttons) {
    if (&button != &request->buttons.front()) ImGui::SameLine();
    int colours = 0;
    // Accent or Danger buttons push four colours. colours stays 0 for Plain, so the pop below
    // removes nothing then.
    if (button.kind != ButtonKind::Plain) {
      const std::uint32_t fill = button.kind == ButtonKind::Danger ? kDanger : theme.accent;
      ImGui::PushStyleColor(ImGuiCol_Button, packColor(fill));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, packColor(fill, 0.85f));
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, packColor(fill, 0.7f));
      ImGui::PushStyleColor(ImGuiCol_Text, packColor(button.kind == ButtonKind::Danger ? 0xffffff : theme.accentInk));
      colours = 4;
    }
    if (ImGui::Button(button.label.c_str())) {
      answer = button.id;
      answered = true;
    }
    // The first non-plain button takes the default focus.
    if (button.kind != ButtonKind::Plain && !focused) {
      ImGui::SetItemDefaultFocus();
      focused = true;
    }
    ImGui::PopStyleColor(colours);
  }
  // Escape, or a press on the backdrop itself, dismisses the dialog.
  const bool escape = std::exchange(closeDialog_, false);
  // A press outside the modal counts as dismissing it. The frame it appears is left out, so the
  // press that opened it does not close it at once.
  const bool backdrop = ImGui::IsMouseClicked(0) && !ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows) &&
                        !ImGui::IsWindowAppearing();
  if (escape || backdrop) answered = true;
  if (answered) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  // Told after EndPopup. The answer is the pressed button's id, or none for Escape or a press on
  // the backdrop.
  if (answered) dialogs_.answer(answer);
}

}  // namespace morl::ui
