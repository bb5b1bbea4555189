/*
 * Implements the editor's host commands. Each command copies what it needs and passes a job to
 * `run`, which executes it on the worker pool, turns exceptions into failures and posts the result
 * back to the editor loop. The AI bridge reports events through a shared EventHub: bridge threads
 * post to the loop under the hub's mutex, and handlers registered with `listen` run on the editor
 * thread. The destructor stops the refresh thread and clears the hub's loop so late events are
 * dropped. The aiBridge commands need `startAiBridge` to have succeeded first, or they fail with
 * `bridgeError_`.
 */
#include "host/host.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "core/paths.h"
#include "host/ai_bridge.h"
#include "host/ai_clients.h"
#include "core/text.h"
#include "core/thread_start.h"
#include "host/file_listing.h"
#include "host/logging.h"
#include "host/platform/platform.h"

namespace morl {

Host::Host(EditorLoop& loop, WorkerPool& pool, EnvironmentSource environment, Os os, std::string platformName)
    : loop_(loop), pool_(pool), environment_(std::move(environment)), os_(os), platformName_(std::move(platformName)) {
  // The hub holds the loop from here until the destructor clears it; only in between do bridge
  // events reach the editor.
  events_->loop = &loop_;
}

Host::~Host() {
  // The stop is requested before the join. The refresh thread's setup carries this token, so it
  // can end its work instead of the join waiting for it.
  stop_.request_stop();
  if (refresh_.joinable()) refresh_.join();
  // Taking the mutex waits out any bridge thread that is posting right now; after the reset, no
  // event can reach the loop.
  std::lock_guard lock(events_->mutex);
  events_->loop = nullptr;  // bridge threads that still raise events find nobody
}

// No lock is taken: handlers are only touched on the editor thread, where the posted event jobs
// also read them.
void Host::listen(std::string name, Handler handler) { events_->handlers[std::move(name)].push_back(std::move(handler)); }

void Host::startAiBridge() {
  // A second call keeps the first bridge. After a failure `bridge_` stays null, so a later call
  // tries again.
  if (bridge_) return;
  const auto folder = appSettingsFolder(environment_(), os_);
  if (!folder) {
    bridgeError_ = "The AI connection has no settings folder: " + folder.error();
    logTarget(kLogAiBridge)->warn("{}", bridgeError_);
    return;
  }
  // A weak reference keeps the bridge's callback from holding the hub alive; a failed lock means
  // the Host is gone.
  std::weak_ptr<EventHub> hub = events_;
  AiBridge::Options options;
  options.configFile = *folder / kAiConfigFileName;
  options.executable = pathText(platform::executablePath());
  // Runs on bridge threads. The payload is serialized here, and `replace` swaps invalid UTF-8 for
  // a replacement character instead of throwing.
  options.events = [hub](const std::string& name, const nlohmann::json& payload) {
    const auto events = hub.lock();
    if (!events) return;
    std::lock_guard lock(events->mutex);
    if (!events->loop) return;
    events->loop->post([hub, name, text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)] {
      // The hub is checked again on the editor thread, because the Host may have gone between the
      // post and this job.
      const auto alive = hub.lock();
      if (!alive) return;
      const auto found = alive->handlers.find(name);
      if (found == alive->handlers.end()) return;
      const std::vector<Handler> handlers = found->second;  // a handler may add handlers
      for (const Handler& handler : handlers) handler(text);
    });
  };
  bridge_ = std::make_shared<AiBridge>(std::move(options));
}

void Host::aiBridgeGet(Reply<std::string> reply) {
  // The bridge pointer and error are copied when the command is issued. A command sent before
  // `startAiBridge` therefore fails even if the bridge starts while it waits.
  run<std::string>([bridge = bridge_, error = bridgeError_]() -> Result<std::string> {
    if (!bridge) return fail(error);
    return bridge->status().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }, std::move(reply));
}

void Host::aiBridgeSet(std::optional<bool> enabled, std::optional<std::string> level, Reply<std::string> reply) {
  run<std::string>([bridge = bridge_, error = bridgeError_, enabled, level]() -> Result<std::string> {
    if (!bridge) return fail(error);
    return bridge->set(enabled, level).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }, std::move(reply));
}

void Host::aiBridgeRegenerate(Reply<std::string> reply) {
  run<std::string>([bridge = bridge_, error = bridgeError_]() -> Result<std::string> {
    if (!bridge) return fail(error);
    return bridge->regenerate().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }, std::move(reply));
}

void Host::aiBridgeTools(std::string tools, Reply<void> reply) {
  run<void>([bridge = bridge_, error = bridgeError_, tools = std::move(tools)]() -> Result<void> {
    if (!bridge) return fail(error);
    // Parsing without exceptions gives a discarded value for bad text, which is not an array, so
    // invalid JSON fails as "tools must be a list".
    const nlohmann::json list = nlohmann::json::parse(tools, nullptr, false);
    if (!list.is_array()) return fail("tools must be a list");
    std::vector<ToolReg> registered;
    for (const nlohmann::json& entry : list) {
      // One bad entry fails the whole list, and `setTools` is then not called at all.
      if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) return fail("a tool has no name");
      ToolReg tool;
      tool.name = entry["name"].get<std::string>();
      // `tier` defaults to "read" and `definition` to an empty object. A `timeoutMs` that is
      // negative, fractional or not a number is ignored.
      tool.tier = entry.value("tier", "read");
      tool.definition = entry.value("definition", nlohmann::json::object());
      if (entry.contains("timeoutMs") && entry["timeoutMs"].is_number_unsigned()) {
        tool.timeoutMs = entry["timeoutMs"].get<std::uint64_t>();
      }
      registered.push_back(std::move(tool));
    }
    bridge->setTools(std::move(registered));
    return {};
  }, std::move(reply));
}

