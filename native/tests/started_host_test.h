#pragma once
// A display test's fixture: the test host started in its own sandbox and
// ready, or the test skipped where there is no display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "host_process.h"

namespace terranox_tests {

class StartedHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    host_ = std::make_unique<HostProcess>(TERRANOX_TEST_HOST, sandbox_);
    ASSERT_TRUE(host_->wait_ready()) << output();
  }

  std::string output() const { return host_ ? host_->output() : std::string(); }

  Sandbox sandbox_;
  std::unique_ptr<HostProcess> host_;
};

}  // namespace terranox_tests
