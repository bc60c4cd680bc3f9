#pragma once
// The command gate's last mile: checks the per-run key and the permission
// tables, then hands the call to its service.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "acl/acl.h"
#include "runtime/registry.h"
#include "runtime/service.h"

namespace terranox_desktop_lib::runtime {

// One call as the bridge receives it from the page.
struct Invocation {
  std::string run_key;      // the key the page was handed for this run
  std::string command_key;  // "plugin:<service>|<command>"
  std::string window = "main";
  std::string webview = "main";
  acl::CallOrigin origin;
  nlohmann::json args;  // null for raw-body calls
  std::vector<std::uint8_t> body;
  std::map<std::string, std::string> headers;
};

// The permission lookup: admitting records, or the refusal text.
using AccessCheck = std::function<acl::Admission(std::string_view key, std::string_view window,
                                                 std::string_view webview, const acl::CallOrigin& origin)>;

class Dispatcher {
 public:
  enum class Outcome {
    bad_run_key,  // not carried out; respond is never called
    refused,      // respond got the refusal text
    dispatched,   // the service has the call and answers through respond
  };

  // `report` takes the line written for a call with a wrong run key;
  // standard error when not given.
  Dispatcher(std::string run_key, AccessCheck check, const ServiceRegistry& registry,
             std::function<void(std::string_view)> report = {});

  // Thread-safe as long as the registry is not changed meanwhile.
  // `respond` is called at most once.
  Outcome dispatch(Invocation invocation, Respond respond) const;

  // True when the call carries this run's key; otherwise the line is
  // reported and the call must not be carried out. dispatch() checks it too.
  bool accepts_run_key(const Invocation& invocation) const;

 private:
  std::string run_key_;
  AccessCheck check_;
  const ServiceRegistry& registry_;
  std::function<void(std::string_view)> report_;
};

// Constant-time comparison, so the run key cannot be guessed byte by byte.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace terranox_desktop_lib::runtime
