/*
 * Encodes an RGBA picture as JPEG bytes in memory with libjpeg. Each row's colours are copied into
 * a three-byte-per-pixel buffer and passed to the compressor. The library's output buffer is then
 * copied into a vector and freed. If libjpeg reports an error, control comes back through the
 * setjmp branch, which destroys the compressor and frees the output before returning the failure.
 */
#include "formats/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace morl {
namespace {

// libjpeg reports errors through a callback that must not return: jump back to the caller.
struct ErrorManager {
  // base must stay the first member: onError casts the jpeg_error_mgr pointer libjpeg hands it
  // back to the whole ErrorManager.
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

}  // namespace

Result<std::vector<std::uint8_t>> encodeJpeg(const Image& image, double quality) {
  // The size check stops the row loop from reading past rgba when width, height and the buffer
  // disagree.
  if (image.empty() || image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return fail("the picture is empty");
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * 3);
  jpeg_compress_struct info{};
  ErrorManager errors{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = onError;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return fail(std::string("JPEG encoding failed: ") + errors.message);
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // A quality of 0.75 becomes 75 (0.75 × 100 + 0.5 = 75.5, truncated to 75). Values outside 0 ...
  // 1 are clamped first.
  jpeg_set_quality(&info, static_cast<int>(std::clamp(quality, 0.0, 1.0) * 100 + 0.5), TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const std::uint8_t* source = image.rgba.data() + static_cast<std::size_t>(info.next_scanline) * image.width * 4;
    for (int x = 0; x < image.width; ++x) std::copy_n(source + x * 4, 3, row.data() + x * 3);
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  // The output is copied before the compressor is destroyed, and the buffer libjpeg filled is
  // released with free.
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return bytes;
}

}  // namespace morl
