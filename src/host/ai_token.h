// ai_token.h - Secrets for the AI connection: the bearer token and MCP session ids, made from
// SipHash-1-3 digests keyed with bits from the system's random source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace morl {

/// SipHash with `compression` rounds per message word and `finalization` rounds at the end
/// (1 and 3 for SipHash-1-3, 2 and 4 for SipHash-2-4), keyed with (k0, k1).
std::uint64_t sipHash(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> message, int compression = 1,
                      int finalization = 3);

/// `length` lower-case hexadecimal characters: 16-digit renderings of SipHash-1-3 digests, each
/// over a process-wide counter, the time in nanoseconds and the process id, keyed with 128
/// random bits drawn once per thread (the first key word grows by one per digest).
std::string newSecret(std::size_t length);

inline constexpr std::size_t kTokenLength = 64;
inline constexpr std::size_t kSessionIdLength = 32;

}  // namespace morl
