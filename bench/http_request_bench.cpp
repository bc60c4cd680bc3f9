// Cost of one request as the page makes it (fetch, fetch_send, two
// fetch_read_body) through the HTTP service, beside a plain libcurl loop
// that reuses one handle, both against the same keep-alive loopback server.
// Prints both and their ratio, for small JSON answers that the server sends
// after 2 ms and for one 20 MiB body.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_host.h"
#include "http/http_service.h"
#include "paths/folders.h"
#include "runtime/service.h"
#include "side_by_side.h"

namespace {

namespace http = terranox_desktop_lib::http;
namespace runtime = terranox_desktop_lib::runtime;
namespace fs = std::filesystem;

// Each timed iteration makes 50 requests, so the per-request cost is the iteration time divided by
// 50.
constexpr int kBatch = 50;
constexpr std::size_t kBigBody = 20 * 1024 * 1024;

// Keep-alive HTTP/1.1 on 127.0.0.1: "/json" answers 2 KB after 2 ms,
// "/big" answers 20 MiB at once.
class Server {
 public:
  // The JSON answer is 2048 bytes: "{" followed by 2046 spaces and "}", which is an empty object.
  Server() : json_(2048, ' '), big_(kBigBody, 'b') {
    json_.front() = '{';
    json_.back() = '}';
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, so the kernel picks a free one. getsockname reads
    // it back into port_ before the acceptor thread starts.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listen_fd_, 64);
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~Server() {
    // stopping_ is set before the listening socket is shut down. That way the failing accept4 ends
    // accept_loop instead of being retried.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    ::close(listen_fd_);
    {
      std::lock_guard lock(mutex_);
      // Shutting down every accepted connection makes the blocked recv in serve return, so each
      // connection thread ends and can be joined.
      for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : threads_) t.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int connections() const { return connections_.load(); }

 private:
  void accept_loop() {
    for (;;) {
      // Any accept failure while not stopping is simply retried.
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      ++connections_;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // The mutex guards fds_ and threads_ against the destructor, which reads them from another
      // thread.
      std::lock_guard lock(mutex_);
      fds_.push_back(fd);
      threads_.emplace_back([this, fd] { serve(fd); });
    }
  }
  // Reads until a complete header block ends in "\r\n\r\n". Only the first 9 bytes of the request
  // line are tested, to choose between the two answers.
  void serve(int fd) {
    std::string buffer;
    char data[16384];
    for (;;) {
      std::size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd, data, sizeof data, 0);
        if (n <= 0) return;
        buffer.append(data, static_cast<std::size_t>(n));
      }
      const bool big = buffer.compare(0, 9, "GET /big ") == 0;
      // Removes the headers and their 4-byte terminator; any bytes after them stay in the buffer
      // as the start of the next request.
      buffer.erase(0, end + 4);
      if (!big) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const std::string& body = big ? big_ : json_;
      // Content-Length marks where the answer ends, so the client can reuse the connection for its
      // next request.
      std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
      // One write for a small answer, so no packet waits for an acknowledgement.
      if (big) {
        // The 20 MiB body is sent as a separate write rather than appended to the header, which
        // avoids copying it.
        if (!send_all(fd, answer) || !send_all(fd, body)) return;
      } else {
        answer += body;
        if (!send_all(fd, answer)) return;
      }
    }
  }
  // Loops over partial sends. MSG_NOSIGNAL makes a closed peer return an error instead of raising
  // SIGPIPE. An error or a zero-byte send returns false, and serve then stops.
  static bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  std::string json_, big_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

class Host : public runtime::ServiceHost {
 public:
  // $APPCACHE resolves to the fixture's cache folder.
  explicit Host(const fs::path& cache) : folders_({{"$APPCACHE", cache}}) {}
  const terranox_desktop_lib::paths::Folders& folders() const override { return folders_; }
  runtime::Scopes& scopes() override { return scopes_; }
  terranox_desktop_lib::platform::Platform& platform() override { std::abort(); }
  // Each spawned task runs on its own detached thread.
  void spawn(std::function<void()> task) override { std::thread(std::move(task)).detach(); }
  // Runs the task at once on the calling thread.
  void on_main_thread(std::function<void()> task) override { task(); }
  std::string_view identifier() const override { return "bench"; }

