/*
 * Copies settings and local database contents from the earlier "semlo" names to the "morl" ones.
 * It never overwrites anything that already exists under a new name.
 */
#include "core/storage.h"

namespace morl {

void migrateSettingsKeys(SettingsStore& settings) {
  static constexpr std::string_view kOld = "semlo.";
  // keys() returns a copy, so keys written during the loop do not change it. For example,
  // "semlo.theme" is copied to "morl.theme".
  for (const std::string& key : settings.keys()) {
    if (key.rfind(kOld, 0) != 0) continue;
    const std::string newKey = "morl." + key.substr(kOld.size());
    if (settings.get(newKey)) continue;
    if (const auto value = settings.get(key)) (void)settings.set(newKey, *value);
  }
}

void migrateLocalDatabases(LocalDatabases& databases, const std::function<void(std::string)>& onFailure) {
  struct Move {
    std::string_view from, to, store;
  };
  static constexpr Move kMoves[] = {{"semlo", "morl", "autosave"},
                                    {"semlo-versions", "morl-versions", "versions"}};
  for (const Move& move : kMoves) {
    if (!databases.exists(move.from) || databases.exists(move.to)) continue;
    const auto fail = [&](const std::string& why) { onFailure("could not move old data: " + why); };
    auto from = databases.open(move.from);
    if (!from) { fail(from.error()); continue; }
    auto entries = (*from)->entries(move.store);
    if (!entries) { fail(entries.error()); continue; }
    // Opening the target creates it, so it is opened only after the source store has been read. A
    // pair that fails earlier creates nothing.
    auto to = databases.open(move.to);
    if (!to) { fail(to.error()); continue; }
    if (auto put = (*to)->putAll(move.store, *entries); !put) fail(put.error());
  }
}

}  // namespace morl
