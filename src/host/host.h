// host.h - The host's implementation of the editor's host commands.
//
// Each command runs on the worker pool and answers on the editor thread through the loop. The
// folders are resolved from the environment at each call, never cached.
#pragma once

#include <functional>

#include "core/editor_loop.h"
#include "core/host_commands.h"
#include "core/worker_pool.h"
#include "host/data_folders.h"

namespace morl {

class Host final : public HostCommands {
 public:
  using EnvironmentSource = std::function<Environment()>;

  Host(EditorLoop& loop, WorkerPool& pool, EnvironmentSource environment, Os os, std::string platformName);

  void appInfo(Reply<AppInfo> reply) override;
  void logError(std::string message, Reply<void> reply) override;
  void recentLogErrors(Reply<std::vector<std::string>> reply) override;

 private:
  template <class T>
  void run(std::function<Result<T>()> handler, Reply<T> reply);

  EditorLoop& loop_;
  WorkerPool& pool_;
  EnvironmentSource environment_;
  Os os_;
  std::string platformName_;
};

}  // namespace morl
