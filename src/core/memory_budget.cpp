/*
 * Keeps the process-wide memory budget in an atomic, so any thread can read it while the host sets
 * it. Also formats the messages readers show when a file needs too much memory.
 */
#include "core/memory_budget.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <fmt/format.h>

namespace morl {
namespace {

std::atomic<std::uint64_t> gBudget{kDefaultMemoryBudget};

// Gigabytes with one decimal, the decimal left out when it is 0: "2", "1.5".
std::string gigabytes(std::uint64_t bytes) {
  // Rounds up to the next tenth of a GiB: 1.5 GiB prints "1.5", and a single byte prints "0.1".
  const double tenths = std::ceil(static_cast<double>(bytes) / double(1ull << 30) * 10);
  const auto whole = static_cast<std::uint64_t>(tenths) / 10, tenth = static_cast<std::uint64_t>(tenths) % 10;
  return tenth == 0 ? fmt::format("{}", whole) : fmt::format("{}.{}", whole, tenth);
}

}  // namespace

std::uint64_t memoryBudget() { return gBudget.load(); }

void setMemoryBudget(std::uint64_t bytes) { gBudget.store(std::min(bytes, kMaxMemoryBudget)); }

std::uint64_t memoryBudgetFor(std::uint64_t physicalBytes, std::optional<std::uint64_t> overrideMegabytes) {
  // Megabytes are capped at 16384 before the shift to bytes, so the result never passes
  // kMaxMemoryBudget.
  if (overrideMegabytes) return std::min(*overrideMegabytes, kMaxMemoryBudget >> 20) << 20;
  if (physicalBytes == 0) return kDefaultMemoryBudget;
  // When physical memory is unknown (0), the 4 GiB default is used. Otherwise 8 GiB gives 4 GiB,
  // and 64 GiB is capped at 16 GiB.
  return std::min(physicalBytes / 2, kMaxMemoryBudget);
}

std::string memoryRefusal(std::string_view file, std::uint64_t need, std::uint64_t limit) {
  return fmt::format("{} would need {} GB of memory to open (limit {} GB)", file, gigabytes(need), gigabytes(limit));
}

std::string outOfMemoryMessage(std::string_view file) {
  return fmt::format("{} needs more memory than this computer has free", file);
}

}  // namespace morl
