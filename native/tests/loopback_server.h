#pragma once
// Listening sockets on 127.0.0.1 for test servers, and a one-answer HTTP
// server for the fetch test.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace terranox_tests {

struct LoopbackListener {
  int fd = -1;
  int port = 0;
};

// A socket listening on a free port of 127.0.0.1; throws when there is none.
LoopbackListener listen_on_loopback(int backlog);

class LoopbackServer {
 public:
  // Answers every request with `response` (a whole HTTP/1.1 message).
  explicit LoopbackServer(std::string response);
  ~LoopbackServer();

  int port() const { return port_; }
  // The head of the last request received.
  std::string last_request() const;

 private:
  void serve();

  std::string response_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::string last_request_;
  std::thread thread_;
};

}  // namespace terranox_tests
