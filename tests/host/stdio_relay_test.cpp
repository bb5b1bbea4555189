// The stdio relay against a stand-in server that records each request and answers from a script,
// and against a port where nothing listens.
#include "host/stdio_relay.h"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/ai_config.h"
#include "support/temp_dir.h"

namespace morl {
namespace {

using nlohmann::json;

// Answers each connection with the next scripted response and keeps what it was sent.
class ScriptedServer {
 public:
  // Port 0 lets the system pick a free loopback port, which port() reads back. The thread serves
  // one connection per scripted response, in order, and with an empty list it accepts none.
  explicit ScriptedServer(std::vector<std::string> responses) : acceptor_(io_, {asio::ip::make_address_v4("127.0.0.1"), 0}) {
    thread_ = std::thread([this, responses = std::move(responses)] {
      for (const std::string& response : responses) {
        asio::ip::tcp::socket socket(io_);
        acceptor_.accept(socket);
        std::string request;
        char buffer[4096];
        asio::error_code error;
        // The head, then as many body bytes as it announces.
        while (request.find("\r\n\r\n") == std::string::npos && !error) {
          // Reads until the blank line that ends the head, whatever the chunk sizes.
          request.append(buffer, socket.read_some(asio::buffer(buffer), error));
        }
        // 16 is the length of "Content-Length: ", so the header must be sent in exactly that
        // spelling.
        const std::size_t length = std::stoul(request.substr(request.find("Content-Length: ") + 16));
        // Body bytes so far are the total less the head and the four bytes of "\r\n\r\n".
        while (request.size() - request.find("\r\n\r\n") - 4 < length && !error) {
          request.append(buffer, socket.read_some(asio::buffer(buffer), error));
        }
        requests.push_back(request);
        asio::write(socket, asio::buffer(response), error);
      }
    });
  }
  // Joining waits until every scripted response has been sent, so a test that sends fewer requests
  // than responses would block here.
  ~ScriptedServer() { thread_.join(); }
  int port() const { return acceptor_.local_endpoint().port(); }

