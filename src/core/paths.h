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

}  // namespace morl
