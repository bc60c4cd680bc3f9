/*
 * Tests SecretCredentialStore keep and read by account under a schema name. A missing account
 * reads as success with no secret. A second keep replaces the first. Neither another account nor
 * another schema sees a kept secret.
 */
#include "platform/gtk/secret_credentials.h"

#include <gtest/gtest.h>

#include <random>

namespace terranox_desktop_lib::platform::gtk {
namespace {

// Runs against the session's Secret Service; each test uses its own account.
std::string fresh_account() {
  std::random_device random;
  // Joining two draws makes the account name unlikely to match one left by an earlier run.
  return "test-" + std::to_string(random()) + std::to_string(random());
}

TEST(SecretCredentialStore, KeepsReadsAndReplacesASecret) {
  SecretCredentialStore store("ru.glenvarrow.terranox.test");
  const std::string account = fresh_account();

  auto missing = store.read(account);
  // Reading an absent account must still succeed; the error text is printed if it does not.
  ASSERT_TRUE(missing.ok) << missing.error;
  EXPECT_FALSE(missing.secret.has_value());

  ASSERT_TRUE(store.keep(account, "tx_first").ok);
  EXPECT_EQ(store.read(account).secret, "tx_first");

  ASSERT_TRUE(store.keep(account, "tx_секрет второй").ok);
  EXPECT_EQ(store.read(account).secret, "tx_секрет второй");
}

TEST(SecretCredentialStore, AccountsAndSchemasAreSeparate) {
  SecretCredentialStore ours("ru.glenvarrow.terranox.test");
  SecretCredentialStore other("ru.glenvarrow.terranox.other-test");
  const std::string a = fresh_account();
  const std::string b = fresh_account();
  ASSERT_TRUE(ours.keep(a, "one").ok);
  EXPECT_FALSE(ours.read(b).secret.has_value());
  EXPECT_FALSE(other.read(a).secret.has_value());
}

}  // namespace
}  // namespace terranox_desktop_lib::platform::gtk
