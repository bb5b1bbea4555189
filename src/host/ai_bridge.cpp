/*
 * Runs a loopback HTTP server that lets AI clients call the editor's registered tools, either as
 * JSON-RPC on /mcp (the legacy MCP revisions, or the stateless one when the request carries its
 * envelope) or as plain POSTs under /tools/, and also serves an OpenAPI description of those
 * tools. A single listener thread drives asio: it accepts a connection, reads the request head,
 * checks it with admit(), reads the body within shared limits, then hands the request to a
 * detached thread. That thread calls route(). A tool call is raised as an editor event and blocks
 * on a one-shot Channel until AiBridge::reply delivers the result or the tool's timeout passes.
 * The answer is posted back to the listener thread to be written out. AiBridge::State holds the
 * configuration, tools and pending calls, each behind its own lock, and startServer/stopServer run
 * under lifecycleLock.
 */
#include "host/ai_bridge.h"

#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "core/json_input.h"
#include "core/text.h"
#include "core/thread_start.h"
#include "host/ai_token.h"
#include "host/http_message.h"
#include "host/logging.h"
#include "host/mcp_revisions.h"

namespace morl {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Sent as the instructions of "initialize" and "server/discover", and used as the OpenAPI info
// description.
constexpr const char* kInstructions =
    "Drives the Morl voxel editor that is open on this computer. Call get_scene first. Coordinates are integer voxel "
    "cells in the active object's local space, Y up. Colours are palette slots 1-255 (0 = empty). Each tool call is "
    "one undo step the user can undo. Use screenshot to look at your work.";
// Client names longer than this are cut by meetClient.
constexpr std::size_t kClientNameLimit = 40;
// Returned as serverInfo by "initialize" and inside the _meta of every stateless result.
const nlohmann::json kServerInfo = {{"name", "morl"}, {"title", "Morl voxel editor"}, {"version", "0.1.0"}};

// Compact output; with the replace handler, invalid UTF-8 in a string is replaced instead of
// making dump throw.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }
std::string dump(const ordered_json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Compares every byte of both texts, so the time taken says nothing about where they differ.
bool sameSecret(const std::string& given, const std::string& expected) {
  // A length mismatch alone makes the result false, even when the shorter text is a prefix of the
  // longer one: "abc" against "abcd" starts at 1.
  unsigned difference = given.size() == expected.size() ? 0u : 1u;
  const std::size_t length = std::max(given.size(), expected.size());
  for (std::size_t i = 0; i < length; ++i) {
    // Past its end, the shorter text reads as zero bytes, so every position up to the longer
    // length is still compared.
    const auto a = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
    const auto b = static_cast<unsigned char>(i < expected.size() ? expected[i] : 0);
    difference |= static_cast<unsigned>(a ^ b);
  }
  return difference == 0;
}

// Declared ahead so State can own a unique_ptr<Running>; the definition follows the Server class.
struct Running;

struct CallFailure {
  // An HTTP status. callTool turns 404 into a JSON-RPC error and every other status into a tool
  // result flagged isError.
  int status;
  std::string message;
};

// A one-shot reply channel.
struct Channel {
  std::mutex mutex;
  std::condition_variable ready;
  // Set at most once, by State::reply under the mutex. runToolCall waits on `ready` until it has a
  // value.
  std::optional<json> value;
};

}  // namespace

// Shared through a shared_ptr by AiBridge, by the Server of each running period and by every
// request thread, so it outlives any request still in progress after a stop.
struct AiBridge::State {
  std::filesystem::path configFile;
  std::string executable;
  EventSink events;

  // Each lock A to G guards the fields directly below it. The helpers take these locks one at a
  // time and release each before taking the next.
  mutable std::mutex configLock;  // A
  AiConfig config;
  mutable std::mutex toolsLock;  // B
  std::vector<ToolReg> tools;
  mutable std::mutex pendingLock;  // C
  std::map<std::uint64_t, std::shared_ptr<Channel>> pending;
  std::atomic<std::uint64_t> nextCall{0};
  std::mutex lifecycleLock;  // serialises starting and stopping; taken before any of A to G
  AiBridge::Limits limits;
  mutable std::mutex serverLock;  // D
  std::unique_ptr<Running> server;  // the listener and its connections, while one runs
  mutable std::mutex errorLock;  // E
  std::optional<std::string> startError;
  mutable std::mutex runningLock;  // F
  bool running = false;
  // Left at the last bound port after a stop; `running` is what says whether it is current.
  int boundPort = 0;
  mutable std::mutex clientLock;  // G
  // Name of the last client met. It is emptied by DELETE /mcp and by a stop, and postTool fills it
  // with a default only when it is empty.
  std::string client;

  AiConfig configCopy() const {
    std::lock_guard lock(configLock);
    return config;
  }
  std::pair<bool, int> runningStatus() const {
    std::lock_guard lock(runningLock);
    return {running, boundPort};
  }
  std::string clientName() const {
    std::lock_guard lock(clientLock);
    return client;
  }
  void setClient(std::string name) {
    std::lock_guard lock(clientLock);
    client = std::move(name);
  }
  void raise(const std::string& name, const json& payload) const {
    if (events) events(name, payload);
  }

  // Each part is read under its own lock in turn, so the parts need not come from one instant.
  ordered_json status() const {
    const AiConfig now = configCopy();
    const auto [isRunning, port] = runningStatus();
    std::optional<std::string> error;
    {
      std::lock_guard lock(errorLock);
      error = startError;
    }
    std::size_t toolCount = 0;
    {
      std::lock_guard lock(toolsLock);
      toolCount = tools.size();
    }
    ordered_json out;
    out["enabled"] = now.enabled;
    out["level"] = now.level;
    // While running this is the bound port, which may differ from the configured one when the
    // configured port was busy.
    out["port"] = isRunning ? port : now.port;
    out["token"] = now.token;
    out["running"] = isRunning;
    out["error"] = error ? json(*error) : json(nullptr);
    out["exe"] = executable;
    out["client"] = clientName();
    out["tools"] = toolCount;
    return out;
  }

