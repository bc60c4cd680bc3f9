/*
 * Implements the loopback test server. The constructor binds and listens, then starts an acceptor
 * thread that gives each accepted socket its own serving thread. That thread does the TLS
 * handshake when a context exists, then passes each parsed request to the handler until the
 * handler closes or resets the Connection or a read fails. open_fds_ and threads_ are shared under
 * mutex_, and closed_ is notified each time a descriptor leaves open_fds_, which wait_open_at_most
 * watches. The destructor stops accepting, shuts down the connections still open so their reads
 * fail, and joins every thread before freeing the TLS context.
 */
#include "test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace terranox_desktop_lib::http::testing {

namespace {
// Only ASCII A to Z are lowered; header names are stored this way so lookups such as
// "content-length" match any case.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}
// Strips leading spaces and tabs, and trailing spaces, tabs and carriage returns.
std::string trim(std::string s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(s.begin());
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}
}  // namespace

// One read of up to 16384 bytes, appended to buffer_; false when the peer closed or the read
// failed, plain or TLS.
bool Connection::fill() {
  char data[16384];
  int n = ssl_ != nullptr ? SSL_read(ssl_, data, sizeof data)
                          : static_cast<int>(::recv(fd_, data, sizeof data, 0));
  if (n <= 0) return false;
  buffer_.append(data, static_cast<std::size_t>(n));
  return true;
}

// Bytes after the body stay in buffer_, so a pipelined next request is parsed from them on the
// next call. A repeated header name keeps its last value.
std::optional<ReceivedRequest> Connection::read_request() {
  std::size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return std::nullopt;
  }
  std::string head = buffer_.substr(0, end);
  // The 4 skips the blank line's CRLFCRLF, which is not part of the head.
  buffer_.erase(0, end + 4);
  ReceivedRequest request;
  std::size_t line_end = head.find("\r\n");
  std::string request_line = head.substr(0, line_end);
  std::size_t sp1 = request_line.find(' ');
  std::size_t sp2 = request_line.find(' ', sp1 + 1);
  request.method = request_line.substr(0, sp1);
  request.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  // A head with no CRLF is only the request line, so no headers are parsed.
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t next = head.find("\r\n", pos);
    if (next == std::string::npos) next = head.size();
    std::string line = head.substr(pos, next - pos);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      request.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    }
    pos = next + 2;
  }
  std::size_t length = 0;
  if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
    // std::stoul throws when the value does not begin with a number.
    length = std::stoul(it->second);
  }
  // Part of the body may already be buffered, so only the missing bytes are read.
  while (buffer_.size() < length) {
    if (!fill()) return std::nullopt;
  }
  request.body = buffer_.substr(0, length);
  buffer_.erase(0, length);
  return request;
}

