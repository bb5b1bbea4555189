/*
 * Reads bounds-checked values from a byte span, moving an offset forward only when a read
 * succeeds. A failed read returns false and leaves the offset and the output as they were.
 * Multi-byte integers are assembled byte by byte in either byte order, and Latin-1 text is widened
 * to UTF-8.
 */
#include "formats/byte_reader.h"

namespace morl {

bool ByteReader::has(std::uint64_t count, std::uint64_t itemSize) const {
  if (itemSize == 0) return true;
  // Divides instead of multiplying, so no product can overflow: with 10 bytes left and items of 4,
  // at most 2 fit.
  return count <= remaining() / itemSize;
}

bool ByteReader::read(std::uint64_t count, std::span<const std::uint8_t>& out) {
  if (count > remaining()) return false;
  // The result is a view into the same bytes, valid while they are.
  out = bytes_.subspan(offset_, static_cast<std::size_t>(count));
  offset_ += static_cast<std::size_t>(count);
  return true;
}

bool ByteReader::skip(std::uint64_t count) {
  if (count > remaining()) return false;
  offset_ += static_cast<std::size_t>(count);
  return true;
}

std::optional<ByteReader> ByteReader::sub(std::uint64_t count) {
  std::span<const std::uint8_t> part;
  // The new reader covers the next count bytes, and this reader moves past them only when all of
  // them are there.
  if (!read(count, part)) return std::nullopt;
  return ByteReader(part);
}

bool ByteReader::readU8(std::uint8_t& out) {
  if (remaining() < 1) return false;
  out = bytes_[offset_++];
  return true;
}

bool ByteReader::readU16LE(std::uint16_t& out) {
  if (remaining() < 2) return false;
  // Byte order is low first: bytes 0x34 0x12 read as 0x1234.
  out = static_cast<std::uint16_t>(bytes_[offset_] | bytes_[offset_ + 1] << 8);
  offset_ += 2;
  return true;
}

bool ByteReader::readU32LE(std::uint32_t& out) {
  if (remaining() < 4) return false;
  out = static_cast<std::uint32_t>(bytes_[offset_]) | static_cast<std::uint32_t>(bytes_[offset_ + 1]) << 8 |
        static_cast<std::uint32_t>(bytes_[offset_ + 2]) << 16 | static_cast<std::uint32_t>(bytes_[offset_ + 3]) << 24;
  offset_ += 4;
  return true;
}

bool ByteReader::readI32LE(std::int32_t& out) {
  std::uint32_t value;
  if (!readU32LE(value)) return false;
  // The conversion keeps the bit pattern, so 0xFFFFFFFF reads as -1.
  out = static_cast<std::int32_t>(value);
  return true;
}

bool ByteReader::readU16BE(std::uint16_t& out) {
  if (remaining() < 2) return false;
  // Byte order is high first: bytes 0x12 0x34 read as 0x1234.
  out = static_cast<std::uint16_t>(bytes_[offset_] << 8 | bytes_[offset_ + 1]);
  offset_ += 2;
  return true;
}

bool ByteReader::readU32BE(std::uint32_t& out) {
  if (remaining() < 4) return false;
  out = static_cast<std::uint32_t>(bytes_[offset_]) << 24 | static_cast<std::uint32_t>(bytes_[offset_ + 1]) << 16 |
        static_cast<std::uint32_t>(bytes_[offset_ + 2]) << 8 | static_cast<std::uint32_t>(bytes_[offset_ + 3]);
  offset_ += 4;
  return true;
}

bool ByteReader::readI32BE(std::int32_t& out) {
  std::uint32_t value;
  if (!readU32BE(value)) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

bool ByteReader::readLatin1(std::uint64_t count, std::string& out) {
  std::span<const std::uint8_t> raw;
  if (!read(count, raw)) return false;
  // The output is replaced, not appended to.
  out = latin1ToUtf8(raw);
  return true;
}

std::string latin1ToUtf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  // One byte per input is reserved; bytes from 0x80 up take two, so the text can grow to twice the
  // input.
  out.reserve(bytes.size());
  for (const std::uint8_t b : bytes) {
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      // Bytes under 0x80 are copied unchanged; a higher byte splits into a lead and a continuation
      // byte, e.g. 0xE9 becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

}  // namespace morl
