// The AI connection over loopback HTTP: set_voxels with 100,000 voxels through the bridge and
// the editor's tool (round trip), tools/list from 200 connections at once, and a ping behind
// 4,000 idle connections.
#include <benchmark/benchmark.h>

#include <asio.hpp>
#include <malloc.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "ai/ai_connection.h"
#include "ai/ai_tools.h"
#include "core/clock.h"
#include "core/editor_loop.h"
#include "core/worker_pool.h"
#include "host/ai_config.h"
#include "host/host.h"
#include "host/ai_token.h"
#include "model/project.h"

namespace morl {
namespace {

using nlohmann::json;

// One POST of a body to /mcp; answers the status code, or 0 when the exchange failed.
int post(int port, const std::string& token, const std::string& body) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  asio::error_code error;
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)}, error);
  if (error) return 0;
  const std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nAuthorization: Bearer " + token + "\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n";
  asio::write(socket, std::array{asio::buffer(request), asio::buffer(body)}, error);
  if (error) return 0;
  std::string response;
  char buffer[16384];
  while (!error) response.append(buffer, socket.read_some(asio::buffer(buffer), error));
  return response.size() > 12 ? std::stoi(response.substr(9, 3)) : 0;
}

// A running editor with its host, as the program wires them: its own thread owns the document,
// the host's bridge forwards calls to it and the editor's AI connection answers them.
class EditorRig {
 public:
  EditorRig() : folder_(std::filesystem::temp_directory_path() / ("morl-ai-bench-" + newSecret(8))) {
    AiConfig config;
    config.enabled = true;
    config.token = newSecret(kTokenLength);
    config.port = 0;
    token = config.token;
    const std::filesystem::path settings = folder_ / "config" / "com.morl.app" / kAiConfigFileName;
    saveAiConfig(settings, config);
    std::promise<void> ready;
    thread_ = std::thread([this, &ready, settings] {
      SystemClock clock;
      EditorLoop loop(clock);
      WorkerPool pool(2);
      Project project(clock, &loop);
      Environment env;
      env.vars = {{"HOME", folder_.string()}, {"XDG_CONFIG_HOME", (folder_ / "config").string()}};
      Host host(loop, pool, [env] { return env; }, Os::Linux, "Linux");
      host.startAiBridge();
      AiTools tools({project, [] { return 1; }, [] { return std::string("Bench"); }});
      AiConnection connection(tools, host, host, clock, {});
      connection.start();
      loop_ = &loop;
      // Serve until the tools are registered, then let the benchmark start.
      while (true) {
        loop.runPending();
        const auto status = parseAiConfig(readSettings(settings));
        if (status && status->port != 0) {
          port = status->port;
          const std::string listed = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
          if (post(port, token, listed) == 200) break;
        }
        loop.waitForWork(std::chrono::milliseconds(5));
      }
      ready.set_value();
      loop.run();
      pool.shutdown();
    });
    ready.get_future().wait();
  }
  ~EditorRig() {
    loop_->requestStop();
    thread_.join();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  int port = 0;
  std::string token;

 private:
  static std::string readSettings(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path folder_;
  std::thread thread_;
  EditorLoop* loop_ = nullptr;
};

void BM_SetVoxels100kOverHttp(benchmark::State& state) {
  EditorRig editor;
  std::array<std::string, 2> bodies;
  for (int variant = 0; variant < 2; ++variant) {
    json voxels = json::array();
    for (int i = 0; i < 100'000; ++i) voxels.push_back({i % 100, (i / 100) % 100, i / 10'000, 1 + variant});
    bodies[static_cast<std::size_t>(variant)] =
        json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
             {"params", {{"name", "set_voxels"}, {"arguments", {{"voxels", voxels}}}}}}.dump();
  }
  int failures = 0;
  std::size_t round = 0;
  for (auto _ : state) failures += post(editor.port, editor.token, bodies[round++ % 2]) != 200;
  state.counters["failures"] = failures;
  state.counters["bodyMB"] = static_cast<double>(bodies[0].size()) / 1e6;
}
BENCHMARK(BM_SetVoxels100kOverHttp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_ToolsList200Connections(benchmark::State& state) {
  EditorRig editor;
  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
  std::atomic<int> failed{0};
  for (auto _ : state) {
    std::vector<std::thread> clients;
    std::atomic<bool> go{false};
    for (int i = 0; i < 200; ++i) {
      clients.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        if (post(editor.port, editor.token, body) != 200) failed.fetch_add(1);
      });
    }
    go.store(true);
    for (std::thread& client : clients) client.join();
  }
  state.counters["failed"] = failed.load();
  state.counters["requests/s"] = benchmark::Counter(200.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ToolsList200Connections)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The bytes this process has allocated and not freed (the C library's count).
double allocatedBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// A ping's round trip while 4,000 other connections sit idle in the middle of their requests
// (the most the server keeps reading before it closes the oldest), and what each of them costs.
void BM_PingBehind4000IdleConnections(benchmark::State& state) {
  EditorRig editor;
  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const double before = allocatedBytes();
  asio::io_context io;
  std::vector<asio::ip::tcp::socket> idle;
  const std::string halfHead = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(editor.port) + "\r\n";
  for (int i = 0; i < 4000; ++i) {
    asio::error_code error;
    idle.emplace_back(io).connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(editor.port)},
                                  error);
    if (!error) asio::write(idle.back(), asio::buffer(halfHead), error);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double perConnection = (allocatedBytes() - before) / 4000;
  int failures = 0;
  for (auto _ : state) failures += post(editor.port, editor.token, body) != 200;
  state.counters["failures"] = failures;
  state.counters["bytesPerIdle"] = perConnection;
}
BENCHMARK(BM_PingBehind4000IdleConnections)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);

}  // namespace
}  // namespace morl
