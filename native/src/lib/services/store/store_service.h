#pragma once
// The key-value store service "store": JSON files below the application
// data folder, opened by relative path and addressed by resource id.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/scheduler.h"
#include "runtime/service.h"
#include "services/store/store.h"

namespace terranox_desktop_lib::services {

class StoreService final : public runtime::Service {
 public:
  static constexpr std::chrono::milliseconds kDefaultAutosave{100};

  // How a store comes to be: Store::open, or a test's wrapper around it.
  using OpenStore = std::function<std::shared_ptr<Store>(std::filesystem::path, nlohmann::json,
                                                         std::optional<std::chrono::milliseconds>,
                                                         runtime::Scheduler&)>;

  // Without a scheduler the service runs its own timer thread; without
  // `open_store`, Store::open with the atomic writer.
  explicit StoreService(std::shared_ptr<runtime::Scheduler> scheduler = nullptr, OpenStore open_store = nullptr);
  ~StoreService() override;

  std::string name() const override { return "store"; }
  void setup(runtime::ServiceHost& host) override;
  void invoke(runtime::Call call, runtime::Respond respond) override;
  // Writes every open store, one after the other; failures are skipped.
  void on_exit() override;

  // The command's answer, on the calling thread (invoke runs it on a worker).
  runtime::Reply handle(const runtime::Call& call);

 private:
  std::filesystem::path resolve(const std::string& path) const;
  std::shared_ptr<Store> by_rid(std::uint64_t rid) const;
  // The resource id of the store open on `file`, if one is.
  std::optional<std::uint64_t> rid_of_locked(const std::filesystem::path& file) const;
  runtime::Reply load(const runtime::Call& call);
  runtime::Reply get_store(const runtime::Call& call) const;

  std::shared_ptr<runtime::Scheduler> scheduler_;
  const OpenStore open_store_;
  runtime::ServiceHost* host_ = nullptr;
  std::filesystem::path folder_;

  // Guards the table only: never held while a file is read or written.
  mutable std::mutex mutex_;
  // Resource ids grow, so this is also the order the stores were opened in.
  std::map<std::uint64_t, std::shared_ptr<Store>> open_;
  std::uint64_t next_rid_ = 1;
};

// A store path as the page gives it: relative, without "..", without NUL
// or another control character (C0, DEL, C1). Nothing when it is
// acceptable, else the refusal text.
std::optional<std::string> check_store_path(const std::string& path);

// The `options` of a load: when the file is written by itself, and the
// defaults.
struct StoreOptions {
  std::optional<std::chrono::milliseconds> autosave = StoreService::kDefaultAutosave;
  nlohmann::json defaults = nlohmann::json::object();
};
// Throws ArgumentError naming the option that is wrong.
StoreOptions parse_store_options(const nlohmann::json& options, std::string_view command);

}  // namespace terranox_desktop_lib::services
