/*
 * Tests how Host runs its commands off the editor thread and answers on it. The fixture points the
 * home and state variables at a temporary folder and starts logging in the log folder derived from
 * them. It then builds an editor loop, a two-worker pool and a Host over them. Each Host command
 * takes a callback, and runUntil pumps the loop on the test thread until that callback has stored
 * its result. The tests check that app info reads the environment afresh on each call, that a long
 * logged error is cut and read back, and that the AI bridge commands and events make a full round
 * trip with a real HTTP client.
 */
#include "host/host.h"

#include <gtest/gtest.h>

#include <asio.hpp>

#include <future>

#include <nlohmann/json.hpp>

#include "host/ai_config.h"
#include "host/logging.h"
#include "host/platform/platform.h"
#include "support/temp_dir.h"

namespace morl {
namespace {

using morl::testing::readText;
using morl::testing::TempDir;
using namespace std::chrono_literals;

// Fixture shared by the Host tests; the Host reads `env` through a lambda, so a test can change
// the variables between calls and the next command sees the change.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same folders under either system's names for them.
    env.vars = {{"HOME", (tmp / "home").string()}, {"USERPROFILE", (tmp / "home").string()},
                {"XDG_STATE_HOME", (tmp / "state").string()}, {"LOCALAPPDATA", (tmp / "state").string()}};
    LogOptions options;
    // The variables above are set first, so the log folder resolves and the dereference has a
    // value; the log then lands where recentLogErrors can read it back.
    options.folder = *logFolder(env, platform::currentOs());
    options.console = LogConsole::None;
    ASSERT_TRUE(startLogging(options).ok());
  }
  void TearDown() override { stopLogging(); }

  // Runs the loop until `done` holds or five seconds pass.
  void runUntil(const std::function<bool()>& done) {
    // The loop runs at most 5000 times with a 1 ms wait each, which caps the wait at about five
    // seconds.
    for (int i = 0; i < 5000 && !done(); ++i) {
      loop.runPending();
      loop.waitForWork(1ms);
    }
    // If the condition never held, the test fails here rather than reading an empty result later.
    ASSERT_TRUE(done());
  }

  TempDir tmp;
  Environment env;
  SystemClock clock;
  // Members are built in declaration order, so the clock exists before the loop and the loop and
  // pool exist before the Host that takes them.
  EditorLoop loop{clock};
  WorkerPool pool{2};
  Host host{loop, pool, [this] { return env; }, platform::currentOs(), "Test OS"};
};

TEST_F(HostTest, AppInfoResolvesFoldersAtEachCall) {
  std::optional<Result<AppInfo>> info;
  host.appInfo([&](Result<AppInfo> r) {
    // The result is delivered on the editor thread, not on a worker.
    EXPECT_TRUE(loop.isEditorThread());
    info = std::move(r);
  });
  runUntil([&] { return info.has_value(); });
  ASSERT_TRUE(info->ok());
  EXPECT_EQ((*info)->version, "0.1.0");
  EXPECT_EQ((*info)->home, (tmp / "home").string());
  // The log folder is the state folder plus the app's folder name plus "logs".
  EXPECT_EQ((*info)->logDir, (tmp / "state" / "com.morl.app" / "logs").string());
  EXPECT_EQ((*info)->platform, "Test OS");
  EXPECT_FALSE((*info)->updaterConfigured);

  // Removing both home variables after the first call shows the second call resolves the folders
  // again instead of reusing the first answer.
  env.vars.erase("HOME");
  env.vars.erase("USERPROFILE");
  info.reset();
  host.appInfo([&](Result<AppInfo> r) { info = std::move(r); });
  runUntil([&] { return info.has_value(); });
  EXPECT_EQ((*info)->home, "");
}

TEST_F(HostTest, LoggedErrorsAreCutAndComeBackAsRecentErrors) {
  std::string message = "Open: ";
  // Each repeat adds two bytes, so the message is 6 + 20000 = 20006 bytes.
  for (int i = 0; i < 10000; ++i) message += "\xC3\xA9";
  bool logged = false;
  host.logError(message, [&](Result<void> r) { logged = r.ok(); });
  runUntil([&] { return logged; });

  std::optional<std::vector<std::string>> recent;
  host.recentLogErrors([&](Result<std::vector<std::string>> r) { recent = *r; });
  runUntil([&] { return recent.has_value(); });
  ASSERT_EQ(recent->size(), 1u);
  const std::string& line = recent->front();
  // The kept part is 7994 bytes: the 6-byte prefix and 3994 two-byte repeats, so the cut falls
  // between whole repeats. The frontend target and the ERROR level are added to the line.
  const std::string expectedTail = "[ERROR][morl::frontend] " + message.substr(0, 6 + 2 * 3994);
  ASSERT_GE(line.size(), expectedTail.size());
  // Only the tail is compared, because the line starts with a timestamp.
  EXPECT_EQ(line.substr(line.size() - expectedTail.size()), expectedTail);
}

