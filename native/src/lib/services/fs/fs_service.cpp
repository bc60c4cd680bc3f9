/*
 * Runs every fs command on a worker thread, where handle dispatches it and answer_now turns thrown
 * errors into rejected replies. Each command first passes checked, which resolves an optional
 * baseDir through the host's folders and asks the host's scopes to allow the path, possibly
 * rewriting it. The checked path is then opened with the link-free helpers from files, and reads
 * and writes go through what those opened. Writes take their path and options from headers and the
 * content from the raw body, and they remove a target's leftovers of earlier runs once before
 * writing it atomically.
 */
#include "services/fs/fs_service.h"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "files/atomic_file.h"
#include "files/link_free_path.h"
#include "files/regular_file.h"
#include "paths/folders.h"
#include "services/common/args.h"
#include "services/common/base_directory.h"
#include "services/common/percent.h"
#include "services/common/run_blocking.h"
#include "text/json_depth.h"
#include "text/json_text.h"
#include "text/utf8.h"

namespace terranox_desktop_lib::services {

using runtime::Call;
using runtime::Reply;

namespace {

// io_failure("failed to open file", "/a/b", "No such file or directory") gives "failed to open
// file at path: /a/b with error: No such file or directory".
std::string io_failure(std::string_view what, const std::string& path, const std::string& why) {
  return std::string(what) + " at path: " + path + " with error: " + why;
}

// std::generic_category maps an errno value to its standard message text.
std::string system_text(int error) { return std::generic_category().message(error); }

}  // namespace

void allow_dropped_paths(runtime::Scopes& scopes, const std::vector<std::filesystem::path>& dropped) {
  for (const auto& path : dropped) {
    std::error_code ec;
    // With the error_code overload, a path that cannot be checked (missing, no permission) is not
    // a regular file, so it is allowed as a folder.
    if (std::filesystem::is_regular_file(std::filesystem::status(path, ec))) {
      scopes.allow_file(path);
    } else {
      scopes.allow_folder(path);
    }
  }
}

void FsService::allow_dropped(const std::vector<std::filesystem::path>& dropped) const {
  allow_dropped_paths(host_->scopes(), dropped);
}

void FsService::invoke(Call call, runtime::Respond respond) {
  // The call is moved into the worker closure, which captures this, so the service must outlive
  // every pending call.
  answer_on_worker(*host_, std::move(respond), [this, call = std::move(call)] { return handle(call); });
}

Reply FsService::handle(const Call& call) const {
  return answer_now([&]() -> Reply {
    const auto& c = call.command;
    // Both write commands take the same path, and the body is raw bytes for either.
    if (c == "write_file" || c == "write_text_file") return write(call);
    if (c == "read_file") return read(call, false);
    if (c == "read_text_file") return read(call, true);
    if (c == "mkdir") return make_folder(call);
    if (c == "exists") return exists(call);
    if (c == "read_dir") return read_dir(call);
    return command_not_found(c);
  });
}

FsService::Target FsService::checked(const Call& call, const std::string& path, const nlohmann::json& options) const {
  const Args args(options, call.command);
  std::optional<std::string> base;
  // baseDir counts only when the key is present.
  if (args.has("baseDir")) {
    const auto variable = base_directory_variable(args.value("baseDir"));
    if (!variable) {
      args.fail("baseDir", "unknown base directory");
    }
    const auto folder = host_->folders().resolve(*variable);
    if (!folder) {
      throw std::runtime_error("unknown path");
    }
    base = folder->string();
  }
  // The scope decision may carry a rewritten path in value; an empty value means the path stands
  // as given.
  const auto decision = host_->scopes().fs_path(call, path, base);
  if (!decision.allowed) {
    throw std::runtime_error(decision.refusal);
  }
  std::filesystem::path target = decision.value.empty() ? std::filesystem::path(path) : std::filesystem::path(decision.value);
  // Only a relative path that the scope kept as given goes under the base folder: "notes/a.txt"
  // with base "/home/u/.config" becomes "/home/u/.config/notes/a.txt"; absolute paths ignore the
  // base.
  if (decision.value.empty() && base && target.is_relative()) {
    target = std::filesystem::path(*base) / target;
  }
  return {target, target.string()};
}

Reply FsService::write(const Call& call) const {
  const auto header = call.headers.find("path");
  // An empty header counts as missing.
  if (header == call.headers.end() || header->second.empty()) {
    return Reply::error("missing file path in the request's `path` header");
  }
  const auto path = percent_decode(header->second);
  if (!path) {
    return Reply::error("invalid percent-encoding in the request's `path` header");
  }
  nlohmann::json options = nlohmann::json::object();
  if (const auto it = call.headers.find("options"); it != call.headers.end() && !it->second.empty()) {
    // Depth is checked before parsing, so an over-deep header is refused without being built.
    if (!text::json_depth_within(it->second)) {
      return Reply::error("invalid `options` header: nested deeper than " + std::to_string(text::kMaxJsonDepth) +
                          " levels");
    }
    options = text::parse_json_text(it->second);
    // Unparsable text, arrays, numbers and strings are refused; a literal null counts as no
    // options.
    if (options.is_discarded() || !(options.is_object() || options.is_null())) {
      return Reply::error("invalid `options` header: expected a JSON object");
    }
    if (options.is_null()) {
      options = nlohmann::json::object();
    }
  }
  // For example {"create": true, "append": false} and {"baseDir": 6} pass, while {"append": true}
  // or {"create": false} is refused.
  for (const auto& [key, value] : options.items()) {
    // Anything but a plain create-or-replace would be silently wrong.
    if (key != "baseDir" && !value.is_null() && !(key == "create" && value == true) &&
        !(key == "append" && value == false)) {
      return Reply::error("unsupported write option `" + key + "`");
    }
  }
  const Target target = checked(call, *path, options);
  // The parent folder is opened first and the file is reached through it by name, so the write
  // lands in the folder that was opened.
  const auto folder = files::open_link_free_parent(target.path);
  if (!folder) {
    return Reply::error(io_failure("failed to open file", target.shown, system_text(folder.error)));
  }
  const auto reached = folder.path(target.path.filename().native());
  // Cleanup runs before the write, and leftovers_ remembers the target so that it runs only once
  // per target.
  leftovers_.clean_once(target.path, reached);
  if (auto failure = files::write_file_atomically(reached,
                                                  std::span<const std::uint8_t>(call.body))) {
    // Only a failure at the open stage reads as "failed to open file"; every later step reads as a
    // write failure.
    const auto what = failure->stage == files::WriteFailure::Stage::write ? "failed to write bytes to file"
                                                                          : "failed to open file";
    return Reply::error(io_failure(what, target.shown, failure->text()));
  }
  return Reply::json(nullptr);
}

Reply FsService::read(const Call& call, bool as_text) const {
  const Args args(call);
  const Target target = checked(call, args.text("path"), args.object_or_empty("options"));
  const auto entry = files::open_link_free(target.path);
  if (!entry) {
    return Reply::error(io_failure("failed to open file", target.shown, system_text(entry.error)));
  }
  // As with writes, read failures and open failures get different texts.
  auto content = files::read_regular_file(entry.path());
  if (content.failure) {
    const auto what = content.failure->reason == files::FileFailure::Reason::read ? "failed to read file"
                                                                                  : "failed to open file";
    return Reply::error(io_failure(what, target.shown, content.failure->why()));
  }
  if (!as_text) {
    return Reply::bytes(std::vector<std::uint8_t>(content.bytes.begin(), content.bytes.end()));
  }
  // For text the bytes must be valid UTF-8; a file with a stray 0xFF byte is refused rather than
  // sent.
  std::string text = std::move(content.bytes);
  if (!text::is_valid_utf8(text)) {
    return Reply::error("failed to read file as text at path: " + target.shown + " with error: not valid UTF-8");
  }
  return Reply::json(std::move(text));
}

Reply FsService::make_folder(const Call& call) const {
  const Args args(call);
  const auto options = args.object_or_empty("options");
  const Target target = checked(call, args.text("path"), options);
  // A recursive value that is not a bool makes value throw, and answer_now sends that text as the
  // reply.
  const bool recursive = options.value("recursive", false);
  int error = 0;
  // The recursive form creates every missing folder along the path; otherwise only the last name
  // is made inside the opened parent, so an existing folder fails with EEXIST.
  if (recursive) {
    error = files::make_link_free_folders(target.path).error;
  } else if (const auto folder = files::open_link_free_parent(target.path); !folder) {
    error = folder.error;
  } else if (::mkdirat(folder.fd.get(), target.path.filename().c_str(), 0777) != 0) {
    error = errno;
  }
  if (error != 0) {
    return Reply::error("failed to create directory at path: " + target.shown + " with error: " + system_text(error));
  }
  return Reply::json(nullptr);
}

Reply FsService::exists(const Call& call) const {
  const Args args(call);
  const Target target = checked(call, args.text("path"), args.object_or_empty("options"));
  // Any failure of the open reads as false rather than as an error, but a scope refusal in checked
  // still rejects the call.
  return Reply::json(static_cast<bool>(files::open_link_free(target.path)));
}

Reply FsService::read_dir(const Call& call) const {
  const Args args(call);
  const Target target = checked(call, args.text("path"), args.object_or_empty("options"));
  const auto folder = files::open_link_free(target.path);
  if (!folder) {
    return Reply::error("failed to read directory at path: " + target.shown + " with error: " +
                        system_text(folder.error));
  }
  std::error_code ec;
  auto entries = nlohmann::json::array();
  // The error_code overloads end the loop with ec set instead of throwing.
  for (std::filesystem::directory_iterator it(folder.path(), ec), end; !ec && it != end; it.increment(ec)) {
    // The three kind queries share kind_ec; a query that fails gives false for that field.
    std::error_code kind_ec;
    entries.push_back({{"name", it->path().filename().string()},
                       {"isDirectory", it->is_directory(kind_ec)},
                       {"isFile", it->is_regular_file(kind_ec)},
                       {"isSymlink", it->is_symlink(kind_ec)}});
  }
  // A listing that fails partway drops the entries gathered so far and answers with the error.
  if (ec) {
    return Reply::error("failed to read directory at path: " + target.shown + " with error: " + ec.message());
  }
  return Reply::json(std::move(entries));
}

}  // namespace terranox_desktop_lib::services
