/*
 * Keeps a JSON object in memory, backed by one file. open loads the file over the defaults. The
 * mutating calls change the object under mutex_ and, with autosave, schedule a delayed write that
 * each further change pushes back. save, reload and the autosave task take write_mutex_ first and
 * hold mutex_ only to snapshot or replace the content, so file writes run outside the content lock
 * but one at a time. A file found damaged is set aside before the next write, and the depth and
 * size limits keep each written file within what read_store_file accepts.
 */
#include "services/store/store.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "files/atomic_file.h"
#include "files/damaged_file.h"
#include "files/regular_file.h"
#include "services/common/logging.h"
#include "services/store/json_format.h"
#include "text/json_depth.h"
#include "text/json_text.h"

namespace terranox_desktop_lib::services {

// Only objects and arrays add depth: a scalar is depth 0 and {} is depth 1, so {"a":[1]} passes a
// limit of 2 and fails a limit of 1.
bool json_value_depth_within(const nlohmann::json& value, std::size_t limit) {
  // Walked with a stack of its own: the value may be as deep as it likes.
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    if (depth + 1 > limit) return false;
    for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return true;
}

// failure is optional; when given, it receives the kind and text of the problem that ended the
// read.
std::optional<nlohmann::json> read_store_file(const std::filesystem::path& file, StoreFileFailure* failure) {
  const auto failed = [&](StoreFileFailure::Kind kind, std::string why) -> std::optional<nlohmann::json> {
    if (failure) *failure = {kind, std::move(why)};
    return std::nullopt;
  };
  const auto content = files::read_regular_file(file, {.limit = kMaxStoreFileBytes});
  if (content.failure) {
    // Only a file that could not be opened because it does not exist counts as missing; any other
    // read failure counts as damaged.
    const bool missing =
        content.failure->reason == files::FileFailure::Reason::open && content.failure->error == ENOENT;
    return failed(missing ? StoreFileFailure::Kind::missing : StoreFileFailure::Kind::damaged,
                  "cannot read " + content.failure->text());
  }
  const std::string& text = content.bytes;
  // An empty file is its own kind, so open starts from the defaults without marking the file
  // damaged or setting it aside.
  if (text.empty()) {
    return failed(StoreFileFailure::Kind::empty, file.string() + " is empty");
  }
  // Deeper nesting would be walked recursively (copy, compare, write) and
  // could end a worker thread's stack: such a file counts as damaged.
  if (!text::json_depth_within(text)) {
    return failed(StoreFileFailure::Kind::damaged,
                  file.string() + " nests deeper than " + std::to_string(text::kMaxJsonDepth) + " levels");
  }
  auto parsed = text::parse_json_text(text);
  // A top-level array or scalar counts as damaged too, since only an object can hold the store's
  // keys.
  if (parsed.is_discarded() || !parsed.is_object()) {
    return failed(StoreFileFailure::Kind::damaged, file.string() + " does not hold a JSON object");
  }
  return parsed;
}

std::optional<std::string> write_store_file_atomically(const std::filesystem::path& file, std::string_view text) {
  // A file at the path that is not a regular file is replaced rather than refused.
  if (auto failure = files::write_file_atomically(file, text, files::NonRegularTarget::replace)) {
    return failure->text();
  }
  return std::nullopt;
}

std::shared_ptr<Store> Store::open(std::filesystem::path file, nlohmann::json defaults,
                                   std::optional<std::chrono::milliseconds> autosave, runtime::Scheduler& scheduler,
                                   WriteStoreFile write_file) {
  // The defaults form the whole object, so they may reach the full depth the file is read with.
  if (!json_value_depth_within(defaults, text::kMaxJsonDepth)) {
    throw std::invalid_argument("store defaults nest deeper than " + std::to_string(text::kMaxJsonDepth) + " levels");
  }
  // Past this the timer's clock would overflow, and a negative delay would
  // mean "now".
  if (autosave && (autosave->count() < 0 || *autosave > kMaxAutosave)) {
    throw std::invalid_argument("store autosave delay must be from 0 to " + std::to_string(kMaxAutosave.count()) +
                                " milliseconds");
  }
  // The store must be owned by a shared_ptr before any change, because changed_locked takes
  // weak_from_this.
  std::shared_ptr<Store> store(
      new Store(std::move(file), std::move(defaults), autosave, scheduler, std::move(write_file)));
  // What an earlier run left when it was killed mid-write.
  files::remove_leftover_temp_files(store->file_);
  StoreFileFailure failure;
  if (auto stored = read_store_file(store->file_, &failure)) {
    // Stored keys overwrite the defaults one by one; defaults the file lacks are kept.
    for (auto& [key, value] : stored->items()) {
      store->content_[key] = std::move(value);
    }
  } else if (failure.kind != StoreFileFailure::Kind::missing) {
    store->damaged_ = failure.kind == StoreFileFailure::Kind::damaged;
    log_record(spdlog::level::warn, "store",
               "starting with the defaults: " + failure.why +
                   (store->damaged_ ? "; the next write keeps it beside the new file" : ""));
  }
  return store;
}

Store::Store(std::filesystem::path file, nlohmann::json defaults, std::optional<std::chrono::milliseconds> autosave,
             runtime::Scheduler& scheduler, WriteStoreFile write_file)
    : file_(std::move(file)),
      defaults_(defaults.is_object() ? std::move(defaults) : nlohmann::json::object()),
      autosave_(autosave),
      scheduler_(scheduler),
      write_file_(write_file ? std::move(write_file) : WriteStoreFile(write_store_file_atomically)),
      content_(defaults_) {}

Store::~Store() {
  // A pending autosave is cancelled; a task already running holds only a weak pointer and finds no
  // store.
  if (pending_ != 0) {
    scheduler_.cancel(pending_);
  }
}

// The bool tells a stored null from an absent key.
std::pair<nlohmann::json, bool> Store::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = content_.find(key);
  if (it == content_.end()) {
    return {nullptr, false};
  }
  return {*it, true};
}

