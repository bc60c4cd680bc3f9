/*
 * Checks the keyring service against a platform keyring kept by the test host. The fixture passes
 * an identifier to the hosted service, and the tests read host.platform_.keys to see what was
 * stored under it. The tests cover storing, reading back, clearing with null, a failing keyring, a
 * wrong argument type and an unknown command.
 */
#include "services/keyring/keyring_service.h"

#include <gtest/gtest.h>

#include "services/tests/fakes.h"

namespace terranox_desktop_lib::services {
namespace {

using testing::call_service;
using testing::json_call;

struct KeyringTest : testing::HostedService<KeyringService> {
  KeyringTest() : HostedService("ru.glenvarrow.terranox") {}
};

TEST_F(KeyringTest, KeepsAndReadsTheKeyUnderTheIdentifier) {
  EXPECT_TRUE(call_service(service, json_call("get_api_key", nlohmann::json::object())).as_json().is_null());
  EXPECT_TRUE(call_service(service, json_call("set_api_key", {{"key", "tx_secret_1"}})).as_json().is_null());
  // The key is stored under the identifier the fixture passed.
  EXPECT_EQ(host.platform_.keys.entries.at("ru.glenvarrow.terranox"), "tx_secret_1");
  EXPECT_EQ(call_service(service, json_call("get_api_key", {})).as_json(), "tx_secret_1");
  // null keeps an empty key, which reads back as "no key" on the page.
  EXPECT_FALSE(call_service(service, json_call("set_api_key", {{"key", nullptr}})).is_error());
  EXPECT_EQ(call_service(service, json_call("get_api_key", {})).as_json(), "");
  // Equals the five calls made above.
  EXPECT_EQ(host.spawned, 5);
}

TEST_F(KeyringTest, FailuresRejectWithOneLineAndNeverEchoTheKey) {
  // The failure text holds a newline, and the expected replies show it joined with a space.
  // Neither reply quotes the key.
  host.platform_.keys.failure = "The keyring is locked\nby the session";
  const auto kept = call_service(service, json_call("set_api_key", {{"key", "tx_secret_2"}}));
  ASSERT_TRUE(kept.is_error());
  EXPECT_EQ(kept.error_text(), "failed to keep the API key: The keyring is locked by the session");
  const auto read = call_service(service, json_call("get_api_key", {}));
  EXPECT_EQ(read.error_text(), "failed to read the API key: The keyring is locked by the session");

  host.platform_.keys.failure.reset();
  // A number is neither a string nor null, so the argument check refuses it.
  const auto wrong = call_service(service, json_call("set_api_key", {{"key", 12345}}));
  EXPECT_EQ(wrong.error_text(), "invalid args `key` for command `set_api_key`: expected a string or null");
  EXPECT_EQ(call_service(service, json_call("delete_api_key", {})).error_text(), "Command delete_api_key not found");
}

}  // namespace
}  // namespace terranox_desktop_lib::services
