#pragma once
// What the HTTP service gets from the application, faked for tests: a
// cache folder, a URL scope that a test decides, and worker threads that
// either run at once or wait until the test lets them.

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "paths/folders.h"
#include "runtime/service.h"

namespace terranox_desktop_lib::http::testing {

// Asked from the caller's thread and, for redirects, from the transfers'
// thread at once.
class FakeScopes : public runtime::Scopes {
 public:
  // Set before the first request.
  std::function<bool(std::string_view)> allow = [](std::string_view) { return true; };

  // Every URL asked about, in order.
  std::vector<std::string> checked() const {
    std::lock_guard lock(mutex_);
    return checked_;
  }

  acl::ScopeDecision fetch_url(const runtime::Call&, std::string_view url) const override {
    {
      std::lock_guard lock(mutex_);
      checked_.emplace_back(url);
    }
    if (allow(url)) return {true, std::string(url), ""};
    return {false, "", "url not allowed on the configured scope: " + std::string(url)};
  }
  acl::ScopeDecision fs_path(const runtime::Call&, std::string_view,
                             std::optional<std::string_view>) const override {
    return {};
  }
  acl::ScopeDecision open_path(const runtime::Call&, std::string_view,
                               std::optional<std::string_view>) const override {
    return {};
  }
  acl::ScopeDecision open_url(const runtime::Call&, std::string_view,
                              std::optional<std::string_view>) const override {
    return {};
  }
  void allow_file(const std::filesystem::path&) override {}
  void allow_folder(const std::filesystem::path&) override {}

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::string> checked_;
};

class FakeHost : public runtime::ServiceHost {
 public:
  explicit FakeHost(const std::filesystem::path& cache)
      : folders_({{"$APPCACHE", cache}}) {}
  ~FakeHost() override {
    run_held_tasks();
    for (auto& t : threads_) t.join();
  }

  const paths::Folders& folders() const override { return folders_; }
  runtime::Scopes& scopes() override { return scopes_; }
  platform::Platform& platform() override { std::abort(); }
  void spawn(std::function<void()> task) override {
    if (on_spawn) on_spawn();
    std::lock_guard lock(mutex_);
    if (hold_tasks) {
      held_.push_back(std::move(task));
    } else {
      threads_.emplace_back(std::move(task));
    }
  }
  void on_main_thread(std::function<void()> task) override { task(); }
  std::string_view identifier() const override { return "ru.glenvarrow.terranox"; }

  std::size_t held_tasks() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  void run_held_tasks() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(held_);
    }
    for (auto& task : tasks) task();
  }
  void join_workers() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

  FakeScopes scopes_;
  bool hold_tasks = false;
  // Runs on the spawning thread first; set before the service starts.
  std::function<void()> on_spawn;

 private:
  paths::Folders folders_;
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::deque<std::function<void()>> held_;
};

}  // namespace terranox_desktop_lib::http::testing
