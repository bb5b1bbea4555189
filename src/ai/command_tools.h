// command_tools.h - The AI tools made from registry commands: one "cmd_" tool per bound command
// (a few that only make sense for a person are left out), with a schema from the command's
// parameters and the argument rules every command tool shares.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_tools.h"
#include "workspace/registry.h"

namespace morl {

/// Tells whether a toast appeared since a moment, and which (the command tools' result text).
class ToastWatch final : public Toasts {
 public:
  explicit ToastWatch(Toasts& shown) : shown_(shown) {}
  void toast(std::string text) override;
  std::uint64_t serial() const { return serial_; }
  const std::string& last() const { return last_; }

 private:
  Toasts& shown_;
  std::uint64_t serial_ = 0;
  std::string last_;
};

/// "cmd_" and the id with every run of characters other than ASCII letters and digits made one
/// "_", cut to 64 characters.
std::string commandToolName(std::string_view id);
/// "save" for File commands, view.screenshot and render.image; "read" for view., layout. and ws.
/// commands but view.collision, view.clip, view.isolate and view.addReference; else "edit".
std::string commandTier(const Command& command);
/// Commands offered to no AI client: settings, about, shortcuts, problem report, palette,
/// versions, start page, undo and redo (the fixed tools undo and redo stand for the last two).
bool skippedForAi(std::string_view id);

/// One tool per bound command that is not skipped, in registry order.
std::vector<AiTool> commandTools(CommandRegistry& registry, const ToastWatch& toasts,
                                 std::function<int()> currentColour);

}  // namespace morl
