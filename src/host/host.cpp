#include "host/host.h"

#include <memory>

#include "core/paths.h"
#include "core/text.h"
#include "host/file_listing.h"
#include "host/logging.h"
#include "host/platform/platform.h"

namespace morl {

Host::Host(EditorLoop& loop, WorkerPool& pool, EnvironmentSource environment, Os os, std::string platformName)
    : loop_(loop), pool_(pool), environment_(std::move(environment)), os_(os), platformName_(std::move(platformName)) {}

template <class T>
void Host::run(std::function<Result<T>()> handler, Reply<T> reply) {
  // Handlers hold copies of what they need, never the Host: a job may still be running while
  // the program shuts down.
  pool_.submit([&loop = loop_, handler = std::move(handler), reply = std::move(reply)]() mutable {
    auto result = std::make_shared<Result<T>>(fail("the command did not answer"));
    try {
      *result = handler();
    } catch (const std::exception& e) {
      *result = fail(e.what());
    } catch (...) {
      *result = fail("unknown error");
    }
    loop.post([result, reply = std::move(reply)] {
      if (reply) reply(std::move(*result));
    });
  });
}

namespace {

Result<std::filesystem::path> createFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail("Could not create " + pathText(folder) + ": " + ec.message());
  return folder;
}

}  // namespace

void Host::readFile(std::filesystem::path path, Reply<Bytes> reply) {
  run<Bytes>([path = std::move(path)]() -> Result<Bytes> {
    auto bytes = platform::readRegularFile(path, kReadLimit, "1 GiB");
    if (!bytes) return fail("Could not read " + pathText(path) + ": " + bytes.error());
    return bytes;
  }, std::move(reply));
}

void Host::writeFile(std::filesystem::path path, Bytes bytes, Reply<void> reply) {
  run<void>([settings = appSettingsFolder(environment_(), os_), path = std::move(path),
             bytes = std::move(bytes)]() -> Result<void> {
    // Files in the settings folder may hold secrets (the AI connection's token): new ones are
    // readable by their owner only.
    const bool ownerOnly = settings && path.parent_path().lexically_normal() == settings->lexically_normal();
    return platform::writeFileAtomically(path, bytes, ownerOnly);
  }, std::move(reply));
}

void Host::ensureDir(std::filesystem::path path, Reply<void> reply) {
  run<void>([path = std::move(path)]() -> Result<void> {
    if (auto made = createFolder(path); !made) return fail(made.error());
    return {};
  }, std::move(reply));
}

void Host::listLibrary(std::filesystem::path folder, Reply<std::vector<ListingEntry>> reply) {
  run<std::vector<ListingEntry>>([folder = std::move(folder)] { return listFolder(folder, kLibraryExtensions); },
                                 std::move(reply));
}

void Host::listShaders(std::filesystem::path folder, Reply<std::vector<ListingEntry>> reply) {
  run<std::vector<ListingEntry>>([folder = std::move(folder)] { return listFolder(folder, kShaderExtensions); },
                                 std::move(reply));
}

void Host::defaultLibraryDir(Reply<std::filesystem::path> reply) {
  run<std::filesystem::path>([folder = defaultLibraryFolder(environment_(), os_)]() -> Result<std::filesystem::path> {
    if (!folder) return folder;
    return createFolder(*folder);
  }, std::move(reply));
}

void Host::defaultShaderDir(Reply<std::filesystem::path> reply) {
  run<std::filesystem::path>([folder = defaultShaderFolder(environment_(), os_)]() -> Result<std::filesystem::path> {
    if (!folder) return folder;
    return createFolder(*folder);
  }, std::move(reply));
}

void Host::openLogFolder(Reply<void> reply) {
  run<void>([folder = logFolder(environment_(), os_)]() -> Result<void> {
    if (!folder) return fail(folder.error());
    if (auto made = createFolder(*folder); !made) return fail(made.error());
    return platform::showInFileManager(*folder);
  }, std::move(reply));
}

void Host::appInfo(Reply<AppInfo> reply) {
  const Environment env = environment_();
  AppInfo info;
  if (auto folder = logFolder(env, os_)) info.logDir = pathText(*folder);
  if (auto home = homeFolder(env, os_)) info.home = pathText(*home);
  info.platform = platformName_;
  run<AppInfo>([info = std::move(info)]() -> Result<AppInfo> { return info; }, std::move(reply));
}

void Host::logError(std::string message, Reply<void> reply) {
  run<void>([message = std::move(message)]() -> Result<void> {
    logTarget(kLogFrontend)->error("{}", cleanAndCut(message, kLogErrorMaxChars));
    return {};
  }, std::move(reply));
}

void Host::recentLogErrors(Reply<std::vector<std::string>> reply) {
  run<std::vector<std::string>>([folder = logFolder(environment_(), os_)]() -> Result<std::vector<std::string>> {
    if (!folder) return std::vector<std::string>{};
    flushLog();
    return morl::recentLogErrors(*folder / kLogFileName);
  }, std::move(reply));
}

}  // namespace morl
