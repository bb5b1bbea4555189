// Fuzz target: any bytes as what a client sends the AI connection. The request reader takes
// them in pieces whose sizes come from the input's first byte; a request it accepts is handed to
// the server's handling (checks, both protocol revisions, tool calls answered at once). Nothing
// may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/ai_bridge.h"
#include "host/ai_config.h"

namespace {

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";

morl::AiBridge& bridge() {
  static morl::AiBridge* instance = [] {
    const auto file = std::filesystem::temp_directory_path() / "morl-mcp-fuzz.json";
    morl::AiConfig config;
    config.token = std::string(kToken);
    morl::saveAiConfig(file, config);
    static morl::AiBridge* made = nullptr;
    made = new morl::AiBridge({file, "", [](const std::string& name, const nlohmann::json& payload) {
                                 // The editor answers every call at once, echoing its arguments.
                                 if (name != "morl://ai-call") return;
                                 made->reply(payload["id"].get<std::uint64_t>(),
                                             {{"content", nlohmann::json::array({{{"type", "text"},
                                                                                  {"text", payload["arguments"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)}}})}});
                               }});
    const nlohmann::json definition = {{"name", "echo"}, {"inputSchema", {{"type", "object"}}}};
    made->setTools({{"echo", "read", definition, 1000}, {"save", "save", definition, 1000}});
    return made;
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  morl::RequestReader reader;
  using Step = morl::RequestReader::Step;
  Step step = Step::NeedMore;
  while (!bytes.empty() && (step == Step::NeedMore || step == Step::HeadReady)) {
    step = reader.feed(bytes.substr(0, piece));
    bytes.remove_prefix(std::min(piece, bytes.size()));
    if (step == Step::HeadReady) step = reader.readBody();
  }
  if (step != Step::Complete) {
    reader.finish();
    return 0;
  }
  morl::HttpRequest request = std::move(reader.request());
  // The checks are fuzzed as they come; most inputs that get past them carry the right host and
  // token, so the handling behind them is reached too.
  if (data[0] & 0x80) {
    request.headers["host"] = "127.0.0.1:0";
    request.headers["authorization"] = "Bearer " + std::string(kToken);
    request.headers.erase("origin");
  }
  const morl::HttpResponse response = bridge().serve(std::move(request));
  (void)morl::formatResponse(response);
  return 0;
}
