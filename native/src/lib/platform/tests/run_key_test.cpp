/*
 * Checks that make_run_key gives 64 lowercase hex characters (256 bits) and a different key on
 * each call.
 */
#include "platform/run_key.h"

#include <gtest/gtest.h>

namespace terranox_desktop_lib::platform {
namespace {

TEST(RunKey, Is256BitsOfHexAndFreshEachTime) {
  const std::string a = make_run_key();
  const std::string b = make_run_key();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace terranox_desktop_lib::platform
