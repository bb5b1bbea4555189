// ai_config.h - The AI connection's settings ("ai-connection.json") and permission levels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morl {

inline constexpr const char* kAiConfigFileName = "ai-connection.json";
inline constexpr int kDefaultAiPort = 47332;

struct AiConfig {
  bool enabled = false;
  std::string level = "edit";  // "read", "edit" or "save"
  std::string token;
  int port = kDefaultAiPort;   // the first port to try; the one bound once it differs
  bool operator==(const AiConfig&) const = default;
};

/// "read" < "edit" < "save"; any other text ranks as "read".
int levelRank(std::string_view level);
bool isLevelName(std::string_view level);
/// "Read only", "Edit project", "Edit and save files".
std::string levelLabel(std::string_view level);

/// The file's text: two-space indentation, keys enabled, level, token, port.
std::string aiConfigText(const AiConfig& config);
/// Nothing when the text is not JSON, a key has the wrong type, or the port is outside
/// 0 ... 65535. Missing keys take their defaults (the token stays empty).
std::optional<AiConfig> parseAiConfig(std::string_view text);

/// Reads the file; when it is missing, cannot be parsed or holds a token shorter than 32
/// characters, makes the default settings with a new token and saves them at once (a failed save
/// is ignored).
AiConfig loadAiConfig(const std::filesystem::path& file);
/// Writes the file atomically, readable by its owner only; failures are ignored.
void saveAiConfig(const std::filesystem::path& file, const AiConfig& config);

}  // namespace morl
