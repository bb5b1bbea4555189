// The AI connection end to end: "morl --headless" with the connection enabled in a temporary
// home, driven by the official MCP client from npm over Streamable HTTP and through
// "morl --mcp-stdio".
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <asio.hpp>

#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "e2e/ai_home.h"
#include "e2e/process.h"
#include "host/ai_bridge.h"
#include "host/ai_config.h"
#include "host/ai_token.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace morl {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using morl::testing::AiHome;
using morl::testing::Process;
using morl::testing::freePort;
using morl::testing::postMcp;
using morl::testing::shellQuoted;
using morl::testing::commandOutput;
using morl::testing::startMorl;
using morl::testing::Target;
using morl::testing::readText;
using morl::testing::TempDir;
using morl::testing::writeText;

// Starts "morl --headless" in the AiHome's folders with the connection enabled. It waits until the
// program listens and lists its tools before any test body runs, and stops the program afterwards.
class AiConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The home's values are copied into fixture members, so tests and subclasses can use them
    // directly.
    env = home.env;
    settings = home.settings;
    logFolder = home.logFolder;
    token = home.token;
    std::vector<std::string> arguments{"--headless"};
    // launchFiles is empty unless a subclass fills it before calling this SetUp. Each file goes
    // through Target::path before being passed on the command line.
    for (const std::string& file : launchFiles) arguments.push_back(Target::get().path(file));
    morl = startMorl(arguments, env, tmp / "out.txt", tmp / "err.txt");
    // waitUntilReady reads the bound port back from the settings file, so port can be taken from
    // the home only after it returns.
    const std::string failure = home.waitUntilReady();
    port = home.port;
    // A failed assertion here stops the test body from running. TearDown still runs and stops the
    // program.
    ASSERT_EQ(failure, "") << readText(tmp / "err.txt");
  }

  void TearDown() override {
    std::error_code ignored;
    // clientScript leaves its copy in the shared npm folder, so the copy is removed here.
    if (!script.empty()) fs::remove(script, ignored);
    // morl stays null when SetUp never got as far as starting the program.
    if (!morl) return;
    morl->signal(SIGTERM);
    // wait answers no value if the program is still running after 20 s, and that fails the test.
    EXPECT_TRUE(morl->wait(20s).has_value());
  }

  // The npm folder with the official client; the script is copied next to its node_modules
  // under a name of this test's own (tests run side by side).
  fs::path clientScript() {
    const fs::path npm = MORL_NPM_DIR;
    // Returns an empty path when the SDK is not installed, which the tests turn into a failed
    // assertion. script then stays empty, so TearDown removes nothing.
    if (!fs::exists(npm / "node_modules" / "@modelcontextprotocol" / "sdk" / "package.json")) return {};
    // The temporary folder's name makes the copy's name unique, so tests running side by side do
    // not overwrite each other's script.
    script = npm / ("client-" + tmp.path().filename().string() + ".mjs");
    fs::copy_file(MORL_MCP_CLIENT, script, fs::copy_options::overwrite_existing);
    return script;
  }

  // Checks the JSON that the client prints for its default scenario: the tool order, a write of
  // three voxels, its undo and a refused colour.
  void expectTheSession(const std::string& printed) {
    const json seen = json::parse(printed, nullptr, false);
    ASSERT_TRUE(seen.is_object()) << printed << readText(tmp / "err.txt");
    // The first 11 tools must come in this fixed order. More may follow, such as the cmd_ tools
    // counted in CommandToolsAndTheSceneCheck.
    const std::vector<std::string> tools = seen["tools"];
    ASSERT_GE(tools.size(), 11u);
    EXPECT_EQ(std::vector<std::string>(tools.begin(), tools.begin() + 11),
              (std::vector<std::string>{"get_scene", "get_voxels", "set_voxels", "fill_box", "fill_sphere", "set_palette",
                                        "add_object", "select_object", "check_scene", "undo", "redo"}));
    EXPECT_EQ(seen["wrote"], "Wrote 3 voxels in \"Model\"");
    EXPECT_EQ(seen["cellsBefore"], json::array());
    // The scene starts empty, and after the write exactly the three written cells are read back.
    EXPECT_EQ(seen["cellsAfter"], json::parse("[[1,1,1,5],[2,1,1,6],[2,3,1,7]]"));
    EXPECT_EQ(seen["undo"], "AI: Set voxels");
    EXPECT_EQ(seen["undid"], "Undid \"AI: Set voxels\"");
    // After the undo, the cells read back empty again.
    EXPECT_EQ(seen["restored"], json::array());
    EXPECT_TRUE(seen["refused"]["isError"].get<bool>());
    EXPECT_EQ(seen["refused"]["text"], "Colour must be a palette slot 0-255");
    EXPECT_EQ(seen["errors"], json::array());
  }

  // How "morl --mcp-stdio" is started, for the client's stdio transport.
  std::string relayCommand() const {
    const Target& target = Target::get();
    // On Windows, the target's command is serialized as JSON. Elsewhere the executable path alone
    // is passed.
    return target.windows() ? json(target.command()).dump() : std::string(MORL_EXECUTABLE);
  }

  TempDir tmp;
  // Declared after tmp because members are built in declaration order, so tmp already exists when
  // the home makes its folders from its path.
  AiHome home{tmp.path()};
  std::vector<std::string> launchFiles;  // opened at launch
  std::map<std::string, std::string> env;
  fs::path settings;
  fs::path logFolder;
  std::string token;
  // Filled from the home once SetUp has waited for it; this is the port the program actually
  // bound.
  int port = 0;
  // Set by clientScript; it stays empty when no copy was made.
  fs::path script;
  std::unique_ptr<Process> morl;
};

