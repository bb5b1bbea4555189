// mcp_revisions.h - The MCP protocol revisions the AI connection speaks, and the rules of the
// stateless revision: the per-request `_meta` envelope and the HTTP headers that must agree with
// the body ("MCP-Protocol-Version", "Mcp-Method", "Mcp-Name").
//
// The legacy revisions start with "initialize" and carry on in a session; the stateless one
// names its revision in every request's envelope and has no handshake, no session and no
// "ping". A request belongs to the stateless revision when its params carry an envelope claim.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/http_message.h"

namespace morl {

inline constexpr std::string_view kStatelessRevision = "2026-07-28";
inline constexpr std::string_view kVersionKey = "io.modelcontextprotocol/protocolVersion";

/// The revisions "initialize" accepts, newest first.
const std::vector<std::string>& legacyRevisions();
/// Every revision served: the stateless one, then the legacy ones.
const std::vector<std::string>& supportedRevisions();
bool isSupportedRevision(std::string_view revision);

/// A JSON-RPC error a request is refused with before it runs, and its HTTP status.
struct RpcRefusal {
  int status = 400;
  int code = 0;
  std::string message;
  nlohmann::json data;
};

/// The refusal for an "MCP-Protocol-Version" header naming a revision not served (nothing when
/// the header is absent or names a served one).
std::optional<RpcRefusal> checkVersionHeader(const HttpRequest& request);

/// True when the message's params carry "_meta" with a protocol version claim.
bool hasEnvelopeClaim(const nlohmann::json& message);

/// Checks a stateless request (a message with an envelope claim): the envelope's shape, its
/// revision, and that the headers say what the body says. Nothing when it may run.
std::optional<RpcRefusal> checkStatelessRequest(const nlohmann::json& message, const HttpRequest& request);

/// A header value as clients write names: printable ASCII as it is, anything else (or an empty
/// value, or one with surrounding spaces) as "=?base64?{base64 of the UTF-8}?=".
std::string encodeHeaderValue(std::string_view value);
/// The reverse; nothing for a broken "=?base64?…?=" form.
std::optional<std::string> decodeHeaderValue(std::string_view value);

/// The headers a stateless request's HTTP form carries, derived from its body (for the stdio
/// relay, whose lines carry none). Empty for a message without an envelope claim.
std::vector<std::pair<std::string, std::string>> statelessHeaders(const nlohmann::json& message);

}  // namespace morl
