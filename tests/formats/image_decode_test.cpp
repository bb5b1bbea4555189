#include "formats/image_decode.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <webp/encode.h>
#include <zlib.h>

#include "core/memory_budget.h"
#include "formats/jpeg.h"

namespace morl {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Texel = std::array<std::uint8_t, 4>;

Image picture(int width, int height, const std::vector<Texel>& texels) {
  Image image;
  image.width = width;
  image.height = height;
  for (const Texel& t : texels) image.rgba.insert(image.rgba.end(), t.begin(), t.end());
  return image;
}

void appendBigEndian(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A PNG file written byte by byte, independent of libpng: 8-bit samples of the given colour type
// (0 grey, 2 RGB, 4 grey and alpha, 6 RGBA), rows top first. Without samples, the picture data
// is empty: enough to reach the reader's size checks, which come before the rows are read.
Bytes pngFile(std::uint32_t width, std::uint32_t height, int colourType, const Bytes& samples) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const auto chunk = [&](const char* type, const Bytes& data) {
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    appendBigEndian(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
  };
  Bytes header;
  appendBigEndian(header, width);
  appendBigEndian(header, height);
  header.insert(header.end(), {8, static_cast<std::uint8_t>(colourType), 0, 0, 0});
  chunk("IHDR", header);
  Bytes raw;
  if (!samples.empty()) {
    const std::size_t rowBytes = samples.size() / height;
    for (std::uint32_t y = 0; y < height; ++y) {
      raw.push_back(0);  // filter: none
      raw.insert(raw.end(), samples.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                 samples.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes));
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(size);
  EXPECT_EQ(compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  packed.resize(size);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return out;
}

// The 2 × 2 picture the PNG and WebP fixtures hold: red, half-covering green, faint blue, and a
// dark grey at 200/255.
const std::vector<Texel> kTexels = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 1}, {10, 20, 30, 200}};

Bytes rgbaPng() {
  Bytes samples;
  for (const Texel& t : kTexels) samples.insert(samples.end(), t.begin(), t.end());
  return pngFile(2, 2, 6, samples);
}

Bytes losslessWebP() {
  const Image image = picture(2, 2, kTexels);
  WebPConfig config;
  EXPECT_TRUE(WebPConfigInit(&config));
  config.lossless = 1;
  config.exact = 1;  // keep the colour of see-through pixels
  WebPPicture input;
  EXPECT_TRUE(WebPPictureInit(&input));
  input.use_argb = 1;
  input.width = image.width;
  input.height = image.height;
  EXPECT_TRUE(WebPPictureImportRGBA(&input, image.rgba.data(), image.width * 4));
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  input.writer = WebPMemoryWrite;
  input.custom_ptr = &writer;
  EXPECT_TRUE(WebPEncode(&config, &input));
  Bytes out(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  WebPPictureFree(&input);
  return out;
}

// Four shades of one red tint: JPEG keeps colour at half resolution, so texels that differ only
// in lightness come back close to what went in.
const std::vector<Texel> kJpegTexels = {{90, 50, 50, 255}, {150, 110, 110, 255}, {210, 170, 170, 255}, {40, 0, 0, 255}};

Bytes jpegFile() {
  auto bytes = encodeJpeg(picture(2, 2, kJpegTexels), 1.0);
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : Bytes{};
}

// Small files in tests/formats/data: progressive.jpg holds kJpegTexels in several scans; cmyk.jpg
// is 2 × 2 of one colour in CMYK with an Adobe marker, inks stored inverted as Adobe's programs
// do: (200, 100, 100, 128), which is RGB (100, 50, 50).
Bytes dataFile(const char* name) {
  std::ifstream in(std::filesystem::path(MORL_TEST_DATA_DIR) / name, std::ios::binary);
  Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

// The JPEG with the size in its frame header replaced.
Bytes jpegClaiming(std::uint16_t width, std::uint16_t height) {
  Bytes bytes = jpegFile();
  for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
    if (bytes[i] == 0xff && bytes[i + 1] == 0xc0) {  // start of a baseline frame
      bytes[i + 5] = static_cast<std::uint8_t>(height >> 8), bytes[i + 6] = static_cast<std::uint8_t>(height);
      bytes[i + 7] = static_cast<std::uint8_t>(width >> 8), bytes[i + 8] = static_cast<std::uint8_t>(width);
      return bytes;
    }
  }
  ADD_FAILURE() << "no frame header in the JPEG";
  return bytes;
}

// The progressive JPEG with its last scan (and the tables before it) repeated until the file has
// `scans` scans. libjpeg only warns about the repeats, so without a limit it reads them all.
Bytes jpegWithScans(int scans) {
  const Bytes bytes = dataFile("progressive.jpg");
  std::vector<std::size_t> scanEnds;  // where each scan's coded data ends
  std::size_t at = 2;                 // after the start marker
  while (at + 4 <= bytes.size() && bytes[at] == 0xff && bytes[at + 1] != 0xd9) {
    const bool scan = bytes[at + 1] == 0xda;
    at += 2 + (std::size_t{bytes[at + 2]} << 8 | bytes[at + 3]);
    if (!scan) continue;
    // Coded data runs to the next marker that is neither a stuffed 0xff nor a restart marker.
    while (at + 1 < bytes.size() && !(bytes[at] == 0xff && bytes[at + 1] != 0 && (bytes[at + 1] & 0xf8) != 0xd0)) ++at;
    scanEnds.push_back(at);
  }
  if (scanEnds.size() < 2 || static_cast<int>(scanEnds.size()) > scans) {
    ADD_FAILURE() << "unexpected scans in progressive.jpg";
    return bytes;
  }
  const Bytes last(bytes.begin() + static_cast<std::ptrdiff_t>(scanEnds[scanEnds.size() - 2]),
                   bytes.begin() + static_cast<std::ptrdiff_t>(scanEnds.back()));
  Bytes out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(scanEnds.back()));
  for (int i = static_cast<int>(scanEnds.size()); i < scans; ++i) out.insert(out.end(), last.begin(), last.end());
  out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(scanEnds.back()), bytes.end());
  return out;
}

// Sets the reader memory budget for one test and puts the old one back.
class BudgetScope {
 public:
  explicit BudgetScope(std::uint64_t bytes) { setMemoryBudget(bytes); }
  ~BudgetScope() { setMemoryBudget(saved_); }