TEST_F(HostTest, TheAiCommandsDriveTheBridgeAndItsEventsReachTheEditor) {
  using nlohmann::json;
  std::optional<Result<std::string>> answer;
  // Waits for the pending answer, parses its JSON and clears `answer` so the next command can be
  // awaited the same way.
  const auto take = [&] {
    runUntil([&] { return answer.has_value(); });
    EXPECT_TRUE(answer->ok()) << answer->error();
    const json status = json::parse(answer->value());
    answer.reset();
    return status;
  };
  host.aiBridgeGet([&](Result<std::string> r) { answer = std::move(r); });
  runUntil([&] { return answer.has_value(); });
  // Before startAiBridge is called, asking for the bridge's status is an error.
  EXPECT_FALSE(answer->ok()) << "no bridge before the host's set-up";
  answer.reset();

  // Both config variables name one folder, so the config is found under either system's naming.
  env.vars["XDG_CONFIG_HOME"] = env.vars["APPDATA"] = (tmp / "config").string();
  AiConfig config;
  config.token = std::string(64, 'e');
  config.port = 0;
  saveAiConfig(tmp / "config" / "com.morl.app" / kAiConfigFileName, config);
  host.startAiBridge();
  host.aiBridgeGet([&](Result<std::string> r) { answer = std::move(r); });
  json status = take();
  // Starting the bridge loads the config but does not run it; it runs only after aiBridgeSet
  // enables it.
  EXPECT_FALSE(status["running"].get<bool>());
  for (const char* key : {"enabled", "level", "port", "token", "running", "error", "exe", "client", "tools"}) {
    EXPECT_TRUE(status.contains(key)) << key;
  }

  // Enabling it with level "save" starts it, and the status reports that level.
  host.aiBridgeSet(true, "save", [&](Result<std::string> r) { answer = std::move(r); });
  status = take();
  EXPECT_TRUE(status["running"].get<bool>());
  EXPECT_EQ(status["level"], "save");
  // A null enable flag leaves the running state as it was, and the unknown level leaves "save" in
  // place.
  host.aiBridgeSet(std::nullopt, "admin", [&](Result<std::string> r) { answer = std::move(r); });
  EXPECT_EQ(take()["level"], "save") << "an unknown level is ignored";
  host.aiBridgeRegenerate([&](Result<std::string> r) { answer = std::move(r); });
  status = take();
  // Regenerating replaces the token and writes the new one to the config file, as the next line
  // reads back.
  EXPECT_NE(status["token"], std::string(64, 'e'));
  EXPECT_EQ(parseAiConfig(readText(tmp / "config" / "com.morl.app" / kAiConfigFileName))->token, status["token"]);

  // A forwarded call arrives as an event on the editor thread; the reply goes back through the
  // host command. With no tools registered the bridge answers "still starting" on its own.
  std::optional<std::string> call;
  host.listen("morl://ai-call", [&](const std::string& payload) {
    EXPECT_TRUE(loop.isEditorThread());
    call = payload;
  });
  bool registered = false;
  // The tool is registered first; without it the bridge would answer by itself instead of
  // forwarding the call.
  host.aiBridgeTools(R"([{"name":"ping_tool","tier":"read","definition":{"name":"ping_tool"}}])",
                     [&](Result<void> r) { registered = r.ok(); });
  runUntil([&] { return registered; });

  const int port = status["port"].get<int>();
  const std::string token = status["token"].get<std::string>();
  // The client runs on its own thread because the test thread must keep pumping the loop, or the
  // forwarded event and the reply would never be delivered.
  auto client = std::async(std::launch::async, [port, token] {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
    const std::string body = R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"ping_tool","arguments":{"a":1}}})";
    const std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nAuthorization: Bearer " + token + "\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    asio::write(socket, asio::buffer(request));
    std::string response;
    char buffer[4096];
    asio::error_code error;
    while (!error) response.append(buffer, socket.read_some(asio::buffer(buffer), error));
    // Drops the HTTP head and keeps the JSON-RPC body.
    return response.substr(response.find("\r\n\r\n") + 4);
  });
  runUntil([&] { return call.has_value(); });
  const json forwarded = json::parse(*call);
  EXPECT_EQ(forwarded["name"], "ping_tool");
  EXPECT_EQ(forwarded["arguments"], json({{"a", 1}}));
  // The forwarded call carries the level set earlier, along with the tool's name and arguments.
  EXPECT_EQ(forwarded["level"], "save");
  bool replied = false;
  // The reply is matched to the waiting request by the id taken from the forwarded event.
  host.aiBridgeReply(forwarded["id"].get<std::uint64_t>(), R"({"content":[{"type":"text","text":"pong"}]})",
                     [&](Result<void> r) { replied = r.ok(); });
  runUntil([&] { return replied; });
  // client.get() blocks until the HTTP response arrives, which the reply above lets the bridge
  // send.
  EXPECT_EQ(json::parse(client.get())["result"]["content"][0]["text"], "pong");
}

}  // namespace
}  // namespace morl
