// ids.h - Text ids: a prefix ("obj_", "pal_", "clip_", "lay_", "pose_"), the time in
// milliseconds in base 36, "_", and a base-36 counter that starts at 0 when the editor starts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace morl {

std::string toBase36(std::uint64_t value);

class IdMaker {
 public:
  explicit IdMaker(const Clock& clock) : clock_(clock) {}
  std::string next(std::string_view prefix);

 private:
  const Clock& clock_;
  std::uint64_t counter_ = 0;
};

}  // namespace morl
