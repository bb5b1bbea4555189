// The AI connection's server over real loopback sockets: the request limits and checks, the
// MCP and REST forms, tool calls answered by a stand-in editor, ports and settings.
#include "host/ai_bridge.h"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <array>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "host/ai_token.h"
#include "support/temp_dir.h"

namespace morl {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Result of one raw exchange: code is the three digits after "HTTP/1.1 " in the status line, and
// stays 0 when fewer than 13 bytes came back.
struct Reply {
  int code = 0;
  std::string head;  // status line and headers
  std::string body;
  bool closed = false;
};

// Sends raw bytes to the port (closing the sending side unless told not to) while reading the
// whole answer. Gives up after `guard`, so a server that never answers fails the test instead of
// hanging it; `closed` says whether the server closed the connection.
Reply sendRaw(int port, const std::string& bytes, bool closeSending = true, std::chrono::milliseconds guard = 10s) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  // Connects synchronously to the IPv4 loopback; a refused connection throws and fails the test.
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
  // Writing and reading at once: a server may answer (and stop reading) before all is sent.
  asio::async_write(socket, asio::buffer(bytes), [&](asio::error_code error, std::size_t) {
    // Half-closing after the write lets the server see end of input, for example on a body shorter
    // than its Content-Length; with closeSending false the server must rely on its own read
    // deadline.
    if (!error && closeSending) socket.shutdown(asio::ip::tcp::socket::shutdown_send, error);
  });
  std::string all;
  std::vector<char> buffer(65536);
  bool closed = false;
  // Reads are chained one after another into a 64 KiB buffer until an error, end of input
  // included, marks the connection closed.
  std::function<void()> readMore = [&] {
    socket.async_read_some(asio::buffer(buffer), [&](asio::error_code e, std::size_t got) {
      // Bytes that arrive together with the final error are kept before the chain stops.
      all.append(buffer.data(), got);
      if (e) {
        closed = true;
        return;
      }
      readMore();
    });
  };
  readMore();
  // Runs the write and the reads for at most `guard`; if the server neither answers nor closes,
  // closed stays false and the reply holds whatever arrived.
  io.run_for(guard);
  Reply reply;
  reply.closed = closed;
  // The head ends at the first blank line; without one the whole text becomes the head and the
  // body is empty.
  const std::size_t split = all.find("\r\n\r\n");
  reply.head = all.substr(0, split);
  reply.body = split == std::string::npos ? "" : all.substr(split + 4);
  // "HTTP/1.1 " is nine characters, so "HTTP/1.1 403 ..." yields 403.
  if (all.size() > 12) reply.code = std::stoi(all.substr(9, 3));
  return reply;
}

class AiBridgeTest : public ::testing::Test {
 protected:
  // Starts the bridge enabled on a port of its own, with `tools` and an editor that answers
  // every call by `answer` (no answer: the call is left waiting).
  void start(int port = 0, std::string level = "edit", AiBridge::Limits limits = {}) {
    AiConfig config;
    // The config is saved before the bridge is built, because the bridge is given only the file;
    // the 64-character token of 'a's is what post() and the tests send.
    config.enabled = true;
    config.level = std::move(level);
    config.token = std::string(64, 'a');
    // Port 0 lets the bridge pick; the port it actually bound is read back from status below.
    config.port = port;
    saveAiConfig(file(), config);
    bridge = std::make_unique<AiBridge>(AiBridge::Options{
        file(), "/usr/bin/morl", [this](const std::string& name, const json& payload) { onEvent(name, payload); },
        limits});
    this->port = bridge->status()["port"].get<int>();
    // ASSERT only returns from start, so callers wrap start in ASSERT_NO_FATAL_FAILURE to stop the
    // test as well.
    ASSERT_TRUE(bridge->status()["running"].get<bool>()) << bridge->status().dump();
  }

  void onEvent(const std::string& name, const json& payload) {
    {
      // Events are appended under the mutex, which tests also take before reading them.
      std::lock_guard lock(mutex);
      events.push_back({name, payload});
    }
    // Only call events are answered, and only when a test has set `answer`; otherwise the call
    // waits until its time-out.
    if (name == "morl://ai-call" && answer) {
      const std::uint64_t id = payload["id"].get<std::uint64_t>();
      json result = answer(payload);
      // The reply is sent from a detached thread rather than from inside the event callback; a
      // null result sends nothing.
      if (!result.is_null()) std::thread([this, id, result] { bridge->reply(id, result); }).detach();
    }
  }

  std::filesystem::path file() const { return dir / "ai-connection.json"; }