 private:
  terranox_desktop_lib::paths::Folders folders_;
  http::testing::FakeScopes scopes_;  // allows every URL
};

// Turns the service's callback reply into a blocking call. The callback holds the promise by
// reference, which is sound only because future.get() keeps this frame alive until set_value has
// run.
runtime::Reply call(http::HttpService& service, const std::string& command, nlohmann::json args) {
  std::promise<runtime::Reply> promise;
  auto future = promise.get_future();
  runtime::Call c;
  c.command = command;
  c.args = std::move(args);
  service.invoke(std::move(c), [&promise](runtime::Reply reply) { promise.set_value(std::move(reply)); });
  return future.get();
}

// The page's sequence for one request, the body kept in memory as the page
// does; the body's size.
std::size_t page_request(http::HttpService& service, const std::string& url) {
  // Headers are given as a list of [name, value] pairs, and "data" is null for a GET with no body.
  nlohmann::json config = {
      {"clientConfig",
       {{"method", "GET"},
        {"url", url},
        {"headers", nlohmann::json::array({nlohmann::json::array({"Accept", "application/json"})})},
        {"data", nullptr}}}};
  auto rid = call(service, "fetch", std::move(config));
  if (rid.is_error()) throw std::runtime_error(rid.error_text());
  // fetch_send takes the rid that fetch returned; its reply carries a second rid used to read the
  // body.
  auto head = call(service, "fetch_send", {{"rid", rid.as_json()}});
  if (head.is_error()) throw std::runtime_error(head.error_text());
  const auto body_rid = head.as_json()["rid"];
  std::string body;
  for (;;) {
    // The last byte of each reply is a flag. A reply ending in 0 has its other bytes appended,
    // while a reply ending in 1 ends the loop without appending. For example, [x, y, 0] then [1]
    // gives a body of two bytes.
    auto read = call(service, "fetch_read_body", {{"rid", body_rid}});
    if (read.is_error()) throw std::runtime_error(read.error_text());
    const auto& bytes = read.as_bytes();
    if (bytes.back() == 1) return body.size();
    body.append(bytes.begin(), bytes.end() - 1);
  }
}

// The libcurl write callback appends size × count bytes to the string passed as WRITEDATA.
// Returning that same count tells libcurl that every byte was taken.
std::size_t keep_in_memory(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Members are built in declaration order, so the server is listening before the service or the
// libcurl handle exists. The process id in the cache name keeps concurrent runs apart.
struct Fixture {
  Server server;
  fs::path cache = fs::temp_directory_path() / ("terranox-http-bench-" + std::to_string(::getpid()));
  Host host{cache};
  http::HttpService service;
  // A single easy handle is reused for every request, so libcurl can keep its connection to the
  // server open between them.
  CURL* easy = curl_easy_init();
  Fixture() {
    // The service must be set up with the host before the first invoke.
    service.setup(host);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keep_in_memory);
  }
  ~Fixture() {
    curl_easy_cleanup(easy);
    fs::remove_all(cache);
  }
  std::size_t libcurl_request(const std::string& url) {
    std::string body;
    // The URL and target string are set again on each request, because the body string is local to
    // this call.
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(easy) != CURLE_OK) throw std::runtime_error("libcurl request failed");
    return body.size();
  }
};

// One fixture is shared by all four benchmarks. It is built on first use, after curl_global_init
// in main.
Fixture& fixture() {
  static Fixture f;
  return f;
}

using terranox_bench::timed;

void BM_Page50Requests(benchmark::State& state) {
  auto& f = fixture();
  timed(state, "page", [&] {
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(page_request(f.service, f.server.url("/json")));
  });
  // A kIsRate counter is divided by the elapsed time, turning iterations × 50 into requests per
  // second.
  state.counters["requests/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBatch), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Page50Requests)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Libcurl50Requests(benchmark::State& state) {
  auto& f = fixture();
  timed(state, "libcurl", [&] {
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(f.libcurl_request(f.server.url("/json")));
  });
  state.counters["requests/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBatch), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Libcurl50Requests)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Page20MiB(benchmark::State& state) {
  auto& f = fixture();
  timed(state, "page big", [&] {
    // A body of any size other than 20 MiB marks the run as failed.
    if (page_request(f.service, f.server.url("/big")) != kBigBody) state.SkipWithError("short body");
  });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigBody));
}
BENCHMARK(BM_Page20MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Libcurl20MiB(benchmark::State& state) {
  auto& f = fixture();
  timed(state, "libcurl big", [&] {
    if (f.libcurl_request(f.server.url("/big")) != kBigBody) state.SkipWithError("short body");
  });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigBody));
}
BENCHMARK(BM_Libcurl20MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Prints milliseconds for both runs and the ratio page ÷ libcurl. It prints nothing when either
// run was filtered out on the command line.
void compare(const char* what, const std::string& ours, const std::string& baseline) {
  const auto page = terranox_bench::seconds_of(ours);
  const auto libcurl = terranox_bench::seconds_of(baseline);
  if (!page || !libcurl) return;
  const double a = *page * 1000;
  const double b = *libcurl * 1000;
  std::printf("%s: page sequence %.2f ms, libcurl loop %.2f ms, ratio %.2f\n", what, a, b, a / b);
}

}  // namespace

int main(int argc, char** argv) {
  // Called before any benchmark runs, and so before the fixture creates its easy handle.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (!terranox_bench::run_benchmarks(argc, argv)) return 1;
  compare("50 sequential 2 KB answers (server waits 2 ms)", "page", "libcurl");
  compare("one 20 MiB body", "page big", "libcurl big");
  // One connection for the service's requests and one for the libcurl loop.
  std::printf("connections the server accepted in all: %d\n", fixture().server.connections());
  return 0;
}
