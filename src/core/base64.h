// base64.h - Base64 (RFC 4648, with padding) for data URLs and binary data inside JSON.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/host_commands.h"

namespace morl {

std::string base64Encode(std::span<const std::byte> bytes);
/// None for text that is not base64 (wrong characters, length or padding); white space is not
/// allowed.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace morl
