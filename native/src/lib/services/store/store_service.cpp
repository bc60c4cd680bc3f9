/*
 * Answers the page's "store" commands for JSON key-value stores kept below the application data
 * folder. invoke hands each call to a worker, where handle sends "load" and "get_store" to their
 * own methods and every other known command to the store its resource id names. Paths pass
 * check_store_path and are joined to the folder, and the table open_ maps each id to its store
 * under mutex_, which is never held while a store reads or writes its file. setup must run before
 * any call, since it sets host_ and folder_. on_exit saves each open store in id order.
 */
#include "services/store/store_service.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "files/atomic_file.h"
#include "files/damaged_file.h"
#include "paths/folders.h"
#include "services/common/args.h"
#include "services/common/run_blocking.h"
#include "text/control_escape.h"
#include "text/utf8.h"

namespace terranox_desktop_lib::services {

using runtime::Call;
using runtime::Reply;

namespace {

// The path in quotes with control characters, quotes and backslashes as
// \u escapes: the refusal names it without carrying them into a log line.
std::string shown(const std::string& path) {
  // Works on a valid-UTF-8 copy of the path and walks it one code point at a time, stepping by
  // each point's byte length.
  const std::string valid = text::to_valid_utf8(path);
  std::string out = "\"";
  for (std::size_t at = 0; at < valid.size();) {
    const auto point = text::decode_code_point(valid, at);
    if (text::is_control_character(point->value) || point->value == '"' || point->value == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(point->value));
      out += escaped;
    } else {
      // Any other point is copied byte for byte from the valid copy.
      out.append(valid, at, point->length);
    }
    at += point->length;
  }
  return out + "\"";
}

// A number of milliseconds the timer takes.
bool is_autosave_delay(const nlohmann::json& value) {
  // Unsigned and signed JSON numbers are checked apart: a signed one must be non-negative before
  // its cast, so -1 is refused and does not wrap to a huge unsigned value. Floats, texts and other
  // kinds fail both tests.
  const auto max = static_cast<std::uint64_t>(kMaxAutosave.count());
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= max;
  return value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
         static_cast<std::uint64_t>(value.get<std::int64_t>()) <= max;
}

}  // namespace

// The checks run in order and the first refusal wins; the later refusals quote the raw path
// because by then it has no control characters.
std::optional<std::string> check_store_path(const std::string& path) {
  const std::filesystem::path p(path);
  if (path.empty()) {
    return "store path must not be empty";
  }
  // The system reads a path up to its first NUL: "a.json\0x" would open
  // "a.json" as a second store.
  for (std::size_t at = 0; at < path.size();) {
    const auto point = text::decode_code_point(path, at);
    // A byte sequence that does not decode ends the check with the escaped, shown form of the
    // path.
    if (!point) {
      return "store path must be UTF-8 text: " + shown(path);
    }
    if (text::is_control_character(point->value)) {
      return "store path must not contain a NUL or another control character: " + shown(path);
    }
    at += point->length;
  }
  // Any one of the three refuses, so a drive-style root name is refused as well as a leading
  // slash.
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) {
    return "store path must be relative to the application data folder: " + path;
  }
  // The check is part by part, so "a..b" passes while "a/../b" is refused.
  for (const auto& part : p) {
    if (part == "..") {
      return "store path must not contain `..`: " + path;
    }
  }
  // "settings.json/." would be a second store on the name of the first.
  const auto name = p.lexically_normal().filename();
  // "settings.json/." normalizes to "settings.json/", whose file name is empty, and the path "."
  // keeps the name "." itself.
  if (name.empty() || name == ".") {
    return "store path must name a file: " + path;
  }
  // A write to another store removes its leftover temporary files and its
  // old damaged copies: a store under such a name would go with them.
  const std::string file_name = name.string();
  // The last ".damaged-" splits the name into the file it would be a copy of and a suffix;
  // copy_mark > 0 keeps a name that starts with the mark from being judged against an empty base.
  const auto copy_mark = file_name.rfind(".damaged-");
  if (files::is_temp_file_name(file_name) ||
      (copy_mark != std::string::npos && copy_mark > 0 &&
       files::is_damaged_copy_name(file_name, std::string_view(file_name).substr(0, copy_mark)))) {
    return "store path must not take the name of another file's temporary file or kept copy: " + path;
  }
  // Room for the name of the copy kept when the file is found damaged.
  if (const auto longest = static_cast<std::size_t>(NAME_MAX) - files::kLongestCopySuffix;
      name.native().size() > longest) {
    // The limit is NAME_MAX minus the longest copy suffix, so the name of a kept damaged copy
    // still fits in one directory entry.
    return "store path must name a file of at most " + std::to_string(longest) + " bytes: " + path;
  }
  return std::nullopt;
}

