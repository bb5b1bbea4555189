// ai_tools.h - The editor's half of the AI connection: the catalogue of tools an AI client can
// call, their argument checks, and running a forwarded call as one undo step.
//
// Every tool takes its arguments as a JSON object and answers an MCP tool result. A failure
// (a refused argument, a locked object, an exceeded limit) is the error result with its message
// and leaves the document as it was. Editor thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/project.h"

namespace morl {

/// A refusal inside a tool: its message becomes the error result.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AiTool {
  /// Takes the tool result; called once, now or later (a command that waits for something).
  using Reply = std::function<void(nlohmann::json result)>;
  using Run = std::function<void(const nlohmann::json& arguments, Reply reply)>;

  std::string name;
  std::string title;
  std::string tier;  // "read", "edit" or "save"
  nlohmann::json definition;
  std::optional<std::uint64_t> timeoutMs;
  bool undoable = true;
  /// Runs the tool; a ToolError (or any exception) thrown before replying is the error result.
  Run run;
};

/// The definition every tool shares: name, title, description, an object schema (with
/// "required" only when something is) and the annotations.
nlohmann::json toolDefinition(const std::string& name, const std::string& title, const std::string& tier,
                              const std::string& description, nlohmann::json properties,
                              const std::vector<std::string>& required);

namespace ai {
inline constexpr std::size_t kMaxVoxelsPerCall = 100'000;
inline constexpr std::int64_t kMaxFillCells = 4'000'000;
inline constexpr std::int64_t kDefaultVoxelLimit = 20'000;

nlohmann::json textResult(const std::string& text);
nlohmann::json jsonResult(const nlohmann::json& value);
nlohmann::json errorResult(const std::string& message);
}  // namespace ai

class AiTools {
 public:
  struct Services {
    Project& project;
    std::function<int()> currentColour;          // the slot brushes paint with
    std::function<std::string()> projectName;    // the name the header shows
  };

  explicit AiTools(Services services);

  const std::vector<AiTool>& catalogue() const { return tools_; }
  const AiTool* find(const std::string& name) const;
  /// What the bridge is told: [{"name", "tier", "definition", "timeoutMs"?}], catalogue order.
  nlohmann::json registrations() const;
  /// What set_view needs of the window's viewport.
  struct ViewControl {
    std::function<bool()> ortho;              // whether the main camera is orthographic
    std::function<void(bool)> setOrtho;
    std::function<void(const std::string& event, std::string detail)> raise;  // on the editor bus
    std::function<void(std::chrono::milliseconds, std::function<void()>)> after;  // a timer
  };
  /// Adds set_view to the fixed tools (only where there is a window to look through).
  void addSetView(ViewControl view);

  /// Replaces the tools made from commands (they follow the fixed tools; a fixed tool keeps its
  /// name when a command tool would take it).
  void setCommandTools(std::vector<AiTool> tools);

  /// Runs a forwarded call: looks the tool up, checks the level, and runs it (an undoable one as
  /// the step "AI: {title}", recorded under the call's id), then replies with the tool result.
  void execute(std::uint64_t id, const std::string& name, const nlohmann::json& arguments, const std::string& level,
               AiTool::Reply reply);
  /// The same for a tool that answers at once (tests, benchmarks); "Done" if it did not.
  nlohmann::json executeNow(std::uint64_t id, const std::string& name, const nlohmann::json& arguments,
                            const std::string& level);
  /// The tool running now; empty when idle.
  const std::string& running() const { return running_; }

 private:
  void add(std::string name, std::string title, std::string tier, std::string description, nlohmann::json properties,
           std::vector<std::string> required, std::function<nlohmann::json(const nlohmann::json&)> run,
           std::optional<bool> undoable = std::nullopt);

  nlohmann::json getScene() const;
  nlohmann::json getVoxels(const nlohmann::json& args) const;
  nlohmann::json setVoxels(const nlohmann::json& args);
  nlohmann::json fillBox(const nlohmann::json& args);
  nlohmann::json fillSphere(const nlohmann::json& args);
  nlohmann::json setPalette(const nlohmann::json& args);
  nlohmann::json addObject(const nlohmann::json& args);
  nlohmann::json selectObject(const nlohmann::json& args);

  Services services_;
  std::vector<AiTool> tools_;
  std::size_t fixedCount_ = 0;
  std::string running_;
};

}  // namespace morl
