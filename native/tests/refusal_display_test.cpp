// Refusals of the real application as a page script gets them: a path, a
// URL, a command key or a store name that holds line breaks, a tab, a line
// separator or a direction override comes back quoted on one line, each of
// them as a visible escape.

#include <gtest/gtest.h>

#include <string>

#include "started_host_test.h"

namespace terranox_tests {
namespace {

using nlohmann::json;

// Breaks, a tab, a line separator and a right-to-left override, and how a
// refusal shows them.
const std::string kOdd = "a\n[forged]\r\tb\u2028c\u202E";
const std::string kShown = R"(a\n[forged]\r\tb\u2028c\u202e)";

class RefusalDisplayTest : public StartedHostTest {
 protected:
  // The text each call was rejected with, in order.
  json rejections(const std::string& calls) {
    const json answer = host_->eval(R"(
      const ipc = window.__TERRANOX_IPC__;
      const calls = [)" + calls + R"(];
      const out = [];
      for (const call of calls) {
        try {
          await call();
          out.push("answered");
        } catch (e) { out.push(typeof e === "string" ? e : "not a string: " + e); }
      }
      return out;
    )");
    EXPECT_TRUE(answer["ok"]) << answer.dump() << "\n" << output();
    return answer["value"];
  }
};

TEST_F(RefusalDisplayTest, EachRefusalQuotesThePageInputOnOneLine) {
  const std::string hidden = (sandbox_.home() / ".ssh").string() + "/" + kOdd;
  const std::string elsewhere = (sandbox_.elsewhere() / kOdd).string() + ".pdf";
  const std::string url = "https://exa mple.com/" + kOdd;
  const std::string calls =
      "() => ipc.invoke('plugin:fs|read_file', { path: " + json(hidden).dump() + " }),\n" +
      "() => ipc.invoke('plugin:fs|write_file', new Uint8Array([1]), { headers: { path: encodeURIComponent(" +
      json(hidden).dump() + "), options: '{}' } }),\n" +
      "() => ipc.invoke('plugin:opener|open_path', { path: " + json(elsewhere).dump() + " }),\n" +
      "() => ipc.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: " + json(url).dump() +
      ", headers: [], data: null } }),\n" +
      "() => ipc.invoke(" + json("plugin:log|" + kOdd).dump() + ", {}),\n" +
      // A store name with a C0 control has a refusal of its own (store tests).
      "() => ipc.invoke('plugin:store|load', { path: '/etc/b\\u2028c\\u202E.json' }),\n";
  const std::string shown_hidden = (sandbox_.home() / ".ssh").string() + "/" + kShown;
  EXPECT_EQ(rejections(calls), json::array({
                                   "forbidden path: " + shown_hidden,
                                   "forbidden path: " + shown_hidden,
                                   "Not allowed to open path " + (sandbox_.elsewhere() / kShown).string() + ".pdf",
                                   "url not allowed on the configured scope: https://exa mple.com/" + kShown,
                                   "Command plugin:log|" + kShown + " not allowed by ACL",
                                   R"(store path must be relative to the application data folder: /etc/b\u2028c\u202e.json)",
                               }));
}

}  // namespace
}  // namespace terranox_tests
