/*
 * Implements the "http" service over handle tables keyed by one rid counter. fetch validates the
 * page's request, scope-checks http/https URLs and stores a Request under a new rid, without
 * sending anything. fetch_send either answers a data: URL at once or builds a Transfer on the
 * shared CurlLoop whose hooks answer the send. Once the response head arrives, its body becomes a
 * separate Body rid read by fetch_read_body. mutex_ guards the tables and jar_mutex_ the cookie
 * jar, and replies are always sent outside both locks.
 */
#include "http/http_service.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include <spdlog/spdlog.h>

#include "http/curl_loop.h"
#include "http/data_url.h"
#include "http/root_certificates.h"
#include "paths/folders.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace terranox_desktop_lib::http {

using runtime::Call;
using runtime::Reply;
using runtime::Respond;

namespace {

// Answers a call once, whichever of several threads gets there first.
class OnceResponder {
 public:
  explicit OnceResponder(Respond respond) : respond_(std::move(respond)) {}
  // The stored Respond is taken out under the lock and called outside it. The first caller
  // answers; every later fire returns without doing anything, so a failure after a cancel adds no
  // second reply.
  void fire(Reply reply) {
    Respond respond;
    {
      std::lock_guard lock(mutex_);
      if (!respond_) return;
      respond = std::move(*respond_);
      respond_.reset();
    }
    respond(std::move(reply));
  }

 private:
  std::mutex mutex_;
  std::optional<Respond> respond_;
};

// Used for method names and header names.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// CR, LF or NUL would end the header line early.
bool is_header_value(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Standard method names in any case are sent upper case, as a browser does.
std::string normalise_method(std::string method) {
  // Example: "post" is sent as "POST", while an unknown "Foo" keeps its own case.
  std::string up = text::ascii_upper(method);
  for (std::string_view known : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"}) {
    if (up == known) return up;
  }
  return method;
}

// Header bytes that are not UTF-8 are taken as Latin-1, as browsers do.
std::string as_text(const std::string& bytes) {
  // Valid UTF-8 passes unchanged. Otherwise each byte is appended on its own through append_utf8.
  if (text::is_valid_utf8(bytes)) return bytes;
  std::string out;
  for (unsigned char c : bytes) text::append_utf8(out, c);
  return out;
}

// Accepts unsigned or non-negative signed JSON integers. A negative, fractional, text or missing
// rid gives nothing, and invoke answers with an args error.
std::optional<std::uint64_t> rid_of(const nlohmann::json& args) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("rid");
  if (it == args.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  return std::nullopt;
}

// Each header becomes a two-element [name, value] array. Order and repeated names are kept.
nlohmann::json header_array(const HeaderList& headers) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [name, value] : headers) out.push_back({as_text(name), as_text(value)});
  return out;
}

}  // namespace

struct HttpService::Request {
  RequestSpec spec;
  Call call;                          // its admitting records, for redirect checks
  std::optional<DataUrl> data;        // a data: URL, answered from its own text
  std::string data_url;
  // These four only under the service's lock: fetch_send and fetch_cancel
  // may run at once on two threads.
  bool sent = false;
  bool cancelled = false;
  std::shared_ptr<Transfer> transfer;
  std::shared_ptr<OnceResponder> responder;
};

// Holding the Transfer lets fetch_cancel_body stop the download; it also keeps the transfer alive
// while the page still reads.
struct HttpService::Body {
  std::shared_ptr<BodyPipe> pipe;
  std::shared_ptr<Transfer> transfer;  // none for a data: URL
};

HttpService::HttpService(HttpOptions options)
    : jar_(options.clock ? options.clock : Clock(system_clock_seconds)) {
  // An empty trust_pem selects the compiled-in roots.
  settings_.trust_pem = options.trust_pem.empty() ? std::string(compiled_root_certificates())
                                                  : std::move(options.trust_pem);
  settings_.resolve = std::move(options.resolve);
  settings_.connect_timeout_seconds = options.connect_timeout_seconds;
  settings_.low_speed_seconds = options.low_speed_seconds;
  // Runs before the loop is built, since the CurlLoop constructor already calls libcurl.
  ensure_curl_initialised();
  loop_ = std::make_shared<CurlLoop>();
}

