#include "host/ai_bridge.h"

#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/text.h"
#include "host/ai_token.h"
#include "host/http_message.h"
#include "host/logging.h"
#include "host/platform/platform.h"

namespace morl {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr const char* kInstructions =
    "Drives the Morl voxel editor that is open on this computer. Call get_scene first. Coordinates are integer voxel "
    "cells in the active object's local space, Y up. Colours are palette slots 1-255 (0 = empty). Each tool call is "
    "one undo step the user can undo. Use screenshot to look at your work.";
constexpr std::size_t kClientNameLimit = 40;
constexpr auto kListenerPoll = std::chrono::milliseconds(40);

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }
std::string dump(const ordered_json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Compares every byte of both texts, so the time taken says nothing about where they differ.
bool sameSecret(const std::string& given, const std::string& expected) {
  unsigned difference = given.size() == expected.size() ? 0u : 1u;
  const std::size_t length = std::max(given.size(), expected.size());
  for (std::size_t i = 0; i < length; ++i) {
    const auto a = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
    const auto b = static_cast<unsigned char>(i < expected.size() ? expected[i] : 0);
    difference |= static_cast<unsigned>(a ^ b);
  }
  return difference == 0;
}

struct CallFailure {
  int status;
  std::string message;
};

// A one-shot reply channel.
struct Channel {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<json> value;
};

}  // namespace

struct AiBridge::State {
  std::filesystem::path configFile;
  std::string executable;
  EventSink events;

  mutable std::mutex configLock;  // A
  AiConfig config;
  mutable std::mutex toolsLock;  // B
  std::vector<ToolReg> tools;
  mutable std::mutex pendingLock;  // C
  std::map<std::uint64_t, std::shared_ptr<Channel>> pending;
  std::atomic<std::uint64_t> nextCall{0};
  mutable std::mutex serverLock;  // D
  std::shared_ptr<std::atomic<bool>> stopFlag;
  mutable std::mutex errorLock;  // E
  std::optional<std::string> startError;
  mutable std::mutex runningLock;  // F
  bool running = false;
  int boundPort = 0;
  mutable std::mutex clientLock;  // G
  std::string client;
  std::atomic<int> connections{0};
  std::atomic<int> listeners{0};  // listener threads still running (a stopped one ends within a poll)

