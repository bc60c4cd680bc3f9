/*
 * Drives OpenerService through the fake host's call helper and checks its three commands. A
 * successful open, url or reveal answers null, is recorded by the fake platform opener and runs on
 * the main thread. A refusal from the fake scopes or a failure from the platform becomes the error
 * text. Refusal texts show the control and direction characters of the path or url as escapes.
 */
#include "services/opener/opener_service.h"

#include <gtest/gtest.h>

#include "services/tests/fakes.h"

namespace terranox_desktop_lib::services {
namespace {

using testing::call_service;
using testing::json_call;

using OpenerTest = testing::HostedService<OpenerService>;

TEST_F(OpenerTest, OpensWithinTheScopesOnTheMainThread) {
  EXPECT_TRUE(call_service(service, json_call("open_path", {{"path", "/home/a/r.pdf"}})).as_json().is_null());
  EXPECT_TRUE(call_service(service, json_call("open_url", {{"url", "mailto:a@b.ru"}})).as_json().is_null());
  EXPECT_TRUE(call_service(service, json_call("reveal_item_in_dir", {{"paths", {"/x/1", "/x/2"}}})).as_json().is_null());
  // Reveal of two paths records one entry per path, in the order given, after the earlier opens.
  EXPECT_EQ(host.platform_.open.opened,
            (std::vector<std::string>{"path /home/a/r.pdf", "url mailto:a@b.ru", "reveal /x/1", "reveal /x/2"}));
  // There is one main-thread hop per command, not per opened entry: three commands, four entries.
  EXPECT_EQ(host.on_main, 3);
}

TEST_F(OpenerTest, RefusalsAndDesktopFailuresReject) {
  // This refusal comes with open_refusal still unset, and its text ends with the url as given.
  EXPECT_EQ(call_service(service, json_call("open_url", {{"url", "file:///etc/passwd"}})).error_text(),
            "Not allowed to open url file:///etc/passwd");
  // Setting a refusal text makes the fake scopes refuse paths, and the error joins that text with
  // the path.
  host.scopes_.open_refusal = "Not allowed to open path ";
  EXPECT_EQ(call_service(service, json_call("open_path", {{"path", "/opt/x.pdf"}})).error_text(),
            "Not allowed to open path /opt/x.pdf");
  EXPECT_EQ(call_service(service, json_call("reveal_item_in_dir", {{"path", "/opt/x.pdf"}})).error_text(),
            "Not allowed to open path /opt/x.pdf");
  // Refused calls never reach the platform opener.
  EXPECT_TRUE(host.platform_.open.opened.empty());
  host.scopes_.open_refusal.reset();
  // With the scopes allowing again, the platform's failure text comes back unchanged as the error.
  host.platform_.open.failure = "no application knows this file";
  EXPECT_EQ(call_service(service, json_call("open_path", {{"path", "/home/a/r.xyz"}})).error_text(),
            "no application knows this file");
  // A missing argument is rejected with its key name in the text.
  EXPECT_EQ(call_service(service, json_call("open_path", {})).error_text(),
            "invalid args `path` for command `open_path`: missing required key path");
}

TEST_F(OpenerTest, RefusalsShowTheControlsOfAPathOrUrlAsEscapes) {
  host.scopes_.open_refusal = "Not allowed to open path ";
  const struct {
    const char* command;
    nlohmann::json args;
    std::string text;
  } cases[] = {
      {"open_url", {{"url", "file:///a\nb\u202E"}}, R"(Not allowed to open url file:///a\nb\u202e)"},
      {"open_path", {{"path", "/opt/x\r\t\u2028.pdf"}}, R"(Not allowed to open path /opt/x\r\t\u2028.pdf)"},
      {"reveal_item_in_dir", {{"paths", {"/opt/\u2067y"}}}, R"(Not allowed to open path /opt/\u2067y)"},
  };
  // The url case keeps url wording even though the set refusal text speaks of a path.
  for (const auto& c : cases) {
    EXPECT_EQ(call_service(service, json_call(c.command, c.args)).error_text(), c.text) << c.command;
  }
  host.scopes_.open_refusal.reset();
  // A platform failure text is escaped too: the tab becomes \t, while the curly quotes, which are
  // not controls, stay as they are.
  host.platform_.open.failure = "Failed to execute child process \u201cview\tx\u201d";
  EXPECT_EQ(call_service(service, json_call("open_path", {{"path", "/home/a/r.xyz"}})).error_text(),
            R"(Failed to execute child process “view\tx”)");
}

}  // namespace
}  // namespace terranox_desktop_lib::services
