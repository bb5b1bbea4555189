// report_window.h - "Report a problem": the details a user copies into a message about a fault
// (version, platform, this session's errors, recent log warnings), the log folder button and
// the copy button. Nothing is sent anywhere.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/error_report.h"
#include "core/host_commands.h"
#include "core/toasts.h"

namespace morl::ui {

class ReportWindow {
 public:
  /// `host` may be null (no desktop host): the log folder cannot be opened then.
  ReportWindow(ErrorReporter& errors, HostCommands* host, Toasts& toasts) : errors_(errors), host_(host), toasts_(toasts) {}

  /// Opens the window and starts gathering the report.
  void open();
  bool isOpen() const { return open_; }
  void close() { open_ = false; }
  /// Editor thread, inside an ImGui frame.
  void draw();

  /// The note above the details, with the counts filled in.
  static std::string note(std::size_t sessionErrors, std::size_t logLines);

 private:
  void copyDetails();
  void openLogFolder();

  ErrorReporter& errors_;
  HostCommands* host_;
  Toasts& toasts_;
  bool open_ = false;
  bool appearing_ = false;
  std::uint64_t serial_ = 0;  // a reply for an earlier opening is dropped
  std::optional<ProblemReport> report_;
};

}  // namespace morl::ui
