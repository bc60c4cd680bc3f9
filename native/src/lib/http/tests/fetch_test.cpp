// The five fetch commands against servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <random>
#include <thread>
#include <vector>

#include "fake_host.h"
#include "http/http_service.h"
#include "service_calls.h"
#include "test_server.h"

namespace terranox_desktop_lib::http {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Builds a temporary folder path from the test's name and the process id and removes anything left
// there, so each test starts without an earlier cache; the folder itself is not created here.
fs::path fresh_folder(const std::string& name) {
  fs::path folder = fs::temp_directory_path() / ("terranox-http-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  return folder;
}

// Each test gets a fresh FakeHost on its own cache folder; the service is only built when the test
// calls start, so a test can set scopes or hooks on the host first.
class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cache_ = fresh_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    host_ = std::make_unique<FakeHost>(cache_);
  }
  // The service goes first because it was set up on the host; the host's destructor then runs any
  // held tasks and joins the worker threads it spawned, and only after that is the folder removed.
  void TearDown() override {
    service_.reset();
    host_.reset();
    fs::remove_all(cache_);
  }
  // Calling this again, as the per-status redirect loop does, builds the new service first and the
  // assignment then destroys the earlier one.
  HttpService& start(HttpOptions options = {}) {
    service_ = std::make_unique<HttpService>(std::move(options));
    service_->setup(*host_);
    return *service_;
  }

  fs::path cache_;
  std::unique_ptr<FakeHost> host_;
  std::unique_ptr<HttpService> service_;
};

// The server answers /start with a 302 to /final?x=1 and everything else with a 200, so the head
// must describe the second answer and carry its URL.
TEST_F(FetchTest, AnswersStatusHeadersBodyAndFinalUrlAfterRedirect) {
  TestServer server([](const ReceivedRequest& r, Connection& c) {
    if (r.target == "/start") {
      c.write(answer(302, "Found", {{"Location", "/final?x=1"}}, "moved"));
    } else {
      c.write(answer(200, "OK", {{"X-Test", "yes"}, {"Content-Type", "text/plain"}}, "hello"));
    }
  });
  auto& http = start();
  auto sent = fetch_and_send(http, client_config("GET", server.url("/start")));
  ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
  const auto& head = sent.send.as_json();
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["statusText"], "OK");
  EXPECT_EQ(head["url"], server.url("/final?x=1"));
  EXPECT_EQ(header_value(head, "x-test"), "yes");
  EXPECT_EQ(header_value(head, "content-type"), "text/plain");
  // read_body reads until the body ends, leaving the handle released.
  auto body = read_body(http, head["rid"]);
  EXPECT_TRUE(body.ended);
  EXPECT_EQ(body.text(), "hello");
  // The end closed the handle.
  auto again = call(http, "fetch_read_body", {{"rid", head["rid"]}});
  ASSERT_TRUE(again.is_error());
  EXPECT_EQ(again.error_text(), "bad resource id " + head["rid"].dump());
}

// A POST with a body is redirected once per status; 301, 302 and 303 must turn it into a GET with
// no body and no Content-Type, while 307 and 308 must repeat the POST unchanged.
TEST_F(FetchTest, RedirectsChangeTheMethodByStatus) {
  struct Case {
    int status;
    std::string expected_method;
    bool body_kept;
  };
  // The body is sent as the byte array 123, 125, which are the ASCII codes of the braces, so a
  // kept body reaches the server as "{}".
  const std::vector<Case> cases = {
      {301, "GET", false}, {302, "GET", false}, {303, "GET", false},
      {307, "POST", true}, {308, "POST", true},
  };
  for (const auto& c : cases) {
    // A fresh recorder and server per status, so one case's final request cannot be read by the
    // next.
    LastRequest last;
    TestServer server([&](const ReceivedRequest& r, Connection& conn) {
      if (r.target == "/from") {
        conn.write(answer(c.status, "Redirect", {{"Location", "/to"}}, ""));
      } else {
        last.keep(r);
        conn.write(answer(200, "OK", {}, ""));
      }
    });
    // A new service per case, so no connection or redirect state is carried over.
    auto& http = start();
    auto sent = fetch_and_send(http, client_config("POST", server.url("/from"),
                                                   {{"Content-Type", "application/json"}},
                                                   nlohmann::json::array({123, 125})));
    ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
    const auto final_request = last.get();
    EXPECT_EQ(final_request.method, c.expected_method) << c.status;
    EXPECT_EQ(final_request.body, c.body_kept ? "{}" : "") << c.status;
    EXPECT_EQ(final_request.headers.contains("content-type"), c.body_kept) << c.status;
  }
}

// The two servers listen on different ports and so are different origins; the redirected request
// must lose Authorization but keep a custom header such as X-Api-Key.
TEST_F(FetchTest, CrossOriginRedirectDropsAuthorizationOnly) {
  LastRequest last;
  // Built before first, since first's handler names this server's URL in its Location header.
  TestServer other([&](const ReceivedRequest& r, Connection& c) {
    last.keep(r);
    c.write(answer(200, "OK", {}, ""));
  });
  TestServer first([&](const ReceivedRequest&, Connection& c) {
    c.write(answer(307, "Temporary Redirect", {{"Location", other.url("/next")}}, ""));
  });
  auto& http = start();
  auto sent = fetch_and_send(http, client_config("GET", first.url("/"),
                                                 {{"Authorization", "Bearer t"}, {"X-Api-Key", "k"}}));
  ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
  auto at_other = last.get();
  EXPECT_FALSE(at_other.headers.contains("authorization"));
  EXPECT_EQ(at_other.headers["x-api-key"], "k");
}

