#include "platform/bridge_protocol.h"

#include <gtest/gtest.h>

namespace terranox_desktop_lib::platform {
namespace {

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
      {"terranox://localhost/__ipc__/", std::nullopt},
      {"terranox://localhost/index.html", std::nullopt},
      {"terranox://elsewhere/__ipc__/plugin%3Ahttp%7Cfetch", std::nullopt},
      {"https://localhost/__ipc__/plugin%3Ahttp%7Cfetch", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(command_from_url(c.url), c.key) << c.url;
}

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

BridgeRequest request(std::string content_type, std::string body) {
  BridgeRequest r;
  r.command_key = "plugin:store|set";
  r.headers["content-type"] = std::move(content_type);
  r.headers[std::string(kRunKeyHeader)] = "k123";
  r.headers["path"] = "%2Ftmp%2Fa.pdf";
  r.body.assign(body.begin(), body.end());
  return r;
}

TEST(MakeInvocation, JsonBodyBecomesArgs) {
  auto made = make_invocation(request("application/json", R"({"key":"base","value":[1,2]})"));
  auto& call = std::get<runtime::Invocation>(made);
  EXPECT_EQ(call.command_key, "plugin:store|set");
  EXPECT_EQ(call.run_key, "k123");
  EXPECT_EQ(call.args, nlohmann::json::parse(R"({"key":"base","value":[1,2]})"));
  EXPECT_TRUE(call.body.empty());
  EXPECT_TRUE(call.headers.empty());
}

TEST(MakeInvocation, EmptyJsonBodyIsAnEmptyObject) {
  auto made = make_invocation(request("application/json; charset=utf-8", ""));
  EXPECT_EQ(std::get<runtime::Invocation>(made).args, nlohmann::json::object());
}

TEST(MakeInvocation, BrokenJsonIsRefusedWithOneLine) {
  auto made = make_invocation(request("application/json", "{nope"));
  EXPECT_EQ(std::get<std::string>(made), "invalid JSON payload");
}

TEST(MakeInvocation, RawBodyKeepsBytesAndHeadersButNotTheRunKey) {
  auto made = make_invocation(request("application/octet-stream", std::string("\x00\xff%PDF", 6)));
  auto& call = std::get<runtime::Invocation>(made);
  EXPECT_TRUE(call.args.is_null());
  EXPECT_EQ(call.body, (std::vector<std::uint8_t>{0x00, 0xff, '%', 'P', 'D', 'F'}));
  EXPECT_EQ(call.run_key, "k123");
  EXPECT_EQ(call.headers.count(std::string(kRunKeyHeader)), 0u);
  EXPECT_EQ(call.headers.at("path"), "%2Ftmp%2Fa.pdf");
}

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

TEST(EncodeReply, InvalidUtf8InJsonDoesNotThrow) {
  auto json = encode_reply(runtime::Reply::json(std::string("a\xff")));
  EXPECT_EQ(json.status, 200);
  EXPECT_FALSE(json.body.empty());
}

TEST(BridgeScript, CarriesTheRunKeyAndNoPlaceholders) {
  const std::string script = bridge_script("0123abcd");
  EXPECT_NE(script.find("\"0123abcd\""), std::string::npos);
  EXPECT_NE(script.find("terranox://localhost/__ipc__/"), std::string::npos);
  EXPECT_NE(script.find(std::string(kRunKeyHeader)), std::string::npos);
  EXPECT_EQ(script.find('@'), std::string::npos);
}

TEST(PercentDecode, DecodesValidEscapesOnly) {
  EXPECT_EQ(percent_decode("a%20b%3a%7C"), "a b:|");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%2"), "%2");
  EXPECT_EQ(percent_decode("%g0"), "%g0");
}

}  // namespace
}  // namespace terranox_desktop_lib::platform
