// The bridge request decoder: the first line is the request URL, the second
// the content type, the rest the body. Whatever the body, the decoder
// answers with a call or a one-line refusal and keeps the run key.

#include "platform/bridge_protocol.h"
#include "fuzz_input.h"

using namespace terranox_desktop_lib;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [url, rest] = terranox_fuzz::split_line(terranox_fuzz::as_text(data, size));
  const auto [content_type, body] = terranox_fuzz::split_line(rest);
  (void)platform::call_origin(url, content_type);

  platform::BridgeRequest request;
  request.command_key = platform::command_from_url(url).value_or(std::string(url));
  request.headers["content-type"] = std::string(content_type);
  request.headers[std::string(platform::kRunKeyHeader)] = "run-key";
  request.body.assign(body.begin(), body.end());
  const auto decoded = platform::make_invocation(std::move(request));
  terranox_fuzz::check(decoded.call.run_key == "run-key", "the run key is always taken off");
  if (decoded.refusal) {
    terranox_fuzz::check(decoded.refusal->find('\n') == std::string::npos, "a refusal is one line");
  } else if (!decoded.call.args.is_null()) {
    // What the services get is walked and written whole.
    (void)decoded.call.args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const nlohmann::json copy = decoded.call.args;
    terranox_fuzz::check(copy == decoded.call.args, "a payload copies whole");
  }
  (void)platform::event_script(url, decoded.call.args);
  return 0;
}