  /// Waits, briefly, until every stopped listener has let go of its port.
  void awaitListenersGone() const {
    for (int i = 0; i < 50 && listeners.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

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
    out["port"] = isRunning ? port : now.port;
    out["token"] = now.token;
    out["running"] = isRunning;
    out["error"] = error ? json(*error) : json(nullptr);
    out["exe"] = executable;
    out["client"] = clientName();
    out["tools"] = toolCount;
    return out;
  }

  void save() const { saveAiConfig(configFile, configCopy()); }

  // --- Tool calls -------------------------------------------------------------------------

  // Takes the arguments over: a call may carry megabytes of them, and copies cost more than the
  // parse did.
  std::variant<json, CallFailure> runToolCall(const std::string& name, json arguments) {
    std::optional<ToolReg> tool;
    bool none = false;
    {
      std::lock_guard lock(toolsLock);
      none = tools.empty();
      const auto found = std::find_if(tools.begin(), tools.end(), [&](const ToolReg& t) { return t.name == name; });
      if (found != tools.end()) tool = *found;
    }
    if (none) return CallFailure{503, "Morl is still starting; try again in a moment"};
    if (!tool) return CallFailure{404, "Unknown tool: " + name};
    const std::string level = configCopy().level;
    if (levelRank(level) < levelRank(tool->tier)) {
      return CallFailure{403, "Permission denied: " + name + " needs the \"" + levelLabel(tool->tier) +
                                  "\" level. Ask the user to raise it in Morl Settings > AI connection."};
    }
    if (!arguments.is_object()) return CallFailure{400, "arguments must be an object"};

    const std::uint64_t id = nextCall.fetch_add(1);
    auto channel = std::make_shared<Channel>();
    {
      std::lock_guard lock(pendingLock);
      pending[id] = channel;
    }
    raise("morl://ai-activity", {{"client", clientName()}, {"tool", name}});
    json call = {{"id", id}, {"name", name}, {"level", level}};
    call["arguments"] = std::move(arguments);
    raise("morl://ai-call", call);

    const std::uint64_t limit = std::clamp<std::uint64_t>(tool->timeoutMs.value_or(kDefaultTimeoutMs), 1000, 900'000);
    std::unique_lock wait(channel->mutex);
    if (channel->ready.wait_for(wait, std::chrono::milliseconds(limit), [&] { return channel->value.has_value(); })) {
      return std::move(*channel->value);
    }
    wait.unlock();
    {
      std::lock_guard lock(pendingLock);
      pending.erase(id);
    }
    return CallFailure{500, fmt::format("{} timed out after {} s", name, limit / 1000)};
  }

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
    channel->ready.notify_all();
  }

  std::vector<ToolReg> permittedTools() const {
    const int rank = levelRank(configCopy().level);
    std::lock_guard lock(toolsLock);
    std::vector<ToolReg> out;
    for (const ToolReg& tool : tools) {
      if (rank >= levelRank(tool.tier)) out.push_back(tool);
    }
    return out;
  }

  // --- MCP --------------------------------------------------------------------------------

  // One JSON-RPC message; nothing for a notification.
  std::optional<json> handleMessage(json& message, bool& initialized) {
    if (!message.is_object() || !message.contains("id")) return std::nullopt;
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string()) return std::nullopt;
    const json id = message["id"];
    json noParams = json::object();
    json& params = message.contains("params") ? message["params"] : noParams;
    const auto result = [&id](json value) { return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(value)}}; };
    const auto error = [&id](int code, std::string text) {
      return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", std::move(text)}}}};
    };
    const std::string name = method->get<std::string>();
    if (name == "ping") return result(json::object());
    if (name == "initialize") {
      static const std::vector<std::string> known = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
      std::string version = "2025-06-18";
      if (params.is_object()) {
        const auto asked = params.find("protocolVersion");
        if (asked != params.end() && asked->is_string() &&
            std::find(known.begin(), known.end(), asked->get<std::string>()) != known.end()) {
          version = asked->get<std::string>();
        }
      }
      std::string client = "AI client";
      if (params.is_object() && params.contains("clientInfo") && params["clientInfo"].is_object()) {
        const json& info = params["clientInfo"];
        if (info.contains("name") && info["name"].is_string() && !info["name"].get<std::string>().empty()) {
          client = cleanAndCut(info["name"].get<std::string>(), kClientNameLimit);
        }
      }
      setClient(client);
      raise("morl://ai-activity", {{"client", client}, {"tool", nullptr}});
      initialized = true;
      return result({{"protocolVersion", version},
                     {"capabilities", {{"tools", {{"listChanged", false}}}}},
                     {"serverInfo", {{"name", "morl"}, {"title", "Morl voxel editor"}, {"version", "0.1.0"}}},
                     {"instructions", kInstructions}});
    }
    if (name == "tools/list") {
      json list = json::array();
      for (const ToolReg& tool : permittedTools()) list.push_back(tool.definition);
      return result({{"tools", list}});
    }
    if (name == "tools/call") {
      std::string tool;
      json arguments = json::object();
      if (params.is_object()) {
        if (params.contains("name") && params["name"].is_string()) tool = params["name"].get<std::string>();
        if (params.contains("arguments")) arguments = std::move(params["arguments"]);
      }
      auto outcome = runToolCall(tool, std::move(arguments));
      if (auto* value = std::get_if<json>(&outcome)) return result(std::move(*value));
      const CallFailure& failure = std::get<CallFailure>(outcome);
      if (failure.status == 404) return error(-32602, failure.message);
      return result({{"content", json::array({{{"type", "text"}, {"text", failure.message}}})}, {"isError", true}});
    }
    if (name == "prompts/list") return result({{"prompts", json::array()}});
    if (name == "resources/list") return result({{"resources", json::array()}});
    return error(-32601, "Method not found: " + name);
  }

  HttpResponse postMcp(const std::string& body) {
    json message = json::parse(body, nullptr, false);
    if (message.is_discarded()) {
      return jsonResponse(400, dump(json{{"jsonrpc", "2.0"}, {"id", nullptr},
                                         {"error", {{"code", -32700}, {"message", "Parse error"}}}}));
    }
    bool initialized = false;
    HttpResponse response;
    if (message.is_array()) {
      json answers = json::array();
      for (json& element : message) {
        if (auto answer = handleMessage(element, initialized)) answers.push_back(std::move(*answer));
      }
      response = answers.empty() ? HttpResponse{202, "application/json", "", {}} : jsonResponse(200, dump(answers));
    } else {
      auto answer = handleMessage(message, initialized);
      response = answer ? jsonResponse(200, dump(*answer)) : HttpResponse{202, "application/json", "", {}};
    }
    if (initialized) response.headers.emplace_back("Mcp-Session-Id", newSecret(kSessionIdLength));
    return response;
  }

  HttpResponse postTool(const std::string& name, const std::string& body) {
    json arguments = json::object();
    if (!body.empty()) {
      arguments = json::parse(body, nullptr, false);
      if (arguments.is_discarded()) return plainResponse(400, "Body must be JSON");
    }
    {
      std::lock_guard lock(clientLock);
      if (client.empty()) client = "OpenAPI client";
    }
    auto outcome = runToolCall(name, std::move(arguments));
    if (auto* failure = std::get_if<CallFailure>(&outcome)) {
      return jsonResponse(failure->status, dump(json{{"ok", false}, {"error", failure->message}}));
    }
    const json& result = std::get<json>(outcome);
    std::vector<std::string> texts;
    json images = json::array();
    if (result.is_object() && result.contains("content") && result["content"].is_array()) {
      for (const json& item : result["content"]) {
        if (!item.is_object()) continue;
        const std::string type = item.value("type", "");
        if (type == "text" && item.contains("text") && item["text"].is_string()) texts.push_back(item["text"]);
        if (type == "image") images.push_back({{"mimeType", item.value("mimeType", "")}, {"data", item.value("data", "")}});
      }
    }
    std::string text;
    for (std::size_t i = 0; i < texts.size(); ++i) text += (i ? "\n" : "") + texts[i];
    const bool failed = result.is_object() && result.value("isError", false) == true;
    ordered_json out;
    out["ok"] = !failed;
    out["text"] = text;
    out["images"] = images;
    return jsonResponse(200, dump(out));
  }

  HttpResponse openApi(int port) const {
    ordered_json paths = ordered_json::object();
    for (const ToolReg& tool : permittedTools()) {
      const json& d = tool.definition;
      ordered_json operation;
      operation["operationId"] = tool.name;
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
    doc["security"] = json::array({{{"bearer", json::array()}}});
    return jsonResponse(200, dump(doc));
  }

  // --- HTTP -------------------------------------------------------------------------------

  HttpResponse route(const HttpRequest& request) {
    const int port = runningStatus().second;
    const std::string* host = request.header("host");
    if (!host || (*host != fmt::format("127.0.0.1:{}", port) && *host != fmt::format("localhost:{}", port))) {
      return plainResponse(403, "Bad host");
    }
    // There is no web view: no browser origin belongs to the editor.
    if (request.header("origin")) return plainResponse(403, "Browser origins are not allowed");
    const std::string* authorization = request.header("authorization");
    const bool schemeOk =
        authorization && (authorization->starts_with("Bearer ") || authorization->starts_with("bearer "));
    if (!schemeOk || !sameSecret(trimmed(authorization->substr(7)), configCopy().token)) {
      HttpResponse refused = plainResponse(401, "Missing or wrong token");
      refused.headers.emplace_back("WWW-Authenticate", "Bearer");
      return refused;
    }
    if (request.path == "/mcp") {
      if (request.method == "POST") return postMcp(request.body);
      if (request.method == "GET") {
        HttpResponse response = plainResponse(405, "No server-initiated stream; POST JSON-RPC here");
        response.headers.emplace_back("Allow", "POST, DELETE");
        return response;
      }
      if (request.method == "DELETE") {
        setClient("");
        raise("morl://ai-activity", {{"client", ""}, {"closed", true}});
        return plainResponse(200, "");
      }
    }
    if (request.path == "/openapi.json" && request.method == "GET") return openApi(port);
    if (request.method == "POST" && request.path.starts_with("/tools/") && request.path.size() > 7) {
      return postTool(request.path.substr(7), request.body);
    }
    return plainResponse(404, "Not found");
  }
};