HttpService::~HttpService() {
  // No hook runs once the loop has stopped; then the handles can go.
  loop_->stop();
  // The loop has stopped by now, so dropping the Transfers here races with no hook.
  std::lock_guard lock(mutex_);
  requests_.clear();
  bodies_.clear();
}

void HttpService::setup(runtime::ServiceHost& host) {
  host_ = &host;
  // The jar file lives in the app cache folder. The writer runs its saves as tasks spawned on the
  // host.
  const std::filesystem::path file = host.folders().app_cache() / std::string(kCookieFileName);
  runtime::ServiceHost* h = &host;
  auto writer = std::make_shared<CookieFileWriter>(
      file, [h](std::function<void()> task) { h->spawn(std::move(task)); });
  std::lock_guard lock(jar_mutex_);
  writer->load(jar_);
  // The writer is published only after loading. Until setup, cookies_received keeps changes in
  // memory without saving them.
  jar_writer_ = std::move(writer);
}

void HttpService::on_exit() {
  // Without setup there is nothing to save.
  if (!jar_writer_) return;
  std::string text;
  {
    std::lock_guard lock(jar_mutex_);
    // The jar is snapshotted under jar_mutex_ and written outside it, so cookie lookups by running
    // transfers are not held up by file I/O.
    text = jar_.to_file_text();
  }
  jar_writer_->save_and_wait(std::move(text));
}

void HttpService::invoke(Call call, Respond respond) {
  const std::string command = call.command;
  if (command == "fetch") {
    fetch(std::move(call), std::move(respond));
    return;
  }
  if (command == "fetch_send" || command == "fetch_read_body" || command == "fetch_cancel" ||
      command == "fetch_cancel_body") {
    // All four handle commands share this rid check.
    auto rid = rid_of(call.args);
    if (!rid) {
      respond(Reply::error("invalid args for command " + command + ": rid must be a resource id"));
      return;
    }
    if (command == "fetch_send") {
      fetch_send(*rid, std::move(respond));
    } else if (command == "fetch_read_body") {
      fetch_read_body(*rid, std::move(respond));
    } else if (command == "fetch_cancel") {
      fetch_cancel(*rid, std::move(respond));
    } else {
      fetch_cancel_body(*rid, std::move(respond));
    }
    return;
  }
  respond(Reply::error("Command " + command + " not found"));
}