  std::string post(const std::string& path, const std::string& body, const std::string& extra = "") const {
    // Host names the loopback port the bridge checks, `extra` headers go before the blank line
    // that ends the head, and Content-Length is the body's byte count.
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " +
           std::string(64, 'a') + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
  }

  json rpc(const json& message) {
    const Reply reply = sendRaw(port, post("/mcp", message.dump()));
    EXPECT_EQ(reply.code, 200) << reply.head << reply.body;
    // Parsing without exceptions turns a malformed body into a discarded value instead of
    // throwing.
    return json::parse(reply.body, nullptr, false);
  }

  static ToolReg tool(std::string name, std::string tier, std::optional<std::uint64_t> timeoutMs = std::nullopt) {
    // The title becomes the OpenAPI summary, and the tier decides at which levels the tool is
    // listed and allowed.
    json definition = {{"name", name}, {"title", "Tool " + name}, {"description", "Does " + name},
                       {"inputSchema", {{"type", "object"}, {"properties", json::object()}}}};
    return {std::move(name), std::move(tier), std::move(definition), timeoutMs};
  }

  testing::TempDir dir;
  std::unique_ptr<AiBridge> bridge;
  int port = 0;
  std::function<json(const json&)> answer;
  std::mutex mutex;
  std::vector<std::pair<std::string, json>> events;
};

TEST_F(AiBridgeTest, RefusesBadRequestsWithTheRightStatus) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string token = "Authorization: Bearer " + std::string(64, 'a') + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    int code;
    std::string body;  // empty: not checked
    std::string header = "";
  };
  // Heads of exactly n bytes: request line, host, token, filler header, blank line.
  const auto headOf = [&](std::size_t n) {
    // The head with an empty filler value; its size is subtracted so the filler makes the whole
    // head exactly n bytes, for example a 120-byte fixed part gives 16,264 filler bytes for n =
    // 16,384.
    const std::string fixed = "GET /mcp HTTP/1.1\r\n" + host + token + "X-Filler: \r\n\r\n";
    return "GET /mcp HTTP/1.1\r\n" + host + token + "X-Filler: " + std::string(n - fixed.size(), 'x') + "\r\n\r\n";
  };
  const std::string notifications =
      R"([{"jsonrpc":"2.0","method":"notifications/initialized"},{"jsonrpc":"2.0","method":"x/y"}])";
  // A 405 shows a head that passed every check and was refused only because GET /mcp offers no
  // stream. The 8 MiB limit is 8,388,608 bytes, so one more is refused, and a length too large for
  // 64 bits is refused the same way; "+5" is read as 5.
  const Case cases[] = {
      {"wrong host", "POST /mcp HTTP/1.1\r\nHost: example.com:" + std::to_string(port) + "\r\n" + token + "\r\n", 403, "Bad host"},
      {"localhost is a good host", "GET /mcp HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n" + token + "\r\n", 405, ""},
      {"any origin", "GET /mcp HTTP/1.1\r\n" + host + token + "Origin: http://127.0.0.1:" + std::to_string(port) + "\r\n\r\n", 403,
       "Browser origins are not allowed"},
      {"no token", "GET /mcp HTTP/1.1\r\n" + host + "\r\n", 401, "Missing or wrong token", "WWW-Authenticate: Bearer"},
      {"scheme in capitals", "GET /mcp HTTP/1.1\r\n" + host + "Authorization: BEARER " + std::string(64, 'a') + "\r\n\r\n", 401, ""},
      {"wrong token", "GET /mcp HTTP/1.1\r\n" + host + "Authorization: bearer " + std::string(63, 'a') + "b\r\n\r\n", 401, ""},
      {"plus sign in the length", "POST /mcp HTTP/1.1\r\n" + host + token + "Content-Length: +5\r\n\r\n[1,2]", 202, ""},
      {"length beyond 64 bits", "POST /mcp HTTP/1.1\r\n" + host + token + "Content-Length: 1180591620717411303424\r\n\r\n", 413,
       "Request larger than 8 MB"},
      {"8 MiB + 1", "POST /mcp HTTP/1.1\r\n" + host + token + "Content-Length: 8388609\r\n\r\n", 413, "Request larger than 8 MB"},
      {"short body", "POST /mcp HTTP/1.1\r\n" + host + token + "Content-Length: 10\r\n\r\n[1,2]", 400, "Body shorter than Content-Length"},
      {"chunked", "POST /mcp HTTP/1.1\r\n" + host + token + "Transfer-Encoding: chunked\r\n\r\n5\r\n[1,2]\r\n0\r\n\r\n", 400,
       "Send a Content-Length body"},
      {"head of 16,384 bytes", headOf(16384), 405, ""},
      {"head of 16,385 bytes", headOf(16385), 413, "Headers too large"},
      {"GET /mcp with a query", "GET /mcp?x=1 HTTP/1.1\r\n" + host + token + "\r\n", 405,
       "No server-initiated stream; POST JSON-RPC here", "Allow: POST, DELETE"},
      {"unknown path", "GET /nothing HTTP/1.1\r\n" + host + token + "\r\n", 404, "Not found"},
      {"not JSON", "POST /mcp HTTP/1.1\r\n" + host + token + "Content-Length: 3\r\n\r\n{x}", 400, ""},
      {"a batch of notifications", "POST /mcp HTTP/1.1\r\n" + host + token + "Content-Length: " +
           std::to_string(notifications.size()) + "\r\n\r\n" + notifications, 202, ""},
  };
  // Each case uses a fresh connection, and SCOPED_TRACE names the case in any failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = sendRaw(port, c.request);
    EXPECT_EQ(reply.code, c.code) << reply.head;
    if (!c.body.empty()) {
      EXPECT_EQ(reply.body, c.body);
    }
    if (!c.header.empty()) {
      EXPECT_NE(reply.head.find(c.header), std::string::npos) << reply.head;
    }
    // Every answer, accepted or refused, asks to close the connection.
    EXPECT_NE(reply.head.find("Connection: close"), std::string::npos);
  }
  // A parse error is a JSON-RPC error with a null id.
  const Reply broken = sendRaw(port, "POST /mcp HTTP/1.1\r\n" + host + token + "Content-Length: 3\r\n\r\n{x}");
  // -32700 is JSON-RPC's parse error; the id is null because none could be read.
  EXPECT_EQ(json::parse(broken.body)["error"]["code"], -32700);
  EXPECT_TRUE(json::parse(broken.body)["id"].is_null());
}

