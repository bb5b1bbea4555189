// ai_home.h - A temporary home in which the editor starts with its AI connection switched on,
// and JSON-RPC messages posted straight to that connection.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "e2e/process.h"
#include "host/ai_config.h"
#include "host/ai_token.h"
#include "support/temp_dir.h"

namespace morl::testing {

// A port nothing listens on right now.
inline int freePort() {
  asio::io_context io;
  asio::ip::tcp::acceptor probe(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  return probe.local_endpoint().port();
}

// One JSON-RPC message posted to the bridge; answers the response body ("" on failure).
inline std::string postMcp(int port, const std::string& token, const std::string& body) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  asio::error_code error;
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)}, error);
  if (error) return "";
  const std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nAuthorization: Bearer " + token + "\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  asio::write(socket, asio::buffer(request), error);
  std::string response;
  char buffer[8192];
  while (!error) response.append(buffer, socket.read_some(asio::buffer(buffer), error));
  const std::size_t split = response.find("\r\n\r\n");
  return split == std::string::npos ? "" : response.substr(split + 4);
}

// Runs a command and answers its standard output.
inline std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    ::pclose(pipe);
  }
  return out;
}

inline std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct AiHome {
  std::map<std::string, std::string> env;  // every folder the program might touch, inside the home
  std::filesystem::path settings;          // the connection's configuration file
  std::filesystem::path logFolder;
  std::string token;
  int port = 0;

  /// Folders inside `tmp`, and the connection enabled on a free port.
  explicit AiHome(const std::filesystem::path& tmp) {
    env = {{"HOME", (tmp / "home").string()},          {"USERPROFILE", (tmp / "home").string()},
           {"APPDATA", (tmp / "appdata").string()},    {"LOCALAPPDATA", (tmp / "localappdata").string()},
           {"XDG_CONFIG_HOME", (tmp / "config").string()}, {"XDG_DATA_HOME", (tmp / "data").string()},
           {"XDG_STATE_HOME", (tmp / "state").string()},   {"XDG_CACHE_HOME", (tmp / "cache").string()},
           {"XDG_DOCUMENTS_DIR", (tmp / "docs").string()}, {"PATH", "/usr/bin:/bin"}};
    const Target& target = Target::get();
    std::filesystem::path settingsFolder = tmp / "config" / "com.morl.app";
    logFolder = tmp / "state" / "com.morl.app" / "logs";
    if (target.windows()) {
      // The prefix's user folders belong to this test while it runs: clear what one before left.
      std::filesystem::remove_all(target.roamingAppData() / "com.morl.app");
      std::filesystem::remove_all(target.localAppData() / "com.morl.app");
      settingsFolder = target.roamingAppData() / "com.morl.app";
      logFolder = target.localAppData() / "com.morl.app" / "logs";
    }
    settings = settingsFolder / kAiConfigFileName;
    AiConfig config;
    config.enabled = true;
    config.token = newSecret(kTokenLength);
    config.port = freePort();
    saveAiConfig(settings, config);
    token = config.token;
  }

  /// Waits until the started program listens (the bound port is then in the settings file) and
  /// has registered its tools; answers what went wrong, or "" when it is ready.
  std::string waitUntilReady() {
    using namespace std::chrono_literals;
    const std::filesystem::path log = logFolder / "morl.log";
    for (int i = 0; i < 1000 && readText(log).find("AI connection listening") == std::string::npos; ++i) {
      std::this_thread::sleep_for(20ms);
    }
    const auto config = parseAiConfig(readText(settings));
    if (!config) return "the settings file cannot be read";
    port = config->port;
    if (readText(log).find("AI connection listening on 127.0.0.1:" + std::to_string(port)) == std::string::npos) {
      return "not listening:\n" + readText(log);
    }
    // The editor registers its tools right after start.
    for (int i = 0; i < 500; ++i) {
      const auto listed = nlohmann::json::parse(postMcp(port, token, R"({"jsonrpc":"2.0","id":0,"method":"tools/list"})"),
                                                nullptr, false);
      if (listed.is_object() && !listed["result"]["tools"].empty()) return "";
      std::this_thread::sleep_for(20ms);
    }
    return "the editor never registered its tools";
  }

  /// Runs the official MCP client from npm (tests/e2e/mcp/client.mjs, copied next to its
  /// node_modules under a name of `tag`'s own) over HTTP with `scenario`; answers what it printed,
  /// or "" when the client is not installed.
  std::string officialClient(const std::string& tag, const std::string& scenario) const {
    const std::filesystem::path npm = MORL_NPM_DIR;
    if (!std::filesystem::exists(npm / "node_modules" / "@modelcontextprotocol" / "sdk" / "package.json")) return "";
    const std::filesystem::path script = npm / ("client-" + tag + ".mjs");
    std::filesystem::copy_file(MORL_MCP_CLIENT, script, std::filesystem::copy_options::overwrite_existing);
    const std::string printed = commandOutput("cd " + shellQuoted(npm.string()) + " && node " +
                                              shellQuoted(script.filename().string()) + " http " + std::to_string(port) +
                                              " " + token + " " + shellQuoted(scenario) + " 2>&1");
    std::error_code ignored;
    std::filesystem::remove(script, ignored);
    return printed;
  }

  /// The tool's answer as JSON (its text parsed), or a discarded value.
  nlohmann::json callTool(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object()) const {
    const nlohmann::json request = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                                    {"params", {{"name", name}, {"arguments", arguments}}}};
    const auto answer = nlohmann::json::parse(postMcp(port, token, request.dump()), nullptr, false);
    if (!answer.is_object() || !answer["result"]["content"].is_array()) return nlohmann::json::value_t::discarded;
    return nlohmann::json::parse(answer["result"]["content"][0].value("text", ""), nullptr, false);
  }
};

}  // namespace morl::testing
