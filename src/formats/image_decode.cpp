#include "formats/image_decode.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <webp/decode.h>

#include "core/memory_budget.h"
#include "core/text.h"

namespace morl {
namespace {

enum class Format { Unknown, Png, Jpeg, WebP };

Format formatOf(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::uint8_t, 8> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const auto startsWith = [&](std::size_t at, std::span<const std::uint8_t> text) {
    return bytes.size() >= at + text.size() && std::equal(text.begin(), text.end(), bytes.begin() + at);
  };
  static constexpr std::array<std::uint8_t, 3> kJpeg = {0xff, 0xd8, 0xff};
  static constexpr std::array<std::uint8_t, 4> kRiff = {'R', 'I', 'F', 'F'}, kWebP = {'W', 'E', 'B', 'P'};
  if (startsWith(0, kPng)) return Format::Png;
  if (startsWith(0, kJpeg)) return Format::Jpeg;
  if (startsWith(0, kRiff) && startsWith(8, kWebP)) return Format::WebP;
  return Format::Unknown;
}

/// Why a picture of this size may not be made, or nothing. `extraBytes` is what the decoder
/// needs besides the RGBA result (JPEG's coefficient store for a picture of several scans).
std::optional<std::string> sizeRefusal(std::uint64_t width, std::uint64_t height, std::uint64_t extraBytes,
                                       const ImageLimits& limits) {
  const auto size = [&] {
    return fmt::format("{} × {}", groupDigits(static_cast<long long>(width)), groupDigits(static_cast<long long>(height)));
  };
  if (width == 0 || height == 0) return fmt::format("the picture is {} pixels", size());
  const auto maxSide = static_cast<std::uint64_t>(std::max(limits.maxSide, 0));
  if (width > maxSide || height > maxSide) {
    return fmt::format("the picture is {} pixels; at most {} a side", size(), groupDigits(limits.maxSide));
  }
  // Both sides are below 2^31 here, so the products fit.
  const std::uint64_t pixels = width * height;
  if (pixels > limits.maxPixels) {
    return fmt::format("the picture has {} pixels ({}); at most {}", groupDigits(static_cast<long long>(pixels)), size(),
                       groupDigits(static_cast<long long>(std::min<std::uint64_t>(limits.maxPixels, LLONG_MAX))));
  }
  const std::uint64_t need = pixels * 4 + extraBytes, budget = memoryBudget();
  if (need > budget) return memoryRefusal("the picture", need, budget);
  return std::nullopt;
}

/// An RGBA picture of the given size, all zero; nothing when memory runs out.
std::optional<Image> blankImage(std::uint32_t width, std::uint32_t height) {
  Image image;
  try {
    image.rgba.resize(std::size_t{width} * height * 4);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  return image;
}

// ---------------------------------------------------------------------------------------------
// PNG: libpng's simplified reader, which keeps its own error jumps inside libpng.

Result<Image> decodePng(std::span<const std::uint8_t> bytes, const ImageLimits& limits) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  struct Release {
    png_image* png;
    ~Release() { png_image_free(png); }  // safe to repeat: libpng clears what it freed
  } release{&png};
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    return fail(std::string("cannot read the PNG picture: ") + png.message);
  }
  if (auto refusal = sizeRefusal(png.width, png.height, 0, limits)) return fail(*refusal);
  png.format = PNG_FORMAT_RGBA;
  auto image = blankImage(png.width, png.height);
  if (!image) return fail(outOfMemoryMessage("the picture"));
  if (!png_image_finish_read(&png, nullptr, image->rgba.data(), static_cast<png_int_32>(png.width * 4), nullptr)) {
    return fail(std::string("cannot read the PNG picture: ") + png.message);
  }
  return std::move(*image);
}

// ---------------------------------------------------------------------------------------------
// JPEG: libjpeg reports errors through a callback that must not return; it jumps back with
// longjmp. Only the two functions marked below set the jump, and they and libjpeg hold no C++
// object, so the jump never skips a destructor; the caller owns the state and releases it. No
// libjpeg call that can fail may run outside them: its jump would land in a finished frame.

constexpr int kMaxJpegScans = 256;  // a progressive picture needs about ten; thousands only waste time

struct JpegState {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;  // libjpeg's callbacks find the state from this member
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  std::uint64_t coefficientBytes;  // what libjpeg keeps for a picture of several scans
};

JpegState& stateOf(j_common_ptr info) {
  return *reinterpret_cast<JpegState*>(reinterpret_cast<char*>(info->err) - offsetof(JpegState, errors));
}

[[noreturn]] void stopWith(JpegState& state, const char* message) {
  std::snprintf(state.message, sizeof state.message, "%s", message);
  std::longjmp(state.jump, 1);
}

[[noreturn]] void onJpegError(j_common_ptr info) {
  char message[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, message);
  stopWith(stateOf(info), message);
}

// Warnings that say the data is damaged or cut short end the reading; libjpeg would go on and
// fill the rest of the picture with grey. Harmless ones (unknown markers, stray bytes) pass.
void onJpegMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
      onJpegError(info);
    default:
      break;
  }
}