// The 103 and the final 200 come in one write, so the client has to skip the interim head within
// the same read and must not merge its Link header into the answer.
TEST_F(FetchTest, InterimAnswersAreSkipped) {
  TestServer server([](const ReceivedRequest&, Connection& c) {
    c.write("HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n" +
            answer(200, "OK", {{"X-Final", "1"}}, "done"));
  });
  auto& http = start();
  auto sent = fetch_and_send(http, client_config("GET", server.url("/")));
  ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
  EXPECT_EQ(sent.send.as_json()["status"], 200);
  // header_value gives "<absent>" for a header the head does not carry.
  EXPECT_EQ(header_value(sent.send.as_json(), "link"), "<absent>");
  EXPECT_EQ(header_value(sent.send.as_json(), "x-final"), "1");
  EXPECT_EQ(read_body(http, sent.send.as_json()["rid"]).text(), "done");
}

// Requests from several threads at once, each redirected: every hop of each
// is put to the scope, asked from the calling threads and the transfers'
// thread at the same time.
TEST_F(FetchTest, EveryHopIsCheckedWhileRequestsComeFromSeveralThreads) {
  // /from/<id> redirects to /to/<id>, and the final body echoes the target, so every thread can
  // tell that it got its own answer back.
  TestServer server([](const ReceivedRequest& r, Connection& c) {
    if (r.target.starts_with("/from/")) {
      c.write(answer(302, "Found", {{"Location", "/to/" + r.target.substr(6)}}, ""));
    } else {
      c.write(answer(200, "OK", {}, r.target));
    }
  });
  auto& http = start();
  // Four threads of 25 requests make 100 requests and, with two hops each, 200 scope checks.
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::vector<std::string> expected;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      const std::string id = std::to_string(t) + "-" + std::to_string(i);
      expected.push_back(server.url("/from/" + id));
      expected.push_back(server.url("/to/" + id));
    }
    // t is copied into the thread while http and server are shared; an ASSERT failing here returns
    // only from this lambda.
    threads.emplace_back([&http, &server, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        auto sent = fetch_and_send(http, client_config("GET", server.url("/from/" + id)));
        ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
        EXPECT_EQ(read_body(http, sent.send.as_json()["rid"]).text(), "/to/" + id);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The threads finish in no fixed order, so both lists are sorted; equality then shows that each
  // hop was checked exactly once.
  auto checked = host_->scopes_.checked();
  std::sort(checked.begin(), checked.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(checked, expected);
}

// Each answer redirects /n to /n+1; starting at /0, ten redirects are followed to reach /10, whose
// answer asks for an eleventh, so the error names /10.
TEST_F(FetchTest, TooManyRedirectsFailOnOneLine) {
  TestServer server([](const ReceivedRequest& r, Connection& c) {
    int n = std::stoi(r.target.substr(1));
    c.write(answer(302, "Found", {{"Location", "/" + std::to_string(n + 1)}}, ""));
  });
  auto& http = start();
  auto sent = fetch_and_send(http, client_config("GET", server.url("/0")));
  ASSERT_TRUE(sent.send.is_error());
  EXPECT_EQ(sent.send.error_text(), "error following redirect for url (" + server.url("/10") +
                                        "): too many redirects (more than 10)");
}

// The scope admits only the inside server, which redirects to the outside one; the refusal has to
// come before any connection to the outside server is made.
TEST_F(FetchTest, RedirectOutOfScopeIsRefusedBeforeItIsFollowed) {
  std::atomic<int> outside_hits{0};
  TestServer outside([&](const ReceivedRequest&, Connection& c) {
    ++outside_hits;
    c.write(answer(200, "OK", {}, "secret-taker"));
  });
  TestServer inside([&](const ReceivedRequest&, Connection& c) {
    c.write(answer(302, "Found", {{"Location", outside.url("/steal")}}, ""));
  });
  // A prefix test on the inside server's root URL admits any path on that server and nothing else.
  host_->scopes_.allow = [&](std::string_view url) {
    return url.starts_with(inside.url("/"));
  };
  auto& http = start();
  auto sent = fetch_and_send(http, client_config("GET", inside.url("/"), {{"X-Api-Key", "k"}}));
  ASSERT_TRUE(sent.send.is_error());
  EXPECT_EQ(sent.send.error_text(), "url not allowed on the configured scope: " + outside.url("/steal"));
  EXPECT_EQ(outside.connections(), 0);
}

// Frames one chunk as a hex size line, the data and CRLF, e.g. "first" becomes "5\r\nfirst\r\n";
// the closing zero-size chunk is left to the caller.
std::string chunked(const std::string& data) {
  std::ostringstream out;
  out << std::hex << data.size() << "\r\n" << data << "\r\n";
  return out.str();
}

// Streams chunks until the client goes away, then opens the gate.
Handler endless_body(Gate& client_gone) {
  // The handler captures the gate by reference, so the gate must outlive the server it is handed
  // to.
  return [&client_gone](const ReceivedRequest&, Connection& c) {
    c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string piece(16 * 1024, 'x');
    // 100000 pieces of 16 KiB come to about 1.6 GB, far more than any test reads, so the loop ends
    // in practice only when a write fails once the client has closed.
    for (int i = 0; i < 100000; ++i) {
      if (!c.write(chunked(piece))) {
        client_gone.open();
        return;
      }
    }
  };
}

// Transfers end on the loop's thread a moment after their last hook.
bool wait_no_transfer(HttpService& http) {
  // Polls every 5 ms for at most 10 s and returns false on timeout, so callers can report the
  // count that remained.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (http.live_handles().transfers != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// 5 MiB plus 123 bytes from a fixed seed give the same random bytes on every run, zero bytes
// included.
TEST_F(FetchTest, LargeChunkedBodyStreamsInOrderWithMarkers) {
  std::string payload(5 * 1024 * 1024 + 123, '\0');
  std::mt19937 random(7);
  for (char& ch : payload) ch = static_cast<char>(random() & 0xFF);
  TestServer server([&](const ReceivedRequest&, Connection& c) {
    c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    // 5243003 bytes in 70000-byte chunks make 75 chunks, the last one 63003 bytes long.
    for (std::size_t at = 0; at < payload.size(); at += 70000) {
      if (!c.write(chunked(payload.substr(at, 70000)))) return;
    }
    // The zero-size chunk and blank line end the chunked body.
    c.write("0\r\n\r\n");
  });
  auto& http = start();
  auto sent = fetch_and_send(http, client_config("GET", server.url("/big")));
  ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
  auto body = read_body(http, sent.send.as_json()["rid"]);
  EXPECT_TRUE(body.ended);
  // Each read gives at most kMaxBodyRead bytes, so the integer quotient plus one is the least
  // number of reads that can hold every byte unless the size divides evenly.
  EXPECT_GE(body.chunks.size(), payload.size() / kMaxBodyRead + 1);
  for (const auto& chunk : body.chunks) EXPECT_LE(chunk.size(), kMaxBodyRead);
  // Compared with EXPECT_TRUE so a failure prints only the size rather than five megabytes of
  // data.
  EXPECT_TRUE(body.text() == payload) << "body differs; got " << body.text().size() << " bytes";
}

// Fifty requests, every fifth of them (ten in all) to /moved, whose redirect carries a 3000-byte
// body of its own that has to be read past before the same connection can carry the next answer.
TEST_F(FetchTest, SequentialRequestsReuseOneConnection) {
  TestServer server([](const ReceivedRequest& r, Connection& c) {
    if (r.target == "/moved") {
      // A redirect with a body of its own, read and dropped.
      c.write(answer(302, "Found", {{"Location", "/json"}}, std::string(3000, 'm')));
      return;
    }
    c.write(answer(200, "OK", {{"Content-Type", "application/json"}}, std::string(2048, 'j')));
  });
  auto& http = start();
  for (int i = 0; i < 50; ++i) {
    auto sent = fetch_and_send(http, client_config("GET", server.url(i % 5 == 0 ? "/moved" : "/json")));
    ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
    auto body = read_body(http, sent.send.as_json()["rid"]);
    ASSERT_TRUE(body.ended);
    EXPECT_EQ(body.text(), std::string(2048, 'j'));
  }
  // One connection across all 50 requests and ten redirects shows that each answer, redirect
  // bodies included, left it ready for reuse.
  EXPECT_EQ(server.connections(), 1);
}

// Two transfers are live when the service is destroyed: a body being streamed and a request still
// waiting for its head. Destroying the service has to close the streaming connection so that the
// server's next write fails.
TEST_F(FetchTest, ClosingTheServiceEndsItsTransfersAtOnce) {
  Gate client_gone;
  TestServer server(endless_body(client_gone));
  auto& http = start();
  auto sent = fetch_and_send(http, client_config("GET", server.url("/endless")));
  ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
  // One read ensures the body is flowing before the second request is made.
  ASSERT_FALSE(call(http, "fetch_read_body", {{"rid", sent.send.as_json()["rid"]}}).is_error());
  // A second request still waiting for its head.
  Gate never;
  // This handler blocks until never is opened, so the request never gets a head; opening the gate
  // at the end lets the handler return.
  TestServer silent([&](const ReceivedRequest&, Connection&) { never.wait(); });
  auto rid = call(http, "fetch", client_config("GET", silent.url("/"))).as_json();
  // The reply callback does nothing, so the send stays pending while the service is destroyed.
  http.invoke(runtime::Call{"fetch_send", {{"rid", rid}}, {}, {}, {}}, [](runtime::Reply) {});
  service_.reset();
  EXPECT_TRUE(client_gone.wait()) << "the server kept writing to an open connection";
  never.open();
}

// The server sends one chunk and then waits on release, so a first read that returns before
// rest_sent turns true shows that the body is handed over as it arrives.
TEST_F(FetchTest, FirstChunkArrivesWhileTheServerHoldsTheRest) {
  Gate release;
  std::atomic<bool> rest_sent{false};
  TestServer server([&](const ReceivedRequest&, Connection& c) {
    c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked("first"));
    release.wait();
    rest_sent = true;
    c.write(chunked("second") + "0\r\nX-Trailer: done\r\n\r\n");
  });
  auto& http = start();
  auto sent = fetch_and_send(http, client_config("GET", server.url("/slow")));
  ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
  auto rid = sent.send.as_json()["rid"];
  auto first = call(http, "fetch_read_body", {{"rid", rid}});
  EXPECT_FALSE(rest_sent.load());
  ASSERT_FALSE(first.is_error());
  // The raw reply holds the chunk's bytes followed by one marker byte, 0 for this first read.
  EXPECT_EQ(first.as_bytes(), (std::vector<std::uint8_t>{'f', 'i', 'r', 's', 't', 0}));
  release.open();
  auto body = read_body(http, rid);
  EXPECT_TRUE(body.ended);
  // read_body collects only what follows the first read; the zero chunk with its trailer then ends
  // the body.
  EXPECT_EQ(body.text(), "second");
}

// The answer is gzip-coded; the page must get the decoded text and neither Content-Encoding nor
// Content-Length, which describe the coded bytes.
TEST_F(FetchTest, CompressedBodyArrivesDecodedWithoutItsCodingHeaders) {
  // The explicit length is needed because the literal holds zero bytes, where a constructor taking
  // only a char pointer would stop.
  const std::string gzipped(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\x57\xc8\x40\x27\x01\xe3\x51"
      "\x3d\x8d\x17\x00\x00\x00",
      28);
  TestServer server([&](const ReceivedRequest&, Connection& c) {
    c.write(answer(200, "OK", {{"Content-Encoding", "gzip"}, {"Content-Type", "text/plain"}}, gzipped));
  });
  auto& http = start();
  auto sent = fetch_and_send(http, client_config("GET", server.url("/z")));
  ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
  EXPECT_EQ(header_value(sent.send.as_json(), "content-encoding"), "<absent>");
  EXPECT_EQ(header_value(sent.send.as_json(), "content-length"), "<absent>");
  EXPECT_EQ(header_value(sent.send.as_json(), "content-type"), "text/plain");
  EXPECT_EQ(read_body(http, sent.send.as_json()["rid"]).text(), "hello hello hello hello");
}

// The page never reads the body of an answer that has none, nor gives it
// up, so the service lets go of everything for it once the head is out.
TEST_F(FetchTest, AnswersWithoutABodyLeaveNoHandleBehind) {
  // Each row gives the method, the status the head must report and the raw answer the server
  // writes; the 101 row has bytes after its head that are not a body.
  struct Case {
    std::string method;
    int status;
    std::string raw_answer;
  };
  const std::vector<Case> cases = {
      {"GET", 204, answer(204, "No Content", {{"ETag", "\"1\""}}, "")},
      {"GET", 205, answer(205, "Reset Content", {}, "")},
      {"GET", 304, answer(304, "Not Modified", {{"ETag", "\"1\""}}, "")},
      {"HEAD", 200, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n"},
      {"POST", 204, answer(204, "No Content", {}, "")},
      {"GET", 101, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\nConnection: Upgrade\r\n\r\nraw bytes"},
  };
  // Targets /0, /1 and so on pick the matching row by index; the handler holds cases by reference,
  // and the vector outlives the server.
  TestServer server([&cases](const ReceivedRequest& r, Connection& c) {
    if (r.target == "/body") {
      c.write(answer(200, "OK", {}, "hello"));
    } else {
      c.write(cases.at(std::stoul(r.target.substr(1))).raw_answer);
    }
  });
  auto& http = start();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    auto sent = fetch_and_send(http, client_config(c.method, server.url("/" + std::to_string(i))));
    ASSERT_FALSE(sent.send.is_error()) << c.method << " " << c.status << ": " << sent.send.error_text();
    EXPECT_EQ(sent.send.as_json()["status"], c.status);
    const auto rid = sent.send.as_json()["rid"];
    // A handle count of zero right after fetch_send returns means the service released the request
    // and body before handing the head over.
    const auto handles = http.live_handles();
    EXPECT_EQ(handles.requests, 0u) << c.method << " " << c.status;
    EXPECT_EQ(handles.bodies, 0u) << c.method << " " << c.status;
    auto read = call(http, "fetch_read_body", {{"rid", rid}});
    ASSERT_TRUE(read.is_error()) << c.method << " " << c.status;
    EXPECT_EQ(read.error_text(), "bad resource id " + rid.dump());
  }
  // Many in a row hold nothing either, and the connection still serves.
  const int rounds = 300;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      auto sent = fetch_and_send(http, client_config(cases[i].method, server.url("/" + std::to_string(i))));
      ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
    }
  }
  const auto handles = http.live_handles();
  EXPECT_EQ(handles.requests, 0u);
  EXPECT_EQ(handles.bodies, 0u);
  // Nor any socket: at most one connection is kept for the next request.
  EXPECT_TRUE(server.wait_open_at_most(1)) << server.connections() << " connections made";
  // Transfers end on the loop thread slightly after the head is delivered, so this waits rather
  // than checking once.
  EXPECT_TRUE(wait_no_transfer(http));
  // An answer with a body keeps its handle until the page is done with it.
  auto with_body = fetch_and_send(http, client_config("GET", server.url("/body")));
  ASSERT_FALSE(with_body.send.is_error()) << with_body.send.error_text();
  // The body handle stays while the body is unread and goes once read_body reaches the end.
  EXPECT_EQ(http.live_handles().bodies, 1u);
  EXPECT_EQ(read_body(http, with_body.send.as_json()["rid"]).text(), "hello");
  EXPECT_EQ(http.live_handles().bodies, 0u);
}

// The servers here write an answer's head and then keep the connection
// open, as a server would that takes no body to follow; only the app can
// end the connection, and the transfer's own limit (a minute under 1 byte/s)
// lies far beyond the waits.
TEST_F(FetchTest, AnswersWithoutABodyEndTheirTransferAndConnectionAtTheHead) {
  struct Case {
    std::string method;
    std::string raw_head;
  };
  const std::vector<Case> cases = {
      {"GET", "HTTP/1.1 205 Reset Content\r\n\r\n"},
      {"POST", "HTTP/1.1 205 Reset Content\r\nContent-Type: text/plain\r\n\r\n"},
      {"GET", "HTTP/1.1 205 Reset Content\r\nContent-Length: 7\r\n\r\n"},
      // Two lengths are no length, even when both say nothing follows.
      {"GET", "HTTP/1.1 205 Reset Content\r\nContent-Length: 0\r\nContent-Length: 0\r\n\r\n"},
      {"GET", "HTTP/1.1 101 Switching Protocols\r\n\r\n"},
      {"GET", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\nConnection: Upgrade\r\n\r\n"},
      {"HEAD", "HTTP/1.1 101 Switching Protocols\r\n\r\n"},
      {"GET", "HTTP/1.1 204 No Content\r\nTransfer-Encoding: chunked\r\n\r\n"},
      {"GET", "HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n"},
  };
  // Holds the stall limit far above every wait, so any close seen by the server comes from the app
  // itself.
  HttpOptions options;
  options.low_speed_seconds = 60;
  auto& http = start(std::move(options));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.raw_head);
    // A new server per case whose handler writes only the head and returns, leaving the connection
    // open.
    TestServer server([&c](const ReceivedRequest&, Connection& connection) { connection.write(c.raw_head); });
    auto sent = fetch_and_send(http, client_config(c.method, server.url("/")));
    ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
    // The status is read from the raw head: characters 9 to 11 of "HTTP/1.1 205 ..." are "205".
    EXPECT_EQ(sent.send.as_json()["status"], std::stoi(c.raw_head.substr(9, 3)));
    // Zero open connections means the app closed the connection itself at the head.
    EXPECT_TRUE(server.wait_open_at_most(0)) << "the app kept the connection open";
    EXPECT_TRUE(wait_no_transfer(http)) << http.live_handles().transfers << " transfers still run";
    const auto handles = http.live_handles();
    EXPECT_EQ(handles.requests, 0u);
    EXPECT_EQ(handles.bodies, 0u);
  }
}