// Both send calls may take fewer bytes than offered, so the loop writes the rest. MSG_NOSIGNAL
// makes a closed peer give a false return instead of SIGPIPE.
bool Connection::write(std::string_view data) {
  while (!data.empty()) {
    int n = ssl_ != nullptr
                ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                : static_cast<int>(::send(fd_, data.data(), data.size(), MSG_NOSIGNAL));
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Only the socket option and the flags are set here; serve does the closing once the handler
// returns.
void Connection::reset() {
  // Closing with a zero linger time sends RST; the server closes it next.
  linger hard{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  // closed_ ends serve's request loop; reset_ makes serve skip shutdown, which would send a FIN
  // before the close.
  closed_ = true;
  reset_ = true;
}

// Shutting down both directions sends a FIN at once; serve closes the descriptor after the handler
// returns.
void Connection::close() {
  ::shutdown(fd_, SHUT_RDWR);
  closed_ = true;
}

// The server.ext file is written before the script runs, because the signing step reads it. The CA
// and the server certificate are valid for two days, and the chained && makes any failing step
// fail the whole command.
TlsFiles make_throwaway_certificates(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  TlsFiles files{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
  std::ofstream(folder / "server.ext")
      << "basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n";
  const std::string dir = folder.string();
  const std::string script =
      "cd '" + dir + "' && "
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
      "-keyout ca.key -out ca.pem -days 2 -subj '/CN=Throwaway Test CA' 2>/dev/null && "
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
      "-keyout server.key -out server.csr -subj '/CN=localhost' 2>/dev/null && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
      "-out server.pem -days 2 -extfile server.ext 2>/dev/null";
  if (std::system(script.c_str()) != 0) throw std::runtime_error("openssl could not make certificates");
  return files;
}

// The TLS context is loaded before the socket is made, so a bad certificate or key throws before
// anything listens.
TestServer::TestServer(Handler handler, const TlsFiles* tls, const std::string& bind_address, int port)
    : handler_(std::move(handler)), address_(bind_address) {
  if (tls != nullptr) {
    tls_ = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(tls_, tls->cert_pem.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_, tls->key_pem.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("test server cannot load its certificate");
    }
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (::inet_pton(AF_INET, address_.c_str(), &address.sin_addr) != 1) {
    throw std::runtime_error("test server: not an IPv4 address: " + address_);
  }
  // Port 0 lets the kernel choose; getsockname then reads back the port actually bound.
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    throw std::runtime_error("test server cannot listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // The acceptor starts last, once port_ and the listening socket are ready.
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestServer::~TestServer() {
  // stopping_ is set before the shutdown, so the accept that fails because of it makes the loop
  // return instead of retrying.
  stopping_.store(true);
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  {
    std::lock_guard lock(mutex_);
    // Shutdown, not close: each serving thread closes its own descriptor and removes it from
    // open_fds_.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined without the lock, since each serving thread takes mutex_ as it ends; the acceptor is
  // already joined, so threads_ no longer grows.
  for (auto& t : threads_) t.join();
  if (tls_ != nullptr) SSL_CTX_free(tls_);
}

std::string TestServer::url(const std::string& path) const {
  return "http://" + address_ + ":" + std::to_string(port_) + path;
}

void TestServer::accept_loop() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_.load()) return;
      continue;
    }
    // Counts every accepted connection, including those whose TLS handshake later fails.
    connections_.fetch_add(1);
    std::lock_guard lock(mutex_);
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void TestServer::serve(int fd) {
  SSL* ssl = nullptr;
  if (tls_ != nullptr) {
    ssl = SSL_new(tls_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      std::lock_guard lock(mutex_);
      ::close(fd);
      std::erase(open_fds_, fd);
      closed_.notify_all();
      return;
    }
    // Counts handshakes that resumed a session the client kept from an earlier connection.
    if (SSL_session_reused(ssl) == 1) resumed_.fetch_add(1);
  }
  Connection connection(fd, ssl);
  while (!connection.closed()) {
    auto request = connection.read_request();
    if (!request) break;
    handler_(*request, connection);
  }
  if (ssl != nullptr) SSL_free(ssl);
  std::lock_guard lock(mutex_);
  // After reset the descriptor is closed without a shutdown, so the zero linger time turns the
  // close into a reset.
  if (!connection.was_reset()) ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  std::erase(open_fds_, fd);
  closed_.notify_all();
}

// The predicate is checked under mutex_ before waiting and after each notify from a closing
// connection.
bool TestServer::wait_open_at_most(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return closed_.wait_for(lock, timeout, [&] { return open_fds_.size() <= count; });
}

// Content-Length is always added from the body; for example, answer(200, "OK", {}, "secure") gives
// "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecure".
std::string answer(int status, const std::string& reason,
                   const std::vector<std::pair<std::string, std::string>>& headers,
                   const std::string& body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  // For 204, 304 and any 1xx status, neither a length nor the given body is written.
  bool no_body = status == 204 || status == 304 || (status >= 100 && status < 200);
  if (!no_body) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  if (!no_body) out += body;
  return out;
}

void Gate::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  cv_.notify_all();
}

// Returns true at once if the gate is already open; open_ is never cleared, so one open releases
// every later wait.
bool Gate::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return open_; });
}

bool Gate::is_open() {
  std::lock_guard lock(mutex_);
  return open_;
}

}  // namespace terranox_desktop_lib::http::testing