void Store::set(const std::string& key, nlohmann::json value) {
  // Under the store's own object the file must stay within the depth it is
  // read back with.
  if (!json_value_depth_within(value, text::kMaxJsonDepth - 1)) {
    throw std::invalid_argument("store value for `" + key + "` nests deeper than " +
                                std::to_string(text::kMaxJsonDepth - 1) + " levels");
  }
  std::lock_guard lock(mutex_);
  content_[key] = std::move(value);
  changed_locked();
}

bool Store::has(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return content_.contains(key);
}

bool Store::erase(const std::string& key) {
  std::lock_guard lock(mutex_);
  // Only an actual removal counts as a change and schedules an autosave.
  const bool was_there = content_.erase(key) > 0;
  if (was_there) {
    changed_locked();
  }
  return was_there;
}

void Store::clear() {
  std::lock_guard lock(mutex_);
  // clear leaves no keys, while reset brings back the defaults; both schedule an autosave.
  content_ = nlohmann::json::object();
  changed_locked();
}

void Store::reset() {
  std::lock_guard lock(mutex_);
  content_ = defaults_;
  changed_locked();
}

nlohmann::json Store::keys() const {
  std::lock_guard lock(mutex_);
  auto out = nlohmann::json::array();
  for (const auto& [key, value] : content_.items()) {
    out.push_back(key);
  }
  return out;
}

nlohmann::json Store::values() const {
  std::lock_guard lock(mutex_);
  auto out = nlohmann::json::array();
  for (const auto& [key, value] : content_.items()) {
    out.push_back(value);
  }
  return out;
}

nlohmann::json Store::entries() const {
  std::lock_guard lock(mutex_);
  auto out = nlohmann::json::array();
  for (const auto& [key, value] : content_.items()) {
    out.push_back(nlohmann::json::array({key, value}));
  }
  return out;
}

std::size_t Store::length() const {
  std::lock_guard lock(mutex_);
  return content_.size();
}