// A redirect whose own body has no end to trust (none but the server's
// close, or lengths or codings given twice) is followed at its head,
// without waiting for that close, and the next hop takes a new connection:
// where the next answer on the old one would begin is not known.
TEST_F(FetchTest, RedirectWithAnUnframedBodyIsFollowedAtItsHead) {
  // The three redirects have no length at all, two differing lengths, and the chunked coding named
  // twice; in each case the body's end cannot be trusted.
  const std::vector<std::string> redirects = {
      "HTTP/1.1 302 Found\r\nLocation: /final\r\nContent-Type: text/html\r\n\r\nmoved for good",
      "HTTP/1.1 302 Found\r\nLocation: /final\r\nContent-Length: 3\r\nContent-Length: 8\r\n\r\nmoved!!!",
      "HTTP/1.1 302 Found\r\nLocation: /final\r\nTransfer-Encoding: chunked\r\n"
      "Transfer-Encoding: chunked\r\n\r\n5\r\nmoved\r\n0\r\n\r\n",
  };
  // Holds the stall limit far above the waits, so following the redirect cannot depend on a stall
  // ending the first transfer.
  HttpOptions options;
  options.low_speed_seconds = 60;
  auto& http = start(std::move(options));
  for (const auto& redirect : redirects) {
    SCOPED_TRACE(redirect);
    TestServer server([&redirect](const ReceivedRequest& r, Connection& c) {
      c.write(r.target == "/moved" ? redirect : answer(200, "OK", {}, "final"));
    });
    auto sent = fetch_and_send(http, client_config("GET", server.url("/moved")));
    ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
    EXPECT_EQ(sent.send.as_json()["status"], 200);
    EXPECT_EQ(read_body(http, sent.send.as_json()["rid"]).text(), "final");
    // The redirect's connection is closed; the final answer's may be kept.
    EXPECT_TRUE(server.wait_open_at_most(1));
    EXPECT_EQ(server.connections(), 2);
  }
}

