#include "host/stdio_relay.h"

#include <asio.hpp>

#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "host/ai_config.h"
#include "host/http_message.h"
#include "host/platform/platform.h"

namespace morl {
namespace {

using nlohmann::json;

constexpr int kRelayReadTimeoutSeconds = 960;

struct Exchange {
  int status = 0;
  std::string body;
};

// One POST of the line; fails with the reason.
Result<Exchange> post(const RelaySettings& settings, const std::string& line, std::string& session) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  asio::error_code error;
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(settings.port)}, error);
  if (error) return fail(error.message());
  platform::setSocketReadTimeout(static_cast<std::intptr_t>(socket.native_handle()), kRelayReadTimeoutSeconds);
  std::string request = fmt::format(
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\nContent-Type: application/json\r\n"
      "Accept: application/json, text/event-stream\r\nContent-Length: {}\r\nConnection: close\r\n",
      settings.port, settings.token, line.size());
  if (!session.empty()) request += "Mcp-Session-Id: " + session + "\r\n";
  request += "\r\n" + line;
  asio::write(socket, asio::buffer(request), error);
  if (error) return fail(error.message());
  std::string response;
  char buffer[16384];
  while (true) {
    const std::size_t got = socket.read_some(asio::buffer(buffer), error);
    response.append(buffer, got);
    if (error == asio::error::eof) break;
    if (error) return fail(error.message());
  }
  const std::size_t split = response.find("\r\n\r\n");
  if (split == std::string::npos) return fail("bad response");
  Exchange exchange;
  const std::string head = response.substr(0, split);
  const std::size_t firstSpace = head.find(' ');
  if (firstSpace != std::string::npos) {
    exchange.status = std::atoi(head.substr(firstSpace + 1, 3).c_str());
  }
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos) {
    const std::size_t next = head.find("\r\n", at + 2);
    const std::string header = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    const std::size_t colon = header.find(':');
    if (colon != std::string::npos && asciiLower(trimmed(header.substr(0, colon))) == "mcp-session-id") {
      session = trimmed(header.substr(colon + 1));
    }
    at = next;
  }
  exchange.body = response.substr(split + 4);
  return exchange;
}

void writeError(std::ostream& out, const json& id, const std::string& message) {
  const json error = {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32000}, {"message", message}}}};
  out << error.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
}

}  // namespace

RelaySettings relaySettings(const Environment& env, const std::filesystem::path& configFile) {
  RelaySettings settings;
  std::optional<AiConfig> config;
  if (auto bytes = platform::readRegularFile(configFile, 1 << 20, "1 MB")) {
    config = parseAiConfig(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  }
  std::optional<int> port;
  if (const auto it = env.vars.find("MORL_MCP_PORT"); it != env.vars.end()) {
    if (const auto value = parseDecimal(it->second); value && *value <= 65535) port = static_cast<int>(*value);
  }
  settings.port = port ? *port : config ? config->port : kDefaultAiPort;
  if (const auto it = env.vars.find("MORL_MCP_TOKEN"); it != env.vars.end()) {
    settings.token = it->second;
  } else if (config) {
    settings.token = config->token;
  }
  return settings;
}

void relayLines(std::istream& in, std::ostream& out, const RelaySettings& settings) {
  std::string session;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (trimmed(line).empty()) continue;
    json id;
    bool hasId = false;
    const json message = json::parse(line, nullptr, false);
    if (message.is_object() && message.contains("id")) {
      id = message["id"];
      hasId = true;
    }
    auto exchange = post(settings, line, session);
    if (!exchange) {
      if (hasId) {
        writeError(out, id,
                   fmt::format("Can't reach Morl on 127.0.0.1:{} ({}). Open Morl and turn on Settings > AI connection.",
                               settings.port, exchange.error()));
      }
      continue;
    }
    if (exchange->status == 200 && !exchange->body.empty()) {
      out << exchange->body << '\n' << std::flush;
    } else if (exchange->status != 202 && hasId) {
      writeError(out, id, fmt::format("Morl refused the request ({}): {}", exchange->status, exchange->body));
    }
  }
}

}  // namespace morl
