/*
 * Every page call passes through this gate. The run key is checked first, then respond is wrapped
 * so it fires at most once. Next the AccessCheck admits or refuses the command key, and the key is
 * parsed and its service looked up in the registry. The call then goes to the service with its
 * header names lowercased, and each refusal on the way answers with an error reply.
 */
#include "runtime/dispatcher.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include "runtime/command_key.h"
#include "text/ascii.h"
#include "text/control_escape.h"

namespace terranox_desktop_lib::runtime {

namespace {

// Guards the promise that a call is answered at most once.
Respond answer_once(Respond respond) {
  // The flag is shared by every copy of the returned function, so all copies together still answer
  // only once.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [answered, respond = std::move(respond)](Reply reply) {
    // exchange returns the old value, so only the first caller sees false.
    if (!answered->exchange(true)) {
      respond(std::move(reply));
    }
  };
}

}  // namespace

bool same_secret(std::string_view a, std::string_view b) {
  // Unequal lengths set a bit up front, yet the loop still covers the shorter length, so timing
  // depends on the lengths, not on where bytes differ. "abc" against "abd" ends with diff 0x07 and
  // gives false.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

Dispatcher::Dispatcher(std::string run_key, AccessCheck check, const ServiceRegistry& registry,
                       std::function<void(std::string_view)> report)
    : run_key_(std::move(run_key)), check_(std::move(check)), registry_(registry), report_(std::move(report)) {
  if (!report_) {
    report_ = [](std::string_view line) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
      std::fflush(stderr);
    };
  }
}

bool Dispatcher::accepts_run_key(const Invocation& invocation) const {
  // An empty key refuses every call, so a dispatcher made without a key carries nothing out.
  if (run_key_.empty() || !same_secret(invocation.run_key, run_key_)) {
    // The key is the caller's own text: a line break or an escape sequence
    // in it must not reach standard error as such.
    report_("refused a call of " + text::escape_controls(invocation.command_key) +
            ": it does not carry this run's key");
    return false;
  }
  return true;
}

Dispatcher::Outcome Dispatcher::dispatch(Invocation invocation, Respond respond) const {
  // Checked before respond is wrapped, so a bad key gets no answer at all.
  if (!accepts_run_key(invocation)) return Outcome::bad_run_key;
  Respond answer = answer_once(std::move(respond));

  auto admission = check_(invocation.command_key, invocation.window, invocation.webview, invocation.origin);
  if (auto* refusal = std::get_if<std::string>(&admission)) {
    answer(Reply::error(*refusal));
    return Outcome::refused;
  }

  const auto key = parse_command_key(invocation.command_key);
  if (!key) {
    // A key the check admitted but that does not parse is refused as if the tables had not allowed
    // it.
    answer(Reply::error("Command " + invocation.command_key + " not allowed by ACL"));
    return Outcome::refused;
  }
  const auto service = registry_.find(key->service);
  if (!service) {
    answer(Reply::error("plugin " + key->service + " not found"));
    return Outcome::refused;
  }

  Call call;
  call.command = key->command;
  call.args = std::move(invocation.args);
  call.body = std::move(invocation.body);
  for (auto& [name, value] : invocation.headers) {
    // Names equal apart from case collapse into one entry. The last one met wins: in std::map
    // order "Content-Type" comes before "content-type", so the latter's value stays.
    call.headers[text::ascii_lower(name)] = std::move(value);
  }
  // The refusal branch returned above, so admission now holds the admitted records.
  call.admitted = std::move(std::get<std::vector<acl::ResolvedCommand>>(admission));
  try {
    service->invoke(std::move(call), answer);
  } catch (const std::exception& failure) {
    // If a service throws after it has already answered, answer_once drops this second reply.
    answer(Reply::error(failure.what()));
  }
  return Outcome::dispatched;
}

}  // namespace terranox_desktop_lib::runtime
