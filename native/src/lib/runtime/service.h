#pragma once
// The contract between the command bridge and the native services.
// A service is registered by name; the bridge hands it every call that the
// gate admitted for "plugin:<name>|<command>".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "acl/acl.h"

namespace terranox_desktop_lib::paths {
class Folders;
}
namespace terranox_desktop_lib::platform {
class Platform;
}

namespace terranox_desktop_lib::runtime {

// One admitted call of a native command.
struct Call {
  std::string command;  // the text after "|"
  // JSON payload; null when the page sent raw bytes instead.
  nlohmann::json args;
  // Raw payload (write_file, write_text_file) and its request headers, names
  // in lower case; empty for JSON calls.
  std::vector<std::uint8_t> body;
  std::map<std::string, std::string> headers;
  // The resolved commands that admitted the call, in record order.
  std::vector<acl::ResolvedCommand> admitted;
};

// A command's answer: JSON, raw bytes, or the one-line failure text.
class Reply {
 public:
  static Reply json(nlohmann::json value) { return Reply(std::move(value)); }
  static Reply bytes(std::vector<std::uint8_t> data) { return Reply(std::move(data)); }
  // Every failure the page sees passes here, and most quote what the page
  // sent (a path, a URL, a key): its controls become visible escapes, so
  // the text is one line; a text without them stays as it is.
  static Reply error(std::string_view text);

  bool is_error() const { return std::holds_alternative<Error>(value_); }
  bool is_bytes() const { return std::holds_alternative<std::vector<std::uint8_t>>(value_); }
  const nlohmann::json& as_json() const { return std::get<nlohmann::json>(value_); }
  const std::vector<std::uint8_t>& as_bytes() const { return std::get<std::vector<std::uint8_t>>(value_); }
  const std::string& error_text() const { return std::get<Error>(value_).text; }

 private:
  struct Error {
    std::string text;
  };
  using Value = std::variant<nlohmann::json, std::vector<std::uint8_t>, Error>;
  explicit Reply(Value v) : value_(std::move(v)) {}
  Value value_;
};

// Called exactly once per call, from any thread.
using Respond = std::function<void(Reply)>;

// The scope tests a service applies to one admitted call.
class Scopes {
 public:
  virtual ~Scopes() = default;
  virtual acl::ScopeDecision fetch_url(const Call& call, std::string_view url) const = 0;
  virtual acl::ScopeDecision fs_path(const Call& call, std::string_view path_or_file_url,
                                     std::optional<std::string_view> base_dir) const = 0;
  virtual acl::ScopeDecision open_path(const Call& call, std::string_view path,
                                       std::optional<std::string_view> program) const = 0;
  virtual acl::ScopeDecision open_url(const Call& call, std::string_view url,
                                      std::optional<std::string_view> program) const = 0;
  // The run-time file scope of the file-system service: grows only.
  virtual void allow_file(const std::filesystem::path& file) = 0;
  virtual void allow_folder(const std::filesystem::path& folder) = 0;
};

// What a service may use while it is set up and while it serves calls.
class ServiceHost {
 public:
  virtual ~ServiceHost() = default;
  virtual const paths::Folders& folders() const = 0;
  virtual Scopes& scopes() = 0;
  virtual platform::Platform& platform() = 0;
  // Runs a task on a worker thread.
  virtual void spawn(std::function<void()> task) = 0;
  // Runs a task on the main (UI) thread.
  virtual void on_main_thread(std::function<void()> task) = 0;
  // Package name, version and identifier, for the trivial app commands.
  virtual std::string_view identifier() const = 0;
  // Announces an event to the page's listeners; from any thread. A host
  // without a page drops it.
  virtual void emit(const std::string& event, const nlohmann::json& payload) {
    (void)event;
    (void)payload;
  }
};

class Service {
 public:
  virtual ~Service() = default;
  virtual std::string name() const = 0;
  // Runs while the application is built, in registration order. Throw
  // std::runtime_error to fail the build; its text names the cause.
  virtual void setup(ServiceHost& host) { (void)host; }
  // A command unknown to the service answers "Command <command> not found".
  virtual void invoke(Call call, Respond respond) = 0;
  // Scripts the web view runs on every page load, before the page's own.
  virtual std::vector<std::string> init_scripts() const { return {}; }
  // Runs when the event loop has ended, in registration order.
  virtual void on_exit() {}
};

}  // namespace terranox_desktop_lib::runtime
