/*
 * Builds ids from a prefix, epoch milliseconds and a per-maker counter, both in lowercase base 36.
 */
#include "model/ids.h"

#include <algorithm>

namespace morl {

std::string toBase36(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  // Digits come least significant first and are then reversed: 71 gives "1z", and zero still gives
  // "0".
  do {
    out += kDigits[value % 36];
    value /= 36;
  } while (value > 0);
  std::reverse(out.begin(), out.end());
  return out;
}

std::string IdMaker::next(std::string_view prefix) {
  const std::int64_t now = clock_.epochMs();
  return std::string(prefix) + toBase36(static_cast<std::uint64_t>(std::max<std::int64_t>(0, now))) + "_" +
         toBase36(counter_++);
}

}  // namespace morl
