/*
 * Joins the AI tool catalogue to the host's bridge. start registers the catalogue once and listens
 * for forwarded calls and client activity. Each call is parsed, run through the tools, and its
 * result is sent back to the host under the call's id. Activity records the client's name and when
 * it was last seen, which connected checks against a 120-second window. Host commands that fail
 * are reported through warn_, when one is set.
 */
#include "ai/ai_connection.h"

#include <nlohmann/json.hpp>

namespace morl {

using nlohmann::json;

AiConnection::AiConnection(AiTools& tools, HostCommands& host, HostEvents& events, const Clock& clock,
                           std::function<void(const std::string&)> warn)
    : tools_(tools), host_(host), events_(events), clock_(clock), warn_(std::move(warn)) {}

void AiConnection::start() {
  if (started_) return;
  started_ = true;
  events_.listen("morl://ai-call", [this](const std::string& payload) { onCall(payload); });
  events_.listen("morl://ai-activity", [this](const std::string& payload) { onActivity(payload); });
  refresh();
}

void AiConnection::refresh() {
  // Before start this does nothing; start itself registers, so earlier catalogue changes are not
  // lost.
  if (!started_) return;
  // Dumping with the replace handler keeps invalid UTF-8 in tool text from throwing.
  host_.aiBridgeTools(tools_.registrations().dump(-1, ' ', false, json::error_handler_t::replace),
                      [this](Result<void> done) {
                        if (!done && warn_) warn_("the AI tools could not be registered: " + done.error());
                      });
}

bool AiConnection::connected() const {
  // Needs a known client and a nonzero last-seen time. Seen at 1,000,000 ms, it is connected until
  // 1,119,999 ms and not at 1,120,000 ms.
  return !client_.empty() && lastSeenMs_ != 0 && clock_.epochMs() - lastSeenMs_ < kConnectedForMs;
}

void AiConnection::onCall(const std::string& payload) {
  // Parsing does not throw. A malformed payload, or one without an unsigned id, is dropped
  // silently, since no reply can be addressed without an id.
  const json call = json::parse(payload, nullptr, false);
  if (!call.is_object() || !call.contains("id") || !call["id"].is_number_unsigned()) return;
  const std::uint64_t id = call["id"].get<std::uint64_t>();
  const std::string name = call.value("name", "");
  // A call with no level gets the lowest rank, so it can run only read tools.
  const std::string level = call.value("level", "read");
  static const json kNoArguments = json::object();
  // Refers to the arguments rather than copying them; the static empty object stands in when there
  // are none.
  const json& arguments = call.contains("arguments") ? call["arguments"] : kNoArguments;
  tools_.execute(id, name, arguments, level, [this, id](json result) {
    host_.aiBridgeReply(id, result.dump(-1, ' ', false, json::error_handler_t::replace), [this](Result<void> done) {
      if (!done && warn_) warn_("an AI reply could not be sent: " + done.error());
    });
  });
}

void AiConnection::onActivity(const std::string& payload) {
  const json activity = json::parse(payload, nullptr, false);
  if (!activity.is_object()) return;
  client_ = activity.value("client", "");
  // A closed notice resets the time to 0, so connected turns false at once.
  lastSeenMs_ = activity.value("closed", false) ? 0 : clock_.epochMs();
}

}  // namespace morl