// Only validates and registers; nothing goes on the network until fetch_send.
void HttpService::fetch(Call call, Respond respond) {
  auto invalid = [&](const std::string& why) {
    respond(Reply::error("invalid args for command fetch: " + why));
  };
  // host_ is set by setup; the scope checks below need it.
  if (host_ == nullptr) {
    respond(Reply::error("the http service is not set up"));
    return;
  }
  if (!call.args.is_object() || !call.args.contains("clientConfig") ||
      !call.args["clientConfig"].is_object()) {
    invalid("clientConfig is missing");
    return;
  }
  const nlohmann::json& config = call.args["clientConfig"];
  // maxRedirections, connectTimeout, proxy and danger are deliberately not read.
  if (!config.contains("method") || !config["method"].is_string() ||
      !is_token(config["method"].get<std::string>())) {
    invalid("method must be an HTTP method");
    return;
  }
  if (!config.contains("url") || !config["url"].is_string()) {
    invalid("url must be a text");
    return;
  }
  RequestSpec spec;
  spec.method = normalise_method(config["method"].get<std::string>());
  const std::string method_upper = text::ascii_upper(spec.method);
  // The check uses the upper-cased name, so "connect" is refused as well.
  if (method_upper == "CONNECT" || method_upper == "TRACE" || method_upper == "TRACK") {
    respond(Reply::error("method " + method_upper + " is not allowed"));
    return;
  }
  const std::string url = config["url"].get<std::string>();

  // Absent or null headers mean none. The first bad pair rejects the whole call.
  if (config.contains("headers") && !config["headers"].is_null()) {
    if (!config["headers"].is_array()) {
      invalid("headers must be a list of [name, value] pairs");
      return;
    }
    for (const auto& pair : config["headers"]) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        invalid("headers must be a list of [name, value] pairs");
        return;
      }
      std::string name = pair[0].get<std::string>();
      std::string value = pair[1].get<std::string>();
      if (!is_token(name)) {
        respond(Reply::error("invalid HTTP header name: " + name));
        return;
      }
      if (!is_header_value(value)) {
        respond(Reply::error("invalid HTTP header value for " + name));
        return;
      }
      spec.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  if (config.contains("data") && !config["data"].is_null()) {
    if (!config["data"].is_array()) {
      invalid("data must be a list of bytes or null");
      return;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(config["data"].size());
    for (const auto& b : config["data"]) {
      // Each entry must be an integer from 0 to 255; -1, 256 or 1.5 rejects the call.
      if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255) {
        invalid("data must be a list of bytes or null");
        return;
      }
      bytes.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
    }
    spec.body = std::move(bytes);
  }

  auto request = std::make_shared<Request>();
  auto scheme = url_scheme(url);
  if (!scheme) {
    respond(Reply::error("invalid URL: " + url));
    return;
  }
  // A data: URL is decoded now, so a bad one fails at fetch, and it skips the scope check.
  if (*scheme == "data") {
    auto decoded = decode_data_url(url);
    if (!decoded) {
      respond(Reply::error("invalid data: URL"));
      return;
    }
    request->data = std::move(decoded);
    request->data_url = url;
  } else if (*scheme != "http" && *scheme != "https") {
    respond(Reply::error("scheme " + *scheme + " not supported"));
    return;
  } else {
    acl::ScopeDecision decision = host_->scopes().fetch_url(call, url);
    if (!decision.allowed) {
      respond(Reply::error(decision.refusal));
      return;
    }
    // A non-empty value from the scope decision replaces the page's URL as the text that is
    // parsed.
    auto parsed = parse_http_url(decision.value.empty() ? url : decision.value);
    if (!parsed.parts) {
      respond(Reply::error("invalid URL (" + url + "): " + parsed.error));
      return;
    }
    spec.url = std::move(*parsed.parts);
  }
  request->spec = std::move(spec);
  // Only the admitting records are needed later for redirect checks. The body bytes already live
  // in spec.
  call.args = nullptr;
  call.body.clear();
  request->call = std::move(call);

  std::uint64_t rid;
  {
    std::lock_guard lock(mutex_);
    // Request and body rids come from one counter starting at 1, so the two kinds never share a
    // number.
    rid = next_rid_++;
    requests_[rid] = std::move(request);
  }
  respond(Reply::json(rid));
}

