#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the service tests, plain or
// over TLS. Each connection runs on its own thread and hands every request
// to the test's handler, which writes the raw answer.

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace terranox_desktop_lib::http::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class Connection {
 public:
  Connection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  std::optional<ReceivedRequest> read_request();
  bool write(std::string_view data);
  // Ends the connection with a TCP reset.
  void reset();
  void close();
  bool closed() const { return closed_; }
  bool was_reset() const { return reset_; }

 private:
  bool fill();
  int fd_;
  SSL* ssl_;
  std::string buffer_;
  bool closed_ = false;
  bool reset_ = false;
};

using Handler = std::function<void(const ReceivedRequest&, Connection&)>;

// Files of a throwaway CA and a server certificate for localhost/127.0.0.1.
struct TlsFiles {
  std::filesystem::path ca_pem;
  std::filesystem::path cert_pem;
  std::filesystem::path key_pem;
};
TlsFiles make_throwaway_certificates(const std::filesystem::path& folder);

class TestServer {
 public:
  // Listens on the loopback address given (127.0.0.0/8), on `port` or a
  // free one when 0.
  explicit TestServer(Handler handler, const TlsFiles* tls = nullptr,
                      const std::string& address = "127.0.0.1", int port = 0);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  int connections() const { return connections_.load(); }
  // Waits until the server holds at most `count` connections open, the
  // rest closed by their client or their handler; false on timeout.
  bool wait_open_at_most(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // TLS connections that resumed an earlier session.
  int resumed_sessions() const { return resumed_.load(); }
  std::string url(const std::string& path) const;

 private:
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  SSL_CTX* tls_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::string address_;
  std::atomic<int> connections_{0};
  std::atomic<int> resumed_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable closed_;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

std::string answer(int status, const std::string& reason,
                   const std::vector<std::pair<std::string, std::string>>& headers,
                   const std::string& body);

// The last request a handler kept, read safely from the test's thread.
class LastRequest {
 public:
  void keep(const ReceivedRequest& request) {
    std::lock_guard lock(mutex_);
    request_ = request;
  }
  ReceivedRequest get() {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  std::mutex mutex_;
  ReceivedRequest request_;
};

// A one-shot signal between a handler and the test.
class Gate {
 public:
  void open();
  bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool is_open();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace terranox_desktop_lib::http::testing
