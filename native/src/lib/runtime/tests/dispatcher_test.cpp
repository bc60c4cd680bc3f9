/*
 * Drives Dispatcher with a fake gate, a registry of recording services and a collector for refusal
 * lines. A call's run key is checked before the gate is asked, and the service named in the key is
 * reached only after the gate admits the call. The tests pin the order and texts of the refusals,
 * the escaping of controls in a quoted key, and that a call is answered exactly once even when its
 * service throws.
 */
#include "runtime/dispatcher.h"

#include <gtest/gtest.h>

#include <optional>

#include "runtime/tests/fake_service.h"

namespace terranox_desktop_lib::runtime {
namespace {

using testing::Journal;
using testing::RecordingService;

constexpr const char* kRunKey = "d1c3a9e0-run-key";

// Grants every key but the log service's and remembers what it was asked.
struct FakeGate {
  std::vector<std::string> asked;
  acl::Admission check(std::string_view key, std::string_view window) {
    asked.emplace_back(key);
    // The window match is exact, so "Main" is refused just like any other window name.
    if (key.starts_with("plugin:log|") || window != "main") {
      return "Command " + std::string(key) + " not allowed by ACL";
    }
    // One admitting record with scope id 7, which the admitted-call test expects to find again in
    // Call::admitted.
    acl::ResolvedCommand record;
    record.windows = {"main"};
    record.scope_id = 7;
    return std::vector<acl::ResolvedCommand>{record};
  }
};

struct DispatcherTest : ::testing::Test {
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  ServiceRegistry registry;
  FakeGate gate;
  std::vector<std::string> reported;
  // Declared after registry and gate, so both are constructed before the dispatcher's callbacks
  // refer to them; the gate callback ignores its third argument and the origin.
  Dispatcher dispatcher{kRunKey,
                        [this](std::string_view key, std::string_view window, std::string_view,
                               const acl::CallOrigin&) { return gate.check(key, window); },
                        registry, [this](std::string_view line) { reported.emplace_back(line); }};

  // The calls below expect the dispatcher to find services added here, after it was built.
  DispatcherTest() {
    registry.add(std::make_shared<RecordingService>("store", journal));
    registry.add(std::make_shared<RecordingService>("log", journal));
  }

  // answers counts every respond call, so a second answer would show; reply stays empty when the
  // call is never answered.
  struct Result {
    Dispatcher::Outcome outcome;
    std::optional<Reply> reply;
    int answers = 0;
  };
  Result call(const std::string& key, const std::string& run_key = kRunKey, const std::string& window = "main") {
    Invocation invocation;
    invocation.run_key = run_key;
    invocation.command_key = key;
    invocation.window = window;
    Result result{};
    result.outcome = dispatcher.dispatch(std::move(invocation), [&](Reply reply) {
      ++result.answers;
      result.reply = std::move(reply);
    });
    return result;
  }
};

// Each case stops one step later: the gate refuses the log service and the window "Main", then the
// unregistered tray service fails, then the store service rejects an unknown command, the only
// case that reaches a service.
TEST_F(DispatcherTest, RefusalsComeInGateOrderWithTheirTexts) {
  struct Case {
    std::string key;
    std::string window;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"plugin:log|log", "main", "Command plugin:log|log not allowed by ACL"},
      {"plugin:store|get", "Main", "Command plugin:store|get not allowed by ACL"},
      {"plugin:tray|new", "main", "plugin tray not found"},
      {"plugin:store|frobnicate", "main", "Command frobnicate not found"},
  };
  for (const auto& c : cases) {
    const auto result = call(c.key, kRunKey, c.window);
    ASSERT_TRUE(result.reply) << c.key;
    EXPECT_EQ(result.answers, 1);
    ASSERT_TRUE(result.reply->is_error()) << c.key;
    EXPECT_EQ(result.reply->error_text(), c.text);
  }
  // The log service never saw the refused call.
  EXPECT_EQ(journal->lines, (std::vector<std::string>{"invoke store frobnicate"}));
}

TEST_F(DispatcherTest, AdmittedCallReachesItsServiceWithTheAdmittingRecords) {
  Call seen;
  class Capture : public Service {
   public:
    explicit Capture(Call& out) : out_(out) {}
    std::string name() const override { return "fs"; }
    void invoke(Call call, Respond respond) override {
      out_ = call;
      respond(Reply::json(nullptr));
    }
    Call& out_;
  };
  registry.add(std::make_shared<Capture>(seen));
  Invocation invocation;
  invocation.run_key = kRunKey;
  invocation.command_key = "plugin:fs|write_file";
  invocation.body = {1, 2, 3};
  // Header names arrive in mixed case; the service must see them lower-cased, as the lookup of
  // "path" below checks.
  invocation.headers = {{"Path", "%2Ftmp%2Fa"}, {"options", "{}"}};
  int answers = 0;
  EXPECT_EQ(dispatcher.dispatch(std::move(invocation), [&](Reply) { ++answers; }), Dispatcher::Outcome::dispatched);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(seen.command, "write_file");
  EXPECT_EQ(seen.body, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(seen.headers.at("path"), "%2Ftmp%2Fa");
  ASSERT_EQ(seen.admitted.size(), 1u);
  EXPECT_EQ(seen.admitted[0].scope_id, 7u);
}

TEST_F(DispatcherTest, CallWithoutThisRunsKeyIsNotCarriedOut) {
  // The bad keys are empty, one character short, one character longer and in upper case; none is
  // answered or reaches the gate or a service.
  for (const std::string bad : {"", "d1c3a9e0-run-ke", "d1c3a9e0-run-keyX", "D1C3A9E0-RUN-KEY"}) {
    const auto result = call("plugin:store|known", bad);
    EXPECT_EQ(result.outcome, Dispatcher::Outcome::bad_run_key);
    EXPECT_EQ(result.answers, 0);
  }
  // A dispatcher that was given no key refuses every call, an empty key too.
  Dispatcher keyless{"", [this](std::string_view key, std::string_view window, std::string_view,
                                const acl::CallOrigin&) { return gate.check(key, window); },
                     registry, [this](std::string_view line) { reported.emplace_back(line); }};
  for (const std::string any : {"", kRunKey}) {
    Invocation invocation;
    invocation.run_key = any;
    invocation.command_key = "plugin:store|known";
    int answers = 0;
    EXPECT_EQ(keyless.dispatch(std::move(invocation), [&](Reply) { ++answers; }), Dispatcher::Outcome::bad_run_key);
    EXPECT_EQ(answers, 0);
  }
  EXPECT_TRUE(gate.asked.empty());
  EXPECT_TRUE(journal->lines.empty());
  // Four refusals from the fixture's dispatcher plus two from the keyless one; a line names the
  // command key but never the expected run key.
  ASSERT_EQ(reported.size(), 6u);
  EXPECT_NE(reported[0].find("plugin:store|known"), std::string::npos);
  EXPECT_EQ(reported[0].find(kRunKey), std::string::npos);
}

TEST_F(DispatcherTest, TheRefusalLineShowsControlCharactersInTheKeyAsEscapes) {
  // The key mixes a newline, a carriage return, an escape sequence and a two-byte UTF-8 control;
  // each must appear escaped so the reported line stays on one line.
  const auto result = call("x\n[2026-01-01][00:00:00][store][ERROR] forged\r\x1b[31mred\xC2\x9B", "wrong");
  EXPECT_EQ(result.outcome, Dispatcher::Outcome::bad_run_key);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0],
            R"(refused a call of x\n[2026-01-01][00:00:00][store][ERROR] forged\r\x1b[31mred\u009b: )"
            "it does not carry this run's key");
}

