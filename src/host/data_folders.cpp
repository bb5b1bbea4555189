/*
 * Resolves Morl's per-user folders from an Environment value, never from the process.
 * Environment::folder treats an empty or relative variable as unset. baseFolder takes such a
 * variable or falls back to a place under the home folder. under then appends Morl's own parts or
 * passes a failure on unchanged. joinPath uses the separator of the target Os, so Windows paths
 * can be computed on Linux.
 */
#include "host/data_folders.h"

#include <algorithm>
#include <cctype>

#include "core/paths.h"

namespace morl {
namespace {

char separator(Os os) { return os == Os::Windows ? '\\' : '/'; }

Result<std::string> homeText(const Environment& env, Os os) {
  const char* name = os == Os::Windows ? "USERPROFILE" : "HOME";
  if (auto home = env.folder(name, os)) return *home;
  // With USERPROFILE unset on Windows, the failure reads "the home folder is not known
  // (USERPROFILE is not set to a full path)", and every folder built on it fails with that text.
  return fail(std::string("the home folder is not known (") + name + " is not set to a full path)");
}

// The value of `variable`, else `fallback` joined under the home folder.
Result<std::string> baseFolder(const Environment& env, Os os, std::string_view variable,
                               std::initializer_list<std::string_view> fallback) {
  if (auto value = env.folder(variable, os)) return *value;
  auto home = homeText(env, os);
  if (!home) return fail(home.error());
  return pathText(joinPath(os, *home, fallback));
}

Result<std::filesystem::path> under(Result<std::string> base, Os os, std::initializer_list<std::string_view> parts) {
  if (!base) return fail(base.error());
  return joinPath(os, *base, parts);
}

}  // namespace

std::optional<std::string> Environment::get(std::string_view name) const {
  const auto found = vars.find(name);
  // A variable set to the empty string counts as unset; the transparent comparator lets a
  // string_view look it up without making a string.
  if (found == vars.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

std::optional<std::string> Environment::folder(std::string_view name, Os os) const {
  auto value = get(name);
  if (!value || !isAbsoluteFor(os, *value)) return std::nullopt;
  return value;
}

bool isAbsoluteFor(Os os, std::string_view path) {
  if (os == Os::Linux) return !path.empty() && path.front() == '/';
  const auto isSep = [](char c) { return c == '\\' || c == '/'; };
  // Windows takes a drive letter, a colon and a separator, or a path opening with two separators;
  // "C:x" and a path opening with one separator count as relative.
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                     path[1] == ':' && isSep(path[2]);
  const bool unc = path.size() >= 3 && isSep(path[0]) && isSep(path[1]);
  return drive || unc;
}

std::filesystem::path joinPath(Os os, std::string_view base, std::initializer_list<std::string_view> parts) {
  const char sep = separator(os);
  std::string out(base);
  for (const std::string_view part : parts) {
    if (!out.empty() && out.back() != sep && out.back() != '/') out += sep;
    out.append(part);
  }
  return pathFromText(out);
}

Result<std::filesystem::path> homeFolder(const Environment& env, Os os) {
  // With no parts, the home text comes back as a path unchanged.
  return under(homeText(env, os), os, {});
}

Result<std::filesystem::path> appSettingsFolder(const Environment& env, Os os) {
  if (os == Os::Windows) return under(baseFolder(env, os, "APPDATA", {"AppData", "Roaming"}), os, {kAppIdentifier});
  return under(baseFolder(env, os, "XDG_CONFIG_HOME", {".config"}), os, {kAppIdentifier});
}

Result<std::filesystem::path> localDataFolder(const Environment& env, Os os) {
  if (os == Os::Windows) return under(baseFolder(env, os, "LOCALAPPDATA", {"AppData", "Local"}), os, {kAppIdentifier});
  return under(baseFolder(env, os, "XDG_DATA_HOME", {".local", "share"}), os, {kAppIdentifier});
}

Result<std::filesystem::path> logFolder(const Environment& env, Os os) {
  if (os == Os::Windows) {
    return under(baseFolder(env, os, "LOCALAPPDATA", {"AppData", "Local"}), os, {kAppIdentifier, "logs"});
  }
  return under(baseFolder(env, os, "XDG_STATE_HOME", {".local", "state"}), os, {kAppIdentifier, "logs"});
}

Result<std::filesystem::path> documentsFolder(const Environment& env, Os os) {
  if (os == Os::Linux) {
    // Only Linux consults XDG_DOCUMENTS_DIR; Windows always uses Documents under USERPROFILE.
    if (auto documents = env.folder("XDG_DOCUMENTS_DIR", os)) return pathFromText(*documents);
  }
  return under(homeText(env, os), os, {"Documents"});
}

Result<std::filesystem::path> defaultLibraryFolder(const Environment& env, Os os) {
  auto documents = documentsFolder(env, os);
  if (!documents) return documents;
  return joinPath(os, pathText(*documents), {"Morl", "Library"});
}

Result<std::filesystem::path> defaultShaderFolder(const Environment& env, Os os) {
  auto documents = documentsFolder(env, os);
  if (!documents) return documents;
  return joinPath(os, documents->string(), {"Morl", "Shaders"});
}

std::vector<std::filesystem::path> legacyMigrationBases(const Environment& env, Os os) {
  std::vector<std::filesystem::path> bases;
  const auto add = [&](const std::filesystem::path& p) {
    // Equal paths, such as XDG_CONFIG_HOME set to the same folder as HOME's .config, are kept
    // once, in the order first found.
    if (std::find(bases.begin(), bases.end(), p) == bases.end()) bases.push_back(p);
  };
  // All four variables and HOME are read on either Os; each value still has to be absolute for
  // `os`.
  for (const char* name : {"APPDATA", "LOCALAPPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    if (auto value = env.folder(name, os)) add(pathFromText(*value));
  }
  if (auto home = env.folder("HOME", os)) {
    add(joinPath(os, *home, {"Library", "Application Support"}));
    add(joinPath(os, *home, {".config"}));
    add(joinPath(os, *home, {".local", "share"}));
  }
  return bases;
}

}  // namespace morl
