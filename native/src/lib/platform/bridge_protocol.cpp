/*
 * Both sides of the page-to-native call bridge. bridge_script fills a JavaScript template whose
 * script posts each invoke to the page origin's /__ipc__/ path plus the encoded command, and
 * defines a frozen, non-writable window.__TERRANOX_IPC__. event_script builds the text that calls
 * that object's deliver. On the native side, serve_call checks the run key from the request head
 * before any body is read. make_invocation then turns head and body into a runtime::Invocation for
 * the dispatcher, and encode_reply turns the Reply into the HTTP answer. command_from_url and
 * call_origin read the command name and whether a call comes from the local page.
 */
#include "platform/bridge_protocol.h"

#include "config/page_origin.h"
#include "text/ascii.h"
#include "text/json_depth.h"
#include "text/json_text.h"
#include "text/percent.h"

namespace terranox_desktop_lib::platform {
namespace {

// Everything the script uses when a call is made is taken at document
// start, before any page script runs, so the page cannot stand in for it.
// The run key lives only in this closure and in objects without a
// prototype that never leave it: no setter, getter or replaced method of
// the page ever sees it.
constexpr std::string_view kScriptTemplate = R"JS((function () {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__TERRANOX_IPC__")) return;
  var runKey = "@RUN_KEY@";
  var base = "@ORIGIN@/__ipc__/";
  var keyHeader = "@KEY_HEADER@";
  var fn = Function.prototype;
  var uncurry = fn.bind.bind(fn.call);
  var bind = uncurry(fn.bind);
  var create = Object.create, keys = Object.keys, freeze = Object.freeze;
  var getter = function (proto, name) { return uncurry(Object.getOwnPropertyDescriptor(proto, name).get); };
  var send = bind(window.fetch, window);
  var later = bind(window.setTimeout, window);
  var PromiseType = Promise, TypeErrorType = TypeError, Bytes = Uint8Array;
  var then = uncurry(Promise.prototype.then);
  var stringify = JSON.stringify, parse = JSON.parse;
  var encode = encodeURIComponent, text = String;
  var lower = uncurry(String.prototype.toLowerCase);
  var startsWith = uncurry(String.prototype.startsWith);
  var isView = ArrayBuffer.isView;
  var bufferLength = getter(ArrayBuffer.prototype, "byteLength");
  var statusOf = getter(Response.prototype, "status");
  var headersOf = getter(Response.prototype, "headers");
  var textOf = uncurry(Response.prototype.text);
  var bufferOf = uncurry(Response.prototype.arrayBuffer);
  var headerOf = uncurry(Headers.prototype.get);
  function isBytes(value) {
    if (isView(value)) return true;
    try { bufferLength(value); return true; } catch (e) { return false; }
  }
  function message(err) { return text((err && err.message) || err); }
  function invoke(command, payload, options) {
    return new PromiseType(function (resolve, reject) {
      var fail = function (err) { reject(message(err)); };
      try {
        request(command, payload, options, resolve, reject, fail);
      } catch (e) {
        fail(e);
      }
    });
  }
  function request(command, payload, options, resolve, reject, fail) {
    var headers = create(null);
    var body;
    if (isBytes(payload)) {
      var extra = options ? options.headers : undefined;
      var names = extra ? keys(extra) : [];
      for (var i = 0; i < names.length; i++) {
        var name = lower(names[i]);
        if (name !== "content-type" && name !== keyHeader) headers[names[i]] = text(extra[names[i]]);
      }
      headers["Content-Type"] = "application/octet-stream";
      body = payload;
    } else {
      headers["Content-Type"] = "application/json";
      body = stringify(payload === undefined ? {} : payload);
    }
    headers[keyHeader] = runKey;
    var init = create(null);
    init.method = "POST";
    init.headers = headers;
    init.body = body;
    init.cache = "no-store";
    init.credentials = "omit";
    then(send(base + encode(text(command)), init), function (res) {
      if (statusOf(res) !== 200) {
        then(textOf(res), reject, fail);
      } else if (startsWith(headerOf(headersOf(res), "Content-Type") || "", "application/octet-stream")) {
        then(bufferOf(res), function (buf) { resolve(new Bytes(buf)); }, fail);
      } else {
        then(textOf(res), function (answer) {
          try { resolve(answer === "" ? null : parse(answer)); } catch (e) { fail(e); }
        }, fail);
      }
    }, fail);
  }
  var listeners = create(null);
  var nextListener = 1;
  function listen(event, handler) {
    if (typeof handler !== "function") throw new TypeErrorType("listen: the handler is not a function");
    var name = text(event);
    var own = listeners[name] || (listeners[name] = create(null));
    var id = text(nextListener++);
    own[id] = handler;
    return function unlisten() { delete own[id]; };
  }
  function deliver(event, payloadJson) {
    var name = text(event);
    var own = listeners[name];
    if (!own) return;
    var ids = keys(own);
    for (var i = 0; i < ids.length; i++) {
      var handler = own[ids[i]];
      if (typeof handler !== "function") continue;
      try {
        handler({ event: name, payload: parse(payloadJson) });
      } catch (e) {
        later(function () { throw e; }, 0);
      }
    }
  }
  Object.defineProperty(window, "__TERRANOX_IPC__", {
    value: freeze({ invoke: invoke, listen: listen, deliver: deliver }),
    writable: false, configurable: false, enumerable: false
  });
})();
)JS";

