/*
 * Turns the argument list into a launch request. parseCommandLine picks the mode and strips the
 * mode switches. launchFiles then narrows the remaining arguments to files that can be opened, so
 * it works on the parsed request, not on the raw arguments.
 */
#include "host/process_mode.h"

#include <algorithm>
#include <system_error>

#include "core/paths.h"
#include "core/text.h"

namespace morl {

LaunchRequest parseCommandLine(std::span<const std::string> arguments) {
  LaunchRequest request;
  const auto has = [&](const char* flag) { return std::find(arguments.begin(), arguments.end(), flag) != arguments.end(); };
  if (has("--mcp-stdio")) {
    request.mode = ProcessMode::McpStdio;
  } else if (has("--headless")) {
    request.mode = ProcessMode::Headless;
  }
  // Both switches are dropped even when only one of them decides the mode, so "--headless
  // --mcp-stdio" leaves neither in the arguments.
  for (const std::string& argument : arguments) {
    if (argument != "--mcp-stdio" && argument != "--headless") request.arguments.push_back(argument);
  }
  return request;
}

std::vector<std::filesystem::path> launchFiles(const LaunchRequest& request) {
  std::vector<std::filesystem::path> files;
  for (const std::string& argument : request.arguments) {
    const std::string lower = asciiLower(argument);
    if (argument.starts_with("-") || !(lower.ends_with(".vox") || lower.ends_with(".morl"))) continue;
    const std::filesystem::path path = pathFromText(argument);
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) files.push_back(path);
  }
  return files;
}

}  // namespace morl
