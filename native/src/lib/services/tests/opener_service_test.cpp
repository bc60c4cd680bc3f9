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
  EXPECT_EQ(host.platform_.open.opened,
            (std::vector<std::string>{"path /home/a/r.pdf", "url mailto:a@b.ru", "reveal /x/1", "reveal /x/2"}));
  EXPECT_EQ(host.on_main, 3);
}

TEST_F(OpenerTest, RefusalsAndDesktopFailuresReject) {
  EXPECT_EQ(call_service(service, json_call("open_url", {{"url", "file:///etc/passwd"}})).error_text(),
            "Not allowed to open url file:///etc/passwd");
  host.scopes_.open_refusal = "Not allowed to open path ";
  EXPECT_EQ(call_service(service, json_call("open_path", {{"path", "/opt/x.pdf"}})).error_text(),
            "Not allowed to open path /opt/x.pdf");
  EXPECT_EQ(call_service(service, json_call("reveal_item_in_dir", {{"path", "/opt/x.pdf"}})).error_text(),
            "Not allowed to open path /opt/x.pdf");
  EXPECT_TRUE(host.platform_.open.opened.empty());
  host.scopes_.open_refusal.reset();
  host.platform_.open.failure = "no application knows this file";
  EXPECT_EQ(call_service(service, json_call("open_path", {{"path", "/home/a/r.xyz"}})).error_text(),
            "no application knows this file");
  EXPECT_EQ(call_service(service, json_call("open_path", {})).error_text(),
            "invalid args `path` for command `open_path`: missing required key path");
}

}  // namespace
}  // namespace terranox_desktop_lib::services