  std::vector<std::string> requests;

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

// Builds a complete reply whose Content-Length matches the body; extra is placed as raw header
// lines before the blank line. For example, response(202, "") carries Content-Length: 0 and no
// body.
std::string response(int code, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(code) + " X\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// Parses each output line as its own JSON value, so any stray non-JSON line fails the test.
std::vector<json> outputLines(const std::string& out) {
  std::vector<json> lines;
  std::istringstream stream(out);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(json::parse(line));  // throws on a line that is not JSON
  return lines;
}

TEST(StdioRelayTest, RelaysLinesAndCarriesTheSessionId) {
  const std::string initialized = R"({"jsonrpc":"2.0","id":1,"result":{}})";
  const std::string listed = R"({"jsonrpc":"2.0","id":2,"result":{"tools":[]}})";
  // The session header comes in odd case with padding, yet requests[2] must carry "Mcp-Session-Id:
  // abc123", so the relay matches the name regardless of case and trims the value. The 202 for the
  // notification gives no output line, and the 401 body becomes the error message.
  std::vector<std::string> script = {response(200, initialized, "mcp-session-ID:  abc123 \r\n"), response(202, ""),
                                     response(200, listed), response(401, "Missing or wrong token"),
                                     response(500, "oops")};
  ScriptedServer server(script);
  const std::string first = R"({"jsonrpc":"2.0","id":1,"method":"initialize"})";
  std::istringstream in(first + "\n   \n"
                        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                        "\n"
                        R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
                        "\r\n"
                        R"({"jsonrpc":"2.0","id":"q","method":"tools/list"})"
                        "\n"
                        R"(not json)"
                        "\n");
  std::ostringstream out;
  relayLines(in, out, {server.port(), "tok"});
  // Six input lines give five requests; "not json" is still sent, and its 500 reply produces no
  // output because it has no id.
  ASSERT_EQ(server.requests.size(), 5u) << "the blank line is skipped";
  // The first request goes out before any session id is known.
  EXPECT_EQ(server.requests[0].find("Mcp-Session-Id"), std::string::npos);
  EXPECT_NE(server.requests[2].find("\r\nMcp-Session-Id: abc123\r\n"), std::string::npos) << server.requests[2];
  // rfind(..., 0) == 0 checks that the request starts with exactly this head, in this header
  // order, followed by the line as its body.
  EXPECT_EQ(server.requests[0].rfind("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                         "\r\nAuthorization: Bearer tok\r\nContent-Type: application/json\r\n"
                                         "Accept: application/json, text/event-stream\r\nContent-Length: " +
                                         std::to_string(first.size()) + "\r\nConnection: close\r\n\r\n" + first,
                                     0),
            0u)
      << server.requests[0];

  const std::vector<json> lines = outputLines(out.str());
  ASSERT_EQ(lines.size(), 3u) << out.str();
  EXPECT_EQ(lines[0], json::parse(initialized));
  EXPECT_EQ(lines[1], json::parse(listed));
  EXPECT_EQ(lines[2], (json{{"jsonrpc", "2.0"}, {"id", "q"},
                            {"error", {{"code", -32000}, {"message", "Morl refused the request (401): Missing or wrong token"}}}}))
      << "a line without an id gets nothing back, even when refused";
}

TEST(StdioRelayTest, NothingListeningAnswersRequestsOnly) {
  // Binding and then closing a probe yields a port that nothing listens on for the relay.
  int port = 0;
  {
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
    port = probe.local_endpoint().port();
  }
  std::istringstream in(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                        "\n"
                        R"({"jsonrpc":"2.0","id":7,"method":"ping"})"
                        "\n");
  std::ostringstream out;
  relayLines(in, out, {port, ""});
  const std::vector<json> lines = outputLines(out.str());
  // The notification gets no reply; only the request with id 7 is answered with -32000.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["id"], 7);
  EXPECT_EQ(lines[0]["error"]["code"], -32000);
  const std::string message = lines[0]["error"]["message"];
  // Only the start and end are fixed, since the middle holds the connect error text.
  EXPECT_EQ(message.rfind("Can't reach Morl on 127.0.0.1:" + std::to_string(port) + " (", 0), 0u) << message;
  EXPECT_TRUE(message.ends_with("). Open Morl and turn on Settings > AI connection.")) << message;
}

// Accepts connections and takes their requests, but answers nothing (or one byte now and then)
// until it is destroyed.
class StallingServer {
 public:
  // Accepts one connection and announces a 100000-byte body. Every 50 ms it then sends either
  // nothing or one byte, until stop_ is set, so the relay never gets a full answer.
  explicit StallingServer(bool dribble) : acceptor_(io_, {asio::ip::make_address_v4("127.0.0.1"), 0}) {
    thread_ = std::thread([this, dribble] {
      asio::ip::tcp::socket socket(io_);
      acceptor_.accept(socket);
      const std::string bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, ' ');
      for (std::size_t at = 0; !stop_.load() && at < bytes.size(); ++at) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        asio::error_code error;
        if (dribble) asio::write(socket, asio::buffer(bytes.data() + at, 1), error);
      }
    });
  }
  // Setting stop_ first lets the loop end within one 50 ms sleep, so join returns.
  ~StallingServer() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(StdioRelayTest, AnEditorThatStallsEndsTheExchangeAtTheDeadline) {
  // A byte every 50 ms never leaves a read idle for 300 ms, so passing in the dribble case shows
  // that the deadline covers the whole exchange.
  for (const bool dribble : {false, true}) {
    SCOPED_TRACE(dribble ? "one byte every 50 ms" : "silent");
    StallingServer server(dribble);
    std::istringstream in(R"({"jsonrpc":"2.0","id":9,"method":"tools/list"})" "\n");
    std::ostringstream out;
    RelaySettings settings{server.port(), "tok"};
    settings.timeout = std::chrono::milliseconds(300);
    relayLines(in, out, settings);
    const std::vector<json> lines = outputLines(out.str());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["id"], 9);
    // The 300 ms deadline is shown as "0.3 s".
    EXPECT_EQ(lines[0]["error"]["message"],
              "Can't reach Morl on 127.0.0.1:" + std::to_string(server.port()) +
                  " (no answer within 0.3 s). Open Morl and turn on Settings > AI connection.");
  }
}

TEST(StdioRelayTest, LinesTooDeepOrTooLongAreAnsweredWithoutBeingSent) {
  ScriptedServer server({});
  // The first line nests 200000 arrays deep. The second is 8 MiB plus one space, one byte over the
  // limit, and is answered even though an all-space line is otherwise skipped as blank.
  std::istringstream in(R"({"jsonrpc":"2.0","id":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}\n" +
                        std::string(8 * 1024 * 1024 + 1, ' ') + "\n");
  std::ostringstream out;
  relayLines(in, out, {server.port(), "tok"});
  const std::vector<json> lines = outputLines(out.str());
  ASSERT_EQ(lines.size(), 2u);
  // The id is null because the deep line could not be read far enough to find one.
  EXPECT_EQ(lines[0], (json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32600}, {"message", "Nesting too deep"}}}}));
  EXPECT_EQ(lines[1]["error"]["message"], "Morl refused the request (413): Request larger than 8 MB");
  // Neither line reached the server; with no scripted responses it accepted no connection.
  EXPECT_TRUE(server.requests.empty());
}

