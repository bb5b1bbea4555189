/*
 * Builds the text that points an AI app at Morl's stdio relay. Most apps get a JSON server map,
 * Codex gets TOML lines, Claude Code gets a shell command and "other" gets an HTTP entry.
 * copySetupSnippet picks the form by option id, combining stdioServerEntry with underKey and
 * pretty, or codexServerLines with tomlSingleQuoted. The stored choice goes through readAiApp and
 * writeAiApp, which accept only ids listed in kCopySetupOptions.
 */
#include "core/ai_setup.h"

namespace morl {
namespace {

std::string pretty(const nlohmann::ordered_json& value) {
  // Uses two-space indentation; the replace handler turns invalid UTF-8 in a path into replacement
  // characters instead of throwing.
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Wraps an entry as {serversKey: {"morl": entry}}; the apps differ only in that outer key.
nlohmann::ordered_json underKey(std::string_view serversKey, nlohmann::ordered_json entry) {
  nlohmann::ordered_json servers = nlohmann::ordered_json::object();
  servers[kServerName] = std::move(entry);
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  root[std::string(serversKey)] = std::move(servers);
  return root;
}

}  // namespace

const CopySetupOption* findCopySetupOption(std::string_view id) {
  for (const CopySetupOption& option : kCopySetupOptions) {
    if (option.id == id) return &option;
  }
  return nullptr;
}

nlohmann::ordered_json stdioServerEntry(std::string_view executable, bool withType) {
  nlohmann::ordered_json entry = nlohmann::ordered_json::object();
  if (withType) entry["type"] = "stdio";
  entry["command"] = std::string(executable);
  entry["args"] = nlohmann::ordered_json::array({kStdioSwitch});
  return entry;
}

std::string tomlSingleQuoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string codexServerLines(std::string_view quotedPath) {
  return std::string(kCodexSectionLine) + "\ncommand = " + std::string(quotedPath) + "\nargs = [\"" + kStdioSwitch + "\"]";
}

// Ids are compared exactly, so a different spelling or case falls through to the empty result.
std::string copySetupSnippet(std::string_view option, std::string_view executable, int port, std::string_view token) {
  if (option == "claude-desktop" || option == "cursor" || option == "lm-studio") {
    return pretty(underKey("mcpServers", stdioServerEntry(executable, false)));
  }
  if (option == "vscode") return pretty(underKey("servers", stdioServerEntry(executable, true)));
  if (option == "codex") return codexServerLines(tomlSingleQuoted(executable)) + "\n";
  if (option == "claude-code") {
    // The path goes in double quotes so that one with spaces stays a single argument.
    return "claude mcp add " + std::string(kServerName) + " -- \"" + std::string(executable) + "\" " + kStdioSwitch;
  }
  if (option == "other") {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["type"] = "http";
    entry["url"] = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
    entry["headers"] = {{"Authorization", "Bearer " + std::string(token)}};
    return pretty(underKey("mcpServers", std::move(entry)));
  }
  return "";
}

std::string readAiApp(const SettingsStore& settings) {
  const auto stored = settings.get(kAiAppKey);
  // A stored id that is no longer listed gives the default rather than being returned.
  if (stored && findCopySetupOption(*stored)) return *stored;
  return kDefaultAiApp;
}

Result<void> writeAiApp(SettingsStore& settings, std::string_view option) {
  if (!findCopySetupOption(option)) return fail("Unknown app " + std::string(option));
  return settings.set(kAiAppKey, option);
}

}  // namespace morl
