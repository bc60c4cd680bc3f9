#include "http/transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "http/curl_loop.h"
#include "text/ascii.h"

namespace terranox_desktop_lib::http {

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                        s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Failure texts go to the page as one line.
std::string one_line(std::string text) {
  text = text::one_line(std::move(text));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool answer_has_body(std::string_view method, long status) {
  if (method == "HEAD") return false;
  return !(status >= 100 && status < 200) && status != 204 && status != 205 && status != 304;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A header's value; "" when it came more than once.
std::optional<std::string_view> only_value(const HeaderList& headers, std::string_view name) {
  std::optional<std::string_view> found;
  for (const auto& [key, value] : headers) {
    if (key != name) continue;
    if (found) return std::string_view("");
    found = value;
  }
  return found;
}

// How the transport finds where an answer ends on its connection.
enum class Framing {
  at_head,   // nothing follows the head
  framed,    // a length or chunks say where the body ends
  unframed,  // only the server's close ends it
};

Framing framing_of(std::string_view method, long status, const HeaderList& headers) {
  // After a 101 the connection speaks something else.
  if (status < 200) return Framing::unframed;
  if (method == "HEAD") return Framing::at_head;
  if (auto coding = only_value(headers, "transfer-encoding")) {
    // Chunks in an answer that may carry none are not taken on trust.
    if (status == 204 || status == 304) return Framing::unframed;
    return text::ascii_lower(*coding) == "chunked" ? Framing::framed : Framing::unframed;
  }
  if (status == 204 || status == 304) return Framing::at_head;
  auto length = only_value(headers, "content-length");
  if (!length || length->empty() ||
      !std::all_of(length->begin(), length->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return Framing::unframed;
  }
  return std::all_of(length->begin(), length->end(), [](char c) { return c == '0'; })
             ? Framing::at_head
             : Framing::framed;
}

// Whether the lengths an answer gives disagree or are no number: the
// transport would take one of them and read a body whose end nobody knows.
bool has_conflicting_length(const HeaderList& headers) {
  std::optional<std::string_view> first;
  for (const auto& [key, value] : headers) {
    if (key != "content-length") continue;
    std::string_view rest = value;
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view one = trim(rest.substr(0, comma));
      if (one.empty() || !std::all_of(one.begin(), one.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return true;
      }
      if (first && *first != one) return true;
      first = one;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

const char* standard_reason(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "";
  }
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown != nullptr) {
    (void)list.release();
    list.reset(grown);
  }
}

bool has_header(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return text::ascii_lower(h.first) == name; });
}

// Headers libcurl writes itself from the request it sends.
bool managed_by_transport(std::string_view lower_name) {
  return lower_name == "host" || lower_name == "content-length" ||
         lower_name == "transfer-encoding" || lower_name == "connection" ||
         lower_name == "expect";
}

bool same_origin(const UrlParts& a, const UrlParts& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace

struct Transfer::Hop {
  UrlParts url;
  long status = 0;
  std::string reason;
  HeaderList headers;
  bool head_complete = false;   // the final answer's head was handed over
  bool no_body = false;         // ...and it said no body follows
  bool redirecting = false;     // stopped to follow a Location
  std::string location;
  std::string framing_error;    // why the answer's body cannot be trusted
};

namespace {

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Transfer::Hop*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    hop->headers.clear();
    hop->status = 0;
    hop->reason.clear();
    std::string_view rest = line.substr(line.find(' ') == std::string_view::npos
                                            ? line.size()
                                            : line.find(' ') + 1);
    long status = 0;
    std::size_t i = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
      status = status * 10 + (rest[i] - '0');
      ++i;
    }
    hop->status = status;
    hop->reason = std::string(trim(rest.substr(i)));
    return length;
  }
  // The end of an interim (1xx) answer's head; the real answer follows.
  if (line == "\r\n" || line == "\n") return length;
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    if (!hop->headers.empty()) {
      hop->headers.back().second += ' ';
      hop->headers.back().second += std::string(trim(line));
    }
    return length;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  hop->headers.emplace_back(text::ascii_lower(trim(line.substr(0, colon))),
                            std::string(trim(line.substr(colon + 1))));
  return length;
}

}  // namespace

namespace {

// A redirect's own body is read and dropped so its connection can serve the
// next hop; past this much the connection is given up instead.
constexpr std::size_t kMaxDroppedBody = 64 * 1024;

}  // namespace

struct Transfer::State {
  CURL* easy = nullptr;
  Hop hop;
  int redirects = 0;
  std::size_t dropped = 0;
  char error_buffer[CURL_ERROR_SIZE] = {};
  Slist resolve;
  Slist headers;
  curl_blob trust{};
};

Transfer::Transfer(std::shared_ptr<CurlLoop> loop, const TransferSettings& settings,
                   RequestSpec spec, TransferHooks hooks, std::shared_ptr<BodyPipe> body)
    : loop_(std::move(loop)),
      settings_(settings),
      spec_(std::move(spec)),
      hooks_(std::move(hooks)),
      body_(std::move(body)),
      state_(std::make_shared<State>()) {}

void Transfer::start() {
  ensure_curl_initialised();
  std::weak_ptr<Transfer> weak = weak_from_this();
  // A read made room after the body was paused: carry on.
  body_->set_room_listener([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->loop_->post([self] {
      if (self->state_->easy != nullptr && !self->cancelled_.load()) {
        self->loop_->resume(self->state_->easy);
      }
    });
  });
  state_->hop.url = spec_.url;
  loop_->post([self = shared_from_this()] { self->begin_hop(); });
}

void Transfer::cancel() {
  cancelled_.store(true);
  body_->cancel();
  loop_->post([self = shared_from_this()] {
    if (self->state_->easy == nullptr) return;
    self->loop_->abort(self->state_->easy);
    self->release_handle();
  });
}

void Transfer::release_handle() {
  loop_->give_back(state_->easy);
  state_->easy = nullptr;
}

void Transfer::fail(const std::string& text) {
  if (!cancelled_.load()) hooks_.on_failure(one_line(text));
}

std::size_t Transfer::header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto* self = static_cast<Transfer*>(user);
  if (self->cancelled_.load()) return 0;
  Hop& hop = self->state_->hop;
  const std::size_t length = size * count;
  std::string_view line(data, length);
  // A 101 ends the exchange: over HTTP/1.1 the transport takes it as the
  // final answer, since no upgrade was asked for.
  if ((line == "\r\n" || line == "\n") && (hop.status >= 200 || hop.status == 101)) {
    // After the body only trailers come; the head went out already.
    if (hop.head_complete || hop.redirecting) return length;
    self->head_ended();
    // Its connection goes with it: where the next answer would begin is not known.
    if (!hop.framing_error.empty()) return 0;
    // An answer without a body ends at its head, and so does a redirect
    // whose own body has no end but the server's close. Unless the
    // transport ends it there by itself, the transfer stops, and a stopped
    // transfer's connection is closed rather than kept: where the next
    // answer on it would begin is not known.
    const Framing framing = framing_of(self->spec_.method, hop.status, hop.headers);
    if ((hop.no_body && framing != Framing::at_head) ||
        (hop.redirecting && framing == Framing::unframed)) {
      return 0;
    }
    return length;
  }
  return on_header(data, size, count, &hop);
}