namespace {

using Bridge = AiBridge::State;

// Writes the response and closes the connection. What the client still sends (a refused body, the
// rest of an oversized head) is read and dropped for a moment first: closing with unread input
// would reset the connection and could lose the response on its way.
void send(asio::ip::tcp::socket& socket, const HttpResponse& response) {
  constexpr std::size_t kDrainLimit = 1 << 20;
  const std::string bytes = formatResponse(response);
  asio::error_code error;
  asio::write(socket, asio::buffer(bytes), error);
  socket.shutdown(asio::ip::tcp::socket::shutdown_send, error);
  if (!error) {
    platform::setSocketReadTimeout(static_cast<std::intptr_t>(socket.native_handle()), 1);
    char sink[8192];
    std::size_t drained = 0;
    while (drained < kDrainLimit) {
      const std::size_t got = socket.read_some(asio::buffer(sink), error);
      if (error) break;
      drained += got;
    }
  }
  socket.close(error);
}

void serve(const std::shared_ptr<Bridge>& bridge, asio::ip::tcp::socket socket) {
  asio::error_code ignored;
  socket.non_blocking(false, ignored);
  platform::setSocketReadTimeout(static_cast<std::intptr_t>(socket.native_handle()), AiBridge::kReadTimeoutSeconds);
  auto request = readRequest([&socket](char* buffer, std::size_t size) -> long {
    asio::error_code error;
    const std::size_t got = socket.read_some(asio::buffer(buffer, size), error);
    if (error == asio::error::eof) return 0;
    if (error) return -1;
    return static_cast<long>(got);
  });
  if (auto* refused = std::get_if<HttpResponse>(&request)) {
    send(socket, *refused);
    return;
  }
  send(socket, bridge->route(std::get<HttpRequest>(request)));
}

// Serves one accepted connection on a thread of its own; refuses it when too many are live or
// no thread can be made.
void dispatch(const std::shared_ptr<Bridge>& bridge, asio::ip::tcp::socket socket) {
  if (bridge->connections.fetch_add(1) >= AiBridge::kMaxConnections) {
    bridge->connections.fetch_sub(1);
    send(socket, plainResponse(503, "Too many connections"));
    return;
  }
  auto shared = std::make_shared<asio::ip::tcp::socket>(std::move(socket));
  try {
    std::thread([bridge, shared] {
      try {
        serve(bridge, std::move(*shared));
      } catch (const std::exception& error) {
        logTarget(kLogAiBridge)->error("a connection failed: {}", error.what());
      } catch (...) {
        logTarget(kLogAiBridge)->error("a connection failed");
      }
      bridge->connections.fetch_sub(1);
    }).detach();
  } catch (const std::exception& error) {
    bridge->connections.fetch_sub(1);
    logTarget(kLogAiBridge)->error("no thread for a connection: {}", error.what());
    send(*shared, plainResponse(503, "Too many connections"));
  }
}

void listen(const std::shared_ptr<Bridge>& bridge, std::shared_ptr<asio::io_context> io,
            std::shared_ptr<asio::ip::tcp::acceptor> acceptor, std::shared_ptr<std::atomic<bool>> stop) {
  std::function<void()> acceptNext;
  acceptNext = [&] {
    acceptor->async_accept([&](asio::error_code error, asio::ip::tcp::socket socket) {
      if (!error) {
        dispatch(bridge, std::move(socket));
      } else if (error != asio::error::operation_aborted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      if (!stop->load()) acceptNext();
    });
  };
  acceptNext();
  while (!stop->load()) {
    io->run_for(kListenerPoll);
    if (io->stopped()) io->restart();
  }
  asio::error_code ignored;
  acceptor->close(ignored);
  io->run_for(kListenerPoll);  // lets the cancelled accept finish
}

void startServer(const std::shared_ptr<Bridge>& bridge) {
  {
    std::lock_guard lock(bridge->serverLock);
    if (bridge->stopFlag) return;
  }
  bridge->awaitListenersGone();  // a listener stopped just now still holds its port
  const int first = bridge->configCopy().port;
  const int last = std::min(first + AiBridge::kPortsTried - 1, 65535);
  auto io = std::make_shared<asio::io_context>(1);
  std::shared_ptr<asio::ip::tcp::acceptor> acceptor;
  int bound = 0;
  for (int port = first; port <= last && !acceptor; ++port) {
    auto candidate = std::make_shared<asio::ip::tcp::acceptor>(*io);
    asio::error_code error;
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
    candidate->open(endpoint.protocol(), error);
    if (!error) candidate->bind(endpoint, error);
    if (!error) candidate->listen(asio::socket_base::max_listen_connections, error);
    if (!error) {
      acceptor = candidate;
      bound = candidate->local_endpoint(error).port();
    }
  }
  if (!acceptor) {
    std::lock_guard lock(bridge->errorLock);
    bridge->startError = fmt::format("Ports {}\u2013{} are busy", first, last);
    return;
  }
  if (bound != first) {
    {
      std::lock_guard lock(bridge->configLock);
      bridge->config.port = bound;
    }
    bridge->save();
  }
  // The listener accepts asynchronously, so the socket never blocks the polling thread.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(bridge->serverLock);
    bridge->stopFlag = stop;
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
  try {
    bridge->listeners.fetch_add(1);
    std::thread([bridge, io, acceptor, stop] {
      try {
        listen(bridge, io, acceptor, stop);
      } catch (const std::exception& error) {
        logTarget(kLogAiBridge)->error("the AI connection stopped: {}", error.what());
      } catch (...) {
        logTarget(kLogAiBridge)->error("the AI connection stopped");
      }
      bridge->listeners.fetch_sub(1);
    }).detach();
  } catch (const std::exception& error) {
    bridge->listeners.fetch_sub(1);
    {
      std::lock_guard lock(bridge->serverLock);
      bridge->stopFlag.reset();
    }
    {
      std::lock_guard lock(bridge->runningLock);
      bridge->running = false;
    }
    std::lock_guard lock(bridge->errorLock);
    bridge->startError = std::string("The AI connection could not start: ") + error.what();
    return;
  }
  logTarget(kLogAiBridge)->info("AI connection listening on 127.0.0.1:{}", bound);
}

void stopServer(const std::shared_ptr<Bridge>& bridge) {
  std::shared_ptr<std::atomic<bool>> stop;
  {
    std::lock_guard lock(bridge->serverLock);
    stop = std::move(bridge->stopFlag);
    bridge->stopFlag.reset();
  }
  if (stop) stop->store(true);
  {
    std::lock_guard lock(bridge->runningLock);
    bridge->running = false;
  }
  bridge->setClient("");
}

}  // namespace

AiBridge::AiBridge(Options options) : state_(std::make_shared<State>()) {
  state_->configFile = std::move(options.configFile);
  state_->executable = std::move(options.executable);
  state_->events = std::move(options.events);
  state_->config = loadAiConfig(state_->configFile);
  if (state_->config.enabled) startServer(state_);
}

AiBridge::~AiBridge() {
  stopServer(state_);
  state_->awaitListenersGone();
}

ordered_json AiBridge::status() const { return state_->status(); }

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

ordered_json AiBridge::regenerate() {
  {
    std::lock_guard lock(state_->configLock);
    state_->config.token = newSecret(kTokenLength);
  }
  state_->save();
  return state_->status();
}

void AiBridge::setTools(std::vector<ToolReg> tools) {
  std::lock_guard lock(state_->toolsLock);
  state_->tools = std::move(tools);
}

void AiBridge::reply(std::uint64_t id, json result) { state_->reply(id, std::move(result)); }

}  // namespace morl
