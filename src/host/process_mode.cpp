#include "host/process_mode.h"

#include <algorithm>

namespace morl {

LaunchRequest parseCommandLine(std::span<const std::string> arguments) {
  LaunchRequest request;
  const auto has = [&](const char* flag) { return std::find(arguments.begin(), arguments.end(), flag) != arguments.end(); };
  if (has("--mcp-stdio")) {
    request.mode = ProcessMode::McpStdio;
  } else if (has("--headless")) {
    request.mode = ProcessMode::Headless;
  }
  for (const std::string& argument : arguments) {
    if (argument != "--mcp-stdio" && argument != "--headless") request.arguments.push_back(argument);
  }
  return request;
}

}  // namespace morl
