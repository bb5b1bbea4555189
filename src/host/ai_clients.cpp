/*
 * Finds which AI client apps are on this machine and whether their settings hold a "morl" server
 * entry, and adds, removes or refreshes that entry. JSON-configured apps are edited by parsing the
 * whole file as an ordered object and writing it back pretty-printed. Codex's TOML is edited line
 * by line: every old section is dropped and fresh lines are appended. Claude Code is changed only
 * through its own command line, remove then add. Each public action goes through resolve, then
 * readConfig and writeConfig, and ends with statusOf reading the file again, so the returned
 * status reflects what is on disk.
 */
#include "host/ai_clients.h"

#include <algorithm>
#include <system_error>

#include "core/ai_setup.h"
#include "core/json_input.h"
#include "core/paths.h"
#include "core/text.h"
#include "host/platform/platform.h"

namespace fs = std::filesystem;

namespace morl {
namespace {

using nlohmann::ordered_json;

const char* const kNoUserFolders = "Couldn't find your user folders.";

// Two-space indent with non-ASCII kept as is; invalid UTF-8 becomes U+FFFD instead of throwing,
// and the trailing line break keeps the written file ending in one.
std::string pretty(const ordered_json& value) {
  return value.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

// All-blank text gives an empty view, so the second find cannot miss; e.g. "  a b \r\n" gives "a
// b".
std::string_view trimView(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// --- JSON configurations -------------------------------------------------------------------

// The file's top-level object; blank text is an empty one.
Result<ordered_json> parseConfigObject(std::string_view text, std::string_view shownPath) {
  // A blank or all-whitespace file counts as an empty object, so connecting writes a fresh file
  // instead of refusing.
  if (trimView(text).empty()) return ordered_json::object();
  auto parsed = parseOrderedJsonInput(text);
  if (!parsed) {
    return fail(std::string(shownPath) +
                " has comments or isn't plain JSON, so Morl left it alone. Use Copy setup and paste the entry in yourself.");
  }
  // A top-level array or scalar is refused too, since there is no object to put the servers key
  // in.
  if (!parsed.value.is_object()) return fail(std::string(shownPath) + " isn't a JSON object, so Morl left it alone.");
  return std::move(parsed.value);
}

Failure serversNotAnObject(std::string_view serversKey, std::string_view shownPath) {
  return fail("\"" + std::string(serversKey) + "\" in " + std::string(shownPath) + " isn't an object, so Morl left it alone.");
}

// The "morl" entry of a parsed configuration, or null.
const ordered_json* entryIn(const ordered_json& root, std::string_view serversKey) {
  // A missing servers key, or one that is not an object, reads as "no entry"; the entry itself may
  // be any JSON type, which callers check.
  const auto servers = root.find(serversKey);
  if (servers == root.end() || !servers->is_object()) return nullptr;
  const auto entry = servers->find(kServerName);
  return entry == servers->end() ? nullptr : &*entry;
}

bool jsonConnected(std::string_view text, std::string_view serversKey) {
  // The path is only used in failure messages, which are dropped here: an unreadable file just
  // counts as not connected.
  const auto root = parseConfigObject(text, "");
  return root && entryIn(*root, serversKey);
}

// --- Codex's TOML ------------------------------------------------------------------------
// Lines are visited one at a time, never all kept: a file of 16 MiB of line breaks stays cheap.

// Calls `visit` with each line, without its line break.
template <class Visit>
void forEachLine(std::string_view text, Visit&& visit) {
  // Text ending in '\n' yields a final empty line, and empty text yields one empty line, so
  // joining the visited lines with '\n' rebuilds the text exactly.
  while (true) {
    const std::size_t end = text.find('\n');
    visit(text.substr(0, end));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// Compared after trimming, so indentation, trailing spaces or a '\r' from CRLF files still match.
bool isSectionLine(std::string_view line) { return trimView(line) == kCodexSectionLine; }

// The lines outside every "morl" section, joined by line breaks: a section runs from its own
// line up to the next line that starts with "[" (another table, or an array of tables), which
// is kept. `removed` tells whether there was a section.
std::string textOutsideSections(std::string_view text, bool& removed) {
  std::string out;
  bool first = true, inSection = false;
  removed = false;
  // E.g. "x = 1\n<section line>\ncommand = 'p'\n[other]\ny = 2" gives "x = 1\n[other]\ny = 2": the
  // section line is dropped, and the closing "[other]" is kept because inSection is cleared before
  // the skip test.
  forEachLine(text, [&](std::string_view line) {
    if (isSectionLine(line)) {
      inSection = removed = true;
      return;
    }
    if (inSection && trimView(line).starts_with("[")) inSection = false;
    if (inSection) return;
    // The '\n' goes before each line but the first, so no leading break appears and a trailing
    // empty line keeps the text's final break.
    if (!first) out += '\n';
    out.append(line);
    first = false;
  });
  return out;
}

bool codexConnected(std::string_view text) {
  bool found = false;
  // Only the section line is looked for; its contents are not checked.
  forEachLine(text, [&found](std::string_view line) { found = found || isSectionLine(line); });
  return found;
}

// --- Files -------------------------------------------------------------------------------

// A configuration file's text: nothing when there is no file, or the read's failure in the
// words users see.
Result<std::optional<std::string>> readConfig(const fs::path& path) {
  std::error_code ec;
  // symlink_status keeps a dangling link from passing as "no file": it falls through to the read,
  // which reports it. Only a plain not-found means nothing to edit.
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return std::optional<std::string>();
  // Reads at most kConfigReadLimit bytes; the "16 MiB" text is only how the limit is worded in a
  // failure.
  auto bytes = platform::readRegularFile(path, kConfigReadLimit, "16 MiB");
  if (!bytes) return fail("Couldn't read " + pathText(path) + ": " + bytes.error());
  return std::optional<std::string>(toText(*bytes));
}

// Writes a configuration: its folder made, the file as it was (`original`, when there was one)
// kept once as the backup, then the new content swapped in whole.
Result<void> writeConfig(const fs::path& path, const std::optional<std::string>& original, std::string_view content) {
  const auto failWrite = [&path](const std::string& why) { return fail("Couldn't write " + pathText(path) + ": " + why); };
  std::error_code ec;
  fs::path target = path;
  // The link stays in place and the file it points to is rewritten; canonical fails on a dangling
  // link, which stops the write.
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    // Replacing the link with a file would cut it from whatever keeps the real one.
    target = fs::canonical(path, ec);
    if (ec) return failWrite(ec.message());
  }
  fs::create_directories(target.parent_path(), ec);
  if (ec) return failWrite(ec.message());
  // With no earlier file there is nothing to back up.
  if (original) {
    // The backup name comes from `path`, not `target`, so it sits beside the name the app uses.
    fs::path backup = path;
    backup += ".morl-backup";
    // Anything already at the backup name, even a failed read of it, means no new backup is made,
    // so the first original survives later writes.
    if (fs::symlink_status(backup, ec).type() == fs::file_type::not_found) {
      auto made = platform::writeNewFileLike(backup, std::as_bytes(std::span(original->data(), original->size())), target);
      if (!made) return failWrite(made.error());
    }
  }
  // The backup is made before the swap, so a failed backup leaves the configuration untouched.
  auto written = platform::writeFileAtomicallyBare(target, std::as_bytes(std::span(content.data(), content.size())),
                                                   platform::FileAccess::Keep);
  if (!written) return failWrite(written.error());
  return {};
}

bool folderExists(const fs::path& folder) {
  std::error_code ec;
  // An empty path never counts, so a client with no detection folder is never found this way.
  return !folder.empty() && fs::is_directory(folder, ec);
}

// --- Claude Code ---------------------------------------------------------------------------

std::vector<std::string> removeArguments() { return {"mcp", "remove", "--scope", "user", kServerName}; }

std::vector<std::string> addArguments(const std::string& executable) {
  // Everything after "--" is the server command, so the executable and its switch are not read as
  // options of claude itself.
  return {"mcp", "add", "--scope", "user", kServerName, "--", executable, kStdioSwitch};
}

Result<void> runClaudeCode(const AiClientSetup& setup, const fs::path& program, const std::vector<std::string>& arguments) {
  platform::ProcessOptions options;
  options.timeLimit = setup.claudeCodeTimeLimit;
  options.stop = setup.stop;
  auto ran = platform::runProcess(program, arguments, options);
  // This prefix is what connectAiClient tests to tell a claude that could not be run from one that
  // ran and refused.
  if (!ran) return fail("Couldn't run Claude Code: " + ran.error());
  if (ran->exitCode == 0) return {};
  // Standard error is preferred, then standard output, then the exit status, so a failure never
  // has an empty message.
  std::string said = trimmed(toValidUtf8(ran->standardError));
  if (said.empty()) said = trimmed(toValidUtf8(ran->standardOutput));
  if (said.empty()) said = "exit status " + std::to_string(ran->exitCode);
  return fail("Claude Code said: " + said);
}

// --- Status ------------------------------------------------------------------------------

struct Resolved {
  // Points into the static kAiClients table, so it stays valid after resolve returns.
  const AiClient* client = nullptr;
  AiClientFiles files;
};

Result<Resolved> resolve(const AiClientSetup& setup, std::string_view id) {
  // User folders are checked before the id, so without them even an unknown id reports the folders
  // failure.
  const auto folders = userFolders(setup.environment, setup.os);
  if (!folders) return fail(kNoUserFolders);
  const AiClient* client = findAiClient(id);
  if (!client) return fail("Unknown app " + std::string(id));
  return Resolved{client, aiClientFiles(*client, *folders, setup.os)};
}

AiClientStatus statusOf(const AiClientSetup& setup, const Resolved& app) {
  const AiClient& client = *app.client;
  AiClientStatus status{std::string(client.id), std::string(client.name), false, false, client.restart};
  // Claude Code is detected by finding its program on PATH; every other app by its detection
  // folder.
  status.detected = client.kind == AiClientKind::ClaudeCode ? findClaudeCode(setup.environment, setup.os).has_value()
                                                             : folderExists(app.files.detection);
  if (!status.detected) return status;
  const auto text = readConfig(app.files.config);
  // A missing or unreadable file means not connected rather than a failure, so listing never stops
  // on a bad file.
  if (!text || !text->has_value()) return status;
  status.connected = client.kind == AiClientKind::Codex ? codexConnected(**text) : jsonConnected(**text, client.serversKey);
  return status;
}

Result<std::string> executableText(const AiClientSetup& setup) {
  if (setup.executable.empty()) return fail("Couldn't find where Morl itself is.");
  return pathText(setup.executable);
}

}  // namespace

const AiClient* findAiClient(std::string_view id) {
  // Linear search; the returned pointer is into the static table.
  for (const AiClient& client : kAiClients) {
    if (client.id == id) return &client;
  }
  return nullptr;
}

std::optional<UserFolders> userFolders(const Environment& env, Os os) {
  // On Windows all three folders are needed; HOME only stands in when USERPROFILE is unset.
  if (os == Os::Windows) {
    const auto roaming = env.folder("APPDATA", os);
    const auto local = env.folder("LOCALAPPDATA", os);
    auto home = env.folder("USERPROFILE", os);
    if (!home) home = env.folder("HOME", os);
    if (!roaming || !local || !home) return std::nullopt;
    return UserFolders{pathFromText(*roaming), pathFromText(*local), pathFromText(*home)};
  }
  const auto home = env.folder("HOME", os);
  if (!home) return std::nullopt;
  // Elsewhere only HOME is required; unset XDG variables default to ~/.config and ~/.local/share.
  const auto roaming = env.folder("XDG_CONFIG_HOME", os);
  const auto local = env.folder("XDG_DATA_HOME", os);
  return UserFolders{roaming ? pathFromText(*roaming) : joinPath(os, *home, {".config"}),
                     local ? pathFromText(*local) : joinPath(os, *home, {".local", "share"}), pathFromText(*home)};
}

std::optional<fs::path> packagedClaudeFolder(const fs::path& local) {
  std::vector<fs::path> found;
  std::error_code ec;
  // A missing Packages folder sets ec, so the loop never runs; any later iteration error ends the
  // scan with what was found.
  for (fs::directory_iterator it(local / "Packages", ec), end; !ec && it != end; it.increment(ec)) {
    if (!pathText(it->path().filename()).starts_with("Claude_")) continue;
    const fs::path folder = it->path() / "LocalCache" / "Roaming" / "Claude";
    if (folderExists(folder)) found.push_back(folder);
  }
  if (found.empty()) return std::nullopt;
  // With several matches the smallest path wins, so the choice does not depend on directory order.
  return *std::min_element(found.begin(), found.end());
}

AiClientFiles aiClientFiles(const AiClient& client, const UserFolders& folders, Os os) {
  const std::string roaming = pathText(folders.roaming), home = pathText(folders.home);
  const auto inside = [os](const fs::path& folder, std::string_view file) { return joinPath(os, pathText(folder), {file}); };
  if (client.id == "claude-desktop") {
    fs::path folder = joinPath(os, roaming, {"Claude"});
    // The packaged folder is only tried when the usual roaming folder is absent.
    if (os == Os::Windows && !folderExists(folder)) {
      if (auto packaged = packagedClaudeFolder(folders.local)) folder = *packaged;
    }
    return {inside(folder, "claude_desktop_config.json"), folder};
  }
  // Claude Code gets an empty detection folder; statusOf detects it through PATH instead.
  if (client.id == "claude-code") return {joinPath(os, home, {".claude.json"}), {}};
  if (client.id == "cursor") return {joinPath(os, home, {".cursor", "mcp.json"}), joinPath(os, home, {".cursor"})};
  if (client.id == "vscode") {
    return {joinPath(os, roaming, {"Code", "User", "mcp.json"}), joinPath(os, roaming, {"Code", "User"})};
  }
  if (client.id == "lm-studio") return {joinPath(os, home, {".lmstudio", "mcp.json"}), joinPath(os, home, {".lmstudio"})};
  // Every id not matched above, Codex included, falls through to this.
  return {joinPath(os, home, {".codex", "config.toml"}), joinPath(os, home, {".codex"})};
}

std::optional<fs::path> findClaudeCode(const Environment& env, Os os) {
  const auto searchPath = env.get("PATH");
  if (!searchPath) return std::nullopt;
  // E.g. Windows "C:\a;\"C:\b c\"" gives "C:\a" and "C:\b c"; the quotes are only stripped when
  // both ends have one.
  const char separator = os == Os::Windows ? ';' : ':';
  std::string_view rest = *searchPath;
  while (!rest.empty()) {
    const std::size_t end = rest.find(separator);
    std::string_view folder = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (os == Os::Windows && folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') {
      folder = folder.substr(1, folder.size() - 2);
    }
    // A relative entry would find a program in whatever the current folder happens to be.
    if (!isAbsoluteFor(os, folder)) continue;
    // All three names are tried in this order on every system, and the first one that exists wins.
    for (const char* name : {"claude.exe", "claude.cmd", "claude"}) {
      const fs::path candidate = joinPath(os, folder, {name});
      std::error_code ec;
      // fs::status follows links, so a link to a program counts and a dangling link does not.
      const fs::file_status status = fs::status(candidate, ec);
      if (ec || !fs::exists(status) || fs::is_directory(status)) continue;
      if (os == Os::Linux) {
        constexpr fs::perms anyExecute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
        // Only on Linux must it also be a regular file with some execute bit; elsewhere any
        // existing non-directory is accepted.
        if (!fs::is_regular_file(status) || (status.permissions() & anyExecute) == fs::perms::none) continue;
      }
      return candidate;
    }
  }
  return std::nullopt;
}

Result<std::string> withJsonEntry(std::string_view text, std::string_view shownPath, std::string_view serversKey,
                                  const ordered_json& entry) {
  auto root = parseConfigObject(text, shownPath);
  if (!root) return fail(root.error());
  const std::string key(serversKey);
  const auto servers = root->find(key);
  // A missing servers key is created, but one of another type is refused rather than overwritten.
  if (servers == root->end()) {
    (*root)[key] = ordered_json::object();
  } else if (!servers->is_object()) {
    return serversNotAnObject(serversKey, shownPath);
  }
  (*root)[key][kServerName] = entry;  // an old entry is replaced where it stood
  // The whole file is written back in this format, so the user's own spacing is lost but key order
  // is kept.
  return pretty(*root);
}

Result<std::optional<std::string>> withoutJsonEntry(std::string_view text, std::string_view shownPath,
                                                    std::string_view serversKey) {
  auto root = parseConfigObject(text, shownPath);
  if (!root) return fail(root.error());
  const auto servers = root->find(std::string(serversKey));
  // No servers key or no morl entry gives nothing, which the caller takes as "leave the file
  // alone".
  if (servers == root->end()) return std::optional<std::string>();
  if (!servers->is_object()) return serversNotAnObject(serversKey, shownPath);
  if (servers->erase(kServerName) == 0) return std::optional<std::string>();
  // An emptied servers object is left in place.
  return std::optional<std::string>(pretty(*root));
}

std::string codexQuotedPath(std::string_view path) {
  // A TOML literal string cannot hold a single quote or control characters other than tab, so such
  // a path needs a basic string.
  const bool literalWorks = std::none_of(path.begin(), path.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '\'' || (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
  if (literalWorks) return tomlSingleQuoted(path);
  // JSON's escapes are TOML's, except that TOML wants DEL escaped too.
  std::string quoted = ordered_json(std::string(path)).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  std::string out;
  for (const char c : quoted) out += c == '\x7F' ? std::string("\\u007F") : std::string(1, c);
  return out;
}

std::string withCodexEntry(std::string_view text, std::string_view executable) {
  bool removed = false;
  std::string out = textOutsideSections(text, removed);
  // Blank lines at the end give way to the one empty line before the entry.
  while (!out.empty()) {
    const std::size_t lastBreak = out.rfind('\n');
    const std::size_t lastLine = lastBreak == std::string::npos ? 0 : lastBreak + 1;
    if (!trimView(std::string_view(out).substr(lastLine)).empty()) break;
    out.erase(lastBreak == std::string::npos ? 0 : lastBreak);
  }
  // A single empty line separates the kept text from the entry, which always goes last and ends
  // with a line break.
  if (!out.empty()) out += "\n\n";
  return out + codexServerLines(codexQuotedPath(executable)) + "\n";
}

std::optional<std::string> withoutCodexEntry(std::string_view text) {
  bool removed = false;
  std::string out = textOutsideSections(text, removed);
  // Without a section there is nothing to write, and the caller leaves the file as it is.
  if (!removed) return std::nullopt;
  return out;
}

std::optional<std::string> jsonEntryCommand(std::string_view text, std::string_view serversKey) {
  const auto root = parseConfigObject(text, "");
  // Any parse failure or unexpected shape gives nothing, so refreshing skips that app.
  if (!root) return std::nullopt;
  const ordered_json* entry = entryIn(*root, serversKey);
  if (!entry || !entry->is_object()) return std::nullopt;
  const auto command = entry->find("command");
  if (command == entry->end() || !command->is_string()) return std::nullopt;
  return command->get<std::string>();
}

std::optional<std::string> codexEntryCommand(std::string_view text) {
  std::optional<std::string> command;
  bool inSection = false;
  forEachLine(text, [&](std::string_view line) {
    const std::string_view bare = trimView(line);
    // Once a command is found, every later line is ignored.
    if (command) return;
    if (isSectionLine(line)) {
      inSection = true;
      return;
    }
    // The section line is checked first, so only other bracketed lines end a section.
    if (bare.starts_with("[")) inSection = false;
    // The 10 skipped characters are exactly "command = "; other spacing is not matched.
    if (!inSection || !bare.starts_with("command = ")) return;
    const std::string_view value = trimView(bare.substr(10));
    // Only a single-quoted value is taken, with its quotes stripped; any other form leaves command
    // unset and the scan goes on.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') command = value.substr(1, value.size() - 2);
  });
  return command;
}

std::vector<AiClientStatus> listAiClients(const AiClientSetup& setup) {
  std::vector<AiClientStatus> list;
  // Without user folders the list is empty instead of holding one failure per app.
  if (!userFolders(setup.environment, setup.os)) return list;
  for (const AiClient& client : kAiClients) {
    // An app whose status fails is left out of the list.
    if (auto status = aiClientStatus(setup, client.id)) list.push_back(std::move(*status));
  }
  return list;
}

Result<AiClientStatus> aiClientStatus(const AiClientSetup& setup, std::string_view id) {
  auto app = resolve(setup, id);
  if (!app) return fail(app.error());
  return statusOf(setup, *app);
}

Result<AiClientStatus> connectAiClient(const AiClientSetup& setup, std::string_view id) {
  auto app = resolve(setup, id);
  if (!app) return fail(app.error());
  auto executable = executableText(setup);
  if (!executable) return fail(executable.error());
  const AiClient& client = *app->client;
  const fs::path& config = app->files.config;

  if (client.kind == AiClientKind::ClaudeCode) {
    const auto program = findClaudeCode(setup.environment, setup.os);
    if (!program) return fail("Claude Code isn't on PATH.");
    // Whether there was an entry to remove does not matter; a claude that cannot be run at all
    // (or hangs) would fail the same way again.
    if (auto removed = runClaudeCode(setup, *program, removeArguments());
        !removed && removed.error().starts_with("Couldn't run")) {
      return fail(removed.error());
    }
    if (auto added = runClaudeCode(setup, *program, addArguments(*executable)); !added) return fail(added.error());
    return statusOf(setup, *app);
  }

  auto original = readConfig(config);
  if (!original) return fail(original.error());
  // No file reads as blank text, so connecting creates the file from nothing.
  const std::string_view text = original->has_value() ? std::string_view(**original) : std::string_view();
  std::string content;
  if (client.kind == AiClientKind::Codex) {
    content = withCodexEntry(text, *executable);
  } else {
    auto edited = withJsonEntry(text, pathText(config), client.serversKey, stdioServerEntry(*executable, client.typeStdio));
    if (!edited) return fail(edited.error());
    content = std::move(*edited);
  }
  // Failures above return before any write, so a refused edit leaves the file untouched.
  if (auto written = writeConfig(config, *original, content); !written) return fail(written.error());
  return statusOf(setup, *app);
}

Result<AiClientStatus> disconnectAiClient(const AiClientSetup& setup, std::string_view id) {
  auto app = resolve(setup, id);
  if (!app) return fail(app.error());
  const AiClient& client = *app->client;
  const fs::path& config = app->files.config;

  if (client.kind == AiClientKind::ClaudeCode) {
    const auto program = findClaudeCode(setup.environment, setup.os);
    if (!program) return fail("Claude Code isn't on PATH.");
    // Unlike connecting, any failure of the remove is reported here.
    if (auto removed = runClaudeCode(setup, *program, removeArguments()); !removed) return fail(removed.error());
    return statusOf(setup, *app);
  }

  auto original = readConfig(config);
  if (!original) return fail(original.error());
  const std::string_view text = original->has_value() ? std::string_view(**original) : std::string_view();
  std::optional<std::string> content;
  if (client.kind == AiClientKind::Codex) {
    content = withoutCodexEntry(text);
  } else {
    auto edited = withoutJsonEntry(text, pathText(config), client.serversKey);
    if (!edited) return fail(edited.error());
    content = std::move(*edited);
  }
  // Nothing to remove means nothing is written, and the status is still read fresh.
  if (content) {
    if (auto written = writeConfig(config, *original, *content); !written) return fail(written.error());
  }
  return statusOf(setup, *app);
}

std::vector<fs::path> refreshAiClientPaths(const AiClientSetup& setup,
                                           const std::function<void(const AiClient&, const std::string&)>& failed) {
  std::vector<fs::path> rewritten;
  const auto folders = userFolders(setup.environment, setup.os);
  // Without user folders or a known executable there is nothing to compare entries with.
  if (!folders || setup.executable.empty()) return rewritten;
  const std::string executable = pathText(setup.executable);
  for (const AiClient& client : kAiClients) {
    // The stop request is checked between apps, never during one.
    if (setup.stop.stop_requested()) break;
    const AiClientFiles files = aiClientFiles(client, *folders, setup.os);
    const auto text = readConfig(files.config);
    if (!text || !text->has_value()) continue;
    const auto command = client.kind == AiClientKind::Codex ? codexEntryCommand(**text)
                                                            : jsonEntryCommand(**text, client.serversKey);
    // Entries already naming this executable, or the bare server name looked up on PATH, are left
    // alone.
    if (!command || *command == executable || *command == kServerName) continue;
    // Only a full path names a file; any other command is looked for on PATH by the app.
    if (!isAbsoluteFor(setup.os, *command)) continue;
    std::error_code ec;
    // Only a path that surely does not exist is replaced; any other error, such as no permission,
    // leaves the entry as it is.
    if (fs::status(pathFromText(*command), ec).type() != fs::file_type::not_found) continue;
    // Reconnecting reads and writes the file again through the usual path, backup included.
    if (auto connected = connectAiClient(setup, client.id)) {
      rewritten.push_back(files.config);
    } else if (failed) {
      failed(client, connected.error());
    }
  }
  return rewritten;
}

}  // namespace morl
