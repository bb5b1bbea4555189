// Every benchmark of this program runs with the C allocator tuned as the editor tunes it.
#include "host/platform/platform.h"

namespace morl {
namespace {

const bool kTuned = [] {
  morl::platform::tuneAllocator();
  return true;
}();

}  // namespace
}  // namespace morl