  // Writes a copy, so configLock is not held during the file write.
  void save() const { saveAiConfig(configFile, configCopy()); }

  // --- Tool calls -------------------------------------------------------------------------

  // Takes the arguments over: a call may carry megabytes of them, and copies cost more than the
  // parse did.
  std::variant<json, CallFailure> runToolCall(const std::string& name, json arguments) {
    // The tool is copied out under the lock, so the long wait below holds no lock on the tool
    // list.
    std::optional<ToolReg> tool;
    bool none = false;
    {
      std::lock_guard lock(toolsLock);
      none = tools.empty();
      const auto found = std::find_if(tools.begin(), tools.end(), [&](const ToolReg& t) { return t.name == name; });
      if (found != tools.end()) tool = *found;
    }
    // An empty list is taken to mean the editor has not registered its tools yet, so the client is
    // told to retry.
    if (none) return CallFailure{503, "Morl is still starting; try again in a moment"};
    if (!tool) return CallFailure{404, "Unknown tool: " + name};
    const std::string level = configCopy().level;
    // The configured level must rank at least as high as the tool's tier. A lower level gets 403
    // with text meant to be shown to the user.
    if (levelRank(level) < levelRank(tool->tier)) {
      return CallFailure{403, "Permission denied: " + name + " needs the \"" + levelLabel(tool->tier) +
                                  "\" level. Ask the user to raise it in Morl Settings > AI connection."};
    }
    // The arguments are checked only after the tool and permission checks, so an unknown tool gets
    // 404 even when its arguments are malformed.
    if (!arguments.is_object()) return CallFailure{400, "arguments must be an object"};

    // The channel is registered before the events are raised, so a reply that arrives at once
    // still finds it.
    const std::uint64_t id = nextCall.fetch_add(1);
    auto channel = std::make_shared<Channel>();
    {
      std::lock_guard lock(pendingLock);
      pending[id] = channel;
    }
    // The activity event names the caller for display. The call event carries the id the editor
    // must hand back through AiBridge::reply.
    raise("morl://ai-activity", {{"client", clientName()}, {"tool", name}});
    json call = {{"id", id}, {"name", name}, {"level", level}};
    call["arguments"] = std::move(arguments);
    raise("morl://ai-call", call);

    // Timeouts are clamped to between 1 s and 15 min: 500 ms becomes 1000 ms, and 2'000'000 ms
    // becomes 900'000 ms. Tools without their own timeout use kDefaultTimeoutMs.
    const std::uint64_t limit = std::clamp<std::uint64_t>(tool->timeoutMs.value_or(kDefaultTimeoutMs), 1000, 900'000);
    std::unique_lock wait(channel->mutex);
    // The predicate covers spurious wakeups, and also a reply that landed before the wait began.
    if (channel->ready.wait_for(wait, std::chrono::milliseconds(limit), [&] { return channel->value.has_value(); })) {
      return std::move(*channel->value);
    }
    // The channel mutex is released before pendingLock is taken, because reply() takes them in the
    // opposite order.
    wait.unlock();
    {
      std::lock_guard lock(pendingLock);
      // Once the entry is erased, a late reply for this id finds nothing and is dropped.
      pending.erase(id);
    }
    // Whole seconds by integer division: 90'000 ms reads "timed out after 90 s".
    return CallFailure{500, fmt::format("{} timed out after {} s", name, limit / 1000)};
  }

  // Ids that are unknown, timed out or already answered are ignored, because the entry is erased
  // on the first reply.
  void reply(std::uint64_t id, json result) {
    std::shared_ptr<Channel> channel;
    {
      std::lock_guard lock(pendingLock);
      const auto found = pending.find(id);
      if (found == pending.end()) return;
      channel = found->second;
      pending.erase(found);
    }
    {
      std::lock_guard lock(channel->mutex);
      channel->value = std::move(result);
    }
    // The notification comes after the mutex is released; the waiter re-checks `value` under the
    // mutex anyway.
    channel->ready.notify_all();
  }

  // The definitions of the permitted tools, as "tools/list" answers them.
  json toolDefinitions() const {
    json list = json::array();
    // Only the tools the current level permits are listed, so lowering the level shrinks the list
    // at the next "tools/list".
    for (const ToolReg& tool : permittedTools()) list.push_back(tool.definition);
    return list;
  }

  std::vector<ToolReg> permittedTools() const {
    // The level is read before toolsLock is taken, so configLock is never held together with it.
    const int rank = levelRank(configCopy().level);
    std::lock_guard lock(toolsLock);
    std::vector<ToolReg> out;
    for (const ToolReg& tool : tools) {
      if (rank >= levelRank(tool.tier)) out.push_back(tool);
    }
    return out;
  }

  // --- MCP --------------------------------------------------------------------------------

  static json rpcResult(const json& id, json value) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(value)}};
  }
  static json rpcError(const json& id, int code, std::string text, json data = nullptr) {
    json error = {{"code", code}, {"message", std::move(text)}};
    // "data" appears only when given, which refusedRpc uses for envelope details.
    if (!data.is_null()) error["data"] = std::move(data);
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(error)}};
  }
  static HttpResponse refusedRpc(const json& id, const RpcRefusal& refusal) {
    return jsonResponse(refusal.status, dump(rpcError(id, refusal.code, refusal.message, refusal.data)));
  }

  // Any name that is missing, not a string or empty falls back to "AI client". A valid name is
  // cleaned and cut to kClientNameLimit.
  void meetClient(const json* info) {
    std::string client = "AI client";
    if (info && info->is_object() && info->contains("name") && (*info)["name"].is_string() &&
        !(*info)["name"].get<std::string>().empty()) {
      client = cleanAndCut((*info)["name"].get<std::string>(), kClientNameLimit);
    }
    setClient(client);
    // A null tool tells the editor that a client connected rather than called something.
    raise("morl://ai-activity", {{"client", client}, {"tool", nullptr}});
  }

  // tools/call's params: the tool's result, or the failure as the revisions answer it.
  json callTool(json& params, const json& id, bool stateless) {
    // A missing or non-string name stays empty and fails as an unknown tool, or with 503 while no
    // tools are registered. Missing arguments become an empty object.
    std::string tool;
    json arguments = json::object();
    if (params.is_object()) {
      if (params.contains("name") && params["name"].is_string()) tool = params["name"].get<std::string>();
      // The arguments are moved out of the message, not copied; the message is not read again
      // afterwards.
      if (params.contains("arguments")) arguments = std::move(params["arguments"]);
    }
    auto outcome = runToolCall(tool, std::move(arguments));
    json value;
    if (auto* result = std::get_if<json>(&outcome)) {
      value = std::move(*result);
    } else {
      const CallFailure& failure = std::get<CallFailure>(outcome);
      // Only an unknown tool becomes a protocol error (invalid params). Permission, timeout,
      // starting and argument failures come back as an isError result, so the model reads their
      // text.
      if (failure.status == 404) return rpcError(id, -32602, failure.message);
      value = {{"content", json::array({{{"type", "text"}, {"text", failure.message}}})}, {"isError", true}};
    }
    // The stateless revision marks results complete; non-object results are left as they are.
    if (stateless && value.is_object()) value["resultType"] = "complete";
    return rpcResult(id, std::move(value));
  }

  // One message of a legacy revision; nothing for a notification.
  std::optional<json> handleLegacy(json& message, bool& initialized) {
    // A message without an id is a notification and gets no answer. So does one whose method is
    // missing or not a string.
    if (!message.is_object() || !message.contains("id")) return std::nullopt;
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string()) return std::nullopt;
    const json id = message["id"];
    json noParams = json::object();
    // When params are absent, `params` refers to the local empty object, so every handler below
    // can read it.
    json& params = message.contains("params") ? message["params"] : noParams;
    const std::string name = method->get<std::string>();
    if (name == "ping") return rpcResult(id, json::object());
    if (name == "initialize") {
      // The default revision is answered unless the client asks for one that legacyRevisions()
      // lists.
      std::string version = "2025-06-18";
      if (params.is_object()) {
        const auto asked = params.find("protocolVersion");
        const auto& legacy = legacyRevisions();
        if (asked != params.end() && asked->is_string() &&
            std::find(legacy.begin(), legacy.end(), asked->get<std::string>()) != legacy.end()) {
          version = asked->get<std::string>();
        }
      }
      meetClient(params.is_object() && params.contains("clientInfo") ? &params["clientInfo"] : nullptr);
      // Tells postMcp to attach a fresh Mcp-Session-Id header to the HTTP response.
      initialized = true;
      return rpcResult(id, {{"protocolVersion", version},
                            {"capabilities", {{"tools", {{"listChanged", false}}}}},
                            {"serverInfo", kServerInfo},
                            {"instructions", kInstructions}});
    }
    if (name == "tools/list") return rpcResult(id, {{"tools", toolDefinitions()}});
    if (name == "tools/call") return callTool(params, id, false);
    if (name == "prompts/list") return rpcResult(id, {{"prompts", json::array()}});
    if (name == "resources/list") return rpcResult(id, {{"resources", json::array()}});
    // Unknown methods get JSON-RPC -32601.
    return rpcError(id, -32601, "Method not found: " + name);
  }

  // One request of the stateless revision, its envelope and headers already checked. There is
  // no handshake and no session: "server/discover" takes the place of "initialize", every
  // result says it is complete, and lists say how long they may be kept.
  json handleStateless(json& message) {
    // These lookups rely on checkStatelessRequest having already verified that id, a string
    // method, params and their _meta are present.
    const json id = message["id"];
    json& params = message["params"];
    const std::string name = message["method"].get<std::string>();
    const json serverInfo = {{"io.modelcontextprotocol/serverInfo", kServerInfo}};
    // Every list result carries ttlMs 0 and a private cache scope, next to the server info in
    // _meta.
    const auto listed = [&](const char* key, json items) {
      return rpcResult(id, {{"resultType", "complete"}, {key, std::move(items)}, {"ttlMs", 0},
                            {"cacheScope", "private"}, {"_meta", serverInfo}});
    };
    if (name == "server/discover") {
      const json& meta = params["_meta"];
      const auto info = meta.find("io.modelcontextprotocol/clientInfo");
      // The client name travels in _meta under the stateless key, not in a clientInfo field.
      meetClient(info != meta.end() ? &*info : nullptr);
      return rpcResult(id, {{"resultType", "complete"},
                            {"supportedVersions", json::array({kStatelessRevision})},
                            {"capabilities", {{"tools", json::object()}}},
                            {"instructions", kInstructions},
                            {"ttlMs", 0},
                            {"cacheScope", "private"},
                            {"_meta", serverInfo}});
    }
    if (name == "tools/list") return listed("tools", toolDefinitions());
    if (name == "tools/call") return callTool(params, id, true);
    if (name == "prompts/list") return listed("prompts", json::array());
    if (name == "resources/list") return listed("resources", json::array());
    return rpcError(id, -32601, "Method not found: " + name);
  }

  HttpResponse postMcp(HttpRequest& request) {
    auto parsed = parseJsonInput(request.body);
    // The raw body is released once parsed, because a request may carry megabytes.
    request.body = {};
    if (!parsed) {
      const bool deep = parsed.error == JsonInputError::TooDeep;
      // Too much nesting counts as an invalid request (-32600); anything else unparseable is a
      // parse error (-32700). The id is null because none could be read.
      return jsonResponse(400, dump(rpcError(nullptr, deep ? -32600 : -32700, deep ? "Nesting too deep" : "Parse error")));
    }
    json message = std::move(parsed.value);
    const json noId = nullptr;
    // The id is echoed in refusals; it is null when the message has none or is not an object.
    const json& id = message.is_object() && message.contains("id") ? message["id"] : noId;
    // The protocol version header is checked first, for batches and single messages alike.
    if (auto refused = checkVersionHeader(request)) return refusedRpc(id, *refused);
    // 202 with an empty body, for messages that need no answer.
    const auto accepted = [] { return HttpResponse{202, "application/json", "", {}}; };

    if (message.is_array()) {
      // A single element claiming the stateless envelope refuses the whole batch, since that
      // revision has no batches.
      if (std::any_of(message.begin(), message.end(), [](const json& m) { return hasEnvelopeClaim(m); })) {
        return jsonResponse(400, dump(rpcError(nullptr, -32600, fmt::format("Protocol revision {} takes no batches",
                                                                            kStatelessRevision))));
      }
      bool initialized = false;
      json answers = json::array();
      // Elements are handled in order. Notifications add nothing, and a batch made only of them
      // gets 202.
      for (json& element : message) {
        if (auto answer = handleLegacy(element, initialized)) answers.push_back(std::move(*answer));
      }
      HttpResponse response = answers.empty() ? accepted() : jsonResponse(200, dump(answers));
      // The session id is newly generated for each response containing an "initialize" and is not
      // kept anywhere here.
      if (initialized) response.headers.emplace_back("Mcp-Session-Id", newSecret(kSessionIdLength));
      return response;
    }
    if (hasEnvelopeClaim(message)) {
      if (auto refused = checkStatelessRequest(message, request)) return refusedRpc(id, *refused);
      const auto method = message.find("method");
      // A stateless notification, or any message without a string method, is accepted with 202 and
      // not handled.
      if (!message.contains("id") || method == message.end() || !method->is_string()) return accepted();
      return jsonResponse(200, dump(handleStateless(message)));
    }
    // A header claiming the stateless revision on a body without the envelope is refused; the
    // error data names the missing _meta.
    if (const std::string* header = request.header("mcp-protocol-version"); header && *header == kStatelessRevision) {
      return refusedRpc(id, {400, -32602,
                             fmt::format("Invalid _meta envelope for protocol revision {}: missing _meta",
                                         kStatelessRevision),
                             json{{"envelope", {{"missing", json::array({"_meta"})}}}}});
    }
    bool initialized = false;
    auto answer = handleLegacy(message, initialized);
    HttpResponse response = answer ? jsonResponse(200, dump(*answer)) : accepted();
    if (initialized) response.headers.emplace_back("Mcp-Session-Id", newSecret(kSessionIdLength));
    return response;
  }

  // The REST form of a tool call for OpenAPI clients. An empty body means no arguments; any other
  // body must parse as JSON.
  HttpResponse postTool(const std::string& name, std::string body) {
    json arguments = json::object();
    if (!body.empty()) {
      auto parsed = parseJsonInput(body);
      body = {};
      if (parsed.error == JsonInputError::TooDeep) return plainResponse(400, "Nesting too deep");
      if (!parsed) return plainResponse(400, "Body must be JSON");
      arguments = std::move(parsed.value);
    }
    {
      std::lock_guard lock(clientLock);
      // Names the caller only if no MCP client named itself first.
      if (client.empty()) client = "OpenAPI client";
    }
    auto outcome = runToolCall(name, std::move(arguments));
    // A failure's status becomes the HTTP status, with ok false and the message as error.
    if (auto* failure = std::get_if<CallFailure>(&outcome)) {
      return jsonResponse(failure->status, dump(json{{"ok", false}, {"error", failure->message}}));
    }
    const json& result = std::get<json>(outcome);
    std::vector<std::string> texts;
    json images = json::array();
    // MCP content is flattened: text items are collected, image items keep their mimeType and
    // data, and items of any other type are dropped.
    if (result.is_object() && result.contains("content") && result["content"].is_array()) {
      for (const json& item : result["content"]) {
        if (!item.is_object()) continue;
        const std::string type = item.value("type", "");
        if (type == "text" && item.contains("text") && item["text"].is_string()) texts.push_back(item["text"]);
        if (type == "image") images.push_back({{"mimeType", item.value("mimeType", "")}, {"data", item.value("data", "")}});
      }
    }
    std::string text;
    // Texts are joined by newlines: {"a", "b"} gives "a\nb".
    for (std::size_t i = 0; i < texts.size(); ++i) text += (i ? "\n" : "") + texts[i];
    // A tool that reports isError still answers HTTP 200, but with ok false.
    const bool failed = result.is_object() && result.value("isError", false) == true;
    ordered_json out;
    out["ok"] = !failed;
    out["text"] = text;
    out["images"] = images;
    return jsonResponse(200, dump(out));
  }

  HttpResponse openApi(int port) const {
    ordered_json paths = ordered_json::object();
    // One POST path per tool the current level permits, so the document follows the level at the
    // moment it is fetched.
    for (const ToolReg& tool : permittedTools()) {
      const json& d = tool.definition;
      ordered_json operation;
      operation["operationId"] = tool.name;
      // The summary is the tool's title when it has a string title, otherwise its name.
      operation["summary"] = d.is_object() && d.contains("title") && d["title"].is_string() ? d["title"] : json(tool.name);
      operation["description"] = d.is_object() && d.contains("description") ? d["description"] : json("");
      operation["requestBody"] = {
          {"required", true},
          {"content",
           {{"application/json",
             {{"schema", d.is_object() && d.contains("inputSchema") ? d["inputSchema"] : json{{"type", "object"}}}}}}}};
      operation["responses"] = {
          {"200",
           {{"description", "The tool's result"},
            {"content", {{"application/json", {{"schema", {{"$ref", "#/components/schemas/ToolResult"}}}}}}}}}};
      operation["security"] = json::array({{{"bearer", json::array()}}});
      paths["/tools/" + tool.name] = {{"post", operation}};
    }
    ordered_json doc;
    doc["openapi"] = "3.1.0";
    doc["info"] = {{"title", "Morl voxel editor"}, {"version", "0.1.0"}, {"description", kInstructions}};
    // The server URL uses the port passed in, which route takes from the running status.
    doc["servers"] = json::array({{{"url", fmt::format("http://127.0.0.1:{}", port)}}});
    doc["paths"] = paths;
    doc["components"] = {
        {"securitySchemes", {{"bearer", {{"type", "http"}, {"scheme", "bearer"}}}}},
        {"schemas",
         {{"ToolResult",
           {{"type", "object"},
            {"properties",
             {{"ok", {{"type", "boolean"}}},
              {"text", {{"type", "string"}}},
              {"images",
               {{"type", "array"},
                {"items",
                 {{"type", "object"},
                  {"properties",
                   {{"mimeType", {{"type", "string"}}}, {"data", {{"type", "string"}, {"contentEncoding", "base64"}}}}}}}}}}}}}}}};
    // The bearer requirement applies document-wide as well as per operation, matching admit().
    doc["security"] = json::array({{{"bearer", json::array()}}});
    return jsonResponse(200, dump(doc));
  }

  // --- HTTP -------------------------------------------------------------------------------

  /// The checks a request's head must pass before its body is read: the Host header names the
  /// bound port, no browser origin, the bearer token. Nothing when it passes.
  std::optional<HttpResponse> admit(const HttpRequest& request, int port) const {
    const std::string* host = request.header("host");
    // Only the two loopback spellings with the exact bound port are accepted; any other host name
    // is refused, even one that resolves to 127.0.0.1.
    if (!host || (*host != fmt::format("127.0.0.1:{}", port) && *host != fmt::format("localhost:{}", port))) {
      return plainResponse(403, "Bad host");
    }
    // There is no web view: no browser origin belongs to the editor.
    if (request.header("origin")) return plainResponse(403, "Browser origins are not allowed");
    const std::string* authorization = request.header("authorization");
    // Only "Bearer " and "bearer " are accepted. substr(7) skips that prefix, and the rest is
    // trimmed before the comparison.
    const bool schemeOk =
        authorization && (authorization->starts_with("Bearer ") || authorization->starts_with("bearer "));
    // The token is read from the configuration on every request, so a regenerated token applies at
    // once.
    if (!schemeOk || !sameSecret(trimmed(authorization->substr(7)), configCopy().token)) {
      HttpResponse refused = plainResponse(401, "Missing or wrong token");
      // The 401 names the scheme the client must use.
      refused.headers.emplace_back("WWW-Authenticate", "Bearer");
      return refused;
    }
    return std::nullopt;
  }

  /// A request that passed admit(), with its body.
  HttpResponse route(HttpRequest& request) {
    // Read on the request thread; openApi needs it to build the server URL.
    const int port = runningStatus().second;
    if (request.path == "/mcp") {
      if (request.method == "POST") return postMcp(request);
      if (request.method == "GET") {
        HttpResponse response = plainResponse(405, "No server-initiated stream; POST JSON-RPC here");
        // GET is refused, because answers come only in the POST response; Allow lists the methods
        // /mcp takes.
        response.headers.emplace_back("Allow", "POST, DELETE");
        return response;
      }
      if (request.method == "DELETE") {
        // DELETE ends the client's session: the name is cleared and the editor hears that the
        // client closed.
        setClient("");
        raise("morl://ai-activity", {{"client", ""}, {"closed", true}});
        return plainResponse(200, "");
      }
    }
    if (request.path == "/openapi.json" && request.method == "GET") return openApi(port);
    // The size check makes a bare "/tools/" a 404. Otherwise the rest of the path is the tool
    // name: "/tools/get_scene" calls "get_scene".
    if (request.method == "POST" && request.path.starts_with("/tools/") && request.path.size() > 7) {
      return postTool(request.path.substr(7), std::move(request.body));
    }
    return plainResponse(404, "Not found");
  }
};

