/*
 * Turns the AI connection settings into text and back, and keeps them on disk. loadAiConfig reads
 * through parseAiConfig and, when the result is unusable, writes fresh defaults through
 * saveAiConfig, which stores aiConfigText's output. levelLabel reads levelRank, so an unknown
 * level name is labelled like "read".
 */
#include "host/ai_config.h"

#include <nlohmann/json.hpp>

#include "core/json_input.h"
#include "host/ai_token.h"
#include "host/platform/platform.h"

namespace morl {

int levelRank(std::string_view level) {
  // Any other text, the empty string included, falls through to 0, so "admin" ranks and is
  // labelled as "read".
  if (level == "save") return 2;
  if (level == "edit") return 1;
  return 0;
}

bool isLevelName(std::string_view level) { return level == "read" || level == "edit" || level == "save"; }

std::string levelLabel(std::string_view level) {
  switch (levelRank(level)) {
    case 2:
      return "Edit and save files";
    case 1:
      return "Edit project";
    default:
      return "Read only";
  }
}

std::string aiConfigText(const AiConfig& config) {
  nlohmann::ordered_json json;
  json["enabled"] = config.enabled;
  json["level"] = config.level;
  json["token"] = config.token;
  json["port"] = config.port;
  // Invalid UTF-8 in a string, such as a hand-edited level, becomes U+FFFD instead of throwing.
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<AiConfig> parseAiConfig(std::string_view text) {
  const auto parsed = parseJsonInput(text);
  const nlohmann::json& json = parsed.value;
  // An array or a bare number is refused like broken JSON; unknown keys in an object are ignored.
  if (!parsed || !json.is_object()) return std::nullopt;
  AiConfig config;
  if (const auto it = json.find("enabled"); it != json.end()) {
    if (!it->is_boolean()) return std::nullopt;
    config.enabled = it->get<bool>();
  }
  if (const auto it = json.find("level"); it != json.end()) {
    if (!it->is_string()) return std::nullopt;
    config.level = it->get<std::string>();
  }
  if (const auto it = json.find("token"); it != json.end()) {
    if (!it->is_string()) return std::nullopt;
    config.token = it->get<std::string>();
  } else {
    // An absent token stays empty, which loadAiConfig treats as too short and replaces.
    config.token.clear();
  }
  if (const auto it = json.find("port"); it != json.end()) {
    if (!it->is_number_integer() && !it->is_number_unsigned()) return std::nullopt;
    const auto port = it->get<std::int64_t>();
    // The range check runs on the 64-bit value, so 70000 is refused rather than cut down to an
    // int.
    if (port < 0 || port > 65535) return std::nullopt;
    config.port = static_cast<int>(port);
  }
  return config;
}

AiConfig loadAiConfig(const std::filesystem::path& file) {
  if (auto bytes = platform::readRegularFile(file, 1 << 20, "1 MB")) {
    const std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // Any unusable file, a 20-character token included, is dropped whole: enabled, level and port
    // go back to their defaults too, not just the token.
    if (auto config = parseAiConfig(text); config && config->token.size() >= 32) return *config;
  }
  AiConfig config;
  config.token = newSecret(kTokenLength);
  saveAiConfig(file, config);
  return config;
}

void saveAiConfig(const std::filesystem::path& file, const AiConfig& config) {
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  const std::string text = aiConfigText(config);
  // The token is a secret: owner-only on every write, whatever an older file allowed.
  (void)platform::writeFileAtomically(file, std::as_bytes(std::span(text.data(), text.size())),
                                      platform::FileAccess::OwnerOnly);
}

}  // namespace morl
