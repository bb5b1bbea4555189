// image_decode.h - Reading PNG, JPEG and WebP pictures from bytes, within limits.
//
// Serves reference images and image import. The format is told by the bytes' signature, never by
// a file name. Sizes are checked from the header before the picture is allocated: a side longer
// than `ImageLimits::maxSide`, more pixels than `maxPixels`, or more memory than the reader budget
// (core/memory_budget.h) is refused. Damaged or cut-short data is a failure with a short reason,
// never a crash; nothing is kept between calls, so any thread may call.
#pragma once

#include <cstdint>
#include <span>

#include "core/image.h"
#include "core/result.h"

namespace morl {

/// How big a picture a reader accepts.
struct ImageLimits {
  int maxSide = 16'384;                  // pixels, on either side
  std::uint64_t maxPixels = 1ull << 28;  // width × height
};

/// The picture in `bytes` (PNG, JPEG or WebP) as RGBA8, top row first, colours not premultiplied.
/// Grey, palette and RGB pictures become opaque RGBA; 16-bit PNG samples become 8-bit (colours in
/// sRGB); CMYK JPEGs are converted to RGB. Animated WebP pictures are refused.
/// Failures, for a user to read: "not a PNG, JPEG or WebP picture", "the picture is 20,000 × 300
/// pixels; at most 16,384 a side", "the picture has … pixels; at most …", the memory budget's
/// refusal, or "cannot read the PNG picture: " and the library's reason.
Result<Image> decodeImage(std::span<const std::uint8_t> bytes, const ImageLimits& limits = {});

/// The picture made smaller, keeping its aspect, so that neither side is longer than `maxSide`
/// (taken as 1 when smaller). Each new pixel is the area-weighted average of the pixels it
/// covers, colours weighted by their alpha so fully transparent pixels lend no colour. A picture
/// that already fits, or an empty one, is returned unchanged.
Image scaleDownToFit(const Image& image, int maxSide);

}  // namespace morl
