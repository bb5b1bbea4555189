// The morl executable: see app/app.h.
#include <string>
#include <vector>

#include "app/app.h"
#include "host/platform/platform.h"
#include "host/process_mode.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = morl::platform::commandLineArguments(argc, argv);
  const morl::ProcessMode mode = morl::parseCommandLine(arguments).mode;
  // On Windows Morl is a window program: the modes that talk over the standard streams use the
  // console of whoever started them, unless they were handed pipes or files.
  if (mode != morl::ProcessMode::Gui) morl::platform::useParentConsole();
  // The relay passes its JSON-RPC lines through unchanged, both ways.
  if (mode == morl::ProcessMode::McpStdio) morl::platform::useBinaryStandardInput();
  return morl::runMorl(arguments);
}
