// stdio_relay.h - "morl --mcp-stdio": relays JSON-RPC lines between standard input and output
// and the running editor's AI connection, one HTTP POST per line.
#pragma once

#include <filesystem>
#include <istream>
#include <ostream>
#include <string>

#include "host/data_folders.h"

namespace morl {

struct RelaySettings {
  int port = 47332;
  std::string token;
};

/// MORL_MCP_PORT when it is a decimal number 0 ... 65535 (an optional "+"), else the settings
/// file's port, else 47332; MORL_MCP_TOKEN when set, else the file's token, else empty.
RelaySettings relaySettings(const Environment& env, const std::filesystem::path& configFile);

/// Relays every non-blank input line until the input ends; each answer is one output line,
/// flushed at once. Nothing else is ever written to `out`.
void relayLines(std::istream& in, std::ostream& out, const RelaySettings& settings);

}  // namespace morl
