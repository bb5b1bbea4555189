// file_names.h - File names made from names inside a document (object names, project names),
// safe on every system the editor runs on, Windows included.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morl {

inline constexpr std::size_t kMaxFileNameCodePoints = 120;
inline constexpr std::size_t kMaxFileNameBytes = 180;

/// `name` without < > : " / \ | ? * and control characters, trimmed of spaces, cut to 120
/// characters and 180 bytes (room for an extension and a temporary writer's suffix), with
/// trailing dots and spaces removed, and with "_" after the stem of a Windows device name (CON,
/// PRN, AUX, NUL, COM1 ... COM9, LPT1 ... LPT9, in any case, with or without an extension:
/// "nul.txt" becomes "nul_.txt"). `fallback` when nothing is left.
std::string safeFileName(std::string_view name, std::string_view fallback);

}  // namespace morl