// Both generations of the official client: the legacy SDK settles on the newest legacy
// revision, the newer package on the stateless one.
struct Generation {
  const char* sdk;
  const char* revision;
};
// Each pair gives the value passed as MORL_MCP_SDK and the protocol revision that generation is
// expected to settle on.
constexpr Generation kGenerations[] = {{"1", "2025-11-25"}, {"2", "2026-07-28"}};

TEST_F(AiConnectionTest, OfficialClientsOverHttp) {
  ASSERT_FALSE(clientScript().empty()) << "the MCP client from npm is missing: run scripts/setup";
  for (const Generation& generation : kGenerations) {
    SCOPED_TRACE(generation.revision);
    // MORL_MCP_SDK picks the client generation, and standard error is merged so that failures show
    // in the printed text.
    const std::string printed = commandOutput("cd " + shellQuoted(script.parent_path().string()) + " && MORL_MCP_SDK=" +
                                       generation.sdk + " node " + shellQuoted(script.filename().string()) + " http " +
                                       std::to_string(port) + " " + token + " 2>&1");
    expectTheSession(printed);
    // Over HTTP, the revision is checked for both generations.
    EXPECT_EQ(json::parse(printed, nullptr, false).value("protocolVersion", json()), generation.revision) << printed;
  }
}

TEST_F(AiConnectionTest, OfficialClientsThroughTheStdioRelay) {
  ASSERT_FALSE(clientScript().empty()) << "the MCP client from npm is missing: run scripts/setup";
  json relayEnv = json::object();
  // The relay runs in a process the client starts, so it needs the same temporary home, adapted to
  // the target by Target::environment. Any sanitizer options are passed on as well.
  for (const auto& [name, value] : Target::get().environment(env)) relayEnv[name] = value;
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) relayEnv[name] = value;
  }
  for (const Generation& generation : kGenerations) {
    SCOPED_TRACE(generation.revision);
    const std::string printed = commandOutput("cd " + shellQuoted(script.parent_path().string()) + " && MORL_MCP_SDK=" +
                                       generation.sdk + " node " + shellQuoted(script.filename().string()) + " stdio " +
                                       shellQuoted(relayCommand()) + " " + shellQuoted(relayEnv.dump()) + " 2>&1");
    expectTheSession(printed);
    // Over stdio, only the newer package's revision is checked.
    if (std::string(generation.sdk) == "2") {
      EXPECT_EQ(json::parse(printed, nullptr, false).value("protocolVersion", json()), generation.revision) << printed;
    }
  }
}

