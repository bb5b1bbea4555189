/*
 * Holds the list of served protocol revisions and the checks that gate requests before they run.
 * checkVersionHeader tests any "mcp-protocol-version" header against every served revision.
 * hasEnvelopeClaim decides whether a message is stateless, and only then may checkStatelessRequest
 * validate its envelope, its revision and the agreement between headers and body; each refusal is
 * an RpcRefusal carrying a JSON-RPC code and data. encodeHeaderValue and decodeHeaderValue form
 * the pair that statelessHeaders uses to write header values from a body and that the checker uses
 * to read "mcp-name" back.
 */
#include "host/mcp_revisions.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/base64.h"

namespace morl {
namespace {

using nlohmann::json;

// kInvalidParams is JSON-RPC's standard invalid-params code.
constexpr int kInvalidParams = -32602;
constexpr int kHeaderMismatch = -32020;
constexpr int kUnsupportedVersion = -32022;
constexpr std::string_view kCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";
constexpr std::string_view kClientInfoKey = "io.modelcontextprotocol/clientInfo";

// Points into `message` at params._meta, or is null unless both params and _meta are objects. The
// pointer is valid only as long as `message` is.
const json* envelopeOf(const json& message) {
  if (!message.is_object()) return nullptr;
  const auto params = message.find("params");
  if (params == message.end() || !params->is_object()) return nullptr;
  const auto meta = params->find("_meta");
  if (meta == params->end() || !meta->is_object()) return nullptr;
  return &*meta;
}

// The name a request's "Mcp-Name" header must carry, for the methods that have one.
std::optional<std::string> nameInBody(const json& message) {
  // The expressions below look up "params" without checking for it. Both callers reach this point
  // only after envelopeOf has found an object params.
  const std::string method = message.value("method", "");
  const char* key = method == "tools/call" || method == "prompts/get" ? "name"
                    : method == "resources/read"                     ? "uri"
                                                                     : nullptr;
  if (!key) return std::nullopt;
  const json& params = message["params"];
  const auto found = params.find(key);
  if (found == params.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The data records the header's text exactly as received, next to a description of what the body
// says.
RpcRefusal mismatch(std::string header, std::string body) {
  return {400, kHeaderMismatch, "Bad Request: the request headers and body disagree: " + body,
          json{{"mismatch", {{"header", std::move(header)}, {"body", std::move(body)}}}}};
}

RpcRefusal badEnvelope(std::string_view key, std::string_view problem) {
  return {400, kInvalidParams,
          fmt::format("Invalid _meta envelope for protocol revision {}: {}: {}", kStatelessRevision, key, problem),
          json{{"envelope", {{"key", key}, {"problem", problem}}}}};
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  // {"a","b"} becomes "a, b".
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

}  // namespace

const std::vector<std::string>& legacyRevisions() {
  static const std::vector<std::string> revisions = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
  return revisions;
}

const std::vector<std::string>& supportedRevisions() {
  // Built once, on first use: the stateless revision first, then the legacy ones, newest first.
  static const std::vector<std::string> revisions = [] {
    std::vector<std::string> all = {std::string(kStatelessRevision)};
    all.insert(all.end(), legacyRevisions().begin(), legacyRevisions().end());
    return all;
  }();
  return revisions;
}

bool isSupportedRevision(std::string_view revision) {
  const auto& all = supportedRevisions();
  return std::find(all.begin(), all.end(), revision) != all.end();
}

std::optional<RpcRefusal> checkVersionHeader(const HttpRequest& request) {
  const std::string* header = request.header("mcp-protocol-version");
  // A missing header passes. A present header may name any served revision, including a legacy
  // one, because it is only screened here.
  if (!header || isSupportedRevision(*header)) return std::nullopt;
  return RpcRefusal{400, kUnsupportedVersion,
                    fmt::format("Unsupported protocol version {}; this server speaks {}", *header,
                                joined(supportedRevisions())),
                    json{{"supported", supportedRevisions()}, {"requested", *header}}};
}

bool hasEnvelopeClaim(const json& message) {
  const json* meta = envelopeOf(message);
  // A _meta without the version key is no claim, so such a message is handled as legacy.
  return meta && meta->contains(kVersionKey);
}

std::optional<RpcRefusal> checkStatelessRequest(const json& message, const HttpRequest& request) {
  // Precondition: hasEnvelopeClaim(message) is true; otherwise this dereferences null. Checks run
  // in this order: envelope shape, then revision, then header agreement.
  const json& meta = *envelopeOf(message);
  const json& version = meta[std::string(kVersionKey)];
  if (!version.is_string()) return badEnvelope(kVersionKey, "must be a string");
  const auto capabilities = meta.find(kCapabilitiesKey);
  if (capabilities == meta.end()) return badEnvelope(kCapabilitiesKey, "is required");
  if (!capabilities->is_object()) return badEnvelope(kCapabilitiesKey, "must be an object");
  // clientInfo is optional, but when present it must hold both a string name and a string version.
  if (const auto info = meta.find(kClientInfoKey); info != meta.end()) {
    if (!info->is_object() || !info->contains("name") || !(*info)["name"].is_string() || !info->contains("version") ||
        !(*info)["version"].is_string()) {
      return badEnvelope(kClientInfoKey, "must be an object with a name and a version");
    }
  }
  const std::string revision = version.get<std::string>();
  // Only the stateless revision may appear in the envelope. A legacy revision is refused here, and
  // the data lists only the stateless one.
  if (revision != kStatelessRevision) {
    return RpcRefusal{400, kUnsupportedVersion, "Unsupported protocol version: " + revision,
                      json{{"supported", json::array({kStatelessRevision})}, {"requested", revision}}};
  }
  // The header checks below apply only to messages that carry an id.
  if (!message.contains("id")) return std::nullopt;  // notifications carry no method headers

  const std::string* versionHeader = request.header("mcp-protocol-version");
  if (!versionHeader) return mismatch("(missing)", "the body names protocol version " + revision);
  // The header must match the envelope's revision exactly.
  if (*versionHeader != revision) {
    return mismatch(*versionHeader, fmt::format("the body names protocol version {} but the MCP-Protocol-Version "
                                                "header names {}", revision, *versionHeader));
  }
  const std::string method = message.value("method", "");
  const std::string* methodHeader = request.header("mcp-method");
  if (!methodHeader) return mismatch("(missing)", "the body names method " + method);
  if (*methodHeader != method) {
    return mismatch(*methodHeader,
                    fmt::format("the body names method {} but the Mcp-Method header names {}", method, *methodHeader));
  }
  if (const auto name = nameInBody(message)) {
    const std::string* nameHeader = request.header("mcp-name");
    if (!nameHeader) return mismatch("(missing)", "the body names " + *name);
    // The header is compared after decoding, so a client may send the name plain or in the
    // "=?base64?…?=" form. The refusal quotes the raw header.
    const auto decoded = decodeHeaderValue(*nameHeader);
    if (!decoded || *decoded != *name) {
      return mismatch(*nameHeader, fmt::format("the body names {} but the Mcp-Name header names {}", *name, *nameHeader));
    }
  }
  return std::nullopt;
}

std::string encodeHeaderValue(std::string_view value) {
  // A value stays plain only when it is non-empty, has no leading or trailing space or tab, does
  // not begin with "=?" (which decoding would misread as the encoded form), and contains only tabs
  // and bytes 0x20 to 0x7e. Non-ASCII bytes fail the range test whether char is signed or not. For
  // example, "read file" stays as it is, while " x" is encoded.
  const bool plain = !value.empty() && value.front() != ' ' && value.front() != '\t' && value.back() != ' ' &&
                     value.back() != '\t' && !value.starts_with("=?") &&
                     std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
  if (plain) return std::string(value);
  return "=?base64?" + base64Encode(std::as_bytes(std::span(value.data(), value.size()))) + "?=";
}

std::optional<std::string> decodeHeaderValue(std::string_view value) {
  constexpr std::string_view kStart = "=?base64?", kEnd = "?=";
  if (!value.starts_with(kStart)) return std::string(value);
  // The minimum length stops the prefix and suffix from overlapping: "=?base64?=" is 10 bytes,
  // under 11, so it is rejected.
  if (value.size() < kStart.size() + kEnd.size() || !value.ends_with(kEnd)) return std::nullopt;
  const auto bytes = base64Decode(value.substr(kStart.size(), value.size() - kStart.size() - kEnd.size()));
  if (!bytes) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

std::vector<std::pair<std::string, std::string>> statelessHeaders(const json& message) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (!hasEnvelopeClaim(message)) return headers;
  const json& version = (*envelopeOf(message))[std::string(kVersionKey)];
  // Values are encoded as names are, so no body text can break a header line.
  if (version.is_string()) headers.emplace_back("MCP-Protocol-Version", encodeHeaderValue(version.get<std::string>()));
  const auto method = message.find("method");
  if (message.contains("id") && method != message.end() && method->is_string()) {
    headers.emplace_back("Mcp-Method", encodeHeaderValue(method->get<std::string>()));
    if (const auto name = nameInBody(message)) headers.emplace_back("Mcp-Name", encodeHeaderValue(*name));
  }
  return headers;
}

}  // namespace morl