// The search resumes after the inserted text, so a replacement that itself contains the
// placeholder is not expanded again.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// The header is looked up by the lower-case name, so map keys must already be lower case. The
// value is lowered before the prefix test, so "Application/JSON; charset=utf-8" still counts.
bool is_json(const std::map<std::string, std::string>& headers) {
  auto it = headers.find("content-type");
  return it != headers.end() && text::ascii_lower(it->second).starts_with("application/json");
}

}  // namespace

// The script's flow: byte payloads are sent as octet-stream with the caller's extra headers except
// content-type and the key header, and anything else is sent as JSON, {} for undefined. A status
// other than 200 rejects with the answer's text. An octet-stream answer resolves to a Uint8Array,
// an empty answer resolves to null, and any other answer resolves to parsed JSON.
std::string bridge_script(std::string_view run_key) {
  std::string script(kScriptTemplate);
  // Each value is placed raw inside a double-quoted JavaScript literal with no escaping, so the
  // text must not contain quotes, backslashes or line breaks.
  replace_all(script, "@RUN_KEY@", run_key);
  replace_all(script, "@ORIGIN@", config::kPageOrigin);
  replace_all(script, "@KEY_HEADER@", kRunKeyHeader);
  return script;
}

// The payload becomes JSON text, and then both the event name and that text are encoded again as
// JSON string literals. The script thus receives a string that deliver parses once for each
// handler.
std::string event_script(std::string_view event, const nlohmann::json& payload) {
  const auto literal = [](const std::string& value) {
    // ensure_ascii is on, so every non-ASCII character is escaped and the literal stays ASCII
    // inside the script. Invalid UTF-8 is replaced instead of throwing.
    return nlohmann::json(value).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  };
  // ensure_ascii is off here because the text is escaped again by the literal step.
  const std::string payload_json = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "window.__TERRANOX_IPC__.deliver(" + literal(std::string(event)) + ", " + literal(payload_json) + ");";
}

std::string percent_decode(std::string_view escaped) { return text::percent_decode(escaped); }