TEST_F(AiConnectionTest, CommandToolsAndTheSceneCheck) {
  ASSERT_FALSE(clientScript().empty()) << "the MCP client from npm is missing: run scripts/setup";
  // The "commands" scenario lists the tools, then calls command tools and the scene check.
  const std::string printed = commandOutput("cd " + shellQuoted(script.parent_path().string()) + " && node " +
                                     shellQuoted(script.filename().string()) + " http " + std::to_string(port) + " " +
                                     token + " commands 2>&1");
  const json seen = json::parse(printed, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << printed;
  std::vector<std::string> tools = seen["tools"];
  // Tools whose names start with cmd_ are counted apart; everything else must be exactly the 11
  // fixed tools.
  const auto commandCount = std::count_if(tools.begin(), tools.end(), [](const std::string& t) { return t.starts_with("cmd_"); });
  EXPECT_EQ(tools.size() - static_cast<std::size_t>(commandCount), 11u) << "the fixed tools";
  EXPECT_GT(commandCount, 30);
  for (const char* listed : {"cmd_xf_rotate", "cmd_space_16", "cmd_shape_box", "cmd_obj_new"}) {
    EXPECT_NE(std::find(tools.begin(), tools.end(), listed), tools.end()) << listed;
  }
  // Skipped commands have no tool; File commands have one, but level "edit" does not list it.
  for (const char* absent : {"cmd_edit_undo", "cmd_edit_redo", "cmd_help_about", "cmd_help_report", "cmd_file_new"}) {
    EXPECT_EQ(std::find(tools.begin(), tools.end(), absent), tools.end()) << absent;
  }
  // A wrong argument value and an unknown argument are each refused with isError and a message
  // that names the argument.
  EXPECT_EQ(seen["badAxis"], (json{{"isError", true}, {"text", "\"axis\" must be \"x\", \"y\" or \"z\""}}));
  EXPECT_EQ(seen["extra"], (json{{"isError", true}, {"text", "Unknown argument \"extra\""}}));
  EXPECT_TRUE(seen["fileNew"]["isError"].get<bool>());
  // The tool is listed under cmd_file_new's scenario call but refused, with a message naming the
  // "Edit and save files" level.
  EXPECT_NE(seen["fileNew"]["text"].get<std::string>().find("\"Edit and save files\""), std::string::npos);
  EXPECT_FALSE(seen["space"]["isError"].get<bool>()) << seen["space"];

  const json issues = seen["check"]["issues"];
  // Exactly four issues are expected, in this order, each about one cell of the object "Model".
  ASSERT_EQ(issues.size(), 4u) << issues.dump(1);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"floating", "Floating clump of 1 voxel"},
      {"leak", "1 water voxel would leak"},
      {"edge", "1 water voxel open at the edge of the space box"},
      {"outside", "1 voxel outside the space box"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(issues[i]["kind"], expected[i].first);
    EXPECT_EQ(issues[i]["text"], expected[i].second);
    EXPECT_EQ(issues[i]["cells"], 1);
    EXPECT_EQ(issues[i]["name"], "Model");
  }
  EXPECT_EQ(issues[0]["sample"], json::parse("[[0,10,0]]"));
  EXPECT_EQ(issues[1]["sample"], json::parse("[[0,1,0]]")) << "the water cell open only upward is not listed";
  EXPECT_EQ(issues[2]["sample"], json::parse("[[7,1,3]]"));
  EXPECT_EQ(issues[3]["sample"], json::parse("[[12,0,0]]"));
}

