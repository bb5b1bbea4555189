/*
 * Bridges standard input and output to the editor's HTTP endpoint on 127.0.0.1. relaySettings
 * resolves the port and token from the environment first, then from the config file. relayLines
 * reads each line, answers oversized or over-nested lines itself, and hands the rest to post. post
 * sends one HTTP/1.1 request and splits the reply into status, body and any session id. relayLines
 * keeps a single session string across calls, so a session id set by one answer is sent on every
 * later request.
 */
#include "host/stdio_relay.h"

#include <asio.hpp>

#include <array>
#include <functional>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_input.h"
#include "core/text.h"
#include "host/ai_config.h"
#include "host/http_message.h"
#include "host/mcp_revisions.h"
#include "host/platform/platform.h"

namespace morl {
namespace {

using nlohmann::json;

using asio::ip::tcp;

struct Exchange {
  int status = 0;
  std::string body;
};

// One POST of the line, under one deadline for the whole exchange; fails with the reason.
Result<Exchange> post(const RelaySettings& settings, const std::string& line, const json& message,
                      std::string& session) {
  // Connection: close makes the end of the socket stream mark the end of the answer, so the reply
  // is read until EOF rather than by length.
  std::string request = fmt::format(
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\nContent-Type: application/json\r\n"
      "Accept: application/json, text/event-stream\r\nContent-Length: {}\r\nConnection: close\r\n",
      settings.port, settings.token, line.size());
  if (!session.empty()) request += "Mcp-Session-Id: " + session + "\r\n";
  for (const auto& [name, value] : statelessHeaders(message)) request += name + ": " + value + "\r\n";
  // The blank line ends the headers, and the input line itself is the body, matching the
  // Content-Length above.
  request += "\r\n" + line;

  // All work runs on a local io_context in this thread. The connect, write and read handlers chain
  // into one another, and io.run returns once none is pending.
  asio::io_context io;
  tcp::socket socket(io);
  asio::steady_timer deadline(io);
  std::string response;
  std::optional<std::string> failure;
  std::array<char, 16384> buffer{};
  // stop keeps only the first reason. Closing the socket and cancelling the timer end every
  // pending operation, so io.run can return, and each later handler sees failure set and returns
  // at once.
  const auto stop = [&](std::string reason) {
    if (!failure) failure = std::move(reason);
    asio::error_code ignored;
    socket.close(ignored);
    deadline.cancel();
  };
  std::function<void()> readMore = [&] {
    socket.async_read_some(asio::buffer(buffer), [&](asio::error_code error, std::size_t got) {
      if (failure) return;
      // The size check comes before the append, so the kept answer never exceeds
      // kMaxRelayResponse.
      if (response.size() + got > kMaxRelayResponse) return stop("the answer is larger than 64 MB");
      response.append(buffer.data(), got);
      // EOF is the normal end here. The last chunk has already been appended, and cancelling the
      // deadline lets io.run return.
      if (error == asio::error::eof) {
        deadline.cancel();
        return;
      }
      if (error) return stop(error.message());
      readMore();
    });
  };
  deadline.expires_after(settings.timeout);
  deadline.async_wait([&](asio::error_code error) {
    // A cancelled timer calls back with an error, so only a real expiry stops the exchange. The
    // division by 1000.0 shows, for example, 1500 ms as "1.5 s".
    if (!error) stop(fmt::format("no answer within {} s", settings.timeout.count() / 1000.0));
  });
  socket.async_connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(settings.port)},
                       [&](asio::error_code error) {
                         if (failure) return;
                         if (error) return stop(error.message());
                         asio::async_write(socket, asio::buffer(request), [&](asio::error_code error, std::size_t) {
                           if (failure) return;
                           if (error) return stop(error.message());
                           readMore();
                         });
                       });
  io.run();
  if (failure) return fail(*failure);

