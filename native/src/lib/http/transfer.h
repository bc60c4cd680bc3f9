#pragma once
// One HTTP exchange run by libcurl on a thread of its own: the request,
// the redirects it follows hop by hop (cookies sent and stored per hop),
// the answer's head handed over once, then the body streamed into a pipe.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http/body_pipe.h"
#include "http/url_parts.h"

namespace terranox_desktop_lib::http {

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
  // first.
  std::function<void(ResponseHead)> on_head;
  std::function<void(std::string)> on_failure;
};

class Transfer {
 public:
  Transfer(const TransferSettings& settings, RequestSpec spec, TransferHooks hooks,
           std::shared_ptr<BodyPipe> body);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  void start();
  // Stops the exchange as soon as libcurl lets it; no hook is called after.
  void cancel();
  bool finished() const { return finished_.load(); }
  void join();

  struct Hop;  // the state of one request/answer pair

 private:
  void run();
  bool run_hop(void* easy, Hop& hop);

  const TransferSettings& settings_;
  RequestSpec spec_;
  TransferHooks hooks_;
  std::shared_ptr<BodyPipe> body_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// libcurl's process-wide set-up, done once.
void ensure_curl_initialised();

}  // namespace terranox_desktop_lib::http