std::size_t Transfer::body_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto* self = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (self->cancelled_.load()) return 0;
  State& state = *self->state_;
  // Bytes where no body belongs end the transfer and its connection.
  if (state.hop.no_body) return 0;
  // A redirect's own body is dropped; a stream of it ends the connection.
  if (state.hop.redirecting) {
    state.dropped += length;
    return state.dropped > kMaxDroppedBody ? 0 : length;
  }
  if (!state.hop.head_complete) return length;
  switch (self->body_->offer(reinterpret_cast<const std::uint8_t*>(data), length)) {
    case BodyPipe::Offer::taken:
      return length;
    case BodyPipe::Offer::full:
      return CURL_WRITEFUNC_PAUSE;  // offered again once a read makes room
    case BodyPipe::Offer::cancelled:
      break;
  }
  return 0;
}

void Transfer::head_ended() {
  Hop& h = state_->hop;
  std::vector<std::string> set_cookies;
  std::string location;
  for (const auto& [name, value] : h.headers) {
    if (name == "set-cookie") set_cookies.push_back(value);
    if (name == "location" && location.empty()) location = value;
  }
  if (!set_cookies.empty() && hooks_.cookies_received) hooks_.cookies_received(h.url, set_cookies);
  if (is_redirect(h.status) && !location.empty()) {
    h.redirecting = true;
    h.location = location;
    return;
  }
  // Only a body's own end is at stake; coded bodies are framed by their chunks.
  if (answer_has_body(spec_.method, h.status) && !has_header(h.headers, "transfer-encoding") &&
      has_conflicting_length(h.headers)) {
    h.framing_error = "the answer gives differing or malformed lengths";
    return;
  }
  ResponseHead head;
  head.status = h.status;
  head.status_text = standard_reason(h.status);
  if (head.status_text.empty()) head.status_text = h.reason;
  head.url = h.url.url;
  // The body arrives decoded, so its coding and encoded length no longer apply.
  bool decoded = false;
  for (const auto& [name, value] : h.headers) {
    if (name == "content-encoding") {
      std::string coding = text::ascii_lower(value);
      decoded = coding == "gzip" || coding == "deflate" || coding == "br" || coding == "x-gzip";
    }
  }
  for (const auto& header : h.headers) {
    if (decoded && (header.first == "content-encoding" || header.first == "content-length")) {
      continue;
    }
    head.headers.push_back(header);
  }
  h.head_complete = true;
  if (!answer_has_body(spec_.method, h.status)) {
    h.no_body = true;
    head.has_body = false;
    body_->finish();
  }
  // A cancel may still come between here and the hook; the owner decides
  // under its own lock whether the request stands.
  hooks_.on_head(std::move(head));
}