namespace {

using Bridge = AiBridge::State;
using asio::ip::tcp;

constexpr std::size_t kHeadChunk = 1024;       // read size while a head arrives
constexpr std::size_t kBodyChunk = 64 * 1024;  // read size for bodies
// Draining stops after this many bytes, even if the client keeps sending.
constexpr std::size_t kDrainLimit = 1 << 20;
// The longest time a connection drains before it is closed.
constexpr auto kDrainTime = std::chrono::seconds(1);
// The wait before accepting again after an accept error.
constexpr auto kAcceptPause = std::chrono::milliseconds(200);

// What the requests being handled hold: a place among the in-flight ones and their bodies' bytes.
struct Load {
  // Shared by the Server and by every Ticket, including those carried into request threads, which
  // may outlive the Server's loop.
  std::atomic<std::size_t> inFlight{0};
  std::atomic<std::size_t> bodyBytes{0};
};

// One request's share of the load, given back when it is dropped.
class Ticket {
 public:
  // Reserves a slot and the request's declared body size in proceed(). The destructor gives both
  // back, however the request ends.
  Ticket(std::shared_ptr<Load> load, std::size_t bytes) : load_(std::move(load)), bytes_(bytes) {
    load_->inFlight.fetch_add(1);
    load_->bodyBytes.fetch_add(bytes_);
  }
  ~Ticket() {
    load_->inFlight.fetch_sub(1);
    load_->bodyBytes.fetch_sub(bytes_);
  }
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;