void onJpegProgress(j_common_ptr info) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > kMaxJpegScans) stopWith(stateOf(info), "too many scans");
}

/// The coefficient store libjpeg keeps for a picture of several scans (progressive ones).
std::uint64_t jpegCoefficientBytes(j_decompress_ptr info) {
  if (!jpeg_has_multiple_scans(info)) return 0;
  std::uint64_t bytes = 0;
  for (int i = 0; i < info->num_components; ++i) {
    const jpeg_component_info& component = info->comp_info[i];
    bytes += std::uint64_t{component.width_in_blocks} * component.height_in_blocks * sizeof(JBLOCK);
  }
  return bytes;
}

// Sets the jump. Reads the header and chooses the output colours; false on failure.
bool startJpeg(JpegState& state, const std::uint8_t* data, std::size_t size) {
  if (setjmp(state.jump)) return false;
  jpeg_create_decompress(&state.info);
  jpeg_mem_src(&state.info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&state.info, TRUE);
  const bool cmyk = state.info.jpeg_color_space == JCS_CMYK || state.info.jpeg_color_space == JCS_YCCK;
  state.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  state.coefficientBytes = jpegCoefficientBytes(&state.info);
  return true;
}

// Sets the jump. Decodes every row into `rgba` (4 bytes a pixel, rows `stride` apart); false on
// failure.
bool readJpegRows(JpegState& state, std::uint8_t* rgba, std::size_t stride) {
  if (setjmp(state.jump)) return false;
  jpeg_start_decompress(&state.info);
  if (state.info.output_components != 4) stopWith(state, "unexpected output format");
  while (state.info.output_scanline < state.info.output_height) {
    JSAMPROW row = rgba + state.info.output_scanline * stride;
    jpeg_read_scanlines(&state.info, &row, 1);
  }
  jpeg_finish_decompress(&state.info);
  return true;
}

/// CMYK samples to RGB, in place. Adobe's files store the inks inverted (255 = no ink).
void cmykToRgba(std::vector<std::uint8_t>& pixels, bool inverted) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    std::array<unsigned, 4> ink = {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    if (!inverted) {
      for (auto& v : ink) v = 255 - v;
    }
    for (int c = 0; c < 3; ++c) pixels[i + c] = static_cast<std::uint8_t>((ink[c] * ink[3] + 127) / 255);
    pixels[i + 3] = 255;
  }
}

Result<Image> decodeJpeg(std::span<const std::uint8_t> bytes, const ImageLimits& limits) {
  if (bytes.size() > ULONG_MAX) return fail("cannot read the JPEG picture: the file is too big");
  JpegState state{};
  state.info.err = jpeg_std_error(&state.errors);
  state.errors.error_exit = onJpegError;
  state.errors.emit_message = onJpegMessage;
  state.progress.progress_monitor = onJpegProgress;
  struct Release {
    jpeg_decompress_struct* info;
    ~Release() { jpeg_destroy_decompress(info); }  // also after a failed start
  } release{&state.info};
  const auto failure = [&] { return fail(std::string("cannot read the JPEG picture: ") + state.message); };

  if (!startJpeg(state, bytes.data(), bytes.size())) return failure();
  state.info.progress = &state.progress;
  if (auto refusal = sizeRefusal(state.info.image_width, state.info.image_height, state.coefficientBytes, limits)) {
    return fail(*refusal);
  }
  state.info.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(memoryBudget(), LONG_MAX));
  auto image = blankImage(state.info.image_width, state.info.image_height);
  if (!image) return fail(outOfMemoryMessage("the picture"));
  if (!readJpegRows(state, image->rgba.data(), static_cast<std::size_t>(image->width) * 4)) return failure();
  if (state.info.out_color_space == JCS_CMYK) cmykToRgba(image->rgba, state.info.saw_Adobe_marker);
  return std::move(*image);
}

// ---------------------------------------------------------------------------------------------
// WebP

const char* webpReason(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "the data is damaged";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "a feature this reader does not support";
    case VP8_STATUS_SUSPENDED:
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the data ends too soon";
    case VP8_STATUS_USER_ABORT: return "stopped";
    case VP8_STATUS_OK: break;
  }
  return "unknown error";
}