 private:
  std::uint64_t saved_ = memoryBudget();
};

void expectTexels(const Image& actual, const Image& expected, int tolerance) {
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  ASSERT_EQ(actual.rgba.size(), expected.rgba.size());
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        EXPECT_LE(std::abs(actual.at(x, y)[c] - expected.at(x, y)[c]), tolerance)
            << "texel " << x << "," << y << " channel " << c;
      }
    }
  }
}

TEST(DecodeImage, ReadsEachFormatAsRgbaTopRowFirst) {
  const struct {
    const char* name;
    Bytes bytes;
    Image expected;
    int tolerance;
  } cases[] = {
      {"PNG, RGBA", rgbaPng(), picture(2, 2, kTexels), 0},
      {"PNG, RGB is opaque", pngFile(2, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 250, 251, 252}),
       picture(2, 2, {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {250, 251, 252, 255}}), 0},
      {"PNG, grey and alpha", pngFile(2, 2, 4, {0, 255, 128, 64, 255, 10, 50, 200}),
       picture(2, 2, {{0, 0, 0, 255}, {128, 128, 128, 64}, {255, 255, 255, 10}, {50, 50, 50, 200}}), 0},
      {"JPEG", jpegFile(), picture(2, 2, kJpegTexels), 8},
      {"JPEG, progressive", dataFile("progressive.jpg"), picture(2, 2, kJpegTexels), 8},
      {"JPEG, CMYK", dataFile("cmyk.jpg"), picture(2, 2, std::vector<Texel>(4, {100, 50, 50, 255})), 3},
      {"WebP, lossless", losslessWebP(), picture(2, 2, kTexels), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = decodeImage(c.bytes);
    ASSERT_TRUE(image.ok()) << image.error();
    expectTexels(*image, c.expected, c.tolerance);
  }
}

