// Fuzz target: any bytes as a .vox file. Reading never crashes, hangs or reads out of bounds,
// and what it accepts is built into objects within the memory budget (lowered here, so that a
// file the budget admits fits the fuzzer's memory limit).
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/memory_budget.h"
#include "formats/voxel_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool budgetSet = [] {
    morl::setMemoryBudget(256ull << 20);
    return true;
  }();
  (void)budgetSet;
  const auto read = morl::readVoxelFile("fuzz.vox", std::span(data, size));
  if (read) (void)morl::buildImport(*read);
  return 0;
}
