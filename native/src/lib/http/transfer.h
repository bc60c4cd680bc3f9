#pragma once
// One HTTP exchange, run on the service's I/O loop: the request, the
// redirects it follows hop by hop (cookies sent and stored per hop), the
// answer's head handed over once, then the body streamed into a pipe.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/body_pipe.h"
#include "http/url_parts.h"

namespace terranox_desktop_lib::http {

class CurlLoop;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RequestSpec {
  std::string method;
  UrlParts url;
  HeaderList headers;
  std::optional<std::vector<std::uint8_t>> body;
};

struct ResponseHead {
  long status = 0;
  std::string status_text;
  std::string url;      // the final URL
  HeaderList headers;   // names in lower case, in the order received
  // False for answers that carry no body (1xx, 204, 205, 304, an answer to
  // HEAD): their body has already ended when the head is handed over, and
  // their transfer ends there too.
  bool has_body = true;
};

struct TransferSettings {
  std::string trust_pem;             // the only root certificates trusted
  std::vector<std::string> resolve;  // "host:port:address" overrides (tests)
  long connect_timeout_seconds = 30;
  long low_speed_seconds = 60;       // abort when under 1 byte/s this long
  int max_redirects = 10;
};

struct TransferHooks {
  // The Cookie header value for one hop's URL ("" for none).
  std::function<std::string(const UrlParts&)> cookies_for;
  // The Set-Cookie values of one hop's answer.
  std::function<void(const UrlParts&, const std::vector<std::string>&)> cookies_received;
  // A redirect target's refusal text, or nothing when it may be followed.
  std::function<std::optional<std::string>(const UrlParts&)> check_redirect;
  // Exactly one of these two is called, unless the transfer is cancelled
  // first. A cancel from another thread can cross a hook already under way,
  // so the owner checks under its own lock whether the request still
  // stands. All hooks run on the loop's thread.
  std::function<void(ResponseHead)> on_head;
  std::function<void(std::string)> on_failure;
};

class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  Transfer(std::shared_ptr<CurlLoop> loop, const TransferSettings& settings, RequestSpec spec,
           TransferHooks hooks, std::shared_ptr<BodyPipe> body);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  void start();
  // Stops the exchange at once; no hook starts after.
  void cancel();

  struct Hop;  // the state of one request/answer pair

 private:
  // libcurl's callbacks, on the loop's thread.
  static std::size_t header_line(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t body_bytes(char* data, std::size_t size, std::size_t count, void* user);
  void head_ended();

  // On the loop's thread.
  void begin_hop();
  void hop_ended(int result);  // a CURLcode
  void follow_redirect();
  void release_handle();
  void fail(const std::string& text);

  const std::shared_ptr<CurlLoop> loop_;
  const TransferSettings& settings_;
  RequestSpec spec_;
  TransferHooks hooks_;
  std::shared_ptr<BodyPipe> body_;
  std::atomic<bool> cancelled_{false};

  struct State;
  std::shared_ptr<State> state_;  // the loop thread's part
};

// libcurl's process-wide set-up, done once.
void ensure_curl_initialised();

}  // namespace terranox_desktop_lib::http
