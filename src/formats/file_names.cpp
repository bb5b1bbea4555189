#include "formats/file_names.h"

#include "core/text.h"

namespace morl {
namespace {

// The name up to its first dot, without trailing spaces: what Windows compares with its
// device names ("nul.txt" and "nul .vox" both name the device).
std::string_view deviceStem(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  return stem;
}

bool isDeviceName(std::string_view name) {
  const std::string stem = asciiLower(deviceStem(name));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9';
}

// At most `limit` bytes of valid UTF-8, cut at a character boundary.
std::string_view firstBytes(std::string_view utf8, std::size_t limit) {
  if (utf8.size() <= limit) return utf8;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
  return utf8.substr(0, end);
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
  // Room for an extension and a temporary writer's suffix within the usual 255-byte limit.
  out.resize(firstCodePoints(out, kMaxFileNameCodePoints).size());
  out.resize(firstBytes(out, kMaxFileNameBytes).size());
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.empty()) return std::string(fallback);
  if (isDeviceName(out)) {
    const std::size_t stem = deviceStem(out).size();
    out = out.substr(0, stem) + "_" + out.substr(stem);
  }
  return out;
}

}  // namespace morl