 private:
  std::shared_ptr<Load> load_;
  std::size_t bytes_;
};

// One client connection. Touched only on the listener thread.
struct Connection {
  // Every completion handler compares the phase and returns when it has moved on, so stale reads,
  // writes and timers do nothing.
  enum class Phase { Reading, Handling, Writing, Draining, Closed };

  // The deadline runs on the socket's executor, the listener's io_context.
  Connection(tcp::socket s, std::uint64_t number) : socket(std::move(s)), deadline(socket.get_executor()), id(number) {}

  tcp::socket socket;
  asio::steady_timer deadline;
  std::uint64_t id;
  Phase phase = Phase::Reading;
  RequestReader reader;
  // Starts small for the head. It is resized for the body, freed while handling, and resized again
  // for draining.
  std::vector<char> buffer = std::vector<char>(kHeadChunk);
  std::optional<std::list<std::shared_ptr<Connection>>::iterator> readingAt;  // while it counts as reading
  std::unique_ptr<Ticket> ticket;  // held once the head passed its checks, until the request is handed on
  // Keeps the response bytes alive until async_write completes.
  std::string out;
  std::size_t drained = 0;
};
using ConnectionPtr = std::shared_ptr<Connection>;

// The server of one running period: the listener's io context, its connections and their load.
// The listener thread runs it; request threads hold a share so they can hand their answers back.
class Server : public std::enable_shared_from_this<Server> {
 public:
  Server(std::shared_ptr<Bridge> bridge, AiBridge::Limits limits) : bridge_(std::move(bridge)), limits_(limits) {}