void Transfer::begin_hop() {
  if (cancelled_.load()) return;
  State& state = *state_;
  state.easy = loop_->take_handle();
  if (state.easy == nullptr) {
    fail("error sending request: cannot start a transfer");
    return;
  }
  CURL* easy = state.easy;
  const Hop& hop = state.hop;
  state.error_buffer[0] = '\0';
  state.dropped = 0;

  curl_easy_setopt(easy, CURLOPT_URL, hop.url.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, state.error_buffer);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // The path goes out exactly as the gate normalised it.
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, settings_.connect_timeout_seconds);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, settings_.low_speed_seconds);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  // Only the compiled-in roots: no CA file or folder of the system.
  state.trust = curl_blob{const_cast<char*>(settings_.trust_pem.data()),
                          settings_.trust_pem.size(), CURL_BLOB_NOCOPY};
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &state.trust);
  curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO_BLOB, &state.trust);

  state.resolve.reset();
  for (const auto& entry : settings_.resolve) append(state.resolve, entry);
  if (state.resolve) curl_easy_setopt(easy, CURLOPT_RESOLVE, state.resolve.get());

  state.headers.reset();
  for (const auto& [name, value] : spec_.headers) {
    if (managed_by_transport(text::ascii_lower(name))) continue;
    append(state.headers, value.empty() ? name + ";" : name + ": " + value);
  }
  if (!has_header(spec_.headers, "cookie") && hooks_.cookies_for) {
    std::string cookies = hooks_.cookies_for(hop.url);
    if (!cookies.empty()) append(state.headers, "Cookie: " + cookies);
  }
  append(state.headers, "Expect:");
  if (spec_.body && !has_header(spec_.headers, "content-type")) {
    append(state.headers, "Content-Type:");
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, state.headers.get());

  static const char empty_body[] = "";
  const char* body_data =
      spec_.body && !spec_.body->empty() ? reinterpret_cast<const char*>(spec_.body->data())
                                         : empty_body;
  curl_off_t body_size = spec_.body ? static_cast<curl_off_t>(spec_.body->size()) : 0;
  if (spec_.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (spec_.method == "GET" && !spec_.body) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (spec_.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, body_size);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body_data);
  } else {
    if (spec_.body) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, body_size);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body_data);
    }
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, spec_.method.c_str());
  }

  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::header_line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::body_bytes);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);

  // The loop keeps the transfer alive while libcurl may call back into it.
  loop_->start(easy, [self = shared_from_this()](CURLcode result) { self->hop_ended(result); });
}

