#pragma once
// The page <-> native transport of the command bridge (docs/bridge.md):
// every call is a same-origin POST to <page origin>/__ipc__/<command key,
// percent-encoded> carrying the run key in a header; the answer is 200 with
// JSON or bytes, or kFailureStatus with the one-line failure text.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dispatcher.h"
#include "runtime/service.h"

namespace terranox_desktop_lib::platform {

inline constexpr std::string_view kIpcPath = "/__ipc__/";
inline constexpr std::string_view kRunKeyHeader = "x-terranox-ipc-key";
inline constexpr int kFailureStatus = 400;
inline constexpr int kNotCarriedOutStatus = 403;

// The script put into the top frame at document start; it defines
// window.__TERRANOX_IPC__ with invoke(command, payload, options),
// listen(event, handler) -> unlisten, and deliver(event, payload JSON),
// through which the native side hands an event to the page's listeners.
std::string bridge_script(std::string_view run_key);

// The script that delivers one native event to the page: both texts travel
// as ASCII-only string literals, so no payload can end the call early.
std::string event_script(std::string_view event, const nlohmann::json& payload);

// The command key of a bridge URL, empty when the URL names none;
// nothing when the URL is not a bridge URL.
std::optional<std::string> command_from_url(std::string_view url);

// A call is local only when the calling view shows a page of the page
// origin and the request, if it names an origin, names that one.
acl::CallOrigin call_origin(std::string_view view_uri, std::optional<std::string_view> origin_header);

// What the scheme handler read off one bridge request.
struct BridgeRequest {
  std::string command_key;
  std::map<std::string, std::string> headers;  // names in lower case
  std::vector<std::uint8_t> body;
  acl::CallOrigin origin;
};

// The invocation for the dispatcher, and the one-line refusal when the call
// cannot be carried out as sent: no command name, or a JSON body that is
// broken or nests deeper than text::kMaxJsonDepth. A JSON body arrives as
// args; any other body as raw bytes with the request headers. The run key
// header is always taken off into the invocation.
struct DecodedCall {
  runtime::Invocation call;
  std::optional<std::string> refusal;
};
DecodedCall make_invocation(BridgeRequest request);

struct HttpAnswer {
  int status = 200;
  std::string content_type;
  std::vector<std::uint8_t> body;
};

HttpAnswer encode_reply(const runtime::Reply& reply);

// A bridge request's body, read only when asked for: all of its bytes, or
// the one-line text of the fault that stopped the reading.
struct BodyRead {
  std::vector<std::uint8_t> bytes;
  std::optional<std::string> failure;
};
// Starts reading the body; `done` runs once, when all of it is there.
using BodySource = std::function<void(std::function<void(BodyRead)> done)>;

// One bridge call from request to answer. The run key in `head`'s headers
// is checked before anything else: a call without it is answered at once
// and its body is never asked for. Then the body is read and decoded, and
// the dispatcher takes the call. `answer` runs once, on any thread.
void serve_call(const runtime::Dispatcher& dispatcher, BridgeRequest head, BodySource body,
                std::function<void(HttpAnswer)> answer);

// Percent-decoding of a URL path; invalid escapes are kept as they are.
std::string percent_decode(std::string_view text);

}  // namespace terranox_desktop_lib::platform