void HttpService::fetch_send(std::uint64_t rid, Respond respond) {
  std::shared_ptr<Request> request;
  {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(rid);
    // sent is set under the lock, so a second fetch_send on the same rid gets "bad resource id".
    if (it != requests_.end() && !it->second->sent) {
      request = it->second;
      request->sent = true;
      // A data: request is answered right here, so its rid goes at once. An http request stays
      // until its head, a failure or a cancel.
      if (request->data) requests_.erase(it);
    }
  }
  if (!request) {
    respond(Reply::error("bad resource id " + std::to_string(rid)));
    return;
  }

  if (request->data) {
    // The whole body is there already; an empty pipe takes any offer whole.
    const auto& body = request->data->body;
    auto pipe = std::make_shared<BodyPipe>();
    pipe->offer(body.data(), body.size());
    pipe->finish();
    std::uint64_t body_rid;
    {
      std::lock_guard lock(mutex_);
      body_rid = next_rid_++;
      bodies_[body_rid] = std::make_shared<Body>(Body{pipe, nullptr});
    }
    // A data: URL always answers 200 OK with a single content-type header.
    nlohmann::json answer = {{"status", 200},
                             {"statusText", "OK"},
                             {"url", as_text(request->data_url)},
                             {"headers", header_array({{"content-type", request->data->mime_type}})},
                             {"rid", body_rid}};
    respond(Reply::json(std::move(answer)));
    return;
  }

  // Shared by the hooks and fetch_cancel; whichever fires first answers the send.
  auto responder = std::make_shared<OnceResponder>(std::move(respond));
  auto pipe = std::make_shared<BodyPipe>();
  // The slot is filled after the Transfer exists, because the hooks are built first. It is weak
  // because the Transfer owns the hooks, and a strong pointer there would keep the Transfer alive
  // through its own hooks.
  auto transfer_slot = std::make_shared<std::weak_ptr<Transfer>>();

  TransferHooks hooks;
  // The hooks use this freely, because the destructor stops the loop before anything else.
  hooks.cookies_for = [this](const UrlParts& url) { return cookies_for(url); };
  hooks.cookies_received = [this](const UrlParts& url, const std::vector<std::string>& values) {
    cookies_received(url, values);
  };
  // Every redirect target is checked again against the scope, with the records of the original
  // call.
  hooks.check_redirect = [this, call = request->call](const UrlParts& url) -> std::optional<std::string> {
    acl::ScopeDecision decision = host_->scopes().fetch_url(call, url.url);
    if (!decision.allowed) return decision.refusal;
    // Only the text that was checked may be sent.
    if (!decision.value.empty() && decision.value != url.url) {
      return "url not allowed on the configured scope: " + url.url;
    }
    return std::nullopt;
  };
  hooks.on_head = [this, rid, responder, pipe, transfer_slot](ResponseHead head) {
    std::uint64_t body_rid;
    {
      std::lock_guard lock(mutex_);
      // Gone means cancelled: the cancel answers the send.
      if (requests_.erase(rid) == 0) return;
      // A body rid is taken even when there is no body, so every answer carries one.
      body_rid = next_rid_++;
      // A body that cannot come has ended already, and the page never reads
      // it: no handle is kept for it.
      if (head.has_body) bodies_[body_rid] = std::make_shared<Body>(Body{pipe, transfer_slot->lock()});
    }
    nlohmann::json answer = {{"status", head.status},
                             {"statusText", as_text(head.status_text)},
                             {"url", as_text(head.url)},
                             {"headers", header_array(head.headers)},
                             {"rid", body_rid}};
    responder->fire(Reply::json(std::move(answer)));
  };
  // Removes the request so a later cancel gets "bad resource id". The reply is dropped if a cancel
  // already answered.
  hooks.on_failure = [this, rid, responder](std::string text) {
    {
      std::lock_guard lock(mutex_);
      requests_.erase(rid);
    }
    spdlog::info("{}", text);
    responder->fire(Reply::error(std::move(text)));
  };

  auto transfer =
      std::make_shared<Transfer>(loop_, settings_, request->spec, std::move(hooks), pipe);
  *transfer_slot = transfer;
  // Checked under the same lock that fetch_cancel uses to read transfer. Either the cancel sees
  // the transfer, or this code sees cancelled.
  bool cancelled;
  {
    std::lock_guard lock(mutex_);
    cancelled = request->cancelled;
    if (!cancelled) {
      request->transfer = transfer;
      request->responder = responder;
    }
  }
  // A cancel that came in meanwhile found nothing to stop: nothing starts.
  if (cancelled) {
    responder->fire(Reply::error("the request was cancelled"));
    return;
  }
  // A cancel from here on finds the transfer and stops it, started or not.
  transfer->start();
}

