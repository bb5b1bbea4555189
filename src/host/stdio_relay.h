// stdio_relay.h - "morl --mcp-stdio": relays JSON-RPC lines between standard input and output
// and the running editor's AI connection, one HTTP POST per line.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <istream>
#include <ostream>
#include <string>

#include "host/data_folders.h"

namespace morl {

struct RelaySettings {
  int port = 47332;
  std::string token;
  /// One exchange (connect, send, and the whole answer) must end within this.
  std::chrono::milliseconds timeout{960'000};
};

/// The largest answer the relay takes from the editor.
inline constexpr std::size_t kMaxRelayResponse = 64u << 20;

/// MORL_MCP_PORT when it is a decimal number 0 ... 65535 (an optional "+"), else the settings
/// file's port, else 47332; MORL_MCP_TOKEN when set, else the file's token, else empty.
RelaySettings relaySettings(const Environment& env, const std::filesystem::path& configFile);

/// Relays every non-blank input line until the input ends; each answer is one output line,
/// flushed at once. Nothing else is ever written to `out`. A line longer than the editor takes
/// (8 MiB) or nested too deeply is answered here, with a null id, and not sent.
void relayLines(std::istream& in, std::ostream& out, const RelaySettings& settings);

}  // namespace morl