TEST_F(AiBridgeTest, InitializeListAndCallTools) {
  ASSERT_NO_FATAL_FAILURE(start());
  bridge->setTools({tool("get_scene", "read"), tool("set_voxels", "edit"), tool("export", "save")});
  answer = [](const json& call) {
    return json{{"content", json::array({{{"type", "text"}, {"text", "ran " + call["name"].get<std::string>()}}})}};
  };

  // The client asks for a protocol revision the server does not know and sends a 45-character
  // name.
  const Reply init = sendRaw(port, post("/mcp", json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                                                     {"params", {{"protocolVersion", "2030-01-01"},
                                                                 {"clientInfo", {{"name", std::string(45, 'c')}}}}}}
                                                        .dump()));
  ASSERT_EQ(init.code, 200) << init.body;
  // The server answers with the revision it supports instead of echoing the requested one.
  EXPECT_EQ(json::parse(init.body)["result"]["protocolVersion"], "2025-06-18");
  EXPECT_NE(init.head.find("Mcp-Session-Id: "), std::string::npos);
  // The stored client name is cut to 40 characters.
  EXPECT_EQ(bridge->status()["client"], std::string(40, 'c'));

  const json list = rpc({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}});
  // Level edit allows the read and edit tiers, so two of the three tools are listed, in the order
  // setTools received them.
  ASSERT_EQ(list["result"]["tools"].size(), 2u) << "the save tool is not listed at level edit";
  EXPECT_EQ(list["result"]["tools"][1]["name"], "set_voxels");

  const json called = rpc({{"jsonrpc", "2.0"}, {"id", "x"}, {"method", "tools/call"},
                           {"params", {{"name", "set_voxels"}, {"arguments", {{"cells", json::array()}}}}}});
  // A string id is echoed back as given.
  EXPECT_EQ(called["id"], "x");
  EXPECT_EQ(called["result"]["content"][0]["text"], "ran set_voxels");

  const json denied = rpc({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "tools/call"}, {"params", {{"name", "export"}}}});
  // A tool above the level comes back as a tool result marked isError, not as a JSON-RPC error; an
  // unknown tool below is a -32602 error.
  EXPECT_TRUE(denied["result"]["isError"].get<bool>());
  EXPECT_EQ(denied["result"]["content"][0]["text"],
            "Permission denied: export needs the \"Edit and save files\" level. Ask the user to raise it in Morl "
            "Settings > AI connection.");
  const json unknown = rpc({{"jsonrpc", "2.0"}, {"id", 4}, {"method", "tools/call"}, {"params", {{"name", "nope"}}}});
  EXPECT_EQ(unknown["error"]["code"], -32602);
  EXPECT_EQ(unknown["error"]["message"], "Unknown tool: nope");
  const json notObject = rpc({{"jsonrpc", "2.0"}, {"id", 5}, {"method", "tools/call"},
                              {"params", {{"name", "get_scene"}, {"arguments", json::array()}}}});
  // Arguments that are not an object are reported as the tool's result text.
  EXPECT_EQ(notObject["result"]["content"][0]["text"], "arguments must be an object");
  EXPECT_EQ(rpc({{"jsonrpc", "2.0"}, {"id", 6}, {"method", "bogus"}})["error"]["message"], "Method not found: bogus");

  // The REST form and its description.
  const Reply rest = sendRaw(port, post("/tools/get_scene", ""));
  EXPECT_EQ(rest.code, 200);
  EXPECT_EQ(json::parse(rest.body), (json{{"ok", true}, {"text", "ran get_scene"}, {"images", json::array()}}));
  const Reply restDenied = sendRaw(port, post("/tools/export", "{}"));
  // In the REST form a tool above the level is refused with HTTP 403.
  EXPECT_EQ(restDenied.code, 403);
  EXPECT_FALSE(json::parse(restDenied.body)["ok"].get<bool>());
  const Reply api = sendRaw(port, "GET /openapi.json HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                       "\r\nAuthorization: Bearer " + std::string(64, 'a') + "\r\n\r\n");
  // The OpenAPI document lists only the tools allowed at the current level.
  const json doc = json::parse(api.body);
  EXPECT_EQ(doc["openapi"], "3.1.0");
  EXPECT_TRUE(doc["paths"].contains("/tools/set_voxels"));
  EXPECT_FALSE(doc["paths"].contains("/tools/export"));
  EXPECT_EQ(doc["paths"]["/tools/set_voxels"]["post"]["summary"], "Tool set_voxels");

  // Ending the session forgets the client.
  const Reply ended = sendRaw(port, "DELETE /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                         "\r\nAuthorization: Bearer " + std::string(64, 'a') + "\r\n\r\n");
  EXPECT_EQ(ended.code, 200);
  // After DELETE the status shows no client, and the last event passed to onEvent reports the
  // closed session.
  EXPECT_EQ(bridge->status()["client"], "");
  std::lock_guard lock(mutex);
  EXPECT_EQ(events.back().second, (json{{"client", ""}, {"closed", true}}));
}

TEST_F(AiBridgeTest, CallsWithoutToolsOrWithoutAReply) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Before any setTools call, a tool call is answered in the result text rather than with an
  // unknown-tool error.
  const json starting = rpc({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", "get_scene"}}}});
  EXPECT_EQ(starting["result"]["content"][0]["text"], "Morl is still starting; try again in a moment");

  // `answer` is unset here, so the editor never replies and the time-out has to run out.
  bridge->setTools({tool("stuck", "read", 500)});
  const auto begun = std::chrono::steady_clock::now();
  const json late = rpc({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"}, {"params", {{"name", "stuck"}}}});
  const auto waited = std::chrono::steady_clock::now() - begun;
  EXPECT_EQ(late["result"]["content"][0]["text"], "stuck timed out after 1 s");
  EXPECT_GE(waited, 1s) << "a limit under a second is raised to one";
  // The editor's answer after the time-out is dropped quietly.
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex);
    // The id of the last call event belongs to the call that timed out.
    for (const auto& [name, payload] : events) {
      if (name == "morl://ai-call") id = payload["id"].get<std::uint64_t>();
    }
  }
  // Nothing is checked after this; the late reply only has to return.
  bridge->reply(id, json{{"content", json::array()}});
}

TEST_F(AiBridgeTest, BusyPortsMoveToTheNextAndTheFileFollows) {
  asio::io_context io;
  // Binding port 0 gets a free port from the system, and it stays busy while holder lives.
  asio::ip::tcp::acceptor holder(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  const int busy = holder.local_endpoint().port();
  ASSERT_NO_FATAL_FAILURE(start(busy));
  EXPECT_NE(port, busy);
  // The settings file is rewritten with the port actually used.
  EXPECT_EQ(parseAiConfig([&] {
              std::ifstream in(file());
              return std::string(std::istreambuf_iterator<char>(in), {});
            }())->port,
            port);
#ifndef _WIN32  // Windows files have no permission bits: they take their folder's access rules
  // No group permission bits remain on the rewritten settings file.
  EXPECT_EQ(std::filesystem::status(file()).permissions() & std::filesystem::perms::group_all,
            std::filesystem::perms::none);
#endif
}

TEST_F(AiBridgeTest, NoFreePortAmongTheLastSix) {
  asio::io_context io;
  std::vector<std::unique_ptr<asio::ip::tcp::acceptor>> held;
  // All six top ports are held so the bridge finds none free; if another process already has one,
  // the test cannot set this up and skips.
  for (int p = 65530; p <= 65535; ++p) {
    auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(io);
    asio::error_code error;
    const asio::ip::tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(p));
    acceptor->open(at.protocol(), error);
    if (!error) acceptor->bind(at, error);
    if (!error) acceptor->listen(8, error);
    if (error) GTEST_SKIP() << "port " << p << " is taken by something else here";
    held.push_back(std::move(acceptor));
  }
  AiConfig config;
  config.enabled = true;
  config.token = std::string(64, 'a');
  config.port = 65530;
  saveAiConfig(file(), config);
  // No event callback is given; the bridge only has to report its state.
  AiBridge busy({file(), "", {}});
  EXPECT_FALSE(busy.status()["running"].get<bool>());
  // With all six held, the bridge reports that it is not running and names the range it tried.
  EXPECT_EQ(busy.status()["error"], "Ports 65530\u201365535 are busy");
}

// The peak memory of this process so far, where the system tells it.
std::optional<std::size_t> peakBytes() {
  // VmHWM is given in kB, so "VmHWM:   20480 kB" gives 20,971,520 bytes; stoul skips the leading
  // spaces and stops at " kB".
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  // Systems without this file, or without the line, give no figure.
  return std::nullopt;
}

// For example, depth 3 gives "[[[]]]", a valid document nested three levels deep.
std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(AiBridgeTest, SlowClientsAreAnsweredWhenTheDeadlinePasses) {
  AiBridge::Limits limits;
  // A short deadline makes each slow case below end in about 0.3 s.
  limits.readTimeout = 300ms;
  ASSERT_NO_FATAL_FAILURE(start(0, "edit", limits));
  const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " +
                           std::string(64, 'a') + "\r\n";
  struct Case {
    const char* name;
    std::string sent;
    std::string answer;
  };
  const Case cases[] = {
      {"nothing at all", "", "Bad request"},
      {"half a head", head, "Bad request"},
      {"half a body", head + "Content-Length: 10\r\n\r\n[1,2]", "Body shorter than Content-Length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = sendRaw(port, c.sent, false);  // the client keeps its side open and waits
    // Each case gets 400 and a closed connection once the read deadline passes; the body separates
    // an empty or unfinished head ("Bad request") from a body shorter than announced.
    EXPECT_EQ(reply.code, 400);
    EXPECT_EQ(reply.body, c.answer);
    EXPECT_TRUE(reply.closed);
  }
}

TEST_F(AiBridgeTest, IdleConnectionsDoNotKeepOthersOut) {
  ASSERT_NO_FATAL_FAILURE(start());
  asio::io_context io;
  std::vector<asio::ip::tcp::socket> idle;
  // The 600 connections send nothing and stay open while the ping is sent.
  for (int i = 0; i < 600; ++i) {
    idle.emplace_back(io).connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
  }
  const json pong = rpc({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}});
  EXPECT_EQ(pong["result"], json::object());
}

TEST_F(AiBridgeTest, PastTheReadingBoundTheOldestIdleConnectionIsClosed) {
  AiBridge::Limits limits;
  // At most four connections may be reading at once.
  limits.maxReading = 4;
  ASSERT_NO_FATAL_FAILURE(start(0, "edit", limits));
  asio::io_context io;
  std::vector<asio::ip::tcp::socket> idle;
  for (int i = 0; i < 6; ++i) {
    idle.emplace_back(io).connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
    std::this_thread::sleep_for(20ms);  // accepted in this order
  }
  // The two oldest are closed without an answer: their reads end.
  for (int i = 0; i < 2; ++i) {
    std::array<char, 16> buffer{};
    asio::error_code error;
    // A blocking read on each of the two oldest ends with end of file, showing the server closed
    // them without sending anything.
    idle[i].read_some(asio::buffer(buffer), error);
    EXPECT_EQ(error, asio::error::eof) << i;
  }
  // After closing them, the server still answers a new request.
  EXPECT_EQ(rpc({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}})["result"], json::object());
}

TEST_F(AiBridgeTest, DeepNestingIsRefusedAndTheServerLives) {
  ASSERT_NO_FATAL_FAILURE(start());
  bridge->setTools({tool("get_scene", "read")});
  answer = [](const json&) { return json{{"content", json::array()}}; };
  // 200,000 levels are placed both in the id and in the arguments.
  const std::string deep = nestedArrays(200'000);
  const std::string inId = R"({"jsonrpc":"2.0","id":)" + deep + R"(,"method":"tools/call","params":{"name":"get_scene"}})";
  const std::string inArguments =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_scene","arguments":{"a":)" + deep + "}}}";
  for (const std::string& body : {inId, inArguments}) {
    const Reply reply = sendRaw(port, post("/mcp", body));
    EXPECT_EQ(reply.code, 400);
    const json error = json::parse(reply.body);
    EXPECT_EQ(error["error"], (json{{"code", -32600}, {"message", "Nesting too deep"}}));
    // Even the second body, whose id is 1, is answered with a null id.
    EXPECT_TRUE(error["id"].is_null());
  }
  // The REST form refuses the same nesting with a plain-text body.
  const Reply rest = sendRaw(port, post("/tools/get_scene", R"({"a":)" + deep + "}"));
  EXPECT_EQ(rest.code, 400);
  EXPECT_EQ(rest.body, "Nesting too deep");
  // A ping afterwards shows the server survived all three requests.
  EXPECT_EQ(rpc({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "ping"}})["result"], json::object());
}

TEST_F(AiBridgeTest, ARefusedRequestsBodyIsNeverRead) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  // Answered at once from the head, without waiting for the 8 MiB announced.
  const Reply early = sendRaw(port, "POST /mcp HTTP/1.1\r\n" + host + "Content-Length: 8388608\r\n\r\n", false, 5s);
  // No token is sent, so the 401 comes from the head alone while the client keeps its side open.
  EXPECT_EQ(early.code, 401);

#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer's shadow memory hides what the server keeps";
#endif
  // Each client sends the whole 8 MiB body it announced, with a wrong token.
  const std::string request =
      "POST /mcp HTTP/1.1\r\n" + host + "Authorization: Bearer wrong\r\nContent-Length: 8388608\r\n\r\n" +
      std::string(8388608, '1');
  // Measured after the request string is built, so the test's own 8 MiB is already included in the
  // figure.
  const auto before = peakBytes();
  if (!before) GTEST_SKIP() << "no peak memory figure on this system";
  constexpr int kClients = 16;
  std::vector<std::thread> clients;
  std::atomic<int> refused{0};
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      if (sendRaw(port, request, true, 20s).code == 401) ++refused;
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(refused.load(), kClients);
  // The rise in peak memory must stay under a quarter of 16 × 8 MiB, that is 32 MiB, far below
  // what holding the refused bodies would take.
  EXPECT_LT(*peakBytes() - *before, std::size_t(kClients) * 8388608 / 4)
      << "the server kept the refused bodies";
}

