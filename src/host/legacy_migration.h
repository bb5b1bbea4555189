// legacy_migration.h - The one-off move of the earlier product's per-user folders.
//
// For each candidate base folder (legacyMigrationBases), "com.semlo.editor" is copied to
// "com.morl.app" when the old folder exists and the new one does not. The copy is built in a
// temporary folder unique to this process beside the new one and renamed into place, so a crash
// midway leaves no half copy under the new name; if another process put the new folder there in
// the meantime, this copy is discarded and that counts as success. Symbolic links are skipped,
// never followed; a file that cannot be copied is skipped; the old folder stays. Problems are
// reported as "could not move {old}: {error}" and never stop start-up.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/result.h"
#include "host/data_folders.h"

namespace morl {

/// Copies `oldDir` to `newDir` as described above. Succeeds without copying when `oldDir` is
/// not a folder or `newDir` exists. `uniqueTag` names the temporary folder (process id and a
/// random number in the program).
Result<void> migrateFolder(const std::filesystem::path& oldDir, const std::filesystem::path& newDir,
                           const std::string& uniqueTag);

/// Runs the migration over every base; `complain` receives each problem line.
void migrateLegacyFolders(const Environment& env, Os os, const std::function<void(const std::string&)>& complain);

}  // namespace morl
