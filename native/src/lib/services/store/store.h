#pragma once
// One key-value store backed by one JSON file. Thread-safe.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "runtime/scheduler.h"

namespace terranox_desktop_lib::services {

// Far above any store a person makes; a larger file is not one of ours and
// is refused before it is read.
inline constexpr std::size_t kMaxStoreFileBytes = 32 * 1024 * 1024;

// The longest automatic-write delay: the largest a page's own timer takes
// (2^31 - 1 ms, about 24.8 days), far inside what the timer can add to its
// clock.
inline constexpr std::chrono::milliseconds kMaxAutosave{2'147'483'647};

// Puts `text` whole in the place of `file`; nothing when it worked, else
// why not.
using WriteStoreFile = std::function<std::optional<std::string>(const std::filesystem::path&, std::string_view)>;
std::optional<std::string> write_store_file_atomically(const std::filesystem::path& file, std::string_view text);

class Store : public std::enable_shared_from_this<Store> {
 public:
  // `autosave`: how long after the last change the file is written, from 0
  // to kMaxAutosave (else std::invalid_argument); nothing turns automatic
  // writing off. `write_file` is how the file is written.
  static std::shared_ptr<Store> open(std::filesystem::path file, nlohmann::json defaults,
                                     std::optional<std::chrono::milliseconds> autosave,
                                     runtime::Scheduler& scheduler,
                                     WriteStoreFile write_file = write_store_file_atomically);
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

  // Reads the file again; on failure the content stays and the text says
  // why, and a damaged file is kept aside at the next write.
  std::optional<std::string> reload();
  // Writes now and drops a pending automatic write; the text says why not.
  std::optional<std::string> save();

 private:
  Store(std::filesystem::path file, nlohmann::json defaults, std::optional<std::chrono::milliseconds> autosave,
        runtime::Scheduler& scheduler, WriteStoreFile write_file);
  void changed_locked();
  void autosave_fired(const std::shared_ptr<runtime::Scheduler::Id>& id);
  // Writes `content` to the file; called holding write_mutex_ only.
  std::optional<std::string> write(const nlohmann::json& content);

  const std::filesystem::path file_;
  const nlohmann::json defaults_;
  const std::optional<std::chrono::milliseconds> autosave_;
  runtime::Scheduler& scheduler_;
  const WriteStoreFile write_file_;

  // Writes take turns, each with the content as it was when its turn came,
  // so the last one leaves the newest content. The content's own lock is
  // never held while the file is written.
  std::mutex write_mutex_;
  // The file failed to load: the next write moves it aside first. Guarded
  // by write_mutex_.
  bool damaged_ = false;
  mutable std::mutex mutex_;
  nlohmann::json content_;
  runtime::Scheduler::Id pending_ = 0;
};

// Whether no array or object in `value` nests deeper than `limit` (the
// value itself, when structured, is level 1). Never recurses.
bool json_value_depth_within(const nlohmann::json& value, std::size_t limit);

struct StoreFileFailure {
  // damaged: not a regular file, unreadable, larger than kMaxStoreFileBytes,
  // not a JSON object or nested too deep; worth keeping, unlike an empty one.
  enum class Kind { missing, empty, damaged };
  Kind kind = Kind::damaged;
  std::string why;
};

// What a store file holds: its object, or nothing and why not.
std::optional<nlohmann::json> read_store_file(const std::filesystem::path& file,
                                              StoreFileFailure* failure = nullptr);

}  // namespace terranox_desktop_lib::services
