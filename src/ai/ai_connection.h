// ai_connection.h - Starts the editor's side of the AI connection: registers the tool catalogue
// with the host's bridge, runs every forwarded call ("morl://ai-call") and replies with its
// result, and follows the client's activity for the status bar and the settings screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ai/ai_tools.h"
#include "core/clock.h"
#include "core/host_commands.h"

namespace morl {

class AiConnection {
 public:
  static constexpr std::int64_t kConnectedForMs = 120'000;

  AiConnection(AiTools& tools, HostCommands& host, HostEvents& events, const Clock& clock,
               std::function<void(const std::string&)> warn);

  /// Registers the catalogue and listens for calls and activity; once.
  void start();
  /// Registers the catalogue again (its command tools changed).
  void refresh();

  /// The client's name, when one is known.
  const std::string& client() const { return client_; }
  /// A client counts as connected while it was seen in the last 120 seconds.
  bool connected() const;
  const std::string& runningTool() const { return tools_.running(); }

 private:
  void onCall(const std::string& payload);
  void onActivity(const std::string& payload);

  AiTools& tools_;
  HostCommands& host_;
  HostEvents& events_;
  const Clock& clock_;
  std::function<void(const std::string&)> warn_;
  bool started_ = false;
  std::string client_;
  std::int64_t lastSeenMs_ = 0;
};

}  // namespace morl