TEST_F(AiBridgeTest, TheLoadIsBoundedInRequestsAndBodyBytes) {
  AiBridge::Limits limits;
  // At most two requests in flight, sharing 1 MiB of request bodies.
  limits.maxInFlight = 2;
  limits.bodyBudget = 1 << 20;
  ASSERT_NO_FATAL_FAILURE(start(0, "edit", limits));
  bridge->setTools({tool("stuck", "read", 1000)});  // the editor never answers: each call holds on for 1 s
  // Builds a call to the stuck tool whose arguments carry `padding` bytes, so padding sets the
  // body size.
  const auto stuckCall = [&](std::size_t padding) {
    return post("/mcp", json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                             {"params", {{"name", "stuck"}, {"arguments", {{"pad", std::string(padding, 'p')}}}}}}
                            .dump());
  };
  std::vector<std::thread> holders;
  for (int i = 0; i < 2; ++i) holders.emplace_back([&] { sendRaw(port, stuckCall(10)); });
  // Gives both holders time to be accepted and left waiting on the editor.
  std::this_thread::sleep_for(300ms);
  // A third request while two are held is refused with 503.
  const Reply third = sendRaw(port, stuckCall(10));
  EXPECT_EQ(third.code, 503);
  EXPECT_EQ(third.body, "Too many connections");
  for (std::thread& holder : holders) holder.join();

  // One body of about 700,000 bytes takes most of the 1,048,576-byte budget, so a second of the
  // same size cannot fit and is refused with 503.
  std::thread big([&] { sendRaw(port, stuckCall(700'000)); });
  std::this_thread::sleep_for(300ms);
  const Reply second = sendRaw(port, stuckCall(700'000));
  EXPECT_EQ(second.code, 503);
  big.join();
  // Once the first call has timed out its bytes are given back and the same size is accepted; a
  // timed-out call still answers 200 because the time-out is reported as a result.
  EXPECT_EQ(sendRaw(port, stuckCall(700'000)).code, 200) << "the budget is given back";
}

TEST_F(AiBridgeTest, ProtocolRevisions) {
  ASSERT_NO_FATAL_FAILURE(start());
  bridge->setTools({tool("get_scene", "read")});
  answer = [](const json&) { return json{{"content", json::array({{{"type", "text"}, {"text", "ok"}}})}}; };
  // This revision carries the version, capabilities and client info in params._meta instead of
  // through initialize.
  const json meta = {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"},
                     {"io.modelcontextprotocol/clientCapabilities", json::object()},
                     {"io.modelcontextprotocol/clientInfo", {{"name", "new client"}, {"version", "2"}}}};
  // Each stateless request repeats the revision both in params._meta and in the
  // MCP-Protocol-Version header, and names its method in Mcp-Method.
  const auto stateless = [&](const std::string& method, json params, const std::string& extra) {
    params["_meta"] = meta;
    return sendRaw(port, post("/mcp", json{{"jsonrpc", "2.0"}, {"id", "q"}, {"method", method}, {"params", params}}.dump(),
                              "MCP-Protocol-Version: 2026-07-28\r\nMcp-Method: " + method + "\r\n" + extra));
  };

  // An unknown revision in the header is refused with 400; the answer keeps the request's id, and
  // its message names a revision the server accepts.
  const Reply unknown = sendRaw(port, post("/mcp", R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})",
                                           "MCP-Protocol-Version: 2030-01-01\r\n"));
  EXPECT_EQ(unknown.code, 400);
  EXPECT_EQ(json::parse(unknown.body)["id"], 3);
  EXPECT_NE(json::parse(unknown.body)["error"]["message"].get<std::string>().find("2025-11-25"), std::string::npos);

  const Reply discover = stateless("server/discover", json::object(), "");
  ASSERT_EQ(discover.code, 200) << discover.body;
  const json found = json::parse(discover.body)["result"];
  EXPECT_EQ(found["supportedVersions"], json::array({"2026-07-28"}));
  EXPECT_EQ(found["capabilities"], (json{{"tools", json::object()}}));
  EXPECT_EQ(found["resultType"], "complete");
  EXPECT_EQ(discover.head.find("Mcp-Session-Id"), std::string::npos) << "no sessions in this revision";
  // The client name is taken from the _meta client info, without any initialize.
  EXPECT_EQ(bridge->status()["client"], "new client");

  const json list = json::parse(stateless("tools/list", json::object(), "").body)["result"];
  EXPECT_EQ(list["tools"].size(), 1u);
  // This revision adds caching hints to tools/list.
  EXPECT_EQ(list["ttlMs"], 0);
  EXPECT_EQ(list["cacheScope"], "private");

  // Mcp-Name agrees with params.name here; the mismatch below is answered with -32020 and the
  // request's id.
  const json called = json::parse(stateless("tools/call", {{"name", "get_scene"}}, "Mcp-Name: get_scene\r\n").body);
  EXPECT_EQ(called["result"]["resultType"], "complete");
  EXPECT_EQ(called["result"]["content"][0]["text"], "ok");

  const Reply mismatched = stateless("tools/call", {{"name", "get_scene"}}, "Mcp-Name: set_voxels\r\n");
  EXPECT_EQ(mismatched.code, 400);
  EXPECT_EQ(json::parse(mismatched.body)["error"]["code"], -32020);
  EXPECT_EQ(json::parse(mismatched.body)["id"], "q");
  // The newer header without the _meta envelope is answered with -32602.
  const Reply noEnvelope = sendRaw(port, post("/mcp", R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})",
                                              "MCP-Protocol-Version: 2026-07-28\r\n"));
  EXPECT_EQ(json::parse(noEnvelope.body)["error"]["code"], -32602);
  // A batch carrying the envelope but sent without the version header is refused as an invalid
  // request, -32600.
  const Reply batch = sendRaw(port, post("/mcp", json::array({json{{"jsonrpc", "2.0"}, {"id", 5}, {"method", "tools/list"},
                                                                   {"params", {{"_meta", meta}}}}})
                                                     .dump()));
  EXPECT_EQ(json::parse(batch.body)["error"]["code"], -32600);
}

TEST_F(AiBridgeTest, StartsAndStopsAreSerialisedAndAStoppedServerAnswersNothing) {
  ASSERT_NO_FATAL_FAILURE(start());
  std::vector<std::thread> togglers;
  // Six threads each switch the bridge on and off 15 times, starting out of step, while the level
  // stays unchanged.
  for (int t = 0; t < 6; ++t) {
    togglers.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) bridge->set((i + t) % 2 == 0, std::nullopt);
    });
  }
  for (std::thread& toggler : togglers) toggler.join();
  // Whatever order the toggles ran in, this last call leaves the bridge stopped.
  bridge->set(false, std::nullopt);
  EXPECT_FALSE(bridge->status()["running"].get<bool>());
  asio::io_context io;
  asio::ip::tcp::socket probe(io);
  asio::error_code error;
  // Connecting to the last port must fail once the bridge has stopped.
  probe.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)}, error);
  EXPECT_TRUE(error) << "nothing listens on the port once stopped";

  // Starting again may bind a different port, so the port is read back before the ping.
  bridge->set(true, std::nullopt);
  port = bridge->status()["port"].get<int>();
  EXPECT_EQ(rpc({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}})["result"], json::object());
}

