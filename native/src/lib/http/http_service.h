#pragma once
// The native HTTP service "http": the page's fetch commands (fetch,
// fetch_send, fetch_read_body, fetch_cancel, fetch_cancel_body) over
// libcurl, with its own cookie jar kept in ".cookies" in the cache folder.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/body_pipe.h"
#include "http/cookie_file.h"
#include "http/cookie_jar.h"
#include "http/transfer.h"
#include "runtime/service.h"

namespace terranox_desktop_lib::http {

struct HttpOptions {
  // The only root certificates HTTPS servers are checked against; empty
  // means the compiled-in set.
  std::string trust_pem;
  // The jar's clock; the system clock when empty.
  Clock clock;
  // "host:port:address" name overrides for libcurl (tests).
  std::vector<std::string> resolve;
  // Connect limit, and how long an answer may stay under 1 byte/s.
  long connect_timeout_seconds = 30;
  long low_speed_seconds = 60;
};

class HttpService : public runtime::Service {
 public:
  explicit HttpService(HttpOptions options = {});
  ~HttpService() override;

  std::string name() const override { return "http"; }
  void setup(runtime::ServiceHost& host) override;
  void invoke(runtime::Call call, runtime::Respond respond) override;
  void on_exit() override;

  // The request and body handles the service holds and the transfers it
  // runs, for tests.
  struct LiveHandles {
    std::size_t requests = 0;
    std::size_t bodies = 0;
    std::size_t transfers = 0;
  };
  LiveHandles live_handles();

 private:
  struct Request;
  struct Body;

  void fetch(runtime::Call call, runtime::Respond respond);
  void fetch_send(std::uint64_t rid, runtime::Respond respond);
  void fetch_read_body(std::uint64_t rid, runtime::Respond respond);
  void fetch_cancel(std::uint64_t rid, runtime::Respond respond);
  void fetch_cancel_body(std::uint64_t rid, runtime::Respond respond);

  std::string cookies_for(const UrlParts& url);
  void cookies_received(const UrlParts& url, const std::vector<std::string>& set_cookies);
  void save_jar();

  runtime::ServiceHost* host_ = nullptr;
  TransferSettings settings_;

  std::mutex jar_mutex_;
  CookieJar jar_;
  std::shared_ptr<CookieFileWriter> jar_writer_;

  std::mutex mutex_;  // the handle tables and the transfers
  std::uint64_t next_rid_ = 1;
  std::map<std::uint64_t, std::shared_ptr<Request>> requests_;
  std::map<std::uint64_t, std::shared_ptr<Body>> bodies_;

  // Runs every transfer; stopped first when the service goes.
  std::shared_ptr<CurlLoop> loop_;
};

}  // namespace terranox_desktop_lib::http