TEST(DecodeImage, RefusesPicturesPastTheLimitsFromTheirHeaders) {
  const ImageLimits defaults;
  const ImageLimits oneSide{.maxSide = 1};
  const ImageLimits threePixels{.maxPixels = 3};
  // Files whose picture data is missing or too short: had the reader gone on to decode, it would
  // fail for want of data instead, so the refusal came from the header.
  const struct {
    const char* name;
    Bytes bytes;
    ImageLimits limits;
    std::uint64_t budget;
    std::string message;
  } cases[] = {
      {"PNG header claiming 20,000 × 10", pngFile(20'000, 10, 6, {}), defaults, kDefaultMemoryBudget,
       "the picture is 20,000 × 10 pixels; at most 16,384 a side"},
      {"JPEG header claiming 10 × 20,000", jpegClaiming(10, 20'000), defaults, kDefaultMemoryBudget,
       "the picture is 10 × 20,000 pixels; at most 16,384 a side"},
      {"PNG header past the pixel count", pngFile(16'385, 16'384, 6, {}), ImageLimits{.maxSide = 20'000},
       kDefaultMemoryBudget, "the picture has 268,451,840 pixels (16,385 × 16,384); at most 268,435,456"},
      {"PNG, side", rgbaPng(), oneSide, kDefaultMemoryBudget, "the picture is 2 × 2 pixels; at most 1 a side"},
      {"JPEG, side", jpegFile(), oneSide, kDefaultMemoryBudget, "the picture is 2 × 2 pixels; at most 1 a side"},
      {"WebP, side", losslessWebP(), oneSide, kDefaultMemoryBudget, "the picture is 2 × 2 pixels; at most 1 a side"},
      {"PNG, pixels", rgbaPng(), threePixels, kDefaultMemoryBudget, "the picture has 4 pixels (2 × 2); at most 3"},
      {"JPEG, pixels", jpegFile(), threePixels, kDefaultMemoryBudget, "the picture has 4 pixels (2 × 2); at most 3"},
      {"WebP, pixels", losslessWebP(), threePixels, kDefaultMemoryBudget, "the picture has 4 pixels (2 × 2); at most 3"},
      {"JPEG of 1,000 scans", jpegWithScans(1000), defaults, kDefaultMemoryBudget,
       "cannot read the JPEG picture: too many scans"},
      // 2 × 2 RGBA is 16 bytes.
      {"PNG, memory", rgbaPng(), defaults, 15, "the picture would need 0.1 GB of memory to open (limit 0.1 GB)"},
      {"JPEG, memory", jpegFile(), defaults, 15, "the picture would need 0.1 GB of memory to open (limit 0.1 GB)"},
      {"WebP, memory", losslessWebP(), defaults, 15, "the picture would need 0.1 GB of memory to open (limit 0.1 GB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BudgetScope budget(c.budget);
    const auto image = decodeImage(c.bytes, c.limits);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error(), c.message);
  }
  // A couple of hundred scans are still read.
  const auto manyScans = decodeImage(jpegWithScans(200));
  EXPECT_TRUE(manyScans.ok()) << manyScans.error();
  // The same small pictures pass with exactly enough room.
  BudgetScope budget(16);
  for (const Bytes& bytes : {rgbaPng(), jpegFile(), losslessWebP()}) {
    const auto image = decodeImage(bytes, {.maxSide = 2, .maxPixels = 4});
    EXPECT_TRUE(image.ok()) << image.error();
  }
}

TEST(DecodeImage, FailsOnEveryCutShortFile) {
  const struct {
    const char* name;
    Bytes bytes;
    std::size_t endMarker;  // bytes at the end that may go missing: every row is there without them
  } cases[] = {{"PNG", rgbaPng(), 12}, {"JPEG", jpegFile(), 0}, {"JPEG, progressive", dataFile("progressive.jpg"), 0},
               {"WebP", losslessWebP(), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(decodeImage(c.bytes).ok());
    for (std::size_t size = 0; size < c.bytes.size() - c.endMarker; ++size) {
      // A copy of just the prefix, so AddressSanitizer sees any read past its end.
      const Bytes prefix(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(size));
      EXPECT_FALSE(decodeImage(prefix).ok()) << "first " << size << " of " << c.bytes.size() << " bytes";
    }
  }
}

TEST(DecodeImage, FailsOnGarbage) {
  std::mt19937 random(7);
  const auto noise = [&](Bytes start) {
    while (start.size() < 200) start.push_back(static_cast<std::uint8_t>(random()));
    return start;
  };
  const std::string unknown = "not a PNG, JPEG or WebP picture";
  const struct {
    const char* name;
    Bytes bytes;
    std::string message;  // empty: any reason
  } cases[] = {
      {"nothing", {}, unknown},
      {"noise", noise({}), unknown},
      {"GIF signature", noise({'G', 'I', 'F', '8', '9', 'a'}), unknown},
      {"RIFF but not WebP", noise({'R', 'I', 'F', 'F', 100, 0, 0, 0, 'W', 'A', 'V', 'E'}), unknown},
      {"PNG signature, then noise", noise({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}), ""},
      {"JPEG start, then noise", noise({0xff, 0xd8, 0xff}), ""},
      {"WebP header, then noise", noise({'R', 'I', 'F', 'F', 192, 0, 0, 0, 'W', 'E', 'B', 'P'}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = decodeImage(c.bytes);
    ASSERT_FALSE(image.ok());
    if (!c.message.empty()) {
      EXPECT_EQ(image.error(), c.message);
    }
  }
}

TEST(ScaleDownToFit, AveragesTheAreaEachNewPixelCovers) {
  const Texel black = {0, 0, 0, 255};
  const struct {
    const char* name;
    Image source;
    int maxSide;
    Image expected;
  } cases[] = {
      {"4 × 2 to 2: each pixel averages a 2 × 2 block",
       picture(4, 2, {{0, 0, 0, 255}, {40, 80, 120, 255}, {200, 0, 0, 255}, {100, 0, 0, 255},  //
                      {20, 0, 0, 255}, {100, 40, 0, 255}, {0, 200, 0, 255}, {0, 100, 0, 255}}),
       2, picture(2, 1, {{40, 30, 30, 255}, {75, 75, 0, 255}})},
      {"1 × 4 to 2 keeps the aspect", picture(1, 4, {black, {100, 100, 100, 255}, {10, 10, 10, 255}, {30, 30, 30, 255}}),
       2, picture(1, 2, {{50, 50, 50, 255}, {20, 20, 20, 255}})},
      {"3 × 1 to 2 weighs the pixel split between two",
       picture(3, 1, {black, {90, 90, 90, 255}, {180, 180, 180, 255}}), 2,
       picture(2, 1, {{30, 30, 30, 255}, {150, 150, 150, 255}})},
      {"see-through pixels lend no colour", picture(2, 1, {{255, 0, 0, 255}, {0, 0, 255, 0}}), 1,
       picture(1, 1, {{255, 0, 0, 128}})},
      {"a picture that fits is unchanged", picture(2, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}}), 2,
       picture(2, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectTexels(scaleDownToFit(c.source, c.maxSide), c.expected, 0);
  }
}

}  // namespace
}  // namespace morl
