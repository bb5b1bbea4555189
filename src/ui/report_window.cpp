/*
 * Runs the "Report a problem" window. open() asks the error reporter for a report, and draw()
 * shows "Gathering…" until the reply comes, then the note, the report text and two buttons. Each
 * opening raises a serial, so only the reply to the latest opening is kept. The outcomes of
 * copying and of opening the log folder are told through toasts.
 */
#include "ui/report_window.h"

#include <imgui.h>

#include <SDL.h>

namespace morl::ui {

std::string ReportWindow::note(std::size_t sessionErrors, std::size_t logLines) {
  return "Morl keeps a log on this computer only; nothing is sent anywhere. To report a problem, copy the details below "
         "and paste them into your message. They include the app version and recent errors (" +
         std::to_string(sessionErrors) + " this session, " + std::to_string(logLines) +
         " from the log), never your project, and your home folder is replaced with ~.";
}

void ReportWindow::open() {
  open_ = true;
  appearing_ = true;
  report_.reset();
  // The callback holds its own copy of the serial. A reply to an earlier opening finds serial_
  // already moved on and is dropped.
  const std::uint64_t serial = ++serial_;
  errors_.problemReport([this, serial](ProblemReport report) {
    if (serial == serial_) report_ = std::move(report);
  });
}

void ReportWindow::copyDetails() {
  if (!report_) return;
  // SDL_SetClipboardText answers 0 on success and a negative code on failure.
  if (SDL_SetClipboardText(report_->text.c_str()) == 0) {
    toasts_.toast("Details copied. Paste them into your message.");
  } else {
    toasts_.toast("Could not copy; select the text and press Ctrl+C");
  }
}

void ReportWindow::openLogFolder() {
  if (!host_) {
    toasts_.toast("The log folder is only available in the desktop app");
    return;
  }
  // The callback toasts only when it gets a failure; a success shows nothing.
  host_->openLogFolder([this](Result<void> done) {
    if (!done) toasts_.toast("Could not open the log folder: " + done.error());
  });
}

void ReportWindow::draw() {
  if (!open_) return;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(620, 460), ImGuiCond_Appearing);
  // Focus is asked for once per opening, not every frame, so the user can still click other
  // windows.
  if (appearing_) {
    ImGui::SetNextWindowFocus();
    appearing_ = false;
  }
  bool keepOpen = true;
  if (ImGui::Begin("Report a problem###morl-report", &keepOpen, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse)) {
    if (!report_) {
      ImGui::TextUnformatted("Gathering…");
    } else {
      ImGui::PushTextWrapPos(0);
      ImGui::TextUnformatted(note(errors_.errors().size(), report_->logLines.size()).c_str());
      ImGui::PopTextWrapPos();
      ImGui::Spacing();
      // The room kept under the details box for the button row. The box's height of -buttons fills
      // the window except for that room.
      const float buttons = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
      // Read-only, but selectable, so the text can be copied by hand too.
      ImGui::InputTextMultiline("##details", report_->text.data(), report_->text.size() + 1,
                                ImVec2(-1, -buttons), ImGuiInputTextFlags_ReadOnly);
      if (ImGui::Button("Open log folder")) openLogFolder();
      ImGui::SameLine();
      if (ImGui::Button("Copy details")) copyDetails();
    }
  }
  ImGui::End();
  // The window's close button clears keepOpen inside Begin, and the window stays closed from the
  // next frame on.
  if (!keepOpen) open_ = false;
}

}  // namespace morl::ui
