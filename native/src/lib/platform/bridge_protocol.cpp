#include "platform/bridge_protocol.h"

#include "config/page_origin.h"
#include "text/ascii.h"
#include "text/percent.h"

namespace terranox_desktop_lib::platform {
namespace {

constexpr std::string_view kScriptTemplate = R"JS((function () {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__TERRANOX_IPC__")) return;
  var runKey = "@RUN_KEY@";
  var base = "@ORIGIN@/__ipc__/";
  var send = window.fetch.bind(window);
  var isBytes = function (v) { return v instanceof ArrayBuffer || ArrayBuffer.isView(v); };
  function invoke(command, payload, options) {
    var headers = {};
    var body;
    if (isBytes(payload)) {
      var extra = (options && options.headers) || {};
      Object.keys(extra).forEach(function (name) { headers[name] = String(extra[name]); });
      headers["Content-Type"] = "application/octet-stream";
      body = payload;
    } else {
      headers["Content-Type"] = "application/json";
      body = JSON.stringify(payload === undefined ? {} : payload);
    }
    headers["@KEY_HEADER@"] = runKey;
    return send(base + encodeURIComponent(String(command)), {
      method: "POST", headers: headers, body: body, cache: "no-store", credentials: "omit"
    }).then(function (res) {
      if (res.status !== 200) {
        return res.text().then(function (text) { throw text; });
      }
      var type = res.headers.get("Content-Type") || "";
      if (type.indexOf("application/octet-stream") === 0) {
        return res.arrayBuffer().then(function (buf) { return new Uint8Array(buf); });
      }
      return res.text().then(function (text) { return text === "" ? null : JSON.parse(text); });
    }, function (err) {
      throw String((err && err.message) || err);
    });
  }
  Object.defineProperty(window, "__TERRANOX_IPC__", {
    value: Object.freeze({ invoke: invoke }), writable: false, configurable: false, enumerable: false
  });
})();
)JS";

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

bool is_json(const std::map<std::string, std::string>& headers) {
  auto it = headers.find("content-type");
  return it != headers.end() && text::ascii_lower(it->second).starts_with("application/json");
}

}  // namespace

std::string bridge_script(std::string_view run_key) {
  std::string script(kScriptTemplate);
  replace_all(script, "@RUN_KEY@", run_key);
  replace_all(script, "@ORIGIN@", config::kPageOrigin);
  replace_all(script, "@KEY_HEADER@", kRunKeyHeader);
  return script;
}

std::string percent_decode(std::string_view escaped) { return text::percent_decode(escaped); }

std::optional<std::string> command_from_url(std::string_view url) {
  const std::string prefix = std::string(config::kPageOrigin) + std::string(kIpcPath);
  if (!url.starts_with(prefix)) return std::nullopt;
  std::string_view rest = url.substr(prefix.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) return std::nullopt;
  return percent_decode(rest);
}

acl::CallOrigin call_origin(std::string_view view_uri, std::optional<std::string_view> origin_header) {
  const std::string origin(config::kPageOrigin);
  const bool view_local = view_uri == origin || view_uri.starts_with(origin + "/");
  const bool request_local = !origin_header || *origin_header == origin;
  acl::CallOrigin result;
  result.local = view_local && request_local;
  if (!result.local) {
    result.page_url = view_local && origin_header ? std::string(*origin_header) : std::string(view_uri);
  }
  return result;
}

std::variant<runtime::Invocation, std::string> make_invocation(BridgeRequest request) {
  runtime::Invocation call;
  call.command_key = std::move(request.command_key);
  call.origin = std::move(request.origin);
  if (auto key = request.headers.find(std::string(kRunKeyHeader)); key != request.headers.end()) {
    call.run_key = key->second;
    request.headers.erase(key);
  }
  if (is_json(request.headers)) {
    if (request.body.empty()) {
      call.args = nlohmann::json::object();
    } else {
      call.args = nlohmann::json::parse(request.body.begin(), request.body.end(), nullptr, false);
      if (call.args.is_discarded()) return std::string("invalid JSON payload");
    }
  } else {
    call.args = nullptr;
    call.body = std::move(request.body);
    call.headers = std::move(request.headers);
  }
  return call;
}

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

}  // namespace terranox_desktop_lib::platform