// A sparse project of 27,000 chunks opened at launch: the scene is answered while its meshes
// are still being made.
class BigSceneTest : public AiConnectionTest {
 protected:
  // Builds 30 × 30 × 30 = 27,000 cells, each 32 apart on every axis. For example, x = 29 gives
  // 928.
  void SetUp() override {
    std::string cells;
    for (int x = 0; x < 30; ++x)
      for (int y = 0; y < 30; ++y)
        for (int z = 0; z < 30; ++z) cells += (cells.empty() ? "" : ",") + fmt::format("[{},{},{},1]", x * 32, y * 32, z * 32);
    writeText(tmp / "spread.morl", R"({"format":"morl","version":2,"objects":[{"id":"a","name":"Spread","cells":[)" + cells + "]}]}");
    // Set before the base SetUp runs, because that SetUp passes launchFiles as launch arguments.
    launchFiles = {(tmp / "spread.morl").string()};
    AiConnectionTest::SetUp();
  }
};

TEST_F(BigSceneTest, TheSceneIsAnsweredWhileItIsStillBeingMeshed) {
  const fs::path log = logFolder / "morl.log";
  // The program logs this line once every chunk has been meshed.
  const auto meshed = [&] { return readText(log).find("scene meshed: 27,000 chunks of 1 object") != std::string::npos; };
  bool opened = false;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  // get_scene is asked again and again, for at most 120 s, until the opened project shows up.
  while (!opened && std::chrono::steady_clock::now() < deadline) {
    const json answer = json::parse(
        postMcp(port, token, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_scene","arguments":{}}})"),
        nullptr, false);
    ASSERT_TRUE(answer.is_object());
    const json scene = json::parse(answer["result"]["content"][0]["text"].get<std::string>(), nullptr, false);
    // Until the file is loaded, the first object is missing or has another name, and the loop asks
    // again.
    opened = scene["objects"][0]["name"] == "Spread";
    if (opened) {
      EXPECT_EQ(scene["objects"][0]["voxels"], 27000);
      // The scene must be answered before meshing ends; if the meshed line is already in the log,
      // this fails.
      EXPECT_FALSE(meshed()) << "the scene was only answered once every chunk was meshed";
    }
  }
  ASSERT_TRUE(opened) << readText(log);
  bool done = false;
  // Then up to 6000 polls of 20 ms, about two minutes, wait for meshing to finish.
  for (int i = 0; i < 6000 && !done; ++i) {
    done = meshed();
    if (!done) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(done) << readText(log);
}

TEST_F(AiConnectionTest, TheRelayWritesOnlyJsonLines) {
  const fs::path in = tmp / "in.txt";
  // Four messages and a blank line are sent. The notification gets no answer, and neither does the
  // blank line, so three lines are expected back.
  writeText(in, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","clientInfo":{"name":"lines"}}})"
                "\n\n"
                R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                "\n"
                R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
                "\n"
                R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"get_scene","arguments":{}}})"
                "\n");
  // The relay connects to the program the fixture started, and its standard input is read from
  // this file.
  auto relay = startMorl({"--mcp-stdio"}, env, tmp / "relay-out.txt", tmp / "relay-err.txt", in);
  // The relay must end by itself within 20 s once its input runs out.
  const auto status = relay->wait(20s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  std::istringstream lines(readText(tmp / "relay-out.txt"));
  std::vector<json> answers;
  // Every line of standard output must parse as JSON.
  for (std::string line; std::getline(lines, line);) {
    answers.push_back(json::parse(line, nullptr, false));
    EXPECT_FALSE(answers.back().is_discarded()) << "not JSON: " << line;
  }
  ASSERT_EQ(answers.size(), 3u) << readText(tmp / "relay-out.txt");
  EXPECT_EQ(answers[0]["result"]["serverInfo"]["name"], "morl");
  EXPECT_GT(answers[1]["result"]["tools"].size(), 11u);
  EXPECT_EQ(answers[2]["id"], 3);
  // Info logging went to standard error and the log file, never between the lines.
  EXPECT_NE(readText(tmp / "relay-err.txt").find("relaying standard input"), std::string::npos);
}

