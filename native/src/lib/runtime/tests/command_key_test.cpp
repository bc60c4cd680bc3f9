/*
 * Checks that parse_command_key splits "plugin:<service>|<command>" into its two parts and that
 * make_command_key builds that same form back.
 */
#include "runtime/command_key.h"

#include <gtest/gtest.h>

namespace terranox_desktop_lib::runtime {
namespace {

TEST(CommandKey, SplitsServiceAndCommand) {
  const auto key = parse_command_key("plugin:http|fetch_read_body");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->service, "http");
  EXPECT_EQ(key->command, "fetch_read_body");
  EXPECT_EQ(make_command_key("store", "get"), "plugin:store|get");
}

TEST(CommandKey, RejectsMalformedKeys) {
  // An empty service or command, a missing prefix or bar, and a prefix in other case all fail to
  // parse.
  for (const char* text : {"", "plugin:", "plugin:http", "plugin:|fetch", "plugin:http|", "http|fetch", "Plugin:http|x"}) {
    EXPECT_FALSE(parse_command_key(text)) << text;
  }
}

}  // namespace
}  // namespace terranox_desktop_lib::runtime