void Host::aiBridgeReply(std::uint64_t id, std::string result, Reply<void> reply) {
  run<void>([bridge = bridge_, error = bridgeError_, id, result = std::move(result)]() -> Result<void> {
    if (!bridge) return fail(error);
    // Result text that is not JSON is passed on as a discarded value rather than refused here.
    bridge->reply(id, nlohmann::json::parse(result, nullptr, false));
    return {};
  }, std::move(reply));
}

// Read on the calling thread. The stop token lets `stopPrograms` or the destructor end programs
// started from these jobs.
AiClientSetup Host::aiClientSetup() const {
  AiClientSetup setup;
  setup.environment = environment_();
  setup.os = os_;
  setup.executable = platform::executablePath();
  setup.stop = stop_.get_token();
  return setup;
}

void Host::aiClientsList(Reply<std::vector<AiClientStatus>> reply) {
  run<std::vector<AiClientStatus>>([setup = aiClientSetup()]() -> Result<std::vector<AiClientStatus>> {
    return listAiClients(setup);
  }, std::move(reply));
}

void Host::aiClientsConnect(std::string id, Reply<AiClientStatus> reply) {
  run<AiClientStatus>([setup = aiClientSetup(), id = std::move(id)] { return connectAiClient(setup, id); },
                      std::move(reply));
}

void Host::aiClientsDisconnect(std::string id, Reply<AiClientStatus> reply) {
  run<AiClientStatus>([setup = aiClientSetup(), id = std::move(id)] { return disconnectAiClient(setup, id); },
                      std::move(reply));
}

void Host::startAiClientRefresh() {
  // Only the first call starts a thread: `refresh_` stays joinable until the destructor joins it.
  if (refresh_.joinable()) return;
  refresh_ = startThread([setup = aiClientSetup()] {
    const auto logger = logTarget(kLogAiClients);
    const auto rewritten = refreshAiClientPaths(setup, [&logger](const AiClient& client, const std::string& why) {
      logger->warn("AI connection: couldn't update Morl's path for {}: {}", client.name, why);
    });
    if (rewritten.empty()) return;
    std::string paths;
    // Builds a list such as "a.json, b.json" for one info line.
    for (const auto& path : rewritten) paths += (paths.empty() ? "" : ", ") + pathText(path);
    logger->info("AI connection: updated Morl's path in {}", paths);
  });
}

template <class T>
void Host::run(std::function<Result<T>()> handler, Reply<T> reply) {
  // Handlers hold copies of what they need, never the Host: a job may still be running while
  // the program shuts down.
  pool_.submit([&loop = loop_, handler = std::move(handler), reply = std::move(reply)]() mutable {
    // Every path out of the try sets the result, so `reply` always gets a value or a failure
    // carrying the exception text.
    auto result = std::make_shared<Result<T>>(fail("the command did not answer"));
    try {
      *result = handler();
    } catch (const std::exception& e) {
      *result = fail(e.what());
    } catch (...) {
      *result = fail("unknown error");
    }
    // The reply runs on the editor thread; an empty reply is skipped.
    loop.post([result, reply = std::move(reply)] {
      if (reply) reply(std::move(*result));
    });
  });
}

namespace {

// An existing folder is not an error; the folder's path is returned so callers can chain the
// result.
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
  // The settings folder is resolved on the calling thread. Only a file directly inside it counts:
  // with settings folder S, "S/x.json" becomes owner-only while "S/sub/x.json" keeps the default.
  // The comparison is lexical, so links are not resolved.
  run<void>([settings = appSettingsFolder(environment_(), os_), path = std::move(path),
             bytes = std::move(bytes)]() -> Result<void> {
    // Files in the settings folder may hold secrets (the AI connection's token): new ones are
    // readable by their owner only.
    const bool ownerOnly = settings && path.parent_path().lexically_normal() == settings->lexically_normal();
    return platform::writeFileAtomically(path, bytes,
                                         ownerOnly ? platform::FileAccess::KeepOrOwnerOnly : platform::FileAccess::Keep);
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
  // The folder is created on every request, so the answer names a folder that exists; a resolution
  // failure is passed on unchanged.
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
  // The log folder may not exist yet, so it is created before it is shown.
  run<void>([folder = logFolder(environment_(), os_)]() -> Result<void> {
    if (!folder) return fail(folder.error());
    if (auto made = createFolder(*folder); !made) return fail(made.error());
    return platform::showInFileManager(*folder);
  }, std::move(reply));
}

void Host::appInfo(Reply<AppInfo> reply) {
  // Everything is computed here on the calling thread; `run` only delivers the answer through the
  // loop like the other commands. Folders that cannot be resolved leave their fields at their
  // defaults.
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
    // Without a log folder the answer is an empty list, not a failure. Flushing first makes sure
    // the file holds errors logged just now.
    if (!folder) return std::vector<std::string>{};
    flushLog();
    return morl::recentLogErrors(*folder / kLogFileName);
  }, std::move(reply));
}

}  // namespace morl