// Answers that end at their head by their status, their request or a
// length of 0 leave their connection ready for the next request.
TEST_F(FetchTest, AnswersEndingAtTheirHeadKeepTheirConnection) {
  struct Case {
    std::string method;
    std::string raw_head;
  };
  // These heads end their answer by the HEAD method, a 204 or 304 status, or a length of 0, so
  // nothing is left to read and the connection can carry the next request.
  const std::vector<Case> cases = {
      {"HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n"},
      {"HEAD", "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n"},
      {"GET", "HTTP/1.1 205 Reset Content\r\nContent-Length: 0\r\n\r\n"},
      {"GET", "HTTP/1.1 204 No Content\r\n\r\n"},
      {"GET", "HTTP/1.1 304 Not Modified\r\nContent-Length: 5000\r\n\r\n"},
  };
  auto& http = start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.raw_head);
    TestServer server([&c](const ReceivedRequest&, Connection& connection) { connection.write(c.raw_head); });
    // A second round on the same server is the one that would open a new connection if the first
    // had not been given back.
    for (int round = 0; round < 2; ++round) {
      auto sent = fetch_and_send(http, client_config(c.method, server.url("/")));
      ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
      EXPECT_EQ(sent.send.as_json()["status"], std::stoi(c.raw_head.substr(9, 3)));
      // The head is handed over before the transfer ends and gives its
      // connection back.
      ASSERT_TRUE(wait_no_transfer(http));
    }
    // A single connection across both rounds shows that it was reused.
    EXPECT_EQ(server.connections(), 1);
  }
}

