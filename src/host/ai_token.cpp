/*
 * Makes hexadecimal secrets from a keyed SipHash. Each thread draws its own 128-bit key from the
 * system's random source on its first newSecret call. Every digest then hashes a process-wide
 * counter, the clock and the process id under that key, with the key's first word stepped before
 * each digest, so no two digests in the process hash the same counter.
 */
#include "host/ai_token.h"

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "host/crash_hooks.h"
#include "host/platform/platform.h"

namespace morl {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

std::uint64_t littleEndian(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t(bytes[i]) << (8 * i);
  return word;
}

void appendLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t bytes) {
  // Bytes past the eighth are zero: asking for 16 writes the value's 8 bytes and then 8 zero
  // bytes.
  for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(i < 8 ? value >> (8 * i) : 0));
}

// The thread's key, from the operating system's random source. A secret made without one would
// be guessable, so a failing source ends the program.
struct ThreadKey {
  std::uint64_t k0, k1;
  ThreadKey() {
    std::array<std::uint8_t, 16> bits{};
    if (!platform::systemRandom(bits)) throw Panic("the system's random source failed");
    k0 = littleEndian(bits.data(), 8);
    k1 = littleEndian(bits.data() + 8, 8);
  }
};

std::atomic<std::uint64_t> secretCounter{0};

}  // namespace

std::uint64_t sipHash(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> message, int compression,
                      int finalization) {
  // The key words are mixed with SipHash's fixed initialisation constants, which are part of the
  // algorithm and must stay as they are.
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const std::size_t whole = message.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    const std::uint64_t m = littleEndian(message.data() + i, 8);
    s.v3 ^= m;
    for (int r = 0; r < compression; ++r) s.round();
    s.v0 ^= m;
  }
  // The last word carries the message length in its top byte and the 0 to 7 leftover bytes below
  // it; newSecret's 28-byte messages give three whole words and a last word of 28 << 56 with the
  // four process-id bytes.
  const std::uint64_t last =
      (std::uint64_t(message.size() & 0xFF) << 56) | littleEndian(message.data() + whole, message.size() - whole);
  s.v3 ^= last;
  for (int r = 0; r < compression; ++r) s.round();
  s.v0 ^= last;
  // This marks the start of the finalization rounds.
  s.v2 ^= 0xFF;
  for (int r = 0; r < finalization; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string newSecret(std::size_t length) {
  // Built on this thread's first call, so the random source is read once per thread, and a failing
  // source panics here.
  thread_local ThreadKey key;
  std::string out;
  while (out.size() < length) {
    std::vector<std::uint8_t> message;
    appendLittleEndian(message, secretCounter.fetch_add(1), 8);
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    appendLittleEndian(message, static_cast<std::uint64_t>(now.count()), 16);
    appendLittleEndian(message, static_cast<std::uint64_t>(platform::processId()), 4);
    ++key.k0;
    out += fmt::format("{:016x}", sipHash(key.k0, key.k1, message));
  }
  // Digests come 16 characters at a time: 64 takes four, 32 takes two, and 20 takes two with the
  // last 12 characters cut.
  out.resize(length);
  return out;
}

}  // namespace morl
