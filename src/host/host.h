// host.h - The host's implementation of the editor's host commands.
//
// Each command runs on the worker pool and answers on the editor thread through the loop. The
// folders are resolved from the environment at each call (on the calling thread), never cached.
// A running job holds copies of what it needs, so the Host may go before the pool's last job.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/editor_loop.h"
#include "core/host_commands.h"
#include "core/worker_pool.h"
#include "host/data_folders.h"

namespace morl {

class AiBridge;
struct AiClientSetup;

class Host final : public HostCommands, public HostEvents {
 public:
  using EnvironmentSource = std::function<Environment()>;

  Host(EditorLoop& loop, WorkerPool& pool, EnvironmentSource environment, Os os, std::string platformName);
  ~Host() override;

  /// The host's set-up of the AI connection: loads (or makes) "ai-connection.json" in the app
  /// settings folder and starts the server when it is enabled. Without that folder the AI
  /// commands fail with the reason.
  void startAiBridge();

  /// The host's set-up step that keeps AI apps working after Morl has moved: on a thread of its
  /// own, connects again every app whose "morl" entry starts a program that no longer exists,
  /// then logs "AI connection: updated Morl's path in {paths}" under morl_lib::ai_clients
  /// (an app that could not be updated, as a warning). Once; the Host stops the thread (ending a
  /// claude it runs) and waits for it when it goes.
  void startAiClientRefresh();
  /// Ends the programs the host's commands are running (a claude still at work), so the worker
  /// pool can stop without waiting for them. Before the pool shuts down at exit.
  void stopPrograms() { stop_.request_stop(); }

  static constexpr std::uint64_t kReadLimit = std::uint64_t(1) << 30;  // 1 GiB

  void readFile(std::filesystem::path path, Reply<Bytes> reply) override;
  void writeFile(std::filesystem::path path, Bytes bytes, Reply<void> reply) override;
  void ensureDir(std::filesystem::path path, Reply<void> reply) override;
  void listLibrary(std::filesystem::path folder, Reply<std::vector<ListingEntry>> reply) override;
  void listShaders(std::filesystem::path folder, Reply<std::vector<ListingEntry>> reply) override;
  void defaultLibraryDir(Reply<std::filesystem::path> reply) override;
  void defaultShaderDir(Reply<std::filesystem::path> reply) override;
  void appInfo(Reply<AppInfo> reply) override;
  void openLogFolder(Reply<void> reply) override;
  void logError(std::string message, Reply<void> reply) override;
  void recentLogErrors(Reply<std::vector<std::string>> reply) override;
  void aiBridgeGet(Reply<std::string> reply) override;
  void aiBridgeSet(std::optional<bool> enabled, std::optional<std::string> level, Reply<std::string> reply) override;
  void aiBridgeRegenerate(Reply<std::string> reply) override;
  void aiBridgeTools(std::string tools, Reply<void> reply) override;
  void aiBridgeReply(std::uint64_t id, std::string result, Reply<void> reply) override;
  void aiClientsList(Reply<std::vector<AiClientStatus>> reply) override;
  void aiClientsConnect(std::string id, Reply<AiClientStatus> reply) override;
  void aiClientsDisconnect(std::string id, Reply<AiClientStatus> reply) override;

  void listen(std::string name, Handler handler) override;

  /// Where the bridge's threads post events: to the editor loop while the Host lives.
  struct EventHub {
    std::mutex mutex;
    EditorLoop* loop = nullptr;
    std::map<std::string, std::vector<Handler>> handlers;  // editor thread only
  };

 private:
  template <class T>
  void run(std::function<Result<T>()> handler, Reply<T> reply);
  /// What the AI client set-up needs, read now.
  AiClientSetup aiClientSetup() const;

  EditorLoop& loop_;
  WorkerPool& pool_;
  EnvironmentSource environment_;
  Os os_;
  std::string platformName_;
  std::shared_ptr<EventHub> events_ = std::make_shared<EventHub>();
  std::shared_ptr<AiBridge> bridge_;
  std::string bridgeError_ = "The AI connection is not available";
  std::stop_source stop_;  // asked when the Host goes: a claude still running is ended
  std::thread refresh_;
};

}  // namespace morl
