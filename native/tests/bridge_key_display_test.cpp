// The bridge's run key through the real application: a call without it is
// turned away on its headers alone, before any of its body is read.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "started_host_test.h"

namespace terranox_tests {
namespace {

using nlohmann::json;

class BridgeKeyDisplayTest : public StartedHostTest {};

// The test host reports every body the bridge reads: a forged call's never
// is, however large, while a call with the key that follows has its own read.
TEST_F(BridgeKeyDisplayTest, AWrongKeyIsAnsweredWithoutReadingTheBody) {
  const json forged = host_->eval(R"(
    const body = new Blob([new Uint8Array(8 * 1024 * 1024).fill(0x5b)]);
    const res = await fetch("terranox://localhost/__ipc__/plugin%3Afs%7Cwrite_text_file", {
      method: "POST", body,
      headers: { "Content-Type": "application/json", "x-terranox-ipc-key": "0".repeat(64) } });
    return { status: res.status, body: await res.text() };
  )");
  ASSERT_TRUE(forged["ok"]) << forged.dump() << "\n" << output();
  EXPECT_EQ(forged["value"]["status"], 403);
  EXPECT_EQ(forged["value"]["body"], "");

  const json version = host_->eval(R"(return await window.__TERRANOX_IPC__.invoke("plugin:app|version", {});)");
  ASSERT_TRUE(version["ok"]) << version.dump();
  EXPECT_EQ(version["value"], "0.1.2");

  // Reports come in call order, so the forged call's would come first.
  std::vector<std::string> read;
  while (read.empty() || read.back() != "plugin:app|version") {
    auto next = host_->wait_event("body-read");
    ASSERT_TRUE(next.has_value()) << "no body read reported for the version call\n" << output();
    read.push_back(*next);
  }
  EXPECT_EQ(std::count(read.begin(), read.end(), "plugin:fs|write_text_file"), 0) << output();
}

// A body no read could finish: a tebibyte, made of one 64 MiB piece over
// and over, so nothing holds it whole. A bridge that read any of it before
// the key check would not answer within the wait, whatever it reports.
TEST_F(BridgeKeyDisplayTest, AWrongKeyIsAnsweredBeforeABodyThatNeverEnds) {
  const json forged = host_->eval(R"(
    const piece = new Blob([new Uint8Array(64 * 1024 * 1024).fill(0x5b)]);
    const body = new Blob(new Array(16 * 1024).fill(piece));
    const res = await fetch("terranox://localhost/__ipc__/plugin%3Afs%7Cwrite_text_file", {
      method: "POST", body,
      headers: { "Content-Type": "application/json", "x-terranox-ipc-key": "0".repeat(64) } });
    return { status: res.status, body: await res.text(), size: body.size };
  )", HostProcess::Seconds(20));
  ASSERT_TRUE(forged["ok"]) << forged.dump() << "\n" << output();
  EXPECT_EQ(forged["value"]["size"], std::int64_t{1} << 40);
  EXPECT_EQ(forged["value"]["status"], 403);
  EXPECT_EQ(forged["value"]["body"], "");
}

}  // namespace
}  // namespace terranox_tests
