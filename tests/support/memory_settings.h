// memory_settings.h - A settings store in memory, counting its writes.
#pragma once

#include <map>
#include <string>

#include "core/storage.h"

namespace morl::testing {

// Values sit in an ordered map. Every call to set counts as a write, even one storing an unchanged
// value, while remove is never counted.
class MemorySettings final : public SettingsStore {
 public:
  std::optional<std::string> get(std::string_view key) const override {
    const auto found = values.find(std::string(key));
    return found == values.end() ? std::nullopt : std::optional(found->second);
  }
  Result<void> set(std::string_view key, std::string_view value) override {
    values[std::string(key)] = value;
    ++writes;
    return {};
  }
  Result<void> remove(std::string_view key) override {
    values.erase(std::string(key));
    return {};
  }
  // The map is ordered, so keys come out sorted ascending.
  std::vector<std::string> keys() const override {
    std::vector<std::string> all;
    for (const auto& [key, value] : values) all.push_back(key);
    return all;
  }
  std::map<std::string, std::string> values;
  int writes = 0;
};

}  // namespace morl::testing