HttpService::LiveHandles HttpService::live_handles() {
  std::lock_guard lock(mutex_);
  // The transfer count comes from the loop's atomic and may lag the loop's thread slightly.
  return {requests_.size(), bodies_.size(), loop_->running()};
}

void HttpService::fetch_read_body(std::uint64_t rid, Respond respond) {
  std::shared_ptr<Body> body;
  {
    std::lock_guard lock(mutex_);
    auto it = bodies_.find(rid);
    if (it != bodies_.end()) body = it->second;
  }
  if (!body) {
    respond(Reply::error("bad resource id " + std::to_string(rid)));
    return;
  }
  // The body is looked up under the lock, but read outside it; the callback may run later.
  body->pipe->read([this, rid, respond = std::move(respond)](BodyRead read) {
    if (auto* chunk = std::get_if<BodyChunk>(&read)) {
      // The last byte tags the reply. A chunk "hi" goes out as h, i, 0, and the end of the body is
      // the single byte 1.
      chunk->bytes.push_back(0);
      respond(Reply::bytes(std::move(chunk->bytes)));
    } else if (std::holds_alternative<BodyEnd>(read)) {
      {
        std::lock_guard lock(mutex_);
        // The rid is freed at the end, so reading again gives "bad resource id".
        bodies_.erase(rid);
      }
      respond(Reply::bytes({1}));
    } else {
      respond(Reply::error(text::one_line(std::get<BodyError>(read).text)));
    }
  });
}

// Works only before the head arrives. After that, on_head has erased the request and this answers
// "bad resource id".
void HttpService::fetch_cancel(std::uint64_t rid, Respond respond) {
  std::shared_ptr<Transfer> transfer;
  std::shared_ptr<OnceResponder> responder;
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(rid);
    if (it != requests_.end()) {
      found = true;
      it->second->cancelled = true;
      transfer = it->second->transfer;
      responder = it->second->responder;
      requests_.erase(it);
    }
  }
  if (!found) {
    respond(Reply::error("bad resource id " + std::to_string(rid)));
    return;
  }
  // Stops the transfer, then answers the pending fetch_send, then the cancel itself. transfer is
  // null when fetch_send has not got past building it.
  if (transfer) transfer->cancel();
  if (responder) responder->fire(Reply::error("the request was cancelled"));
  respond(Reply::json(nullptr));
}

// The rid is removed first, so concurrent reads or cancels see it as gone. A data: body has no
// transfer to stop.
void HttpService::fetch_cancel_body(std::uint64_t rid, Respond respond) {
  std::shared_ptr<Body> body;
  {
    std::lock_guard lock(mutex_);
    auto it = bodies_.find(rid);
    if (it != bodies_.end()) {
      body = it->second;
      bodies_.erase(it);
    }
  }
  if (!body) {
    respond(Reply::error("bad resource id " + std::to_string(rid)));
    return;
  }
  body->pipe->cancel();
  if (body->transfer) body->transfer->cancel();
  respond(Reply::json(nullptr));
}

std::string HttpService::cookies_for(const UrlParts& url) {
  std::lock_guard lock(jar_mutex_);
  return jar_.cookie_header(cookie_url(url));
}

void HttpService::cookies_received(const UrlParts& url,
                                   const std::vector<std::string>& set_cookies) {
  std::string text;
  {
    std::lock_guard lock(jar_mutex_);
    bool changed = false;
    // store comes before "||", so every Set-Cookie value is stored even after an earlier one
    // changed the jar.
    for (const auto& value : set_cookies) changed = jar_.store(cookie_url(url), value) || changed;
    // An unchanged jar is not written again.
    if (!changed) return;
    text = jar_.to_file_text();
  }
  // The save runs outside jar_mutex_ and is skipped before setup.
  if (jar_writer_) jar_writer_->save(std::move(text));
}

}  // namespace terranox_desktop_lib::http