TEST(StdioRelayTest, StatelessLinesCarryTheHeadersTheirBodiesImply) {
  const std::string answer = R"({"jsonrpc":"2.0","id":1,"result":{"resultType":"complete","content":[]}})";
  ScriptedServer server({response(200, answer)});
  // The relay adds headers taken from the body: the protocol version from params._meta, the
  // method, and params.name.
  const std::string line =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_scene","_meta":{)"
      R"("io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}}}})";
  std::istringstream in(line + "\n");
  std::ostringstream out;
  relayLines(in, out, {server.port(), "tok"});
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_NE(server.requests[0].find("\r\nMCP-Protocol-Version: 2026-07-28\r\nMcp-Method: tools/call\r\n"
                                    "Mcp-Name: get_scene\r\n\r\n"),
            std::string::npos)
      << server.requests[0];
  EXPECT_EQ(outputLines(out.str()).at(0), json::parse(answer));
}

// relaySettings takes MORL_MCP_PORT and MORL_MCP_TOKEN first, then the config file, and otherwise
// port 47332 with an empty token. A port with a leading plus is accepted, while one out of range
// or not a number is ignored, leaving the file's or default values.
TEST(StdioRelayTest, SettingsComeFromTheEnvironmentThenTheFile) {
  testing::TempDir dir;
  const auto file = dir / "ai-connection.json";
  AiConfig config;
  config.token = std::string(64, 'b');
  config.port = 5000;
  saveAiConfig(file, config);
  struct Case {
    const char* name;
    // std::less<> makes the map searchable by string_view without building a std::string.
    std::map<std::string, std::string, std::less<>> vars;
    bool withFile;
    int port;
    std::string token;
  };
  const Case cases[] = {
      {"file", {}, true, 5000, std::string(64, 'b')},
      {"no file", {}, false, 47332, ""},
      {"environment", {{"MORL_MCP_PORT", "+6000"}, {"MORL_MCP_TOKEN", "t"}}, true, 6000, "t"},
      {"port out of range", {{"MORL_MCP_PORT", "70000"}}, true, 5000, std::string(64, 'b')},
      {"port not a number", {{"MORL_MCP_PORT", "60x"}}, false, 47332, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Environment env;
    env.vars = c.vars;
    const RelaySettings settings = relaySettings(env, c.withFile ? file : dir / "missing.json");
    EXPECT_EQ(settings.port, c.port);
    EXPECT_EQ(settings.token, c.token);
  }
}

}  // namespace
}  // namespace morl