  /// Binds the first free port of first ... last; answers it, or 0.
  int bind(int first, int last) {
    // Ports are tried in order. A failed candidate acceptor is simply discarded, so the first port
    // that opens, binds and listens wins.
    for (int port = first; port <= last; ++port) {
      asio::error_code error;
      const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
      tcp::acceptor candidate(io_);
      candidate.open(endpoint.protocol(), error);
      if (!error) candidate.bind(endpoint, error);
      if (!error) candidate.listen(asio::socket_base::max_listen_connections, error);
      if (!error) {
        const int bound = candidate.local_endpoint(error).port();
        if (!error) {
          acceptor_ = std::move(candidate);
          port_ = bound;
          return bound;
        }
      }
    }
    return 0;
  }

  /// The listener thread: serves until stop().
  void run() {
    // The first accept is queued before the loop runs, so io_ has work from the start.
    acceptNext();
    while (true) {
      // An exception thrown from a handler is logged and the loop resumes. run() returns normally
      // only once stop() has stopped io_.
      try {
        io_.run();
        return;
      } catch (const std::exception& error) {
        logTarget(kLogAiBridge)->error("a connection failed: {}", error.what());
      }
    }
  }

  /// Closes the listener and every connection; run() returns. Any thread.
  void stop() {
    // Everything happens on the listener thread, so the connection maps are never touched from
    // another thread.
    asio::post(io_, [this] {
      asio::error_code ignored;
      acceptor_.close(ignored);
      pause_.cancel();
      // Iterates over a copy, because close() erases entries from live_.
      const auto open = live_;
      for (const auto& [id, connection] : open) close(connection);
      // Makes io_.run() return even though the handlers of closed sockets are still queued.
      io_.stop();
    });
  }

