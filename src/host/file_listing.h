// file_listing.h - Finds the model or shader files in a folder and its sub-folders.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "core/host_commands.h"
#include "core/result.h"

namespace morl {

inline constexpr std::string_view kLibraryExtensions[] = {"vox", "qb", "qbt", "gox", "schem", "schematic", "morl"};
inline constexpr std::string_view kShaderExtensions[] = {"txt"};
inline constexpr int kListingDepth = 3;  // sub-folder levels below the listed folder

/// Every file up to three sub-folders below `folder` whose lower-cased extension is one of
/// `extensions`, sorted by sub-folder (byte order) and then by lower-cased name. A sub-folder
/// that cannot be read is skipped. Fails with "{folder} is not a folder".
Result<std::vector<ListingEntry>> listFolder(const std::filesystem::path& folder,
                                             std::span<const std::string_view> extensions);

}  // namespace morl