// A cancel that comes while the loop is handing a head over (here: held up
// saving the head's cookie) leaves the hand-over with nothing to deliver.
TEST_F(FetchTest, AHeadHandedOverAfterACancelDeliversNothing) {
  // /late carries a Set-Cookie, so its head sets off the cookie save that the hook below holds up;
  // /next has no body and is used afterwards to tell when the loop has moved on.
  TestServer server([](const ReceivedRequest& r, Connection& c) {
    if (r.target == "/late") {
      c.write(answer(200, "OK", {{"Set-Cookie", "seen=1"}}, "late body"));
    } else {
      c.write(answer(204, "No Content", {}, ""));
    }
  });
  // Shared pointers keep the gates alive in the host's hook after the test body ends, since the
  // host lives on until TearDown.
  auto saving_cookie = std::make_shared<Gate>();
  auto cancelled = std::make_shared<Gate>();
  // The hook runs on the spawning thread before each task is queued, so opening saving_cookie
  // tells the test that the head has arrived, and waiting on cancelled holds the hand-over there.
  host_->on_spawn = [saving_cookie, cancelled] {
    saving_cookie->open();
    cancelled->wait();
  };
  auto& http = start();
  const auto rid = call(http, "fetch", client_config("GET", server.url("/late"))).as_json();
  std::promise<runtime::Reply> send_reply;
  http.invoke(runtime::Call{"fetch_send", {{"rid", rid}}, {}, {}, {}},
              [&](runtime::Reply r) { send_reply.set_value(std::move(r)); });
  // Cancelling before this point would test a plain cancel rather than one made during the
  // hand-over.
  ASSERT_TRUE(saving_cookie->wait()) << "the head never came";
  EXPECT_FALSE(call(http, "fetch_cancel", {{"rid", rid}}).is_error());
  auto send = send_reply.get_future();
  // A 20-second bound makes a hung send fail the test rather than block it.
  ASSERT_EQ(send.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto reply = send.get();
  ASSERT_TRUE(reply.is_error()) << reply.as_json().dump();
  EXPECT_EQ(reply.error_text(), "the request was cancelled");
  // Releases the hand-over, which must now find the request cancelled and deliver nothing.
  cancelled->open();
  // The loop hands heads over one at a time: once the next one has come,
  // the late one is done.
  auto next = fetch_and_send(http, client_config("GET", server.url("/next")));
  ASSERT_FALSE(next.send.is_error()) << next.send.error_text();
  const auto handles = http.live_handles();
  EXPECT_EQ(handles.requests, 0u);
  EXPECT_EQ(handles.bodies, 0u) << "the cancelled request's body was kept";
}

// The method is given in lower case and must arrive as POST; the body bytes, the custom headers
// and the lack of an Expect header are checked on the server side.
TEST_F(FetchTest, PostBodyBytesArriveIntactWithTheHeaders) {
  LastRequest last;
  TestServer server([&](const ReceivedRequest& r, Connection& c) {
    last.keep(r);
    c.write(answer(201, "Created", {}, "{}"));
  });
  nlohmann::json data = nlohmann::json::array();
  std::string expected;
  // 3000 bytes cycle through every byte value from 0 to 255 eleven times and part of a twelfth,
  // zero included.
  for (int i = 0; i < 3000; ++i) {
    data.push_back(i % 256);
    expected.push_back(static_cast<char>(i % 256));
  }
  auto& http = start();
  auto sent = fetch_and_send(
      http, client_config("post", server.url("/api/public/v1/monitor"),
                          {{"Accept", "application/json"}, {"X-Api-Key", "secret"},
                           {"Content-Type", "application/json"}},
                          data));
  ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
  EXPECT_EQ(sent.send.as_json()["status"], 201);
  EXPECT_EQ(sent.send.as_json()["statusText"], "Created");
  auto got = last.get();
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.body, expected);
  EXPECT_EQ(got.headers["x-api-key"], "secret");
  EXPECT_EQ(got.headers["content-type"], "application/json");
  EXPECT_FALSE(got.headers.contains("expect"));
}

