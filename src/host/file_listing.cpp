/*
 * Lists the files under a folder whose extension is in a given set. `walk` recurses through
 * sub-folders and skips any folder it cannot read. For each matching regular file it records the
 * path, the name without extension, the relative sub-folder path joined with "/", and the
 * modification time. `listFolder` first checks that the folder exists, then walks it from depth 0
 * with an empty relative path. Finally it sorts the whole list at once.
 */
#include "host/file_listing.h"

#include <algorithm>
#include <chrono>

#include "core/paths.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace morl {
namespace {

// Gives 0 when the write time cannot be read or falls at or before the Unix epoch; `to_sys` turns
// the file clock into system_clock time.
std::uint64_t modifiedSeconds(const fs::directory_entry& entry) {
  std::error_code ec;
  const auto written = entry.last_write_time(ec);
  if (ec) return 0;
  const auto system = std::chrono::file_clock::to_sys(written);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// `depth` is 0 for the listed folder and grows by one per sub-folder. Recursion stops once `depth`
// reaches kListingDepth (3), so files three levels down are listed but nothing below them.
// `relative` grows as "a", then "a/b".
void walk(const fs::path& folder, const std::string& relative, int depth,
          std::span<const std::string_view> extensions, std::vector<ListingEntry>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  // An error while advancing ends only this folder's walk; entries already pushed stay.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::directory_entry& entry = *it;
    std::error_code typeError;
    // An entry whose type cannot be read fails both checks and is skipped.
    if (entry.is_directory(typeError)) {
      if (depth < kListingDepth) {
        const std::string name = pathText(entry.path().filename());
        walk(entry.path(), relative.empty() ? name : relative + "/" + name, depth + 1, extensions, out);
      }
      continue;
    }
    if (!entry.is_regular_file(typeError)) continue;
    // `extension()` keeps the dot: "Ship.VOX" gives ".vox", then "vox" after the erase below.
    std::string extension = asciiLower(pathText(entry.path().extension()));
    if (extension.empty()) continue;
    extension.erase(0, 1);
    if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) continue;
    // `stem()` drops only the last extension, so "car.old.vox" is listed as "car.old".
    out.push_back({entry.path(), pathText(entry.path().stem()), relative, modifiedSeconds(entry)});
  }
}

}  // namespace

Result<std::vector<ListingEntry>> listFolder(const fs::path& folder, std::span<const std::string_view> extensions) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return fail(pathText(folder) + " is not a folder");
  std::vector<ListingEntry> entries;
  walk(folder, "", 0, extensions, entries);
  // The root folder's empty `folder` sorts first. Names that are equal apart from case keep their
  // walk order because the sort is stable.
  std::stable_sort(entries.begin(), entries.end(), [](const ListingEntry& a, const ListingEntry& b) {
    if (a.folder != b.folder) return a.folder < b.folder;
    return asciiLower(a.name) < asciiLower(b.name);
  });
  return entries;
}

}  // namespace morl