// Each refusal quotes the key the page sent; the page gets it on one line.
TEST_F(DispatcherTest, ARefusalShowsControlsInTheKeyAsEscapes) {
  // The expected texts show that U+202E, U+2028 and U+2066 are escaped too, in lower-case hex, and
  // that a tab becomes \t.
  const struct {
    std::string key;
    std::string text;
  } cases[] = {
      {"plugin:log|l\ng\u202Eol", R"(Command plugin:log|l\ng\u202eol not allowed by ACL)"},
      {"x\r\n[forged]\x1b[2J", R"(Command x\r\n[forged]\x1b[2J not allowed by ACL)"},
      {"plugin:tr\tay|new", R"(plugin tr\tay not found)"},
      {"plugin:store|fr\u2028ob\u2066", R"(Command fr\u2028ob\u2066 not found)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = call(c.key);
    ASSERT_TRUE(result.reply);
    ASSERT_TRUE(result.reply->is_error());
    EXPECT_EQ(result.reply->error_text(), c.text);
  }
}

// A service that throws before answering yields an error carrying the exception's text; one that
// answered first keeps that answer, and the later throw adds none.
TEST_F(DispatcherTest, ServiceThatThrowsAnswersTheCallOnce) {
  struct Case {
    std::string key;
    Reply reply;  // the one answer the page gets
  };
  const std::vector<Case> cases = {
      {"plugin:store|throws", Reply::error("broken throws")},
      {"plugin:store|answers_then_throws", Reply::json("store")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto result = call(c.key);
    EXPECT_EQ(result.answers, 1);
    ASSERT_TRUE(result.reply);
    ASSERT_EQ(result.reply->is_error(), c.reply.is_error());
    if (c.reply.is_error()) {
      EXPECT_EQ(result.reply->error_text(), c.reply.error_text());
    } else {
      EXPECT_EQ(result.reply->as_json(), c.reply.as_json());
    }
  }
}

// A differing last byte, a shorter text and an empty text against a non-empty one all fail to
// match.
TEST(SameSecret, ComparesWholeText) {
  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abc", "abd"));
  EXPECT_FALSE(same_secret("abc", "ab"));
  EXPECT_FALSE(same_secret("", "a"));
}

}  // namespace
}  // namespace terranox_desktop_lib::runtime