// The head promises 100 bytes but only 5 come before the server blocks; a one-second stall limit
// makes the read fail soon after.
TEST_F(FetchTest, StalledBodyFailsItsReadOnOneLine) {
  Gate release;
  TestServer server([&](const ReceivedRequest&, Connection& c) {
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst");
    release.wait();
  });
  HttpOptions options;
  options.low_speed_seconds = 1;
  auto& http = start(std::move(options));
  auto sent = fetch_and_send(http, client_config("GET", server.url("/stall")));
  ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
  auto body = read_body(http, sent.send.as_json()["rid"]);
  // Opened only after the read so the server's handler can return.
  release.open();
  EXPECT_EQ(body.text(), "first");
  EXPECT_FALSE(body.ended);
  EXPECT_TRUE(body.error.starts_with("error reading a body from connection: ")) << body.error;
  // The read's error must be one line even though the transport error beneath it may not be.
  EXPECT_EQ(body.error.find('\n'), std::string::npos);
  // The page then gives the body up.
  EXPECT_FALSE(call(http, "fetch_cancel_body", {{"rid", sent.send.as_json()["rid"]}}).is_error());
}

// One read starts the body, then cancelling it must stop the transfer and close the connection,
// which the endless server sees as a failed write.
TEST_F(FetchTest, CancellingMidBodyStopsTheTransfer) {
  Gate client_gone;
  TestServer server(endless_body(client_gone));
  auto& http = start();
  auto sent = fetch_and_send(http, client_config("GET", server.url("/endless")));
  ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
  auto rid = sent.send.as_json()["rid"];
  auto first = call(http, "fetch_read_body", {{"rid", rid}});
  ASSERT_FALSE(first.is_error());
  auto cancelled = call(http, "fetch_cancel_body", {{"rid", rid}});
  ASSERT_FALSE(cancelled.is_error());
  // A successful cancel_body answers with JSON null.
  EXPECT_TRUE(cancelled.as_json().is_null());
  EXPECT_TRUE(client_gone.wait()) << "the server kept writing to an open connection";
  auto after = call(http, "fetch_read_body", {{"rid", rid}});
  ASSERT_TRUE(after.is_error());
  EXPECT_EQ(after.error_text(), "bad resource id " + rid.dump());
}

// The server holds its answer until release opens, so the send is still pending when the cancel
// arrives.
TEST_F(FetchTest, CancellingASentRequestRejectsItsSend) {
  Gate release;
  TestServer server([&](const ReceivedRequest&, Connection& c) {
    release.wait();
    c.write(answer(200, "OK", {}, "late"));
  });
  auto& http = start();
  auto rid = call(http, "fetch", client_config("GET", server.url("/"))).as_json();
  std::promise<runtime::Reply> send_reply;
  // The call is built field by field, leaving the other fields at their defaults.
  runtime::Call send;
  send.command = "fetch_send";
  send.args = {{"rid", rid}};
  http.invoke(send, [&](runtime::Reply r) { send_reply.set_value(std::move(r)); });
  auto cancelled = call(http, "fetch_cancel", {{"rid", rid}});
  EXPECT_FALSE(cancelled.is_error());
  // Blocks until the cancel makes the pending send reply.
  auto reply = send_reply.get_future().get();
  ASSERT_TRUE(reply.is_error());
  EXPECT_EQ(reply.error_text(), "the request was cancelled");
  // Lets the server's handler write its late answer and return.
  release.open();
}