  const std::size_t split = response.find("\r\n\r\n");
  if (split == std::string::npos) return fail("bad response");
  Exchange exchange;
  const std::string head = response.substr(0, split);
  const std::size_t firstSpace = head.find(' ');
  if (firstSpace != std::string::npos) {
    // The status is the three characters after the first space of the status line. For example,
    // "HTTP/1.1 202 Accepted" gives 202, and atoi yields 0 when those characters are not digits.
    exchange.status = std::atoi(head.substr(firstSpace + 1, 3).c_str());
  }
  // Each header starts after a CRLF, so the status line itself is skipped. Names compare without
  // regard to case and surrounding spaces, and a later Mcp-Session-Id overwrites an earlier one.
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

enum class LineRead { Ok, TooLong, End };

// One input line without its line break, keeping at most `limit` bytes of it: a longer line is
// read to its end and reported.
LineRead readLine(std::istream& in, std::string& line, std::size_t limit) {
  // Reads straight from the stream buffer one byte at a time, so bytes past the limit are consumed
  // and dropped up to the newline instead of being held.
  line.clear();
  std::streambuf* source = in.rdbuf();
  bool any = false, tooLong = false;
  while (true) {
    const int c = source->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      // Input that ends without a final newline still yields its last line; End is reported only
      // when nothing at all was read.
      in.setstate(std::ios::eofbit);
      if (!any) return LineRead::End;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (line.size() < limit) {
      line.push_back(static_cast<char>(c));
    } else {
      tooLong = true;
    }
  }
  return tooLong ? LineRead::TooLong : LineRead::Ok;
}

void writeError(std::ostream& out, const json& id, const std::string& message, int code = -32000) {
  const json error = {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
  // The replace handler turns invalid UTF-8 in the message into U+FFFD instead of throwing, and
  // the error goes out as one compact line.
  out << error.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
}

}  // namespace

RelaySettings relaySettings(const Environment& env, const std::filesystem::path& configFile) {
  RelaySettings settings;
  std::optional<AiConfig> config;
  // Only a successful read is parsed; otherwise config stays empty and the defaults below apply.
  if (auto bytes = platform::readRegularFile(configFile, 1 << 20, "1 MB")) {
    config = parseAiConfig(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  }
  std::optional<int> port;
  if (const auto it = env.vars.find("MORL_MCP_PORT"); it != env.vars.end()) {
    // A value that is not decimal or is above 65535 is ignored, so the port falls through to the
    // config file and then to kDefaultAiPort.
    if (const auto value = parseDecimal(it->second); value && *value <= 65535) port = static_cast<int>(*value);
  }
  settings.port = port ? *port : config ? config->port : kDefaultAiPort;
  // A set but empty MORL_MCP_TOKEN still overrides the file's token.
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
  while (true) {
    const LineRead read = readLine(in, line, kMaxRequestBody);
    if (read == LineRead::End) break;
    if (read == LineRead::TooLong) {
      writeError(out, nullptr, "Morl refused the request (413): Request larger than 8 MB");
      continue;
    }
    // A CRLF ending loses its CR here, so the line sent on to the editor has no trailing carriage
    // return.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (trimmed(line).empty()) continue;
    json id;
    bool hasId = false;
    auto parsed = parseJsonInput(line);
    // Only nesting that is too deep is caught here; any other parse failure is still forwarded as
    // the raw line.
    if (parsed.error == JsonInputError::TooDeep) {
      writeError(out, nullptr, "Nesting too deep", -32600);
      continue;
    }
    const json message = std::move(parsed.value);
    // Only an object with an id gets an error line when something fails. Notifications and
    // unparsable lines get no answer, as JSON-RPC requires for notifications.
    if (message.is_object() && message.contains("id")) {
      id = message["id"];
      hasId = true;
    }
    auto exchange = post(settings, line, message, session);
    if (!exchange) {
      if (hasId) {
        writeError(out, id,
                   fmt::format("Can't reach Morl on 127.0.0.1:{} ({}). Open Morl and turn on Settings > AI connection.",
                               settings.port, exchange.error()));
      }
      continue;
    }
    // A 200 with a body is copied through unchanged, and a 202 writes nothing. Any other outcome,
    // including a 200 with an empty body, becomes an error line when the message had an id.
    if (exchange->status == 200 && !exchange->body.empty()) {
      out << exchange->body << '\n' << std::flush;
    } else if (exchange->status != 202 && hasId) {
      writeError(out, id, fmt::format("Morl refused the request ({}): {}", exchange->status, exchange->body));
    }
  }
}

}  // namespace morl