  int port() const { return port_; }

 private:
  void acceptNext() {
    acceptor_.async_accept([this](asio::error_code error, tcp::socket socket) {
      // Once stop() has closed the acceptor, its aborted completion returns here without queuing
      // another accept.
      if (!acceptor_.is_open()) return;
      if (error) {
        // Out of descriptors or the like: try again shortly without holding the thread.
        pause_.expires_after(kAcceptPause);
        pause_.async_wait([this](asio::error_code e) {
          if (!e) acceptNext();
        });
        return;
      }
      admitConnection(std::move(socket));
      acceptNext();
    });
  }

  void admitConnection(tcp::socket socket) {
    // When the cap on connections still reading their head is reached, the oldest is closed to
    // make room, so slow clients cannot keep new ones out.
    if (reading_.size() >= limits_.maxReading) close(reading_.front());  // the oldest idle one
    auto connection = std::make_shared<Connection>(std::move(socket), nextId_++);
    live_.emplace(connection->id, connection);
    reading_.push_back(connection);
    // The stored position lets forgetReading erase the connection from reading_ directly.
    connection->readingAt = std::prev(reading_.end());
    // If the head and body are not complete by the deadline, reader.finish() decides on what has
    // arrived, usually as a refusal.
    connection->deadline.expires_after(limits_.readTimeout);
    connection->deadline.async_wait([this, connection](asio::error_code error) {
      if (!error && connection->phase == Connection::Phase::Reading) proceed(connection, connection->reader.finish());
    });
    readMore(connection);
  }

  void readMore(const ConnectionPtr& connection) {
    connection->socket.async_read_some(asio::buffer(connection->buffer),
                                       [this, connection](asio::error_code error, std::size_t got) {
                                         if (connection->phase != Connection::Phase::Reading) return;
                                         // An error, including end of stream, ends the input: the
                                         // reader judges what it has so far.
                                         proceed(connection, error ? connection->reader.finish()
                                                                   : connection->reader.feed({connection->buffer.data(), got}));
                                       });
  }

