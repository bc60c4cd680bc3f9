/*
 * Tests the bridge protocol helpers: URL-to-command parsing, origin classification, turning
 * requests into invocations, reply encoding and the scripts given to pages. A fixture runs
 * serve_call against a Dispatcher with run key "k123", an admission that admits every call and an
 * echo service, so each answer shows which command ran. Most tests are tables, with each case's
 * label streamed into its failures.
 */
#include "platform/bridge_protocol.h"

#include <gtest/gtest.h>

#include "text/json_depth.h"

namespace terranox_desktop_lib::platform {
namespace {

// The key is percent-decoded and the query and fragment are dropped; a bad escape passes through
// unchanged. An empty key still counts as a bridge URL, giving "" rather than nothing, while
// another host or scheme gives nothing.
TEST(CommandFromUrl, ReadsTheKeyOfBridgeUrlsOnly) {
  struct Case {
    const char* url;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"terranox://localhost/__ipc__/plugin%3Ahttp%7Cfetch", "plugin:http|fetch"},
      {"terranox://localhost/__ipc__/plugin:store|load", "plugin:store|load"},
      {"terranox://localhost/__ipc__/plugin%3Afs%7Cwrite_file?x=1#y", "plugin:fs|write_file"},
      {"terranox://localhost/__ipc__/bad%zzescape", "bad%zzescape"},
      {"terranox://localhost/__ipc__/", ""},
      {"terranox://localhost/__ipc__/?x", ""},
      {"terranox://localhost/index.html", std::nullopt},
      {"terranox://elsewhere/__ipc__/plugin%3Ahttp%7Cfetch", std::nullopt},
      {"https://localhost/__ipc__/plugin%3Ahttp%7Cfetch", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(command_from_url(c.url), c.key) << c.url;
}

// A call is local only when the view is on the page origin and any Origin header matches it.
// page_url is then empty; otherwise it is the Origin header when present, else the view URL. The
// "localhost.evil" case shows the host is compared whole, not by prefix.
TEST(CallOrigin, LocalOnlyForPagesOfThePageOrigin) {
  struct Case {
    const char* view;
    std::optional<std::string_view> origin;
    bool local;
    const char* page_url;
  };
  const Case cases[] = {
      {"terranox://localhost/index.html", std::nullopt, true, ""},
      {"terranox://localhost", "terranox://localhost", true, ""},
      {"terranox://localhost/index.html", "https://evil.example", false, "https://evil.example"},
      {"terranox://localhost/index.html", "null", false, "null"},
      {"https://evil.example/", std::nullopt, false, "https://evil.example/"},
      {"terranox://localhost.evil/", std::nullopt, false, "terranox://localhost.evil/"},
      {"", std::nullopt, false, ""},
  };
  for (const auto& c : cases) {
    const auto origin = call_origin(c.view, c.origin);
    EXPECT_EQ(origin.local, c.local) << c.view;
    EXPECT_EQ(origin.page_url, c.page_url) << c.view;
  }
}

// A request carrying run key "k123", an extra "path" header and the body copied byte for byte.
BridgeRequest request(std::string content_type, std::string body) {
  BridgeRequest r;
  r.command_key = "plugin:store|set";
  r.headers["content-type"] = std::move(content_type);
  r.headers[std::string(kRunKeyHeader)] = "k123";
  r.headers["path"] = "%2Ftmp%2Fa.pdf";
  r.body.assign(body.begin(), body.end());
  return r;
}

// A JSON body becomes args; the run key moves into call.run_key, leaving body and headers empty.
TEST(MakeInvocation, JsonBodyBecomesArgs) {
  auto made = make_invocation(request("application/json", R"({"key":"base","value":[1,2]})"));
  ASSERT_FALSE(made.refusal) << *made.refusal;
  auto& call = made.call;
  EXPECT_EQ(call.command_key, "plugin:store|set");
  EXPECT_EQ(call.run_key, "k123");
  EXPECT_EQ(call.args, nlohmann::json::parse(R"({"key":"base","value":[1,2]})"));
  EXPECT_TRUE(call.body.empty());
  EXPECT_TRUE(call.headers.empty());
}

// A content type with parameters still counts as JSON, and an empty JSON body becomes {}.
TEST(MakeInvocation, EmptyJsonBodyIsAnEmptyObject) {
  auto made = make_invocation(request("application/json; charset=utf-8", ""));
  EXPECT_FALSE(made.refusal);
  EXPECT_EQ(made.call.args, nlohmann::json::object());
}

// Depth n gives 2n characters: 60000 levels make 120000 bytes.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each refusal is one line, and the run key is still taken off for the
// check that comes before it.
TEST(MakeInvocation, RefusesWhatCannotBeCarriedOut) {
  struct Case {
    const char* what;
    BridgeRequest request;
    const char* refusal;
  };
  // Valid JSON, but with the command name cleared.
  BridgeRequest unnamed = request("application/json", "{}");
  unnamed.command_key.clear();
  // The NUL case keeps all 29 bytes (14, one NUL, 14), so the parser sees trailing data rather
  // than a string cut at the NUL.
  const Case cases[] = {
      {"broken JSON", request("application/json", "{nope"), "invalid JSON payload"},
      {"bytes after a NUL", request("application/json", std::string("{\"key\":\"base\"}\0{\"garbage\":[[[", 29)),
       "invalid JSON payload"},
      {"60,000 nested arrays", request("application/json", nested_arrays(60000)),
       "JSON payload nests deeper than 256 levels"},
      {"one level too deep", request("application/json", nested_arrays(text::kMaxJsonDepth + 1)),
       "JSON payload nests deeper than 256 levels"},
      {"no command name", unnamed, "no command named in the call"},
  };
  for (const auto& c : cases) {
    auto made = make_invocation(c.request);
    ASSERT_TRUE(made.refusal) << c.what;
    EXPECT_EQ(*made.refusal, c.refusal) << c.what;
    EXPECT_EQ(made.call.run_key, "k123") << c.what;
  }
  // Exactly kMaxJsonDepth levels is accepted, one level more is refused.
  auto deepest = make_invocation(request("application/json", nested_arrays(text::kMaxJsonDepth)));
  EXPECT_FALSE(deepest.refusal);
}

// An octet-stream body is never parsed, so the depth limit does not apply and all 120000 bytes are
// kept.
TEST(MakeInvocation, DeepBytesAreNotJson) {
  auto made = make_invocation(request("application/octet-stream", nested_arrays(60000)));
  EXPECT_FALSE(made.refusal);
  EXPECT_EQ(made.call.body.size(), 120000u);
}

// A raw body leaves args null and keeps NUL and 0xff bytes; the run-key header leaves headers but
// is carried in run_key, while other headers pass through.
TEST(MakeInvocation, RawBodyKeepsBytesAndHeadersButNotTheRunKey) {
  auto made = make_invocation(request("application/octet-stream", std::string("\x00\xff%PDF", 6)));
  ASSERT_FALSE(made.refusal);
  auto& call = made.call;
  EXPECT_TRUE(call.args.is_null());
  EXPECT_EQ(call.body, (std::vector<std::uint8_t>{0x00, 0xff, '%', 'P', 'D', 'F'}));
  EXPECT_EQ(call.run_key, "k123");
  EXPECT_EQ(call.headers.count(std::string(kRunKeyHeader)), 0u);
  EXPECT_EQ(call.headers.at("path"), "%2Ftmp%2Fa.pdf");
}

// A service that answers every call with its command name.
class EchoService final : public runtime::Service {
 public:
  std::string name() const override { return "store"; }
  // Answers with the call's command part, so "plugin:store|set" gives "set".
  void invoke(runtime::Call call, runtime::Respond respond) override { respond(runtime::Reply::json(call.command)); }
};

struct ServeCallTest : ::testing::Test {
  runtime::ServiceRegistry registry;
  std::vector<std::string> reported;
  // Its run key matches request(); every call is admitted with one resolved command, and reported
  // lines are collected to count refusals.
  runtime::Dispatcher dispatcher{"k123",
                                 [](std::string_view, std::string_view, std::string_view, const acl::CallOrigin&) {
                                   return acl::Admission(std::vector<acl::ResolvedCommand>{acl::ResolvedCommand{}});
                                 },
                                 registry, [this](std::string_view line) { reported.emplace_back(line); }};
  ServeCallTest() { registry.add(std::make_shared<EchoService>()); }

  // Serves the call with its body handed over when asked for.
  std::pair<int, std::string> serve(BridgeRequest r) {
    // Held in a shared_ptr so the copyable body source can hand over the bytes whenever it is
    // asked.
    auto body = std::make_shared<std::vector<std::uint8_t>>(std::move(r.body));
    r.body.clear();
    return serve(std::move(r), [body](std::function<void(BodyRead)> done) { done(BodyRead{*body, std::nullopt}); });
  }
  std::pair<int, std::string> serve(BridgeRequest head, BodySource body) {
    std::vector<HttpAnswer> answers;
    serve_call(dispatcher, std::move(head), std::move(body), [&](HttpAnswer a) { answers.push_back(std::move(a)); });
    // Exactly one answer is expected; otherwise the status is minus the count, so no answers gives
    // 0 and two give -2, neither of which a real answer uses.
    if (answers.size() != 1) return {-static_cast<int>(answers.size()), ""};
    return {answers[0].status, std::string(answers[0].body.begin(), answers[0].body.end())};
  }
};

// The key comes first: a call without it learns nothing about its body or
// its command name.
TEST_F(ServeCallTest, TheRunKeyIsCheckedBeforeTheBodyAndTheName) {
  struct Case {
    const char* what;
    const char* key;
    const char* command;
    std::string body;
    int status;
    const char* answer;
  };
  const Case cases[] = {
      {"wrong key, broken JSON", "k999", "plugin:store|set", "{nope", kNotCarriedOutStatus, ""},
      {"wrong key, too deep", "k999", "plugin:store|set", nested_arrays(60000), kNotCarriedOutStatus, ""},
      {"wrong key, no name", "k999", "", "{}", kNotCarriedOutStatus, ""},
      {"no key, broken JSON", nullptr, "plugin:store|set", "{nope", kNotCarriedOutStatus, ""},
      {"broken JSON", "k123", "plugin:store|set", "{nope", kFailureStatus, "invalid JSON payload"},
      {"too deep", "k123", "plugin:store|set", nested_arrays(60000), kFailureStatus,
       "JSON payload nests deeper than 256 levels"},
      {"no name", "k123", "", "{}", kFailureStatus, "no command named in the call"},
      {"a good call", "k123", "plugin:store|set", "{}", 200, R"("set")"},
  };
  // A wrong or missing key always gives kNotCarriedOutStatus with an empty body and one reported
  // line, whatever the JSON or name; with the key, refusals come as kFailureStatus with their text
  // and nothing reported.
  for (const auto& c : cases) {
    BridgeRequest r = request("application/json", c.body);
    r.command_key = c.command;
    if (c.key) {
      r.headers[std::string(kRunKeyHeader)] = c.key;
    } else {
      r.headers.erase(std::string(kRunKeyHeader));
    }
    reported.clear();
    const auto [status, answer] = serve(std::move(r));
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(answer, c.answer) << c.what;
    EXPECT_EQ(reported.size(), c.status == kNotCarriedOutStatus ? 1u : 0u) << c.what;
  }
}

// A body that never ends: a call without the key is answered all the same,
// since its body is never asked for; one with the key waits for the body.
TEST_F(ServeCallTest, TheBodyIsReadOnlyForACallWithTheRunKey) {
  struct Case {
    const char* what;
    std::optional<std::string> key;
    bool body_asked;
  };
  const Case cases[] = {
      {"wrong key", "k999", false},
      {"no key", std::nullopt, false},
      {"empty key", "", false},
      {"the key", "k123", true},
  };
  for (const auto& c : cases) {
    BridgeRequest head = request("application/json", "");
    if (c.key) {
      head.headers[std::string(kRunKeyHeader)] = *c.key;
    } else {
      head.headers.erase(std::string(kRunKeyHeader));
    }
    // The body source counts how often it is asked and stores done, so the test decides when the
    // body arrives.
    int asked = 0;
    std::function<void(BodyRead)> pending;
    std::vector<HttpAnswer> answers;
    serve_call(dispatcher, std::move(head),
               [&](std::function<void(BodyRead)> done) {
                 ++asked;
                 pending = std::move(done);
               },
               [&](HttpAnswer a) { answers.push_back(std::move(a)); });
    // An empty key counts as a wrong key: the body is never asked for.
    EXPECT_EQ(asked, c.body_asked ? 1 : 0) << c.what;
    if (!c.body_asked) {
      ASSERT_EQ(answers.size(), 1u) << c.what;
      EXPECT_EQ(answers[0].status, kNotCarriedOutStatus) << c.what;
      continue;
    }
    // Nothing happens before the body is all there.
    EXPECT_TRUE(answers.empty()) << c.what;
    ASSERT_TRUE(pending);
    // Delivering "{}" completes the call at once with the echo answer.
    pending(BodyRead{{'{', '}'}, std::nullopt});
    ASSERT_EQ(answers.size(), 1u) << c.what;
    EXPECT_EQ(answers[0].status, 200) << c.what;
    EXPECT_EQ(std::string(answers[0].body.begin(), answers[0].body.end()), R"("set")");
  }
}

// The read error's text becomes the failure body unchanged.
TEST_F(ServeCallTest, ABodyThatCannotBeReadIsRefusedInOneLine) {
  const auto [status, answer] =
      serve(request("application/json", ""), [](std::function<void(BodyRead)> done) {
        done(BodyRead{{}, "cannot read the request body: the stream was closed"});
      });
  EXPECT_EQ(status, kFailureStatus);
  EXPECT_EQ(answer, "cannot read the request body: the stream was closed");
}

// JSON replies are compact with status 200, and a null value gives "null". Bytes go out as
// octet-stream, while errors use kFailureStatus with plain UTF-8 text.
TEST(EncodeReply, JsonBytesAndFailures) {
  auto json = encode_reply(runtime::Reply::json({{"rid", 7}}));
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(json.content_type, "application/json");
  EXPECT_EQ(std::string(json.body.begin(), json.body.end()), R"({"rid":7})");

  auto none = encode_reply(runtime::Reply::json(nullptr));
  EXPECT_EQ(std::string(none.body.begin(), none.body.end()), "null");

  auto bytes = encode_reply(runtime::Reply::bytes({1, 2, 3}));
  EXPECT_EQ(bytes.status, 200);
  EXPECT_EQ(bytes.content_type, "application/octet-stream");
  EXPECT_EQ(bytes.body, (std::vector<std::uint8_t>{1, 2, 3}));

  auto failed = encode_reply(runtime::Reply::error("Command plugin:log|log not allowed by ACL"));
  EXPECT_EQ(failed.status, kFailureStatus);
  EXPECT_EQ(failed.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(std::string(failed.body.begin(), failed.body.end()), "Command plugin:log|log not allowed by ACL");
}

// A JSON string holding a non-UTF-8 byte still encodes without throwing and yields a body.
TEST(EncodeReply, InvalidUtf8InJsonDoesNotThrow) {
  auto json = encode_reply(runtime::Reply::json(std::string("a\xff")));
  EXPECT_EQ(json.status, 200);
  EXPECT_FALSE(json.body.empty());
}

// The run key appears quoted, the bridge URL and header name are present, and no '@' character
// remains.
TEST(BridgeScript, CarriesTheRunKeyAndNoPlaceholders) {
  const std::string script = bridge_script("0123abcd");
  EXPECT_NE(script.find("\"0123abcd\""), std::string::npos);
  EXPECT_NE(script.find("terranox://localhost/__ipc__/"), std::string::npos);
  EXPECT_NE(script.find(std::string(kRunKeyHeader)), std::string::npos);
  EXPECT_EQ(script.find('@'), std::string::npos);
}

TEST(EventScript, PayloadTravelsAsAnAsciiStringLiteral) {
  struct Case {
    nlohmann::json payload;
    const char* script;
  };
  const Case cases[] = {
      {{{"key", "base"}}, R"(window.__TERRANOX_IPC__.deliver("store://change", "{\"key\":\"base\"}");)"},
      {"\");alert(1);//", R"(window.__TERRANOX_IPC__.deliver("store://change", "\"\\\");alert(1);//\"");)"},
      {"a\u2028b\u2029</script>", R"(window.__TERRANOX_IPC__.deliver("store://change", "\"a\u2028b\u2029</script>\"");)"},
      {"Тест", R"(window.__TERRANOX_IPC__.deliver("store://change", "\"\u0422\u0435\u0441\u0442\"");)"},
  };
  for (const auto& c : cases) EXPECT_EQ(event_script("store://change", c.payload), c.script) << c.payload.dump();
  // Bytes that are not UTF-8 still give a script.
  EXPECT_FALSE(event_script("e", std::string("a\xff")).empty());
}

// Only a % followed by two hex digits, in either case, is decoded; a trailing or malformed escape
// is kept literally.
TEST(PercentDecode, DecodesValidEscapesOnly) {
  EXPECT_EQ(percent_decode("a%20b%3a%7C"), "a b:|");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%2"), "%2");
  EXPECT_EQ(percent_decode("%g0"), "%g0");
}

}  // namespace
}  // namespace terranox_desktop_lib::platform
