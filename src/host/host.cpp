#include "host/host.h"

#include <memory>

#include "core/text.h"
#include "host/logging.h"

namespace morl {

Host::Host(EditorLoop& loop, WorkerPool& pool, EnvironmentSource environment, Os os, std::string platformName)
    : loop_(loop), pool_(pool), environment_(std::move(environment)), os_(os), platformName_(std::move(platformName)) {}

template <class T>
void Host::run(std::function<Result<T>()> handler, Reply<T> reply) {
  pool_.submit([this, handler = std::move(handler), reply = std::move(reply)]() mutable {
    auto result = std::make_shared<Result<T>>(fail("the command did not answer"));
    try {
      *result = handler();
    } catch (const std::exception& e) {
      *result = fail(e.what());
    } catch (...) {
      *result = fail("unknown error");
    }
    loop_.post([result, reply = std::move(reply)] {
      if (reply) reply(std::move(*result));
    });
  });
}

void Host::appInfo(Reply<AppInfo> reply) {
  run<AppInfo>([this]() -> Result<AppInfo> {
    const Environment env = environment_();
    AppInfo info;
    if (auto folder = logFolder(env, os_)) info.logDir = folder->string();
    if (auto home = homeFolder(env, os_)) info.home = home->string();
    info.platform = platformName_;
    return info;
  }, std::move(reply));
}

void Host::logError(std::string message, Reply<void> reply) {
  run<void>([message = std::move(message)]() -> Result<void> {
    logTarget(kLogFrontend)->error("{}", cleanAndCut(message, kLogErrorMaxChars));
    return {};
  }, std::move(reply));
}

void Host::recentLogErrors(Reply<std::vector<std::string>> reply) {
  run<std::vector<std::string>>([this]() -> Result<std::vector<std::string>> {
    auto folder = logFolder(environment_(), os_);
    if (!folder) return std::vector<std::string>{};
    flushLog();
    return morl::recentLogErrors(*folder / kLogFileName);
  }, std::move(reply));
}

}  // namespace morl
