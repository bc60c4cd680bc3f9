/*
 * Adapts the desktop's folders, scopes, platform, worker pool and main-loop dispatch to the
 * runtime::ServiceHost interface that services call while they are set up and while they serve
 * calls. The host owns only the identifier and the two callbacks. The other four objects are held
 * by reference.
 */
#pragma once
// What the services get from the desktop while they are set up and serve
// calls: folders, scopes, the platform, worker threads and the main loop.

#include <functional>
#include <string>

#include "paths/folders.h"
#include "platform/platform.h"
#include "runtime/service.h"
#include "runtime/worker_pool.h"

namespace terranox_desktop_lib::app {

class DesktopHost final : public runtime::ServiceHost {
 public:
  using MainThread = std::function<void(std::function<void()>)>;
  using Emit = std::function<void(const std::string&, const nlohmann::json&)>;

  // Folders, scopes, platform and workers are kept as references, so each must outlive the host.
  // main_thread must hold a callable, because on_main_thread calls it without checking.
  DesktopHost(const paths::Folders& folders, runtime::Scopes& scopes, platform::Platform& platform,
              runtime::WorkerPool& workers, MainThread main_thread, std::string identifier, Emit emit = {})
      : folders_(folders),
        scopes_(scopes),
        platform_(platform),
        workers_(workers),
        main_thread_(std::move(main_thread)),
        identifier_(std::move(identifier)),
        emit_(std::move(emit)) {}

  const paths::Folders& folders() const override { return folders_; }
  runtime::Scopes& scopes() override { return scopes_; }
  platform::Platform& platform() override { return platform_; }
  void spawn(std::function<void()> task) override { workers_.post(std::move(task)); }
  void on_main_thread(std::function<void()> task) override { main_thread_(std::move(task)); }
  std::string_view identifier() const override { return identifier_; }
  void emit(const std::string& event, const nlohmann::json& payload) override {
    // The emit callback defaults to empty, and then events are dropped.
    if (emit_) emit_(event, payload);
  }

 private:
  const paths::Folders& folders_;
  runtime::Scopes& scopes_;
  platform::Platform& platform_;
  runtime::WorkerPool& workers_;
  MainThread main_thread_;
  std::string identifier_;
  Emit emit_;
};

}  // namespace terranox_desktop_lib::app