Result<Image> decodeWebP(std::span<const std::uint8_t> bytes, const ImageLimits& limits) {
  const auto failure = [](const char* reason) { return fail(std::string("cannot read the WebP picture: ") + reason); };
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return failure("the WebP library does not match its headers");
  VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &config.input);
  if (status != VP8_STATUS_OK) return failure(webpReason(status));
  if (config.input.has_animation) return failure("animated pictures are not supported");
  const auto width = static_cast<std::uint32_t>(std::max(config.input.width, 0));
  const auto height = static_cast<std::uint32_t>(std::max(config.input.height, 0));
  if (auto refusal = sizeRefusal(width, height, 0, limits)) return fail(*refusal);
  auto image = blankImage(width, height);
  if (!image) return fail(outOfMemoryMessage("the picture"));
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image->rgba.data();
  config.output.u.RGBA.stride = image->width * 4;
  config.output.u.RGBA.size = image->rgba.size();
  status = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return failure(webpReason(status));
  return std::move(*image);
}

// ---------------------------------------------------------------------------------------------
// Scaling

/// For one axis: which source pixels each new pixel covers, and by how much (in source pixels).
struct Span {
  int first = 0;
  std::vector<double> weights;
};

std::vector<Span> coverage(int from, int to) {
  std::vector<Span> spans(static_cast<std::size_t>(to));
  const double step = static_cast<double>(from) / to;
  for (int i = 0; i < to; ++i) {
    const double begin = i * step, end = i + 1 == to ? from : (i + 1) * step;
    Span& span = spans[static_cast<std::size_t>(i)];
    span.first = static_cast<int>(begin);
    for (int s = span.first; s < from && s < end; ++s) {
      span.weights.push_back(std::min<double>(s + 1, end) - std::max<double>(s, begin));
    }
  }
  return spans;
}

}  // namespace

Result<Image> decodeImage(std::span<const std::uint8_t> bytes, const ImageLimits& limits) {
  switch (formatOf(bytes)) {
    case Format::Png: return decodePng(bytes, limits);
    case Format::Jpeg: return decodeJpeg(bytes, limits);
    case Format::WebP: return decodeWebP(bytes, limits);
    case Format::Unknown: break;
  }
  return fail("not a PNG, JPEG or WebP picture");
}

Image scaleDownToFit(const Image& image, int maxSide) {
  maxSide = std::max(maxSide, 1);
  if (image.empty() || (image.width <= maxSide && image.height <= maxSide)) return image;
  // The longer side becomes maxSide; the shorter one keeps the proportion (at least 1).
  const auto shorter = [&](int side, int longSide) {
    return std::clamp(static_cast<int>(std::lround(static_cast<double>(side) * maxSide / longSide)), 1, maxSide);
  };
  Image out;
  out.width = image.width >= image.height ? maxSide : shorter(image.width, image.height);
  out.height = image.height > image.width ? maxSide : shorter(image.height, image.width);
  out.rgba.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);

  const std::vector<Span> columns = coverage(image.width, out.width), rows = coverage(image.height, out.height);
  // Sums over the current output row, per output column: alpha-weighted colour, then alpha.
  std::vector<std::array<double, 4>> sums(static_cast<std::size_t>(out.width));
  for (int y = 0; y < out.height; ++y) {
    std::fill(sums.begin(), sums.end(), std::array<double, 4>{});
    const Span& rowSpan = rows[static_cast<std::size_t>(y)];
    for (std::size_t r = 0; r < rowSpan.weights.size(); ++r) {
      const int sy = rowSpan.first + static_cast<int>(r);
      for (int x = 0; x < out.width; ++x) {
        const Span& columnSpan = columns[static_cast<std::size_t>(x)];
        auto& sum = sums[static_cast<std::size_t>(x)];
        for (std::size_t c = 0; c < columnSpan.weights.size(); ++c) {
          const auto pixel = image.at(columnSpan.first + static_cast<int>(c), sy);
          const double alpha = rowSpan.weights[r] * columnSpan.weights[c] * pixel[3];
          for (int k = 0; k < 3; ++k) sum[k] += alpha * pixel[k];
          sum[3] += alpha;
        }
      }
    }
    const double area = static_cast<double>(image.width) / out.width * image.height / out.height;
    for (int x = 0; x < out.width; ++x) {
      const auto& sum = sums[static_cast<std::size_t>(x)];
      std::uint8_t* pixel = out.rgba.data() + (static_cast<std::size_t>(y) * out.width + x) * 4;
      for (int k = 0; k < 3; ++k) {
        pixel[k] = sum[3] > 0 ? static_cast<std::uint8_t>(std::clamp(std::floor(sum[k] / sum[3] + 0.5), 0.0, 255.0)) : 0;
      }
      pixel[3] = static_cast<std::uint8_t>(std::clamp(std::floor(sum[3] / area + 0.5), 0.0, 255.0));
    }
  }
  return out;
}

}  // namespace morl