// fetch_send and fetch_cancel on one request from two threads at once: a
// cancel that says it is done means the send delivers no answer, however
// the two interleave.
TEST_F(FetchTest, ACancelRacingItsSendWinsOrSaysItCameTooLate) {
  TestServer server([](const ReceivedRequest&, Connection& c) { c.write(answer(200, "OK", {}, "x")); });
  auto& http = start();
  // Issues one command and gives a future for its reply; the shared pointer keeps the promise
  // alive after this function returns, whenever the callback runs.
  const auto reply_of = [&http](const char* command, const nlohmann::json& rid) {
    auto promise = std::make_shared<std::promise<runtime::Reply>>();
    http.invoke(runtime::Call{command, {{"rid", rid}}, {}, {}, {}},
                [promise](runtime::Reply r) { promise->set_value(std::move(r)); });
    return promise->get_future();
  };
  // 400 rounds, so that different interleavings of send and cancel are likely to occur.
  for (int round = 0; round < 400; ++round) {
    const auto rid = call(http, "fetch", client_config("GET", server.url("/"))).as_json();
    std::future<runtime::Reply> send_reply, cancel_reply;
    // Both threads wait at the latch so that their two calls start as close together as possible.
    std::latch both_ready(2);
    std::thread sender([&] {
      both_ready.arrive_and_wait();
      send_reply = reply_of("fetch_send", rid);
    });
    std::thread canceller([&] {
      both_ready.arrive_and_wait();
      cancel_reply = reply_of("fetch_cancel", rid);
    });
    sender.join();
    canceller.join();
    ASSERT_EQ(send_reply.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "round " << round;
    ASSERT_EQ(cancel_reply.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "round " << round;
    const auto send = send_reply.get();
    const auto cancel = cancel_reply.get();
    // A successful cancel means the send must fail in one of two ways; a failed cancel must say
    // the request was already gone, in which case the send answered and its body is cancelled here
    // so that no handle is left.
    if (!cancel.is_error()) {
      ASSERT_TRUE(send.is_error()) << "round " << round << ": a cancelled request answered "
                                   << send.as_json().dump();
      // The send either found the request gone or was stopped by the cancel.
      EXPECT_TRUE(send.error_text() == "the request was cancelled" ||
                  send.error_text() == "bad resource id " + rid.dump())
          << send.error_text();
    } else {
      EXPECT_EQ(cancel.error_text(), "bad resource id " + rid.dump());
      ASSERT_FALSE(send.is_error()) << "round " << round << ": " << send.error_text();
      // Releases the body of a send that won, so the final handle count stays zero.
      EXPECT_FALSE(call(http, "fetch_cancel_body", {{"rid", send.as_json()["rid"]}}).is_error());
    }
  }
  // Whichever won, nothing is left.
  const auto handles = http.live_handles();
  EXPECT_EQ(handles.requests, 0u);
  EXPECT_EQ(handles.bodies, 0u);
}

// A body whose lengths disagree has no end to trust: the answer is refused
// and its connection closed. The same length given twice is one length.
TEST_F(FetchTest, AnAnswerWithDifferingLengthsFailsAndLosesItsConnection) {
  struct Case {
    std::string raw;
    bool trusted;
  };
  // Two rows give lengths 3 and 8 in two headers, one in a single comma list; the last two repeat
  // the same length and must be taken as one.
  const std::vector<Case> cases = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 8\r\n\r\nabcdefgh", false},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 8\r\nContent-Length: 3\r\n\r\nabcdefgh", false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3, 8\r\n\r\nabcdefgh", false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello", true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\nhello", true},
  };
  // Holds the stall limit far above the waits, so a closed connection comes from the refusal and
  // not from a stall.
  HttpOptions options;
  options.low_speed_seconds = 60;
  auto& http = start(std::move(options));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    TestServer server([&c](const ReceivedRequest&, Connection& connection) { connection.write(c.raw); });
    auto sent = fetch_and_send(http, client_config("GET", server.url("/")));
    if (c.trusted) {
      ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
      EXPECT_EQ(read_body(http, sent.send.as_json()["rid"]).text(), "hello");
      // A trusted answer gives its connection back, so at most one stays open.
      EXPECT_TRUE(wait_no_transfer(http));
      EXPECT_TRUE(server.wait_open_at_most(1));
      continue;
    }
    ASSERT_TRUE(sent.send.is_error());
    EXPECT_EQ(sent.send.error_text(), "error sending request for url (" + server.url("/") +
                                          "): the answer gives differing or malformed lengths");
    // A refused answer's connection must be closed rather than kept for reuse.
    EXPECT_TRUE(server.wait_open_at_most(0)) << "the app kept the connection open";
    EXPECT_TRUE(wait_no_transfer(http)) << http.live_handles().transfers << " transfers still run";
    EXPECT_EQ(http.live_handles().requests, 0u);
  }
}

// Three transport failures: a refused connect, a reset connection and an answer that is not HTTP;
// each error must be one line that begins with the URL and names the failure.
TEST_F(FetchTest, TransportFailuresAreOneLineNamingTheUrl) {
  // A port nobody listens on.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  // Binding with port 0 lets the kernel pick a free port, which getsockname reads back; the socket
  // is closed without ever listening, so connecting to that port is refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string refused_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  ::close(probe);

  // One server resets the connection and the other writes non-HTTP text and closes; the client
  // names the latter as HTTP/0.9.
  TestServer resetting([](const ReceivedRequest&, Connection& c) { c.reset(); });
  TestServer garbage([](const ReceivedRequest&, Connection& c) {
    c.write("this is not http\r\n\r\n");
    c.close();
  });

  auto& http = start();
  struct Case {
    std::string url;
    std::string names;
  };
  // Each case pairs a URL with a word that its error text has to contain.
  for (const auto& c : std::vector<Case>{{refused_url, "connect"},
                                         {resetting.url("/"), "reset"},
                                         {garbage.url("/"), "HTTP/0.9"}}) {
    auto sent = fetch_and_send(http, client_config("GET", c.url));
    ASSERT_TRUE(sent.send.is_error()) << c.url;
    const std::string text = sent.send.error_text();
    EXPECT_TRUE(text.starts_with("error sending request for url (" + c.url + "): ")) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_NE(text.find(c.names), std::string::npos) << text;
  }
}

// The page asks for a proxy, no redirects, a short connect timeout and no certificate checks; all
// of it must be ignored, so the redirect is still followed and the trap server is never contacted.
TEST_F(FetchTest, PageTransportOptionsAreIgnored) {
  TestServer trap([](const ReceivedRequest&, Connection& c) { c.write(answer(200, "OK", {}, "proxied")); });
  TestServer server([](const ReceivedRequest& r, Connection& c) {
    if (r.target == "/go") {
      c.write(answer(302, "Found", {{"Location", "/1"}}, ""));
    } else {
      c.write(answer(200, "OK", {}, "direct"));
    }
  });
  auto args = client_config("GET", server.url("/go"));
  args["clientConfig"]["proxy"] = {{"all", {{"url", trap.url("/")}}}};
  args["clientConfig"]["maxRedirections"] = 0;
  args["clientConfig"]["connectTimeout"] = 1;
  args["clientConfig"]["danger"] = {{"acceptInvalidCerts", true}, {"acceptInvalidHostnames", true}};
  auto& http = start();
  auto sent = fetch_and_send(http, args);
  ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
  EXPECT_EQ(sent.send.as_json()["url"], server.url("/1"));
  EXPECT_EQ(read_body(http, sent.send.as_json()["rid"]).text(), "direct");
  EXPECT_EQ(trap.connections(), 0);
}