// Only URLs that start with the page origin plus the IPC path count. Query and fragment are cut
// before percent-decoding, so prefix + "say%20hi?x=1" gives "say hi".
std::optional<std::string> command_from_url(std::string_view url) {
  const std::string prefix = std::string(config::kPageOrigin) + std::string(kIpcPath);
  if (!url.starts_with(prefix)) return std::nullopt;
  std::string_view rest = url.substr(prefix.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  return percent_decode(rest);
}

// A call is local only when the view shows the page origin or a path below it, and the request has
// no Origin header or one equal to that origin. Otherwise page_url names the caller: the differing
// Origin header when the view is local, else the view's URL.
acl::CallOrigin call_origin(std::string_view view_uri, std::optional<std::string_view> origin_header) {
  const std::string origin(config::kPageOrigin);
  // The "/" check keeps an origin followed by further host characters from counting as the origin.
  const bool view_local = view_uri == origin || view_uri.starts_with(origin + "/");
  const bool request_local = !origin_header || *origin_header == origin;
  acl::CallOrigin result;
  result.local = view_local && request_local;
  if (!result.local) {
    result.page_url = view_local && origin_header ? std::string(*origin_header) : std::string(view_uri);
  }
  return result;
}

DecodedCall make_invocation(BridgeRequest request) {
  DecodedCall decoded;
  runtime::Invocation& call = decoded.call;
  call.command_key = std::move(request.command_key);
  call.origin = std::move(request.origin);
  // The run key moves into the invocation and is erased from the headers, so a command never sees
  // it among raw headers.
  if (auto key = request.headers.find(std::string(kRunKeyHeader)); key != request.headers.end()) {
    call.run_key = key->second;
    request.headers.erase(key);
  }
  // An empty command is refused before the body is looked at.
  if (call.command_key.empty()) {
    decoded.refusal = "no command named in the call";
    return decoded;
  }
  if (is_json(request.headers)) {
    const std::string_view body(reinterpret_cast<const char*>(request.body.data()), request.body.size());
    // An empty JSON body stands for no arguments and becomes an empty object.
    if (body.empty()) {
      call.args = nlohmann::json::object();
    } else if (!text::json_depth_within(body)) {
      decoded.refusal = "JSON payload nests deeper than " + std::to_string(text::kMaxJsonDepth) + " levels";
    } else {
      call.args = text::parse_json_text(body);
      // A discarded value is treated as a failed parse. args is reset to null so no partial value
      // travels with the refusal.
      if (call.args.is_discarded()) {
        call.args = nullptr;
        decoded.refusal = "invalid JSON payload";
      }
    }
  } else {
    // Any other content type passes the raw bytes and the remaining headers through, with args
    // null.
    call.args = nullptr;
    call.body = std::move(request.body);
    call.headers = std::move(request.headers);
  }
  return decoded;
}

// Errors get kFailureStatus and a plain UTF-8 text body; byte and JSON replies keep HttpAnswer's
// default status.
HttpAnswer encode_reply(const runtime::Reply& reply) {
  HttpAnswer answer;
  if (reply.is_error()) {
    answer.status = kFailureStatus;
    answer.content_type = "text/plain; charset=utf-8";
    const std::string& text = reply.error_text();
    answer.body.assign(text.begin(), text.end());
  } else if (reply.is_bytes()) {
    answer.content_type = "application/octet-stream";
    answer.body = reply.as_bytes();
  } else {
    answer.content_type = "application/json";
    const std::string text = reply.as_json().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    answer.body.assign(text.begin(), text.end());
  }
  return answer;
}

void serve_call(const runtime::Dispatcher& dispatcher, BridgeRequest head, BodySource body,
                std::function<void(HttpAnswer)> answer) {
  // The key travels in a header, so a call without it costs no body read
  // and no parse, however large its body.
  runtime::Invocation key_check;
  // Only the command key and run key are filled in, which is all accepts_run_key is given to
  // judge.
  key_check.command_key = head.command_key;
  if (auto key = head.headers.find(std::string(kRunKeyHeader)); key != head.headers.end()) {
    key_check.run_key = key->second;
  }
  if (!dispatcher.accepts_run_key(key_check)) {
    // Not carried out; the request still has to be finished.
    answer(HttpAnswer{kNotCarriedOutStatus, "text/plain; charset=utf-8", {}});
    return;
  }
  // The dispatcher is captured by reference, so it must stay alive until the body source calls
  // back.
  body([&dispatcher, head = std::move(head), answer = std::move(answer)](BodyRead read) mutable {
    if (read.failure) {
      // A failed body read is answered as an error reply, and nothing is dispatched.
      answer(encode_reply(runtime::Reply::error(*read.failure)));
      return;
    }
    head.body = std::move(read.bytes);
    DecodedCall decoded = make_invocation(std::move(head));
    if (decoded.refusal) {
      answer(encode_reply(runtime::Reply::error(*decoded.refusal)));
      return;
    }
    const auto outcome = dispatcher.dispatch(std::move(decoded.call),
                                             [answer](runtime::Reply reply) { answer(encode_reply(reply)); });
    // The dispatcher can still refuse the key at dispatch time. That case is answered here with
    // the same status as the early check, and the answer was copied into the reply callback so it
    // is still usable.
    if (outcome == runtime::Dispatcher::Outcome::bad_run_key) {
      answer(HttpAnswer{kNotCarriedOutStatus, "text/plain; charset=utf-8", {}});
    }
  });
}

}  // namespace terranox_desktop_lib::platform
