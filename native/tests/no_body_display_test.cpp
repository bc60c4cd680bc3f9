// Answers without a body through the real application: a server that sends
// only a head and then keeps its connection open must see the application
// close it, long before the transfer's own minute-long stall limit.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "loopback_server.h"
#include "started_host_test.h"

namespace terranox_tests {
namespace {

using nlohmann::json;

// Answers the first request with `head` alone and keeps that connection
// open until its client closes it.
class HeadOnlyServer {
 public:
  explicit HeadOnlyServer(std::string head) : head_(std::move(head)) {
    const auto listener = listen_on_loopback(4);
    listener_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { serve(); });
  }
  ~HeadOnlyServer() {
    stopping_ = true;
    thread_.join();
    close(listener_);
  }
  HeadOnlyServer(const HeadOnlyServer&) = delete;
  HeadOnlyServer& operator=(const HeadOnlyServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  bool wait_client_closed(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return client_closed_; });
  }

 private:
  // Waits for `fd` to become readable, a tenth of a second at a time, until stopped.
  bool readable(int fd) {
    while (!stopping_) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 100) > 0) return true;
    }
    return false;
  }

  void serve() {
    if (!readable(listener_)) return;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && readable(client)) {
      const ssize_t got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    if (send(client, head_.data(), head_.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head_.size())) {
      // Anything more the client sends is ignored; only its close counts.
      while (readable(client)) {
        if (recv(client, buffer, sizeof buffer, 0) <= 0) {
          std::lock_guard lock(mutex_);
          client_closed_ = true;
          changed_.notify_all();
          break;
        }
      }
    }
    close(client);
  }

  const std::string head_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool client_closed_ = false;
  std::thread thread_;
};

class NoBodyDisplayTest : public StartedHostTest {};

TEST_F(NoBodyDisplayTest, AHeadWithoutABodyEndsTheConnectionItCameOn) {
  struct Case {
    int status;
    std::string head;
  };
  const Case cases[] = {
      {205, "HTTP/1.1 205 Reset Content\r\nContent-Type: text/plain\r\n\r\n"},
      {101, "HTTP/1.1 101 Switching Protocols\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    HeadOnlyServer server(c.head);
    // The page's fetch: open, send, and no body to read.
    const json answer = host_->eval(R"(
      const ipc = window.__TERRANOX_IPC__;
      const rid = await ipc.invoke("plugin:http|fetch", { clientConfig: {
        method: "GET", url: )" + json(server.url()).dump() + R"(, headers: [], data: null } });
      const sent = await ipc.invoke("plugin:http|fetch_send", { rid });
      let read = "";
      try { await ipc.invoke("plugin:http|fetch_read_body", { rid: sent.rid }); read = "a body was kept"; }
      catch (e) { read = String(e); }
      return { status: sent.status, read, bodyRid: sent.rid };
    )");
    ASSERT_TRUE(answer["ok"]) << answer.dump() << "\n" << output();
    EXPECT_EQ(answer["value"]["status"], c.status);
    EXPECT_EQ(answer["value"]["read"], "bad resource id " + answer["value"]["bodyRid"].dump());
    EXPECT_TRUE(server.wait_client_closed(std::chrono::seconds(15)))
        << "the application kept the connection open\n" << output();
  }
}

}  // namespace
}  // namespace terranox_tests
