// ai_bridge.h - The AI connection's server: a small HTTP/1.1 server on 127.0.0.1 that speaks
// MCP's JSON-RPC at "/mcp" and plain REST at "/tools/{name}", checks the Host header, refuses
// every browser origin, and wants the bearer token. Tool calls are not run here: each one is
// handed to the editor as the event "morl://ai-call" and waits (on its request's thread only)
// for the editor's reply.
//
// Threads: the listener thread does all socket input and output, asynchronously, each read and
// write against a deadline; a connection holds no thread while its request arrives or its answer
// leaves. Once a request has passed its checks and its body is in, it is handled on a thread of
// its own (at most `maxInFlight` at once), which may wait for the editor. The shared state lives
// in groups with their own locks, never held while waiting or doing socket input or output;
// every thread owns a share of the state, so it outlives the AiBridge object if a request is
// still being handled. Starting and stopping are serialised; a stopped server answers nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/ai_config.h"
#include "host/http_message.h"

namespace morl {

/// One tool the editor offers.
struct ToolReg {
  std::string name;
  std::string tier;               // the lowest level that may call it
  nlohmann::json definition;      // the MCP tool definition as listed to clients
  std::optional<std::uint64_t> timeoutMs;
};

class AiBridge {
 public:
  static constexpr int kPortsTried = 20;
  static constexpr std::uint64_t kDefaultTimeoutMs = 60'000;

  /// What one client, or many, may cost the server.
  struct Limits {
    std::chrono::milliseconds readTimeout{30'000};   // the whole request must arrive within it
    std::chrono::milliseconds writeTimeout{30'000};  // the whole answer must leave within it
    std::size_t maxReading = 4096;    // connections still reading; past it the oldest is closed
    std::size_t maxInFlight = 512;    // requests being handled; past it 503
    std::size_t bodyBudget = 64u << 20;  // bytes of bodies held at once; past it 503
  };

  /// Events for the editor ("morl://ai-call", "morl://ai-activity"), raised on bridge threads.
  using EventSink = std::function<void(const std::string& name, const nlohmann::json& payload)>;

  struct Options {
    std::filesystem::path configFile;  // "ai-connection.json" in the app settings folder
    std::string executable;            // the running program's full path, for client set-up
    EventSink events;
    Limits limits = {};
  };

  /// Loads (or makes) the settings and starts the server when they say it is enabled.
  explicit AiBridge(Options options);
  /// Stops the server; connections being served finish on their own.
  ~AiBridge();
  AiBridge(const AiBridge&) = delete;
  AiBridge& operator=(const AiBridge&) = delete;

  // The host commands.
  nlohmann::ordered_json status() const;  // ai_bridge_get
  nlohmann::ordered_json set(std::optional<bool> enabled, std::optional<std::string> level);
  nlohmann::ordered_json regenerate();
  void setTools(std::vector<ToolReg> tools);
  /// Answers a pending call; a reply for a call that is not pending is dropped.
  void reply(std::uint64_t id, nlohmann::json result);

  /// Answers one request as the server does once it has arrived, checks included, without a
  /// socket (for fuzzing the protocol handling). Tool calls wait for the editor as usual.
  HttpResponse serve(HttpRequest request);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace morl