// The scope refuses every URL, so fetch itself fails before a request is built or sent.
TEST_F(FetchTest, ScopeRefusalSendsNothing) {
  TestServer server([](const ReceivedRequest&, Connection& c) { c.write(answer(200, "OK", {}, "")); });
  host_->scopes_.allow = [](std::string_view) { return false; };
  auto& http = start();
  auto reply = call(http, "fetch", client_config("GET", server.url("/x")));
  ASSERT_TRUE(reply.is_error());
  EXPECT_EQ(reply.error_text(), "url not allowed on the configured scope: " + server.url("/x"));
  // Gives any stray connection time to reach the server before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server.connections(), 0);
}

// Each bad call must fail with its exact one-line text, and none of them may reach the scope.
TEST_F(FetchTest, RefusesBadCallsWithOneLine) {
  auto& http = start();
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string text;
  };
  // The URL rows show control characters and format characters escaped in the message; the method
  // rows show a lower-case method named in upper case once refused.
  const std::vector<Case> cases = {
      {"fetch", client_config("GET", "ftp://example.org/file"), "scheme ftp not supported"},
      {"fetch", client_config("GET", "file:///etc/passwd"), "scheme file not supported"},
      {"fetch", client_config("GET", "/relative"), "invalid URL: /relative"},
      {"fetch", client_config("GET", "/a\nb\t\u2028\u202E"), R"(invalid URL: /a\nb\t\u2028\u202e)"},
      {"fetch", client_config("GET", "http://127.0.0.1/", {{"X-A\r\nB", "1"}}), R"(invalid HTTP header name: X-A\r\nB)"},
      {"fetch", client_config("GET", "http://127.0.0.1/", {{"X-Bad", "a\r\nInjected: 1"}}),
       "invalid HTTP header value for X-Bad"},
      {"fetch", client_config("GE T", "http://127.0.0.1/"),
       "invalid args for command fetch: method must be an HTTP method"},
      {"fetch", client_config("connect", "http://127.0.0.1/"), "method CONNECT is not allowed"},
      {"fetch", client_config("TRACE", "http://127.0.0.1/"), "method TRACE is not allowed"},
      {"fetch", {{"nothing", 1}}, "invalid args for command fetch: clientConfig is missing"},
      {"fetch_send", {{"rid", 999}}, "bad resource id 999"},
      {"fetch_read_body", {{"rid", 999}}, "bad resource id 999"},
      {"fetch_cancel", {{"rid", 999}}, "bad resource id 999"},
      {"fetch_cancel_body", {{"rid", 999}}, "bad resource id 999"},
      {"fetch_send", {{"rid", "1"}}, "invalid args for command fetch_send: rid must be a resource id"},
      {"fetch_everything", nlohmann::json::object(), "Command fetch_everything not found"},
  };
  for (const auto& c : cases) {
    auto reply = call(http, c.command, c.args);
    ASSERT_TRUE(reply.is_error()) << c.command << " " << c.args.dump();
    EXPECT_EQ(reply.error_text(), c.text);
  }
  // An empty list shows that scheme, URL, header and method checks all run before the scope is
  // asked.
  EXPECT_TRUE(host_->scopes_.checked().empty()) << "refused before any scope check";
}

// The scope refuses everything, yet the data URL succeeds and the scope is never asked, since its
// answer comes from the URL's own text.
TEST_F(FetchTest, DataUrlIsAnsweredFromItsOwnText) {
  host_->scopes_.allow = [](std::string_view) { return false; };
  auto& http = start();
  const std::string url = "data:text/plain;charset=utf-8;base64,0J/RgNC40LLQtdGC";
  auto sent = fetch_and_send(http, client_config("GET", url));
  ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
  const auto& head = sent.send.as_json();
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["url"], url);
  EXPECT_EQ(header_value(head, "content-type"), "text/plain;charset=utf-8");
  auto body = read_body(http, head["rid"]);
  EXPECT_TRUE(body.ended);
  EXPECT_EQ(body.text(), "Привет");
  EXPECT_TRUE(host_->scopes_.checked().empty());

  // Larger than the pipe between a transfer and the page.
  const std::string big(1024 * 1024, 'z');
  // A megabyte of text behind "data:," is decoded and handed over through the same body reads as a
  // network answer.
  auto large = fetch_and_send(http, client_config("GET", "data:," + big));
  ASSERT_FALSE(large.send.is_error()) << large.send.error_text();
  EXPECT_TRUE(read_body(http, large.send.as_json()["rid"]).text() == big);
}

TEST_F(FetchTest, UnicodeHostTravelsInPunycode) {
  LastRequest last;
  TestServer server([&](const ReceivedRequest& r, Connection& c) {
    last.keep(r);
    c.write(answer(200, "OK", {}, "ok"));
  });
  const std::string port = std::to_string(server.port());
  HttpOptions options;
  options.resolve = {"xn--e1afmkfd.xn--p1ai:" + port + ":127.0.0.1"};
  auto& http = start(std::move(options));
  auto sent = fetch_and_send(http, client_config("GET", "http://ПРИМЕР.рф:" + port + "/путь?q=да"));
  ASSERT_FALSE(sent.send.is_error()) << sent.send.error_text();
  EXPECT_EQ(sent.send.as_json()["url"],
            "http://xn--e1afmkfd.xn--p1ai:" + port + "/%D0%BF%D1%83%D1%82%D1%8C?q=%D0%B4%D0%B0");
  // The Host header carries the punycode name with the port.
  EXPECT_EQ(last.get().headers["host"], "xn--e1afmkfd.xn--p1ai:" + port);
}

}  // namespace
}  // namespace terranox_desktop_lib::http