#ifndef _WIN32
// Windows files have no permission bits: they take their folder's access rules.
TEST_F(AiBridgeTest, TheSettingsFileIsOwnerOnlyAfterEveryWrite) {
  {
    // The file is written with the default permissions, then read access for group and others is
    // added.
    std::ofstream(file()) << R"({"enabled": false, "level": "edit", "token": ")" << std::string(64, 'a') << R"(", "port": 0})";
  }
  std::filesystem::permissions(file(), std::filesystem::perms::others_read | std::filesystem::perms::group_read,
                               std::filesystem::perm_options::add);
  AiBridge quiet({file(), "", {}});
  // Changing only the level rewrites the file, which must then have no group or others bits.
  quiet.set(std::nullopt, "read");
  EXPECT_EQ(std::filesystem::status(file()).permissions() &
                (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}
#endif

TEST(AiConfigTest, BadFilesFallBackToDefaultsWithANewToken) {
  struct Case {
    const char* name;
    std::string text;
    bool kept;
  };
  // A 40-character token is long enough to keep, while "abc" is not.
  const std::string token(40, 'f');
  const Case cases[] = {
      {"good", R"({"enabled": true, "level": "save", "token": ")" + token + R"(", "port": 5000})", true},
      {"not JSON", "{", false},
      {"port as text", R"({"token": ")" + token + R"(", "port": "5000"})", false},
      {"port too large", R"({"token": ")" + token + R"(", "port": 70000})", false},
      {"negative port", R"({"token": ")" + token + R"(", "port": -1})", false},
      {"enabled as number", R"({"token": ")" + token + R"(", "enabled": 1})", false},
      {"short token", R"({"token": "abc"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto file = dir / "ai-connection.json";
    std::ofstream(file) << c.text;
    const AiConfig config = loadAiConfig(file);
    // Only the good file is kept as written.
    if (c.kept) {
      EXPECT_EQ(config.token, token);
      EXPECT_EQ(config.port, 5000);
    } else {
      // Every rejected file falls back to the default port, disabled, level edit and a fresh
      // 64-character token.
      EXPECT_EQ(config.port, kDefaultAiPort);
      EXPECT_FALSE(config.enabled);
      EXPECT_EQ(config.level, "edit");
      EXPECT_EQ(config.token.size(), 64u);
      // Saved at once, in the file's own layout.
      std::ifstream in(file);
      const std::string saved(std::istreambuf_iterator<char>(in), {});
      EXPECT_EQ(saved, aiConfigText(config));
      // The saved text starts with enabled, level and token in that order, indented by two spaces.
      EXPECT_EQ(saved.rfind("{\n  \"enabled\": false,\n  \"level\": \"edit\",\n  \"token\": ", 0), 0u) << saved;
    }
  }
}

TEST(AiTokenTest, SipHashMatchesPublishedVectorsAndSecretsAreFresh) {
  std::vector<std::uint8_t> message(15);
  // The message holds the bytes 0 through 14 in order.
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i);
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0F0E0D0C0B0A0908ULL;
  // sipHash takes the two key words, the message, then the compression and finalisation round
  // counts.
  EXPECT_EQ(sipHash(k0, k1, {}, 2, 4), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(sipHash(k0, k1, message, 2, 4), 0xa129ca6149be45e5ULL);
  EXPECT_EQ(sipHash(0, 0, {}), 0xd1fba762150c532cULL);  // SipHash-1-3, zero key, empty message

  // newSecret returns lowercase hex of the requested length; two drawn in a row differ.
  const std::string a = newSecret(kTokenLength), b = newSecret(kTokenLength);
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  // Session ids are 32 characters long.
  EXPECT_EQ(newSecret(kSessionIdLength).size(), 32u);
}

}  // namespace
}  // namespace morl
