/*
 * Routes the two keyring commands: invoke refuses any other command at once, then hands the call
 * to a worker, where handle reads or replaces the entry for the account given at construction,
 * through the platform's credential store. Store failures become error replies, with their text
 * kept on one line.
 */
#include "services/keyring/keyring_service.h"

#include "platform/platform.h"
#include "services/common/args.h"
#include "services/common/run_blocking.h"
#include "text/ascii.h"

namespace terranox_desktop_lib::services {

using runtime::Call;
using runtime::Reply;

KeyringService::KeyringService(std::string account) : account_(std::move(account)) {}

void KeyringService::invoke(Call call, runtime::Respond respond) {
  if (call.command != "set_api_key" && call.command != "get_api_key") {
    respond(command_not_found(call.command));
    return;
  }
  // The call is moved into the task, so handle works on the worker's own copy. host_ must already
  // have been set by setup.
  answer_on_worker(*host_, std::move(respond), [this, call = std::move(call)] { return handle(call); });
}

Reply KeyringService::handle(const Call& call) const {
  return answer_now([&]() -> Reply {
    auto& credentials = host_->platform().credentials();
    if (call.command == "set_api_key") {
      const Args args(call);
      const auto& key = args.value("key");
      // Null is stored as an empty text rather than erasing the entry. Any other type that is not
      // text is refused.
      if (!key.is_null() && !key.is_string()) {
        args.fail("key", "expected a string or null");
      }
      const auto result = credentials.keep(account_, key.is_null() ? std::string() : key.get<std::string>());
      if (!result.ok) {
        return Reply::error("failed to keep the API key: " + text::one_line(result.error));
      }
      return Reply::json(nullptr);
    }
    if (call.command == "get_api_key") {
      const auto result = credentials.read(account_);
      if (!result.ok) {
        return Reply::error("failed to read the API key: " + text::one_line(result.error));
      }
      return result.secret ? Reply::json(*result.secret) : Reply::json(nullptr);
    }
    // Reached only when handle is called directly with another command, since invoke filters
    // commands first.
    return command_not_found(call.command);
  });
}

}  // namespace terranox_desktop_lib::services