// The server's refusals as the official client sees them, against a bridge in this process whose
// "editor" never answers.
TEST(AiBridgeClientTest, RefusalsAndTimeOutsReachTheClient) {
  TempDir tmp;
  const fs::path npm = MORL_NPM_DIR;
  ASSERT_TRUE(fs::exists(npm / "node_modules" / "@modelcontextprotocol" / "sdk" / "package.json"))
      << "the MCP client from npm is missing: run scripts/setup";
  const fs::path script = npm / ("client-" + tmp.path().filename().string() + ".mjs");
  fs::copy_file(MORL_MCP_CLIENT, script, fs::copy_options::overwrite_existing);

  AiConfig config;
  config.enabled = true;
  config.token = newSecret(kTokenLength);
  config.port = freePort();
  saveAiConfig(tmp / kAiConfigFileName, config);
  // The bridge runs inside this test process, using the settings just saved. No editor answers its
  // calls, so only the bridge's own refusals and time-outs come back.
  AiBridge bridge({tmp / kAiConfigFileName, "", {}});
  const auto definition = [](const std::string& name) {
    return json{{"name", name}, {"title", name}, {"description", name},
                {"inputSchema", {{"type", "object"}, {"properties", json::object()}}}};
  };
  bridge.setTools({{"save_files", "save", definition("save_files"), std::nullopt},
                   {"stuck", "read", definition("stuck"), 500}});
  // The bridge reports the port it bound. The HTTP runs use it directly, and the relays get it
  // through MORL_MCP_PORT.
  const int port = bridge.status()["port"].get<int>();

  // For the stdio runs, the relay is given the port and token through these variables, and folders
  // inside the temporary directory.
  json relayEnv = {{"HOME", (tmp / "home").string()}, {"PATH", "/usr/bin:/bin"},
                   {"XDG_CONFIG_HOME", (tmp / "config").string()}, {"XDG_STATE_HOME", (tmp / "state").string()},
                   {"MORL_MCP_PORT", std::to_string(port)}, {"MORL_MCP_TOKEN", config.token}};
  const std::string node = "cd " + shellQuoted(npm.string()) + " && node " + shellQuoted(script.filename().string());
  // modernNode is the same command with MORL_MCP_SDK=2 put before node. For example, "cd '/npm' &&
  // node 'c.mjs'" becomes "cd '/npm' && MORL_MCP_SDK=2 node 'c.mjs'".
  const std::string modern = "MORL_MCP_SDK=2 " + node.substr(node.find("node "));
  const std::string modernNode = node.substr(0, node.find("node ")) + modern;
  // Four runs: the legacy and the newer client, each over HTTP and through the stdio relay, all
  // with the "limits" scenario.
  for (const std::string& command :
       {node + " http " + std::to_string(port) + " " + config.token + " limits 2>&1",
        node + " stdio " + shellQuoted(MORL_EXECUTABLE) + " " + shellQuoted(relayEnv.dump()) + " limits 2>&1",
        modernNode + " http " + std::to_string(port) + " " + config.token + " limits 2>&1",
        modernNode + " stdio " + shellQuoted(MORL_EXECUTABLE) + " " + shellQuoted(relayEnv.dump()) + " limits 2>&1"}) {
    // The trace shows the command from " && " on, leaving out the npm folder.
    SCOPED_TRACE(command.substr(command.find(" && ")));
    const json seen = json::parse(commandOutput(command), nullptr, false);
    ASSERT_TRUE(seen.is_object());
    // Only stuck is listed, because save_files needs a level above the one in force.
    EXPECT_EQ(seen["tools"], json::array({"stuck"})) << "the save tool is not listed at level edit";
    EXPECT_TRUE(seen["denied"]["isError"].get<bool>());
    EXPECT_EQ(seen["denied"]["text"],
              "Permission denied: save_files needs the \"Edit and save files\" level. Ask the user to raise it in Morl "
              "Settings > AI connection.");
    EXPECT_TRUE(seen["stuck"]["isError"].get<bool>());
    EXPECT_EQ(seen["stuck"]["text"], "stuck timed out after 1 s");
    // The elapsed time of the stuck call must be at least the one second the message names.
    EXPECT_GE(seen["stuck"]["ms"].get<int>(), 1000);
    EXPECT_EQ(seen["errors"], json::array());
  }
  std::error_code ignored;
  fs::remove(script, ignored);
}

}  // namespace
}  // namespace morl
