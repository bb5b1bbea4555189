// jpeg.h - Writing a picture as baseline JPEG bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/image.h"
#include "core/result.h"

namespace morl {

/// The picture's colours (alpha dropped) as a JPEG of quality 0 ... 1 (clamped). Fails for an
/// empty picture or when the encoder reports an error.
Result<std::vector<std::uint8_t>> encodeJpeg(const Image& image, double quality);

}  // namespace morl