// When an option is absent or null, its StoreOptions default stays: a kDefaultAutosave delay and
// an empty object.
StoreOptions parse_store_options(const nlohmann::json& options, std::string_view command) {
  const Args args(options, command);
  StoreOptions parsed;
  if (const auto it = options.find("autoSave"); it != options.end() && !it->is_null()) {
    if (it->is_boolean()) {
      // true picks the default delay, and false leaves autosave empty.
      parsed.autosave = it->get<bool>() ? std::optional(StoreService::kDefaultAutosave) : std::nullopt;
    } else if (is_autosave_delay(*it)) {
      // Reading the number as int64 is exact here, because is_autosave_delay has already capped it
      // at kMaxAutosave.
      parsed.autosave = std::chrono::milliseconds(it->get<std::int64_t>());
    } else {
      args.fail("autoSave", "expected true, false or a number of milliseconds from 0 to " +
                                std::to_string(kMaxAutosave.count()));
    }
  }
  if (const auto it = options.find("defaults"); it != options.end() && !it->is_null()) {
    if (!it->is_object()) {
      args.fail("defaults", "expected an object");
    }
    parsed.defaults = *it;
  }
  return parsed;
}

// A null open_store falls back to Store::open with its default atomic writer, and a null scheduler
// is replaced by the service's own timer thread.
StoreService::StoreService(std::shared_ptr<runtime::Scheduler> scheduler, OpenStore open_store)
    : scheduler_(std::move(scheduler)),
      open_store_(open_store ? std::move(open_store)
                             : [](std::filesystem::path file, nlohmann::json defaults,
                                  std::optional<std::chrono::milliseconds> autosave, runtime::Scheduler& scheduler) {
                                 return Store::open(std::move(file), std::move(defaults), autosave, scheduler);
                               }) {
  if (!scheduler_) {
    scheduler_ = std::make_shared<runtime::TimerThread>();
  }
}

StoreService::~StoreService() {
  // Stores cancel their pending writes before the scheduler goes.
  std::lock_guard lock(mutex_);
  // Clearing here, in the body, drops the table's references while scheduler_ is still alive.
  open_.clear();
}

void StoreService::setup(runtime::ServiceHost& host) {
  host_ = &host;
  folder_ = host.folders().app_data();
  // An empty folder throws, so no store path is ever resolved against a relative base.
  if (folder_.empty()) {
    throw std::runtime_error("the application data folder is unknown");
  }
}

void StoreService::invoke(Call call, runtime::Respond respond) {
  // handle runs on the worker and respond gets its reply.
  answer_on_worker(*host_, std::move(respond), [this, call = std::move(call)] { return handle(call); });
}

std::filesystem::path StoreService::resolve(const std::string& path) const {
  if (auto refusal = check_store_path(path)) {
    throw ArgumentError(*refusal);
  }
  // Normalizing makes equal files compare equal in rid_of_locked: "a/./s.json" and "a/s.json" both
  // become folder/"a/s.json".
  return (folder_ / path).lexically_normal();
}

std::shared_ptr<Store> StoreService::by_rid(std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  if (const auto it = open_.find(rid); it != open_.end()) {
    return it->second;
  }
  throw ArgumentError("store with resource id " + std::to_string(rid) + " not found");
}

std::optional<std::uint64_t> StoreService::rid_of_locked(const std::filesystem::path& file) const {
  // Linear search over the open stores, in id order.
  for (const auto& [rid, store] : open_) {
    if (store->file() == file) {
      return rid;
    }
  }
  return std::nullopt;
}