  void proceed(const ConnectionPtr& connection, RequestReader::Step step) {
    using Step = RequestReader::Step;
    if (step == Step::Refused) return respond(connection, connection->reader.refusal());
    if (step == Step::NeedMore) return readMore(connection);
    // No ticket means the head has not been checked yet. Once a ticket is held, later reads only
    // continue the body.
    if (!connection->ticket) {
      // The head is here: check it before a byte of the body is kept.
      if (auto refused = bridge_->admit(connection->reader.request(), port_)) return respond(connection, *refused);
      // The declared body length is reserved up front, before any of the body is stored.
      const std::size_t length = static_cast<std::size_t>(connection->reader.bodyLength());
      if (load_->inFlight.load() >= limits_.maxInFlight) {
        return respond(connection, plainResponse(503, "Too many connections"));
      }
      // For example, with a 64 MiB budget of which 60 MiB is already reserved, a request declaring
      // 8 MiB is refused.
      if (load_->bodyBytes.load() + length > limits_.bodyBudget) {
        return respond(connection, plainResponse(503, "Too many large requests at once; try again in a moment"));
      }
      connection->ticket = std::make_unique<Ticket>(load_, length);
      // Once admitted, the connection no longer counts as idle, so admitConnection cannot evict
      // it.
      forgetReading(connection);
      if (step == Step::HeadReady) {
        // Read size is the body length capped at 64 KiB and at least 1: 300 bytes reads 300, 0
        // reads 1, 1 MiB reads 64 KiB at a time.
        connection->buffer.assign(std::min(kBodyChunk, std::max<std::size_t>(length, 1)), 0);
        // The bytes that arrived with the head may already complete the body.
        step = connection->reader.readBody();
        if (step == Step::NeedMore) return readMore(connection);
      }
    }
    handle(connection);
  }

  // Hands the request to a thread of its own: it may wait a long time for the editor.
  void handle(const ConnectionPtr& connection) {
    // There is no deadline while the request thread works, since a tool may wait up to its own
    // timeout. The cancelled timer's handler sees an error and does nothing.
    connection->phase = Connection::Phase::Handling;
    connection->deadline.cancel();
    connection->buffer = {};
    try {
      // The thread holds the Server and only the connection's id, never the connection itself; the
      // request and ticket are moved into it.
      startThread([server = shared_from_this(), id = connection->id, request = std::move(connection->reader.request()),
                   ticket = std::move(connection->ticket)]() mutable {
        HttpResponse response;
        try {
          response = server->bridge_->route(request);
        } catch (const std::exception& error) {
          logTarget(kLogAiBridge)->error("a request failed: {}", error.what());
          response = plainResponse(500, "Internal error");
        }
        // The request and ticket are released before answering, so their bytes and slot return as
        // soon as routing ends.
        request = {};
        ticket.reset();
        server->answer(id, std::move(response));
      }).detach();
    } catch (const std::exception& error) {
      logTarget(kLogAiBridge)->error("no thread for a request: {}", error.what());
      respond(connection, plainResponse(503, "Too many connections"));
    }
  }

  // From a request thread: the answer goes out on the listener thread, unless the server stopped.
  void answer(std::uint64_t id, HttpResponse response) {
    // The answer is dropped if the Server is gone or the connection was closed in the meantime,
    // since live_ no longer holds its id.
    asio::post(io_, [weak = weak_from_this(), id, response = std::move(response)] {
      const auto server = weak.lock();
      if (!server) return;
      const auto found = server->live_.find(id);
      if (found != server->live_.end()) server->respond(found->second, response);
    });
  }

  // Writes the response, then reads and drops what the client still sends for a moment before
  // closing: closing with unread input would reset the connection and could lose the response.
  // Connections are taken by value here and in close(): a caller's reference may point into
  // reading_ or live_, which these change.
  void respond(ConnectionPtr connection, const HttpResponse& response) {
    if (connection->phase == Connection::Phase::Closed) return;
    // A refusal can come while the connection is still reading, so it leaves the reading list and
    // gives back any ticket.
    forgetReading(connection);
    connection->ticket.reset();
    connection->phase = Connection::Phase::Writing;
    asio::error_code ignored;
    // Pending reads are cancelled; their handlers see phase Writing and return.
    connection->socket.cancel(ignored);
    connection->out = formatResponse(response);
    expireIn(connection, limits_.writeTimeout);
    asio::async_write(connection->socket, asio::buffer(connection->out),
                      [this, connection](asio::error_code error, std::size_t) {
                        if (connection->phase != Connection::Phase::Writing) return;
                        connection->out = {};
                        if (error) return close(connection);
                        asio::error_code ignored;
                        // Half-closing tells the client the response is complete while this side
                        // still reads and drops its input.
                        connection->socket.shutdown(tcp::socket::shutdown_send, ignored);
                        connection->phase = Connection::Phase::Draining;
                        connection->buffer.assign(kHeadChunk, 0);
                        expireIn(connection, kDrainTime);
                        drain(connection);
                      });
  }

  void drain(const ConnectionPtr& connection) {
    connection->socket.async_read_some(asio::buffer(connection->buffer),
                                       [this, connection](asio::error_code error, std::size_t got) {
                                         if (connection->phase != Connection::Phase::Draining) return;
                                         // Closes on error or end of stream, after 1 MiB, or when
                                         // the drain deadline passes.
                                         connection->drained += got;
                                         if (error || connection->drained >= kDrainLimit) return close(connection);
                                         drain(connection);
                                       });
  }

  // Closes the connection when the deadline passes in its current phase.
  void expireIn(const ConnectionPtr& connection, std::chrono::steady_clock::duration time) {
    connection->deadline.expires_after(time);
    // Capturing the phase makes a timer set for an earlier phase do nothing if it fires after the
    // phase has moved on.
    connection->deadline.async_wait([this, connection, phase = connection->phase](asio::error_code error) {
      if (!error && connection->phase == phase) close(connection);
    });
  }

  void close(ConnectionPtr connection) {
    // Repeated calls are harmless; only the first one releases anything.
    if (connection->phase == Connection::Phase::Closed) return;
    connection->phase = Connection::Phase::Closed;
    asio::error_code ignored;
    connection->deadline.cancel();
    connection->socket.close(ignored);
    connection->ticket.reset();
    forgetReading(connection);
    // The Connection object lives on while queued handlers still hold it; they all see phase
    // Closed and return.
    live_.erase(connection->id);
  }

