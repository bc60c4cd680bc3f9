#pragma once
// One key-value store backed by one JSON file. Thread-safe.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "runtime/scheduler.h"

namespace terranox_desktop_lib::services {

class Store : public std::enable_shared_from_this<Store> {
 public:
  // `autosave`: how long after the last change the file is written; nothing
  // turns automatic writing off.
  static std::shared_ptr<Store> open(std::filesystem::path file, nlohmann::json defaults,
                                     std::optional<std::chrono::milliseconds> autosave,
                                     runtime::Scheduler& scheduler);
  ~Store();

  const std::filesystem::path& file() const { return file_; }

  std::pair<nlohmann::json, bool> get(const std::string& key) const;
  // Throws std::invalid_argument for a value nested too deep to be read back.
  void set(const std::string& key, nlohmann::json value);
  bool has(const std::string& key) const;
  bool erase(const std::string& key);
  void clear();
  void reset();  // back to the defaults
  nlohmann::json keys() const;
  nlohmann::json values() const;
  nlohmann::json entries() const;
  std::size_t length() const;

  // Reads the file again; on failure the content stays and the text says why.
  std::optional<std::string> reload();
  // Writes now and drops a pending automatic write; the text says why not.
  std::optional<std::string> save();

 private:
  Store(std::filesystem::path file, nlohmann::json defaults, std::optional<std::chrono::milliseconds> autosave,
        runtime::Scheduler& scheduler);
  void changed_locked();
  void autosave_fired(const std::shared_ptr<runtime::Scheduler::Id>& id);
  // Writes `content` to the file; called holding write_mutex_ only.
  std::optional<std::string> write(const nlohmann::json& content) const;

  const std::filesystem::path file_;
  const nlohmann::json defaults_;
  const std::optional<std::chrono::milliseconds> autosave_;
  runtime::Scheduler& scheduler_;

  // Writes take turns, each with the content as it was when its turn came,
  // so the last one leaves the newest content. The content's own lock is
  // never held while the file is written.
  std::mutex write_mutex_;
  mutable std::mutex mutex_;
  nlohmann::json content_;
  runtime::Scheduler::Id pending_ = 0;
};

// Whether no array or object in `value` nests deeper than `limit` (the
// value itself, when structured, is level 1). Never recurses.
bool json_value_depth_within(const nlohmann::json& value, std::size_t limit);

// What a store file holds: its object, or nothing when the file is
// missing, not a regular file, unreadable, not a JSON object or nested too
// deep. `missing` tells the first apart from the others.
std::optional<nlohmann::json> read_store_file(const std::filesystem::path& file, std::string* why = nullptr,
                                              bool* missing = nullptr);

}  // namespace terranox_desktop_lib::services
