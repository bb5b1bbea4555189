// data_folders.h - Where Morl keeps its per-user files, as a pure function of the environment.
//
// Every folder is resolved at the moment it is needed and never cached, so a test (or a user)
// can point the program elsewhere through the environment. The rules for both systems are
// plain functions of an Environment and an Os, so the Windows rules are tested on Linux too.
//
//                 Windows                              Linux
//   settings      %APPDATA%\com.morl.app               $XDG_CONFIG_HOME/com.morl.app
//   local data    %LOCALAPPDATA%\com.morl.app          $XDG_DATA_HOME/com.morl.app
//   logs          %LOCALAPPDATA%\com.morl.app\logs     $XDG_STATE_HOME/com.morl.app/logs
//   Documents     %USERPROFILE%\Documents              $XDG_DOCUMENTS_DIR, else ~/Documents
//
// An empty or relative value counts as unset; unset XDG variables take their standard
// defaults under $HOME, unset APPDATA and LOCALAPPDATA their places under %USERPROFILE%.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace morl {

enum class Os { Linux, Windows };

inline constexpr const char* kAppIdentifier = "com.morl.app";
inline constexpr const char* kLegacyAppIdentifier = "com.semlo.editor";

/// The environment variables Morl reads, by name.
struct Environment {
  std::map<std::string, std::string, std::less<>> vars;

  /// The value when set and not empty.
  std::optional<std::string> get(std::string_view name) const;
  /// The value when it is an absolute folder path for `os`; empty or relative counts as unset.
  std::optional<std::string> folder(std::string_view name, Os os) const;
};

/// Joins path parts with the separator of `os` (a Windows path built on Linux stays a Windows path).
std::filesystem::path joinPath(Os os, std::string_view base, std::initializer_list<std::string_view> parts);
bool isAbsoluteFor(Os os, std::string_view path);

Result<std::filesystem::path> homeFolder(const Environment& env, Os os);
Result<std::filesystem::path> appSettingsFolder(const Environment& env, Os os);
Result<std::filesystem::path> localDataFolder(const Environment& env, Os os);
Result<std::filesystem::path> logFolder(const Environment& env, Os os);
Result<std::filesystem::path> documentsFolder(const Environment& env, Os os);
Result<std::filesystem::path> defaultLibraryFolder(const Environment& env, Os os);  // Documents/Morl/Library
Result<std::filesystem::path> defaultShaderFolder(const Environment& env, Os os);   // Documents/Morl/Shaders

/// The folders that may hold the earlier product's data, in the order they are tried, each once.
std::vector<std::filesystem::path> legacyMigrationBases(const Environment& env, Os os);

}  // namespace morl
