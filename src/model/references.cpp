/*
 * Turns reference images into base64 data URLs and back, and applies partial edits to a reference
 * picture, keeping each field within its range.
 */
#include "model/references.h"

#include <algorithm>
#include <cmath>

#include "core/base64.h"
#include "core/text.h"

namespace morl {

std::string imageDataUrl(std::string_view fileName, std::span<const std::byte> bytes) {
  const std::string lower = asciiLower(fileName);
  // The image type comes from the extension only. Anything other than jpg, jpeg or webp is
  // labelled PNG.
  std::string type = "image/png";
  if (lower.ends_with(".jpg") || lower.ends_with(".jpeg")) type = "image/jpeg";
  if (lower.ends_with(".webp")) type = "image/webp";
  return "data:" + type + ";base64," + base64Encode(bytes);
}

std::optional<Bytes> dataUrlBytes(std::string_view url) {
  const std::size_t comma = url.find(',');
  if (!url.starts_with("data:") || comma == std::string_view::npos) return std::nullopt;
  // Only base64 data URLs are read. Anything else gives no bytes.
  if (!url.substr(0, comma).ends_with(";base64")) return std::nullopt;
  return base64Decode(url.substr(comma + 1));
}

void applyReferencePatch(ReferencePicture& picture, const ReferencePatch& patch) {
  if (patch.name) picture.name = *patch.name;
  // An unknown side is ignored and the picture keeps its old one.
  if (patch.side && (*patch.side == "front" || *patch.side == "side" || *patch.side == "top")) picture.side = *patch.side;
  if (patch.size) picture.size = std::clamp(*patch.size, 4.0, 1024.0);
  if (patch.distance) picture.distance = std::clamp(*patch.distance, 0.0, 1024.0);
  // Opacity snaps to steps of 0.05. For example, 0.33 * 20 = 6.6, which rounds to 7 and gives
  // 0.35.
  if (patch.opacity) picture.opacity = std::clamp(std::round(*patch.opacity * 20) / 20, 0.05, 1.0);
}

}  // namespace morl
