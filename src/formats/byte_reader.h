// byte_reader.h - A bounds-checked cursor over bytes from outside (files, downloads).
//
// Every read checks what is left first and fails, leaving the cursor where it was, when the
// bytes are not there; sizes and counts are compared in 64 bits so a hostile length can neither
// wrap nor run past the end. Readers of file formats parse each chunk with a sub-reader limited
// to that chunk's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace morl {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t offset() const { return offset_; }
  std::size_t size() const { return bytes_.size(); }
  std::uint64_t remaining() const { return bytes_.size() - offset_; }
  bool atEnd() const { return offset_ == bytes_.size(); }

  bool readU8(std::uint8_t& out);
  bool readU16LE(std::uint16_t& out);
  bool readU32LE(std::uint32_t& out);
  bool readI32LE(std::int32_t& out);
  bool readU16BE(std::uint16_t& out);
  bool readU32BE(std::uint32_t& out);
  bool readI32BE(std::int32_t& out);
  /// `count` bytes as text, one character per byte as Latin-1, converted to UTF-8.
  bool readLatin1(std::uint64_t count, std::string& out);
  /// A view of the next `count` bytes.
  bool read(std::uint64_t count, std::span<const std::uint8_t>& out);
  bool skip(std::uint64_t count);
  /// A reader over the next `count` bytes, which this reader moves past; none when fewer remain.
  std::optional<ByteReader> sub(std::uint64_t count);
  /// Whether `count` items of `itemSize` bytes each are still there (computed without overflow).
  bool has(std::uint64_t count, std::uint64_t itemSize) const;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

/// Latin-1 bytes (one character per byte) as UTF-8.
std::string latin1ToUtf8(std::span<const std::uint8_t> bytes);

}  // namespace morl
