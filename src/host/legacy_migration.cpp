/*
 * Copies each old app folder under its new name without touching the old one. `migrateFolder`
 * copies into a hidden staging folder beside the target, then renames it into place, so the new
 * folder appears whole or not at all. If another process creates the target first, that process's
 * copy is kept. `migrateLegacyFolders` runs this for each base and passes failures to `complain`.
 */
#include "host/legacy_migration.h"

#include <random>

#include <fmt/format.h>

#include "core/paths.h"
#include "host/platform/platform.h"

namespace fs = std::filesystem;

namespace morl {
namespace {

// Copies the folder's contents into `to` (which exists). Listing or creating a folder fails the
// whole copy; files that fail are skipped; links and special files are left out.
Result<void> copyTree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::directory_iterator it(from, ec);
  if (ec) return fail(ec.message());
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(ec.message());
    const fs::path source = it->path();
    // Links are not followed; an entry whose status cannot be read is skipped.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) continue;
    const fs::path target = to / source.filename();
    if (fs::is_directory(status)) {
      // `create_directory` returns false without an error when the folder already exists.
      if (!fs::create_directory(target, ec) && ec) return fail(ec.message());
      if (auto copied = copyTree(source, target); !copied) return copied;
    } else if (fs::is_regular_file(status)) {
      fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    }
  }
  return {};
}

}  // namespace

Result<void> migrateFolder(const fs::path& oldDir, const fs::path& newDir, const std::string& uniqueTag) {
  std::error_code ec;
  // Nothing is done when there is no old folder or the new one exists, even as a dangling link.
  if (!fs::is_directory(oldDir, ec) || fs::exists(fs::symlink_status(newDir, ec))) return {};

  // For a target "base/X" and tag T the staging folder is "base/.X.T.partial".
  const fs::path staging = newDir.parent_path() / (pathFromText("." + pathText(newDir.filename()) + "." + uniqueTag + ".partial"));
  // Removes any staging folder left behind by an earlier attempt with the same tag.
  fs::remove_all(staging, ec);
  if (!fs::create_directories(staging, ec) && ec) return fail(ec.message());

  const auto discard = [&] {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  };
  if (auto copied = copyTree(oldDir, staging); !copied) {
    discard();
    return copied;
  }
  if (fs::exists(fs::symlink_status(newDir, ec))) {  // another process finished first
    discard();
    return {};
  }
  // Another process may create `newDir` between the check and the rename. A failed rename with
  // `newDir` present counts as done.
  fs::rename(staging, newDir, ec);
  if (ec) {
    std::error_code statusError;
    const bool someoneElseWon = fs::exists(fs::symlink_status(newDir, statusError));
    discard();
    if (someoneElseWon) return {};
    return fail(ec.message());
  }
  return {};
}

void migrateLegacyFolders(const Environment& env, Os os, const std::function<void(const std::string&)>& complain) {
  std::random_device random;
  // The process id plus a random value gives concurrent processes different staging folders.
  const std::string tag = fmt::format("{}-{:08x}", platform::processId(), random());
  for (const fs::path& base : legacyMigrationBases(env, os)) {
    const fs::path oldDir = joinPath(os, pathText(base), {kLegacyAppIdentifier});
    const fs::path newDir = joinPath(os, pathText(base), {kAppIdentifier});
    if (auto moved = migrateFolder(oldDir, newDir, tag); !moved) {
      complain(fmt::format("could not move {}: {}", pathText(oldDir), moved.error()));
    }
  }
}

}  // namespace morl
