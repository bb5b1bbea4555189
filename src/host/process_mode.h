// process_mode.h - Which of the program's modes the command line asks for.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace morl {

enum class ProcessMode {
  Gui,       // the editor in its window
  Headless,  // the editor core and its services without a window ("--headless")
  McpStdio,  // the stdio relay to a running editor ("--mcp-stdio")
};

struct LaunchRequest {
  ProcessMode mode = ProcessMode::Gui;
  std::vector<std::string> arguments;  // every argument that is not a mode switch, in order
};

/// Reads the arguments after the program name. An argument exactly equal to "--mcp-stdio"
/// (byte for byte, at any position) selects the stdio mode, whatever else is there; otherwise
/// "--headless" selects headless mode; otherwise the window opens.
LaunchRequest parseCommandLine(std::span<const std::string> arguments);

/// The arguments that name files to open: not starting with "-", ending in ".vox" or ".morl" in
/// any case, and naming an existing regular file. Anything else is left out, so a missing file or
/// a ".txt" named after a good file never replaces it.
std::vector<std::filesystem::path> launchFiles(const LaunchRequest& request);

}  // namespace morl
