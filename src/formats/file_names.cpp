#include "formats/file_names.h"

#include "core/text.h"

namespace morl {
namespace {

bool isDeviceName(std::string_view name) {
  const std::string stem = asciiLower(name.substr(0, name.find('.')));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::string safeFileName(std::string_view name, std::string_view fallback) {
  std::string out;
  for (const char c : toValidUtf8(name)) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) continue;
    out += c;
  }
  out = trimmed(out);
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.empty()) return std::string(fallback);
  if (isDeviceName(out)) out += "_";
  return out;
}

}  // namespace morl
