// The file-system service under Xvfb, called by the page as a script would
// call it: what the URL parser folds is judged as the parser sees it, and
// what a killed write left behind goes at the next write.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

  // Each path given to `call` (a page expression of `path` and `ipc`):
  // "done", or the refusal.
  json answer_each(const std::string& call, const json& paths) {
    const json answer = host_->eval(R"(
      const ipc = window.__TERRANOX_IPC__;
      const out = [];
      for (const path of )" + paths.dump() + R"() {
        try { await )" + call + R"(; out.push("done"); }
        catch (e) { out.push(typeof e === "string" ? e : "not a string: " + e); }
      }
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

// Links planted in a granted folder and in the temporary folder, which any
// local user can write to: where the system would not get out of the scope
// through them, nor does a read or a write; a link that stays inside works.
TEST_F(FsDisplayTest, LinksInAGrantedFolderLeadNowhereOutsideIt) {
  const fs::path hidden = sandbox_.home() / ".outside";
  fs::create_directories(hidden);
  std::ofstream(hidden / "secret.txt") << "hidden secret";
  std::ofstream(sandbox_.elsewhere() / "secret.txt") << "secret";
  for (const fs::path& folder : {documents(), sandbox_.tmp()}) {
    SCOPED_TRACE(folder);
    fs::create_directories(folder / "sub");
    fs::create_directories(folder / "kept");
    std::ofstream(folder / "kept/f.txt") << "inside";
    for (const auto& [name, target] : std::vector<std::pair<std::string, fs::path>>{
             {"trick", "nonexist/../esc"},
             {"esc", sandbox_.elsewhere()},
             {"trick3", "nonexist/../etclink"},
             {"etclink", "/etc"},
             {"chain1", "chain2"},
             {"chain2", "sub/../chain3"},
             {"chain3", "nonexist/../hidden"},
             {"hidden", hidden},
             {"inside", "sub/../kept"}}) {
      fs::create_symlink(target, folder / name);
    }
    const auto in = [&](const char* path) { return (folder / path).string(); };
    const auto forbidden = [](const std::string& path) { return "forbidden path: " + path; };

    EXPECT_EQ(read_each({in("trick/secret.txt"), in("trick3/passwd"), in("chain1/secret.txt"),
                         in("hidden/secret.txt"), in("inside/f.txt")}),
              json::array({forbidden(in("trick/secret.txt")), forbidden(in("trick3/passwd")),
                           forbidden(in("chain1/secret.txt")), forbidden(in("hidden/secret.txt")), "read: inside"}));
    const std::string write = R"(ipc.invoke("plugin:fs|write_file", new Uint8Array([120]),
        { headers: { path: encodeURIComponent(path), options: "{}" } }))";
    EXPECT_EQ(answer_each(write, {in("trick/new.txt"), in("chain1/new.txt"), in("inside/new.txt")}),
              json::array({forbidden(in("trick/new.txt")), forbidden(in("chain1/new.txt")), "done"}));
    EXPECT_EQ(read_text(folder / "kept/new.txt"), "x");
    EXPECT_EQ(answer_each(R"(ipc.invoke("plugin:opener|open_path", { path }))", {in("trick/secret.txt")}),
              json::array({"Not allowed to open path " + in("trick/secret.txt")}));
  }
  EXPECT_FALSE(fs::exists(sandbox_.elsewhere() / "new.txt"));
  EXPECT_FALSE(fs::exists(hidden / "new.txt"));
}

// No path the system takes is longer than 4095 bytes: a longer one is
// refused at once, and one just short of it, of two thousand parts, is
// answered as any other.
TEST_F(FsDisplayTest, PathsLongerThanTheSystemTakesAreRefusedAtOnce) {
  std::string longest = documents().string();
  while (longest.size() + 2 <= 4095) longest += "/a";
  longest.resize(4095, 'b');
  std::string many_parts = documents().string();
  for (int i = 0; i < 20000; ++i) many_parts += "/a";
  const auto too_long = [](std::size_t bytes) {
    return "path too long: " + std::to_string(bytes) + " bytes, more than the system's limit of 4095";
  };
  EXPECT_EQ(read_each({longest, longest + "b", many_parts}),
            json::array({"failed to open file at path: " + longest + " with error: No such file or directory",
                         too_long(4096), too_long(many_parts.size())}));
  EXPECT_EQ(answer_each(R"(ipc.invoke("plugin:opener|open_path", { path }))", {many_parts}),
            json::array({too_long(many_parts.size())}));
}

}  // namespace
}  // namespace terranox_tests
