// HTTPS is checked against the compiled-in roots only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fake_host.h"
#include "http/http_service.h"
#include "http/root_certificates.h"
#include "service_calls.h"
#include "test_server.h"

namespace terranox_desktop_lib::http {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Reads the whole file as text.
std::string read_pem(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Certificates are made once for the suite. Each test gets a new TLS server that answers 200 with
// "secure" and a FakeHost whose cache lies under the suite's folder.
class TlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps concurrent runs of the suite out of each other's folders.
    folder_ = fs::temp_directory_path() / ("terranox-http-tls-" + std::to_string(::getpid()));
    files_ = make_throwaway_certificates(folder_);
  }
  static void TearDownTestSuite() { fs::remove_all(folder_); }

  void SetUp() override {
    server_ = std::make_unique<TestServer>(
        [](const ReceivedRequest&, Connection& c) { c.write(answer(200, "OK", {}, "secure")); },
        &files_);
    host_ = std::make_unique<FakeHost>(folder_ / "cache");
  }

  // Builds a new service from the options each call and keeps it in service_, so the test can read
  // the body afterwards.
  Sent get(HttpOptions options) {
    service_ = std::make_unique<HttpService>(std::move(options));
    service_->setup(*host_);
    return fetch_and_send(*service_, client_config("GET", url()));
  }
  // "localhost" is a name the server certificate lists, so only the trust of the CA decides the
  // outcome.
  std::string url() const { return "https://localhost:" + std::to_string(server_->port()) + "/"; }

  static inline fs::path folder_;
  static inline TlsFiles files_;
  std::unique_ptr<TestServer> server_;
  std::unique_ptr<FakeHost> host_;
  std::unique_ptr<HttpService> service_;
};

// The compiled roots must equal the build machine's bundle byte for byte, and hold more than 100
// certificates, counted by their BEGIN markers.
TEST_F(TlsTest, CompiledRootsComeFromTheBuildMachinesBundle) {
  std::string_view roots = compiled_root_certificates();
  EXPECT_EQ(roots, read_pem("/etc/ssl/certs/ca-certificates.crt"));
  std::size_t count = 0;
  for (std::size_t at = roots.find("BEGIN CERTIFICATE"); at != std::string_view::npos;
       at = roots.find("BEGIN CERTIFICATE", at + 1)) {
    ++count;
  }
  EXPECT_GT(count, 100u);
}

// With default options the throwaway CA is not among the trusted roots. The error is one line that
// names the URL and mentions the certificate.
TEST_F(TlsTest, ServerOfAnUnknownCaIsRefused) {
  auto sent = get({});
  ASSERT_TRUE(sent.send.is_error());
  const std::string text = sent.send.error_text();
  EXPECT_TRUE(text.starts_with("error sending request for url (" + url() + "): ")) << text;
  EXPECT_NE(text.find("certificate"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

// Both variables are unset before the assertions, so a failed ASSERT cannot leave them set for
// later tests.
TEST_F(TlsTest, SystemTrustSettingsAreNotConsulted) {
  // OpenSSL's default locations would trust the throwaway CA.
  ::setenv("SSL_CERT_FILE", files_.ca_pem.c_str(), 1);
  ::setenv("SSL_CERT_DIR", folder_.c_str(), 1);
  auto sent = get({});
  ::unsetenv("SSL_CERT_FILE");
  ::unsetenv("SSL_CERT_DIR");
  ASSERT_TRUE(sent.send.is_error());
  EXPECT_NE(sent.send.error_text().find("certificate"), std::string::npos);
}

// trust_pem adds the throwaway CA, so the same server is accepted and its body arrives whole.
TEST_F(TlsTest, InjectedRootIsTrusted) {
  HttpOptions options;
  options.trust_pem = read_pem(files_.ca_pem);
  auto sent = get(std::move(options));
  ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
  EXPECT_EQ(sent.send.as_json()["status"], 200);
  EXPECT_EQ(read_body(*service_, sent.send.as_json()["rid"]).text(), "secure");
}

// The first get plus 20 more requests all go to a server that keeps connections open; each body is
// read to its end, and one connection must serve them all.
TEST_F(TlsTest, RequestsShareConnectionsAndTlsSessions) {
  HttpOptions options;
  options.trust_pem = read_pem(files_.ca_pem);
  get(std::move(options));
  for (int i = 0; i < 20; ++i) {
    auto sent = fetch_and_send(*service_, client_config("GET", url()));
    ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
    read_body(*service_, sent.send.as_json()["rid"]);
  }
  EXPECT_EQ(server_->connections(), 1);

  // A server that closes each connection still gets resumed sessions.
  TestServer closing(
      [](const ReceivedRequest&, Connection& c) {
        // Every answer ends its connection, so each request needs a new connection and a new TLS
        // handshake.
        c.write(answer(200, "OK", {{"Connection", "close"}}, "once"));
        c.close();
      },
      &files_);
  const std::string closing_url = "https://localhost:" + std::to_string(closing.port()) + "/";
  for (int i = 0; i < 5; ++i) {
    auto sent = fetch_and_send(*service_, client_config("GET", closing_url));
    ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
    EXPECT_EQ(read_body(*service_, sent.send.as_json()["rid"]).text(), "once");
  }
  // Five requests open five connections; only the first needs a full handshake, so at least four
  // resume a session.
  EXPECT_EQ(closing.connections(), 5);
  EXPECT_GE(closing.resumed_sessions(), 4);
}

}  // namespace
}  // namespace terranox_desktop_lib::http