  void forgetReading(const ConnectionPtr& connection) {
    if (!connection->readingAt) return;
    const auto at = *connection->readingAt;
    connection->readingAt.reset();
    reading_.erase(at);
  }

  std::shared_ptr<Bridge> bridge_;
  AiBridge::Limits limits_;
  std::shared_ptr<Load> load_ = std::make_shared<Load>();
  // A concurrency hint of 1 matches the single listener thread that runs this context.
  asio::io_context io_{1};
  tcp::acceptor acceptor_{io_};
  asio::steady_timer pause_{io_};
  int port_ = 0;
  std::uint64_t nextId_ = 0;
  std::list<ConnectionPtr> reading_;                         // still reading their head, oldest first
  std::unordered_map<std::uint64_t, ConnectionPtr> live_;    // every open connection
};

// The running server and its listener thread: the handle kept under lock D.
struct Running {
  std::shared_ptr<Server> server;
  std::thread listener;
};

// Does nothing when a server already runs. Holding lifecycleLock keeps a concurrent stop from
// interleaving with the start.
void startServer(const std::shared_ptr<Bridge>& bridge) {
  std::lock_guard lifecycle(bridge->lifecycleLock);
  {
    std::lock_guard lock(bridge->serverLock);
    if (bridge->server) return;
  }
  const int first = bridge->configCopy().port;
  // The range is capped at 65535: if first were 65530 and kPortsTried 10, only 65530 to 65535
  // would be tried.
  const int last = std::min(first + AiBridge::kPortsTried - 1, 65535);
  auto server = std::make_shared<Server>(bridge, bridge->limits);
  const int bound = server->bind(first, last);
  // Only the error is recorded; status() reports it and `running` stays false.
  if (bound == 0) {
    std::lock_guard lock(bridge->errorLock);
    bridge->startError = fmt::format("Ports {}\u2013{} are busy", first, last);
    return;
  }
  // Another port was taken, so it is saved and the next start tries it first.
  if (bound != first) {
    {
      std::lock_guard lock(bridge->configLock);
      bridge->config.port = bound;
    }
    bridge->save();
  }
  auto running = std::make_unique<Running>();
  running->server = server;
  try {
    running->listener = startThread([server] { server->run(); });
  } catch (const std::exception& error) {
    std::lock_guard lock(bridge->errorLock);
    bridge->startError = std::string("The AI connection could not start: ") + error.what();
    return;
  }
  {
    // The handle is published only after the thread starts, then the running flag is set and any
    // earlier error is cleared.
    std::lock_guard lock(bridge->serverLock);
    bridge->server = std::move(running);
  }
  {
    std::lock_guard lock(bridge->runningLock);
    bridge->running = true;
    bridge->boundPort = bound;
  }
  {
    std::lock_guard lock(bridge->errorLock);
    bridge->startError.reset();
  }
  logTarget(kLogAiBridge)->info("AI connection listening on 127.0.0.1:{}", bound);
}

// The running flag and client name are cleared even when no server was running.
void stopServer(const std::shared_ptr<Bridge>& bridge) {
  std::lock_guard lifecycle(bridge->lifecycleLock);
  std::unique_ptr<Running> running;
  {
    std::lock_guard lock(bridge->serverLock);
    running = std::move(bridge->server);
  }
  {
    std::lock_guard lock(bridge->runningLock);
    bridge->running = false;
  }
  bridge->setClient("");
  if (!running) return;
  // The listener closes its port and every connection, then ends; requests still being handled
  // finish, and their answers are dropped.
  running->server->stop();
  // Waits for run() to return. Request threads already in progress keep the Server alive through
  // their shared_ptr until they finish.
  if (running->listener.joinable()) running->listener.join();
}

}  // namespace

// The configuration is loaded before the server can start, since startServer reads the port from
// it.
AiBridge::AiBridge(Options options) : state_(std::make_shared<State>()) {
  state_->configFile = std::move(options.configFile);
  state_->executable = std::move(options.executable);
  state_->events = std::move(options.events);
  state_->limits = options.limits;
  state_->config = loadAiConfig(state_->configFile);
  if (state_->config.enabled) startServer(state_);
}

// Stopping here joins the listener thread before AiBridge goes away.
AiBridge::~AiBridge() { stopServer(state_); }

ordered_json AiBridge::status() const { return state_->status(); }

// A level is taken only if isLevelName accepts it; an unknown name is silently ignored. After
// saving, the server is started or stopped to match `enabled`.
ordered_json AiBridge::set(std::optional<bool> enabled, std::optional<std::string> level) {
  bool on = false;
  {
    std::lock_guard lock(state_->configLock);
    if (enabled) state_->config.enabled = *enabled;
    if (level && isLevelName(*level)) state_->config.level = *level;
    on = state_->config.enabled;
  }
  state_->save();
  if (on) {
    startServer(state_);
  } else {
    stopServer(state_);
  }
  return state_->status();
}

// The new token is checked from the next request on, so clients holding the old one get 401 until
// they are given the new one.
ordered_json AiBridge::regenerate() {
  {
    std::lock_guard lock(state_->configLock);
    state_->config.token = newSecret(kTokenLength);
  }
  state_->save();
  return state_->status();
}

// Replaces the whole list. A non-empty list ends the "still starting" 503 answers of runToolCall.
void AiBridge::setTools(std::vector<ToolReg> tools) {
  std::lock_guard lock(state_->toolsLock);
  state_->tools = std::move(tools);
}

void AiBridge::reply(std::uint64_t id, json result) { state_->reply(id, std::move(result)); }

// The same head checks and routing, for a request that arrives without the socket layer, using the
// port of the running status.
HttpResponse AiBridge::serve(HttpRequest request) {
  if (auto refused = state_->admit(request, state_->runningStatus().second)) return *refused;
  return state_->route(request);
}

}  // namespace morl
