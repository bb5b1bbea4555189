// Fuzz target: any bytes as a project file. Reading must never crash, hang or read out of
// bounds; what it accepts must write back out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/clock.h"
#include "model/project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static morl::FakeClock clock;
  morl::IdMaker ids(clock);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto loaded = morl::deserializeProject(text, ids, {});
  if (loaded) {
    const morl::Bytes written = morl::serializeProject(loaded->data);
    (void)written;
  }
  return 0;
}
