#pragma once
// Drives the page inside the test host the way a user does: typing goes
// through input events, buttons are clicked by their label, and what the
// user would read is awaited with a bounded poll.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "host_process.h"

namespace terranox_e2e {

class PageDriver {
 public:
  explicit PageDriver(terranox_tests::HostProcess& host) : host_(host) {}

  // Runs an async function body with the helpers below in scope; its value.
  testing::AssertionResult run(const std::string& body, nlohmann::json* value = nullptr);

  // What the window shows as text (blanks of any kind as plain spaces).
  std::string visible_text();

  testing::AssertionResult wait_text(const std::string& text, int timeout_ms = 10000);
  // The main area's title.
  testing::AssertionResult wait_heading(const std::string& text, int timeout_ms = 10000);
  // Sets a field's whole content as typing it would, with an input event.
  testing::AssertionResult type(const std::string& selector, const std::string& text);
  // Clicks the enabled button whose label is `label`, once there is one.
  testing::AssertionResult click_button(const std::string& label);
  // Clicks the element matching `selector` whose text is `text`.
  testing::AssertionResult click(const std::string& selector, const std::string& text);

 private:
  terranox_tests::HostProcess& host_;
};

std::string js_string(const std::string& text);

}  // namespace terranox_e2e