void Transfer::hop_ended(int code) {
  const auto result = static_cast<CURLcode>(code);
  State& state = *state_;
  const std::string reason = state.error_buffer[0] != '\0' ? std::string(state.error_buffer)
                                                           : std::string(curl_easy_strerror(result));
  release_handle();
  if (cancelled_.load()) return;
  Hop& hop = state.hop;
  if (hop.redirecting) {
    follow_redirect();
    return;
  }
  // Its body ended with its head, whether or not the transfer was stopped there.
  if (hop.no_body) return;
  if (result == CURLE_OK && hop.head_complete) {
    body_->finish();
    return;
  }
  const std::string why = !hop.framing_error.empty() ? hop.framing_error
                          : result == CURLE_OK     ? "the answer ended before its head"
                                                   : reason;
  if (hop.head_complete) {
    body_->fail(one_line("error reading a body from connection: " + why));
  } else {
    fail("error sending request for url (" + hop.url.url + "): " + why);
  }
}

void Transfer::follow_redirect() {
  State& state = *state_;
  const UrlParts from = state.hop.url;
  const long status = state.hop.status;
  auto refuse = [&](const std::string& why) {
    fail("error following redirect for url (" + from.url + "): " + why);
  };
  if (state.redirects >= settings_.max_redirects) {
    refuse("too many redirects (more than " + std::to_string(settings_.max_redirects) + ")");
    return;
  }
  auto next = resolve_http_url(from.url, state.hop.location);
  if (!next.parts) {
    refuse(next.error.starts_with("scheme ") ? next.error : "bad Location: " + next.error);
    return;
  }
  // A user name or password in a Location is where readings of a URL part
  // ways; no answer may hand the next request credentials.
  if (next.parts->has_credentials) {
    refuse("the Location carries credentials");
    return;
  }
  if (hooks_.check_redirect) {
    if (auto refusal = hooks_.check_redirect(*next.parts)) {
      fail(*refusal);
      return;
    }
  }
  // RFC 9110 method rules: 301/302 turn POST into GET, 303 turns all but
  // GET and HEAD into GET; 307/308 keep method and body.
  bool to_get = ((status == 301 || status == 302) && spec_.method == "POST") ||
                (status == 303 && spec_.method != "GET" && spec_.method != "HEAD");
  if (to_get) {
    spec_.method = "GET";
    spec_.body.reset();
    std::erase_if(spec_.headers, [](const auto& h) {
      std::string name = text::ascii_lower(h.first);
      return name == "content-type" || name == "content-encoding" ||
             name == "content-language" || name == "content-location";
    });
  }
  if (!same_origin(from, *next.parts)) {
    std::erase_if(spec_.headers,
                  [](const auto& h) { return text::ascii_lower(h.first) == "authorization"; });
  }
  ++state.redirects;
  state.hop = Hop{};
  state.hop.url = std::move(*next.parts);
  begin_hop();
}

}  // namespace terranox_desktop_lib::http