std::optional<std::string> Store::reload() {
  // In turn with the writes, which must know whether the file on disk is
  // one to keep.
  std::lock_guard writing(write_mutex_);
  StoreFileFailure failure;
  auto stored = read_store_file(file_, &failure);
  // The damaged mark follows the latest read. A good reload clears it, and so does a missing or
  // empty file; only a damaged file sets it, so that the next write sets the file aside.
  damaged_ = !stored && failure.kind == StoreFileFailure::Kind::damaged;
  // On failure the in-memory content stays as it was.
  if (!stored) {
    return "failed to reload store: " + failure.why;
  }
  std::lock_guard lock(mutex_);
  content_ = std::move(*stored);
  return std::nullopt;
}

std::optional<std::string> Store::save() {
  std::lock_guard writing(write_mutex_);
  nlohmann::json snapshot;
  {
    std::lock_guard lock(mutex_);
    // A pending autosave is cancelled, since this save writes the same content now.
    if (pending_ != 0) {
      scheduler_.cancel(pending_);
      pending_ = 0;
    }
    snapshot = content_;
  }
  // The write runs outside mutex_, so readers and setters are not held up by the disk;
  // write_mutex_ still keeps writes one at a time.
  return write(snapshot);
}

// Called with mutex_ held. Without autosave, a change reaches the file only through save.
void Store::changed_locked() {
  if (!autosave_) {
    return;
  }
  if (pending_ != 0) {
    // Each change cancels the previous timer, so a burst of changes ends in one write, autosave_
    // after the last change.
    scheduler_.cancel(pending_);
  }
  std::weak_ptr<Store> weak = weak_from_this();
  // The id is known only after scheduling; the task reads it under the lock.
  auto id_holder = std::make_shared<runtime::Scheduler::Id>(0);
  pending_ = scheduler_.schedule(*autosave_, [weak, id_holder] {
    if (auto store = weak.lock()) {
      store->autosave_fired(id_holder);
    }
  });
  *id_holder = pending_;
}

void Store::autosave_fired(const std::shared_ptr<runtime::Scheduler::Id>& id) {
  std::lock_guard writing(write_mutex_);
  nlohmann::json snapshot;
  {
    std::lock_guard lock(mutex_);
    // changed_locked stores the id while holding mutex_, so taking the lock here waits until that
    // store is done.
    if (*id == 0 || pending_ != *id) {
      return;  // a later change or a save has taken over
    }
    pending_ = 0;
    snapshot = content_;
  }
  // An autosave has no caller to answer, so a failure is only logged.
  if (auto failure = write(snapshot)) {
    log_record(spdlog::level::warn, "store", *failure);
  }
}

std::optional<std::string> Store::write(const nlohmann::json& content) {
  const auto failed = [&](const std::string& why) {
    return "failed to write store file at path: " + file_.string() + " with error: " + why;
  };
  std::error_code ec;
  // The folder is made again on each write, in case it was removed.
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (ec) {
    return "failed to create folder " + file_.parent_path().string() + ": " + ec.message();
  }
  const std::string text = format_store_json(content);
  // A file the next start would refuse to read.
  if (text.size() > kMaxStoreFileBytes) {
    return failed("the store would take more than " + std::to_string(kMaxStoreFileBytes) + " bytes");
  }
  if (damaged_) {
    const auto set_aside = files::set_aside_damaged_file(file_);
    // damaged_ is cleared only once the old file is kept, so a failed set-aside is tried again on
    // the next write, and the new file never replaces the damaged one before it is kept.
    if (!set_aside.kept()) {
      return failed("cannot move the damaged file aside: " + set_aside.why());
    }
    damaged_ = false;
    // Nothing is logged when the set-aside reports no copy.
    if (!set_aside.copy.empty()) {
      log_record(spdlog::level::warn, "store",
                 "the damaged store file " + file_.string() + " is kept as " + set_aside.copy.string());
    }
  }
  if (auto failure = write_file_(file_, text)) {
    return failed(*failure);
  }
  return std::nullopt;
}

}  // namespace terranox_desktop_lib::services
