// file_names.h - File names made from names inside a document (object names, project names),
// safe on every system the editor runs on, Windows included.
#pragma once

#include <string>
#include <string_view>

namespace morl {

/// `name` without < > : " / \ | ? * and control characters, trimmed of spaces, with trailing
/// dots and spaces removed, and with "_" appended to a Windows device name (CON, PRN, AUX, NUL,
/// COM1 ... COM9, LPT1 ... LPT9, in any case, with or without an extension). `fallback` when
/// nothing is left.
std::string safeFileName(std::string_view name, std::string_view fallback);

}  // namespace morl