Reply StoreService::load(const Call& call) {
  const Args args(call);
  const auto file = resolve(args.text("path"));
  // The options are parsed before the table is checked, so bad options are refused even for a file
  // that is already open.
  auto [autosave, defaults] = parse_store_options(args.object_or_empty("options"), call.command);

  {
    std::lock_guard lock(mutex_);
    // An already-open file answers its existing id, and this call's options are not applied to it.
    if (const auto rid = rid_of_locked(file)) {
      return Reply::json(*rid);
    }
  }
  // Read without the lock: a slow file must hold up neither the other
  // stores nor the exit handler.
  auto store = open_store_(file, std::move(defaults), autosave, *scheduler_);
  std::lock_guard lock(mutex_);
  // A load of the same file that finished first wins; this copy has no
  // changes to lose.
  if (const auto rid = rid_of_locked(file)) {
    return Reply::json(*rid);
  }
  // Ids start at 1 and only grow, so no id is given out twice.
  const auto rid = next_rid_++;
  open_.emplace(rid, std::move(store));
  return Reply::json(rid);
}

Reply StoreService::get_store(const Call& call) const {
  // Resolves as load does and so refuses a path with the same text; the answer is null when no
  // store is open on the file.
  const auto file = resolve(Args(call).text("path"));
  std::lock_guard lock(mutex_);
  const auto rid = rid_of_locked(file);
  return Reply::json(rid ? nlohmann::json(*rid) : nlohmann::json(nullptr));
}

Reply StoreService::handle(const Call& call) {
  return answer_now([&]() -> Reply {
    const auto& c = call.command;
    if (c == "load") return load(call);
    if (c == "get_store") return get_store(call);

    // This list is checked before the rid is read, so an unknown command answers "not found"
    // rather than an error about a missing rid.
    static const std::vector<std::string> known = {"get",  "set",    "has",     "delete", "clear",  "reset",
                                                   "keys", "values", "entries", "length", "reload", "save"};
    if (std::find(known.begin(), known.end(), c) == known.end()) {
      return command_not_found(c);
    }
    const Args args(call);
    const auto store = by_rid(args.unsigned_number("rid"));
    if (c == "get") {
      auto [value, exists] = store->get(args.text("key"));
      return Reply::json(nlohmann::json::array({std::move(value), exists}));
    }
    if (c == "set") {
      const auto key = args.text("key");
      store->set(key, args.value("value"));
      // Emitted only after set returns, so a value that set refuses emits nothing. The path is
      // relative to the data folder with forward slashes: folder/"a/s.json" gives "a/s.json".
      host_->emit("store://change", {{"path", store->file().lexically_relative(folder_).generic_string()},
                                     {"resourceId", args.unsigned_number("rid")},
                                     {"key", key},
                                     {"value", args.value("value")},
                                     {"exists", true}});
      return Reply::json(nullptr);
    }
    if (c == "has") return Reply::json(store->has(args.text("key")));
    if (c == "delete") return Reply::json(store->erase(args.text("key")));
    if (c == "clear") {
      store->clear();
      return Reply::json(nullptr);
    }
    if (c == "reset") {
      store->reset();
      return Reply::json(nullptr);
    }
    if (c == "keys") return Reply::json(store->keys());
    if (c == "values") return Reply::json(store->values());
    if (c == "entries") return Reply::json(store->entries());
    if (c == "length") return Reply::json(store->length());
    // Only reload and save are left at this point; a failure text becomes an error reply.
    const auto failure = c == "reload" ? store->reload() : store->save();
    return failure ? Reply::error(*failure) : Reply::json(nullptr);
  });
}

void StoreService::on_exit() {
  // The stores are copied out so that each save runs without mutex_, as the table's rule requires.
  std::vector<std::shared_ptr<Store>> stores;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [rid, store] : open_) {
      stores.push_back(store);
    }
  }
  // Saved one after the other in id order; a failure is dropped and the rest are still saved.
  for (const auto& store : stores) {
    (void)store->save();
  }
}

}  // namespace terranox_desktop_lib::services
