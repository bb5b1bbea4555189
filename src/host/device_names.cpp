#include "host/device_names.h"

#include <string>
#include <string_view>

#include "core/paths.h"
#include "core/text.h"

namespace morl {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "\\.\", "\\?\", "//./" and the like, and "\??\": Windows hands what follows to the object
// manager as it is, so it can name any device.
bool inDeviceNamespace(std::string_view text) {
  if (text.size() >= 3 && isSeparator(text[0]) && isSeparator(text[1]) && (text[2] == '.' || text[2] == '?')) {
    return text.size() == 3 || isSeparator(text[3]);
  }
  return text.size() >= 4 && isSeparator(text[0]) && text[1] == '?' && text[2] == '?' && isSeparator(text[3]);
}

// A lower-case name without extension: "con", "com1", "lpt\u00b3"...
bool isDeviceStem(std::string_view stem) {
  for (const std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
    if (stem == device) return true;
  }
  if (stem.size() < 4 || (stem.substr(0, 3) != "com" && stem.substr(0, 3) != "lpt")) return false;
  const std::string_view digit = stem.substr(3);
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  // The Latin-1 superscripts count as digits there: U+00B9, U+00B2, U+00B3 in UTF-8.
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

bool isDeviceComponent(std::string_view name) {
  // Windows matches the name before an extension or a stream (":"), trailing spaces dropped.
  name = name.substr(0, name.find_first_of(".:"));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return isDeviceStem(asciiLower(name));
}

}  // namespace

bool namesWindowsDevice(const std::filesystem::path& path) {
  const std::string text = pathText(path);
  if (inDeviceNamespace(text)) return true;
  std::string_view rest = text;
  // A drive may be followed by a name at once: "C:nul" is NUL in the drive's current folder.
  if (rest.size() >= 2 && isAsciiLetter(rest[0]) && rest[1] == ':') rest.remove_prefix(2);
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    if (isDeviceComponent(rest.substr(0, end))) return true;
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
  }
  return false;
}

}  // namespace morl
