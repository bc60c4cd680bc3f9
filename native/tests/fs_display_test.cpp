// The file-system service under Xvfb, called by the page as a script would
// call it: what the URL parser folds is judged as the parser sees it, and
// what a killed write left behind goes at the next write.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "host_process.h"

namespace terranox_tests {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class FsDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fs::create_directories(documents() / "a");
    fs::create_directories(downloads());
    std::ofstream(documents() / "x") << "outside a";
    host_ = std::make_unique<HostProcess>(TERRANOX_TEST_HOST, sandbox_);
    ASSERT_TRUE(host_->wait_ready()) << host_->output();
  }

  fs::path documents() const { return sandbox_.home() / "Documents"; }
  fs::path downloads() const { return sandbox_.home() / "Downloads"; }

  // Each path read by "plugin:fs|read_file": its text, or the refusal.
  json read_each(const json& paths) {
    const json answer = host_->eval(R"(
      const read = async (path) => {
        try {
          const bytes = await window.__TERRANOX_IPC__.invoke("plugin:fs|read_file", { path });
          return "read: " + new TextDecoder().decode(bytes instanceof ArrayBuffer ? bytes : new Uint8Array(bytes));
        } catch (e) { return typeof e === "string" ? e : "not a string: " + e; }
      };
      const out = [];
      for (const path of )" + paths.dump() + R"() out.push(await read(path));
      return out;
    )");
    EXPECT_TRUE(answer["ok"]) << answer.dump() << "\n" << host_->output();
    return answer["value"];
  }

  Sandbox sandbox_;
  std::unique_ptr<HostProcess> host_;
};

TEST_F(FsDisplayTest, ADotDotSplitByATabOrALineFeedIsRefusedAsAPlainOne) {
  const std::string url = "file://" + documents().string();
  const json paths = {url + "/a/../x", url + "/a/.\t./x", url + "/a/.\n./x", url + "/a/\r..\r/x", url + "/x"};
  const std::string traverse = "cannot traverse directory, rewrite the path without the use of `../`";
  EXPECT_EQ(read_each(paths), json::array({traverse, traverse, traverse, traverse, "read: outside a"}));
}

TEST_F(FsDisplayTest, AFolderReadSaysWhyAndAWriteTakesAKilledWritesLeftoverAway) {
  EXPECT_EQ(read_each(json::array({documents().string()})),
            json::array({"failed to open file at path: " + documents().string() + " with error: Is a directory"}));

  const fs::path report = downloads() / "report.pdf";
  const fs::path leftover = downloads() / ".report.pdf.tmp-5f0e3a9c11d2";
  std::ofstream(report) << "whole";
  std::ofstream(leftover) << std::string(1 << 20, 'p');
  const json written = host_->eval(R"(
    await window.__TERRANOX_IPC__.invoke("plugin:fs|write_file", new Uint8Array([37, 80, 68, 70]),
        { headers: { path: encodeURIComponent()" + json(report.string()).dump() + R"(), options: "{}" } });
    return "written";
  )");
  EXPECT_EQ(written["value"], "written") << written.dump();
  EXPECT_EQ(read_text(report), "%PDF");
  EXPECT_FALSE(fs::exists(leftover));
}

}  // namespace
}  // namespace terranox_tests
