// memory_budget.h - How much memory a reader may plan to fill with what it builds from one file.
//
// Readers estimate the storage a file will need (chunks times their size, for every object and
// instance) before building anything, and refuse a file past the budget with a message a user
// can act on. The host sets the budget at start from the machine's memory; tests lower it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morl {

/// Used until the host sets one.
inline constexpr std::uint64_t kDefaultMemoryBudget = 4ull << 30;
/// The most the budget is ever allowed to be.
inline constexpr std::uint64_t kMaxMemoryBudget = 16ull << 30;

std::uint64_t memoryBudget();
void setMemoryBudget(std::uint64_t bytes);

/// Half of `physicalBytes`, at most 16 GiB; `overrideMegabytes` (a setting or the environment)
/// replaces it when given.
std::uint64_t memoryBudgetFor(std::uint64_t physicalBytes, std::optional<std::uint64_t> overrideMegabytes);

/// "{file} would need {n} GB of memory to open (limit {m} GB)".
std::string memoryRefusal(std::string_view file, std::uint64_t need, std::uint64_t limit);

/// What an allocation failure inside a reader tells the user.
std::string outOfMemoryMessage(std::string_view file);

}  // namespace morl
