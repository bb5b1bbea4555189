// paths.h - Paths as UTF-8 text and back, the same on every system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace morl {

inline std::string pathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline std::filesystem::path pathFromText(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

/// True for a name that stays inside the folder it is joined to: not empty, not "." or "..",
/// no folder separators.
inline bool isPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace morl
