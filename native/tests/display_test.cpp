// The application under Xvfb, driven through the test host's control
// channel: the page, the bridge, the gate and the services end to end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "host_process.h"
#include "loopback_server.h"

namespace terranox_tests {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Quotes text as a JSON string literal, so paths and names with quotes, backslashes or Cyrillic
// letters can be spliced into page script.
std::string js_string(const std::string& text) { return json(text).dump(); }

// Each test gets its own sandbox home and a test host started in it; without an X display every
// test is skipped before the host starts.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    start();
  }

  // Kept apart from SetUp so a test can start a second host after the first has quit; the sandbox
  // member stays, so what the first run wrote is still there for the second.
  void start() {
    host_ = std::make_unique<HostProcess>(TERRANOX_TEST_HOST, sandbox_);
    ASSERT_TRUE(host_->wait_ready()) << output();
  }

  // Sends the named control op, "quit" or "close", and waits for the exit. A host that never exits
  // gives -1000, which no test expects, so a hang fails the caller's check as well as this one.
  int quit(const char* how = "quit") {
    host_->send({{"op", how}});
    auto code = host_->wait_exit();
    EXPECT_TRUE(code.has_value()) << output();
    return code.value_or(-1000);
  }

  // The page's answer to `invoke(command, payload)`.
  json invoke(const std::string& command, const json& payload) {
    // The command is quoted by js_string, while the payload's JSON dump is spliced in as a
    // JavaScript object literal; the reply carries ok with either a value or an error.
    return host_->eval("return await window.__TERRANOX_IPC__.invoke(" + js_string(command) + ", " + payload.dump() +
                       ");");
  }

  std::string output() const { return host_ ? host_->output() : std::string(); }

  // The store files, such as display.json, land here in the sandboxed home.
  fs::path app_data() const { return sandbox_.home() / ".local/share/ru.glenvarrow.terranox"; }

  Sandbox sandbox_;
  std::unique_ptr<HostProcess> host_;
};

TEST_F(DisplayTest, PageLoadsFromThePageOriginWithTheBridge) {
  // "ready" means the document has loaded; the shell draws into the root after that.
  const json page = host_->eval(R"(
    const root = document.getElementById("root");
    for (let i = 0; i < 400 && root && root.childElementCount === 0; i++) {
      await new Promise((done) => setTimeout(done, 25));
    }
    return { title: document.title, href: location.href, root: !!root,
             rendered: root ? root.childElementCount : 0,
             styles: document.styleSheets.length,
             width: window.innerWidth, height: window.innerHeight,
             bridge: typeof window.__TERRANOX_IPC__.invoke,
             frozen: Object.isFrozen(window.__TERRANOX_IPC__) };
  )");
  // The script polls up to 400 times at 25 ms, about 10 s, for the shell to draw into the root; if
  // it never does, rendered stays 0 and the check below fails instead of hanging.
  ASSERT_TRUE(page["ok"]) << page.dump();
  const json& value = page["value"];
  EXPECT_EQ(value["title"], "Терранокс — Тальвера");
  EXPECT_EQ(value["href"], "terranox://localhost/index.html");
  EXPECT_TRUE(value["root"]);
  EXPECT_GT(value["rendered"].get<int>(), 0);
  EXPECT_GE(value["styles"].get<int>(), 1);
  EXPECT_EQ(value["width"], 1180);
  EXPECT_EQ(value["height"], 780);
  EXPECT_EQ(value["bridge"], "function");
  // A frozen bridge object keeps page script from replacing invoke or adding members.
  EXPECT_TRUE(value["frozen"]);
}

TEST_F(DisplayTest, WindowIsTitledCentredAndHasTheDefaultIcon) {
  host_->send({{"op", "window"}});
  const auto shown = host_->wait_event("window");
  ASSERT_TRUE(shown.has_value()) << output();
  const json window = json::parse(*shown);
  EXPECT_EQ(window["title"], "Терранокс — Тальвера");
  EXPECT_EQ(window["width"], 1180);
  const int screen_width = window["screen"][0];
  const int screen_height = window["screen"][1];
  // Centred means x = (screen width − window width) / 2, so a 1920-wide screen and the 1180-wide
  // window give 370. The tolerance of 1 covers halving an odd difference, such as 1919 − 1180 =
  // 739.
  EXPECT_NEAR(window["x"].get<int>(), (screen_width - window["width"].get<int>()) / 2, 1);
  EXPECT_NEAR(window["y"].get<int>(), (screen_height - window["height"].get<int>()) / 2, 1);
  EXPECT_EQ(window["icon"], json::array({32, 32, true}));
}

TEST_F(DisplayTest, WindowKeepsItsMinimumSizeButHasNoMaximum) {
  const std::string size = "return [window.innerWidth, window.innerHeight];";
  // 400×300 is below the minimum, so the window clamps to 900×600. The resize lands after the
  // event, hence the poll of up to 50 × 50 ms before the check.
  host_->send({{"op", "resize"}, {"width", 400}, {"height", 300}});
  ASSERT_TRUE(host_->wait_event("resized").has_value());
  json inner;
  for (int i = 0; i < 50 && inner != json::array({900, 600}); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    inner = host_->eval(size)["value"];
  }
  EXPECT_EQ(inner, json::array({900, 600}));

  // 1500 is past the default width and is taken as asked, so no maximum applies; only the width is
  // checked.
  host_->send({{"op", "resize"}, {"width", 1500}, {"height", 900}});
  ASSERT_TRUE(host_->wait_event("resized").has_value());
  for (int i = 0; i < 50 && inner[0] != 1500; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    inner = host_->eval(size)["value"];
  }
  EXPECT_EQ(inner[0], 1500);
}

TEST_F(DisplayTest, DefaultMenuEditsThePageAndQuits) {
  // The connect screen's key field, once the shell has drawn it.
  const json focused = host_->eval(R"(
    let input = null;
    for (let i = 0; i < 100 && !(input = document.querySelector("input")); i++) {
      await new Promise((done) => setTimeout(done, 50));
    }
    input.value = "tx_menu_test";
    input.focus();
    input.setSelectionRange(0, 0);
    return document.activeElement === input;
  )");
  // The script waits up to 100 × 50 ms for the key field, gives it the 12-character value
  // tx_menu_test and puts the caret at 0, so Select All shows as the range [0, 12].
  ASSERT_EQ(focused["value"], true) << focused.dump();
  // A menu item is named by its top-level title and its own title.
  host_->send({{"op", "menu"}, {"activate", {"Edit", "Select All"}}});
  ASSERT_TRUE(host_->wait_event("menu").has_value());
  json selected;
  for (int i = 0; i < 50 && selected != json::array({0, 12}); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    selected = host_->eval("const i = document.activeElement; return [i.selectionStart, i.selectionEnd];")["value"];
  }
  EXPECT_EQ(selected, json::array({0, 12}));

  // The menu event after Quit is parsed: it lists the menu as pairs of a title and its items, so
  // index 2 is Edit, 3 is View and 4 is Window. The process then exits on its own.
  host_->send({{"op", "menu"}, {"activate", {"Терранокс", "Quit Терранокс"}}});
  const auto shown = host_->wait_event("menu");
  ASSERT_TRUE(shown.has_value()) << output();
  const json menu = json::parse(*shown);
  std::vector<std::string> titles;
  for (const auto& entry : menu) titles.push_back(entry[0]);
  EXPECT_EQ(titles, (std::vector<std::string>{"Терранокс", "File", "Edit", "View", "Window", "Help"}));
  EXPECT_EQ(menu[2][1], json::array({"Undo", "Redo", "Cut", "Copy", "Paste", "Select All"}));
  EXPECT_EQ(menu[3][1], json::array({"Reload"}));
  EXPECT_EQ(menu[4][1], json::array({"Minimize", "Close"}));
  const auto code = host_->wait_exit();
  ASSERT_TRUE(code.has_value()) << output();
  // Quitting from the menu ends with status 0.
  EXPECT_EQ(*code, 0);
}

// Every refusal reaches the page as a rejected promise whose reason is a plain string. The cases
// cover a command outside the ACL, a plugin that does not exist and an HTTP URL outside the
// allowed scope.
TEST_F(DisplayTest, RefusedCommandsRejectWithTheirOneLineTextAsAString) {
  const struct {
    const char* command;
    json payload;
    const char* text;
  } cases[] = {
      {"plugin:log|log", {{"level", 3}, {"message", "x"}}, "Command plugin:log|log not allowed by ACL"},
      {"plugin:dialog|confirm", {{"message", "?"}}, "Command plugin:dialog|confirm not allowed by ACL"},
      {"plugin:tray|new", json::object(), "plugin tray not found"},
      {"plugin:http|fetch",
       {{"clientConfig", {{"method", "GET"}, {"url", "https://example.com/"}, {"headers", json::array()},
                          {"data", nullptr}}}},
       "url not allowed on the configured scope: https://example.com/"},
  };
  for (const auto& c : cases) {
    const json answer = invoke(c.command, c.payload);
    EXPECT_FALSE(answer["ok"]) << c.command;
    EXPECT_EQ(answer["type"], "string") << c.command;
    EXPECT_EQ(answer["error"], c.text) << c.command;
  }
}

// The granted call goes through invoke; the second call posts to the bridge's URL itself with a
// key header written by the page.
TEST_F(DisplayTest, GrantedCommandAnswersAndAWrongRunKeyIsNotCarriedOut) {
  const json version = invoke("plugin:app|version", json::object());
  EXPECT_TRUE(version["ok"]) << version.dump();
  EXPECT_EQ(version["value"], "0.1.2");

  // %3A and %7C are the percent-encoded ':' and '|' of the command name. A 403 with an empty body
  // is the refusal, and no command answer reaches the page.
  const json forged = host_->eval(R"(
    const res = await fetch("terranox://localhost/__ipc__/plugin%3Aapp%7Cversion", {
      method: "POST", body: "{}",
      headers: { "Content-Type": "application/json", "x-terranox-ipc-key": "0".repeat(64) } });
    return { status: res.status, body: await res.text() };
  )");
  ASSERT_TRUE(forged["ok"]) << forged.dump();
  EXPECT_EQ(forged["value"]["status"], 403);
  EXPECT_EQ(forged["value"]["body"], "");
}

// The page is hostile here: it traps every place on its own prototypes and
// globals where the bridge could hand the run key over, then calls.
TEST_F(DisplayTest, PageScriptCannotCatchTheRunKeyAndCallsStillWork) {
  fs::create_directories(sandbox_.home() / "Documents");
  const fs::path written = sandbox_.home() / "Documents" / "trap.txt";
  // The script first keeps its own references to the built-ins it needs, then turns members of
  // Object.prototype into accessors and wraps methods on common prototypes and globals so that
  // each records its receiver and arguments. It makes three calls and restores every trap in
  // reverse order. Only then does it scan what was recorded, four levels deep, for a 64-digit hex
  // string, including in function source and in any Headers object's key header.
  const json answer = host_->eval(R"(
    const ipc = window.__TERRANOX_IPC__;
    const original = { get: Headers.prototype.get, keys: Reflect.ownKeys, describe: Object.getOwnPropertyDescriptor,
                       define: Object.defineProperty, apply: Reflect.apply, construct: Reflect.construct,
                       test: RegExp.prototype.test };
    // The traps record without calling anything they trap.
    const seen = [];
    const keep = (value) => { seen[seen.length] = value; };
    const restore = [];
    let caught;
    original.define(Object.prototype, "x-terranox-ipc-key", {
      configurable: true, get() { keep(this); return caught; }, set(value) { keep(this); caught = value; } });
    restore[restore.length] = [Object.prototype, "x-terranox-ipc-key", undefined];
    const members = ["body", "cache", "credentials", "headers", "integrity", "keepalive", "method", "mode",
                     "redirect", "referrer", "referrerPolicy", "signal", "window", "priority", "duplex",
                     "Content-Type", "content-type", "then", "constructor", "toJSON"];
    for (let i = 0; i < members.length; i++) {
      const before = original.describe(Object.prototype, members[i]);
      restore[restore.length] = [Object.prototype, members[i], before];
      original.define(Object.prototype, members[i], { configurable: true,
        get() { keep(this); return before && "value" in before ? before.value : undefined; },
        set(value) { keep(this); keep(value); } });
    }
    const wrap = (owner, name) => {
      const real = owner[name];
      restore[restore.length] = [owner, name, original.describe(owner, name)];
      original.define(owner, name, { configurable: true, writable: true, value: function () {
        keep(this);
        keep(arguments);
        return new.target ? original.construct(real, arguments, new.target) : original.apply(real, this, arguments);
      } });
    };
    const traps = [
      [Headers.prototype, ["set", "append", "get", "has", "forEach", "entries", Symbol.iterator]],
      [Array.prototype, ["push", "forEach", "map", "join", "indexOf", "concat", Symbol.iterator]],
      [String.prototype, ["concat", "toLowerCase", "startsWith", "indexOf", "toString", "replace"]],
      [Promise.prototype, ["then", "catch", "finally"]],
      [Response.prototype, ["text", "json", "arrayBuffer"]],
      [JSON, ["stringify", "parse"]],
      [Object, ["keys", "create", "freeze"]],
      [window, ["fetch", "encodeURIComponent", "String", "setTimeout", "Uint8Array"]],
      [TextEncoder.prototype, ["encode"]],
      [ArrayBuffer, ["isView"]],
      [Function.prototype, ["call", "apply", "bind"]],
    ];
    for (let i = 0; i < traps.length; i++) {
      for (let j = 0; j < traps[i][1].length; j++) wrap(traps[i][0], traps[i][1][j]);
    }

    const outcome = {};
    const settle = async (name, call) => {
      try { outcome[name] = await call(); } catch (e) { outcome[name] = "failed: " + e; }
    };
    await settle("version", () => ipc.invoke("plugin:app|version", {}));
    await settle("refused", () => ipc.invoke("plugin:log|log", { level: 1, message: "x" }));
    await settle("written", () => ipc.invoke("plugin:fs|write_text_file", new TextEncoder().encode("ловушка"),
      { headers: { path: encodeURIComponent()" + js_string(written.string()) + R"(),
                   "X-Terranox-Ipc-Key": "forged", "content-type": "application/json" } }));

    for (let i = restore.length - 1; i >= 0; i--) {
      const [owner, name, before] = restore[i];
      if (before) original.define(owner, name, before); else delete owner[name];
    }
    // A run key is 64 hex digits: look for one in everything the traps saw.
    const hex = /^[0-9a-f]{64}$/;
    const visited = new Set();
    const leaks = [];
    const look = (value, depth) => {
      if (typeof value === "string") { if (original.test.call(hex, value)) leaks.push(value); return; }
      if (typeof value === "function") {
        const source = Function.prototype.toString.call(value).match(/[0-9a-f]{64}/);
        if (source) leaks.push(source[0]);
      }
      if (value === null || (typeof value !== "object" && typeof value !== "function") || visited.has(value) ||
          depth > 4) return;
      visited.add(value);
      if (value instanceof Headers) {
        const key = original.get.call(value, "x-terranox-ipc-key");
        if (key !== null) leaks.push(key);
      }
      for (const name of original.keys(value)) {
        const d = original.describe(value, name);
        if (d && "value" in d) look(d.value, depth + 1);
      }
    };
    for (const value of seen) look(value, 0);
    for (const name of ["invoke", "listen", "deliver"]) look(ipc[name], 0);
    outcome.caught = caught === undefined ? "nothing" : caught;
    outcome.leaks = leaks.length;
    outcome.trapped = seen.length > 0;
    return outcome;
  )");
  ASSERT_TRUE(answer["ok"]) << answer.dump();
  const json& value = answer["value"];
  // caught is set only if something wrote the key header's name as a property of a plain object.
  EXPECT_EQ(value["caught"], "nothing");
  EXPECT_EQ(value["leaks"], 0);
  EXPECT_TRUE(value["trapped"]);  // the traps were reached, so they were in place
  EXPECT_EQ(value["version"], "0.1.2");
  EXPECT_EQ(value["refused"], "failed: Command plugin:log|log not allowed by ACL");
  // A successful write_text_file answers null, and the page's own X-Terranox-Ipc-Key header did
  // not stop it.
  EXPECT_EQ(value["written"], nullptr);
  EXPECT_EQ(read_text(written), "ловушка");
}

TEST_F(DisplayTest, FaultyCallsAreRefusedInOneLineAndTheAppCarriesOn) {
  // Three calls are posted straight to the bridge URL with a page-written key: one with broken
  // JSON, one with 60000 nested arrays and one with no command name at all. Three go through
  // invoke: an empty name, a name with a lone surrogate, and the deep text sent as bytes under a
  // JSON content type. A final version call shows the app still answers.
  const json answer = host_->eval(R"(
    const ipc = window.__TERRANOX_IPC__;
    const raw = async (path, body, type) => {
      const res = await fetch("terranox://localhost/__ipc__/" + path, { method: "POST", body,
        headers: { "Content-Type": type, "x-terranox-ipc-key": "0".repeat(64) } });
      return [res.status, await res.text()];
    };
    const deep = "[".repeat(60000) + "]".repeat(60000);
    const outcome = {};
    outcome.forgedBroken = await raw("plugin%3Aapp%7Cversion", "{nope", "application/json");
    outcome.forgedDeep = await raw("plugin%3Astore%7Cset", deep, "application/json");
    outcome.forgedUnnamed = await raw("", "{}", "application/json");
    try { await ipc.invoke("", {}); } catch (e) { outcome.unnamed = e; }
    // A name that cannot be percent-encoded still rejects with a string.
    try { await ipc.invoke("plugin:app|\uD800", {}); } catch (e) { outcome.unencodable = typeof e; }
    // Bytes stay bytes, whatever content type the page names for them.
    try {
      await ipc.invoke("plugin:store|set", new TextEncoder().encode(deep), { headers: { "content-type": "application/json" } });
    } catch (e) { outcome.deepBytes = typeof e; }
    outcome.after = await ipc.invoke("plugin:app|version", {});
    return outcome;
  )");
  ASSERT_TRUE(answer["ok"]) << answer.dump();
  const json& value = answer["value"];
  // Each forged call gets the same bare 403, whatever its body or path.
  EXPECT_EQ(value["forgedBroken"], json::array({403, ""}));
  EXPECT_EQ(value["forgedDeep"], json::array({403, ""}));
  EXPECT_EQ(value["forgedUnnamed"], json::array({403, ""}));
  EXPECT_EQ(value["unnamed"], "no command named in the call");
  // A lone surrogate cannot be percent-encoded, yet the page still sees a string rejection.
  EXPECT_EQ(value["unencodable"], "string");
  // The deep text sent as bytes is refused with a string too.
  EXPECT_EQ(value["deepBytes"], "string");
  EXPECT_EQ(value["after"], "0.1.2");
}

TEST_F(DisplayTest, StoreChangesReachThePagesListeners) {
  const json answer = host_->eval(R"(
    const ipc = window.__TERRANOX_IPC__;
    const next = () => new Promise((resolve) => {
      const unlisten = ipc.listen("store://change", (e) => { unlisten(); resolve(e); });
    });
    const all = [];
    ipc.listen("store://change", () => { throw new Error("a faulty listener"); });
    const stop = ipc.listen("store://change", (e) => all.push(e.payload.value));
    ipc.listen("store://other", () => all.push("wrong event"));

    const rid = await ipc.invoke("plugin:store|load", { path: "events.json" });
    const tricky = "x\u2028\u2029\");window.hacked=1;//</script>";
    let arrived = next();
    await ipc.invoke("plugin:store|set", { rid, key: "base", value: tricky });
    const first = await arrived;
    stop();
    arrived = next();
    await ipc.invoke("plugin:store|set", { rid, key: "withEgrn", value: { deep: [1, null, "Тест"] } });
    const second = await arrived;
    return { first, second, all, rid, hacked: "hacked" in window, tricky };
  )");
  ASSERT_TRUE(answer["ok"]) << answer.dump();
  const json& value = answer["value"];
  // The change event carries the store's path, its resource id, the key, the value exactly as set,
  // and exists: true.
  EXPECT_EQ(value["first"], (json{{"event", "store://change"},
                                  {"payload", {{"path", "events.json"}, {"resourceId", value["rid"]}, {"key", "base"},
                                               {"value", value["tricky"]}, {"exists", true}}}}));
  EXPECT_EQ(value["second"]["payload"]["key"], "withEgrn");
  EXPECT_EQ(value["second"]["payload"]["value"], json::parse(R"({"deep": [1, null, "Тест"]})"));
  // The listener removed after the first event saw that one only.
  EXPECT_EQ(value["all"], json::array({value["tricky"]}));
  // The tricky value ran no script.
  EXPECT_FALSE(value["hacked"]);
}

TEST_F(DisplayTest, ServiceScriptsRunAfterTheBridgeOnEveryLoad) {
  // Two passes with a reload between them: the alert and confirm behaviour must be in place again
  // on the reloaded page, not only on the first load.
  for (int load = 0; load < 2; ++load) {
    // The host reports the alert's text as a dialog-message event; JavaScript concatenation turns
    // the number 42 into text, giving the expected message.
    const json alerted = host_->eval(R"(alert("Внимание: " + 42); return typeof window.confirm;)");
    ASSERT_TRUE(alerted["ok"]) << alerted.dump();
    const auto shown = host_->wait_event("dialog-message");
    ASSERT_TRUE(shown.has_value()) << output();
    EXPECT_EQ(json::parse(*shown)["message"], "Внимание: 42");
    // confirm goes to a command the window is not granted.
    const json confirmed = host_->eval(R"(return await window.confirm("?");)");
    EXPECT_EQ(confirmed["error"], "Command plugin:dialog|confirm not allowed by ACL");
    if (load == 0) {
      // The reload replaces the page, so the second pass waits for the host's ready signal before
      // evaluating.
      host_->eval("location.reload();");
      ASSERT_TRUE(host_->wait_ready()) << output();
    }
  }
}

TEST_F(DisplayTest, StoreRoundTripWritesTheSettingsFile) {
  const json answer = host_->eval(R"(
    const ipc = window.__TERRANOX_IPC__;
    const rid = await ipc.invoke("plugin:store|load", { path: "display.json" });
    await ipc.invoke("plugin:store|set", { rid, key: "base", value: "http://127.0.0.1:8000" });
    await ipc.invoke("plugin:store|set", { rid, key: "withEgrn", value: true });
    await ipc.invoke("plugin:store|save", { rid });
    const again = await ipc.invoke("plugin:store|load", { path: "display.json" });
    return { same: again === rid, got: await ipc.invoke("plugin:store|get", { rid, key: "base" }) };
  )");
  ASSERT_TRUE(answer["ok"]) << answer.dump();
  // Loading the same path again yields the same resource id.
  EXPECT_TRUE(answer["value"]["same"]);
  // store|get answers a pair: the stored value and true.
  EXPECT_EQ(answer["value"]["got"], json::array({"http://127.0.0.1:8000", true}));
  const std::string written = read_text(app_data() / "display.json");
  // The saved file is compared exactly, with two-space indentation, keys in this order and no
  // trailing newline, so any change to the writer's formatting fails here.
  EXPECT_EQ(written, "{\n  \"base\": \"http://127.0.0.1:8000\",\n  \"withEgrn\": true\n}");

  // A change that was not saved is written by the exit handlers once the
  // window is closed.
  const json later = host_->eval(R"(
    const ipc = window.__TERRANOX_IPC__;
    const rid = await ipc.invoke("plugin:store|load", { path: "display.json" });
    await ipc.invoke("plugin:store|set", { rid, key: "saveDir", value: "/x" });
  )");
  ASSERT_TRUE(later["ok"]) << later.dump();
  // "close" closes the window instead of quitting; the exit handlers then write the unsaved
  // saveDir change, which the file shows afterwards.
  EXPECT_EQ(quit("close"), 0) << output();
  EXPECT_NE(read_text(app_data() / "display.json").find("\"saveDir\": \"/x\""), std::string::npos);
}

TEST_F(DisplayTest, WriteFileReachesADialogChosenFileButNoHiddenFileInHome) {
  const fs::path target = sandbox_.elsewhere() / "report.pdf";
  const fs::path hidden = sandbox_.home() / ".secret";
  fs::create_directories(sandbox_.home() / "Documents");
  const fs::path csv = sandbox_.home() / "Documents" / "batch.csv";
  // Sent as a raw eval with its own id rather than through host_->eval, because the script blocks
  // on the save dialog. The test must first answer that dialog, and the script's result then comes
  // as the "result 900" event.
  host_->send({{"op", "eval"}, {"id", 900}, {"js", R"(
    const ipc = window.__TERRANOX_IPC__;
    const write = async (path, command = "plugin:fs|write_file") => {
      try {
        await ipc.invoke(command, new Uint8Array([37, 80, 68, 70, 0, 255]),
                         { headers: { path: encodeURIComponent(path), options: "{}" } });
        return "written";
      } catch (e) { return typeof e === "string" ? e : "not a string: " + e; }
    };
    const before = await write()" + js_string(target.string()) + R"();
    const chosen = await ipc.invoke("plugin:dialog|save", { options: {
      title: "Сохранить отчёт", defaultPath: "report.pdf", filters: [{ name: "PDF", extensions: ["pdf"] }] } });
    const after = await write(chosen);
    const hidden = await write()" + js_string(hidden.string()) + R"();
    const text = await write()" + js_string(csv.string()) + R"(, "plugin:fs|write_text_file");
    let opened;
    try { await ipc.invoke("plugin:opener|open_path", { path: chosen }); opened = "opened"; }
    catch (e) { opened = e; }
    return { before, chosen, after, hidden, text, opened };
  )"}});
  const auto shown = host_->wait_event("dialog-save");
  ASSERT_TRUE(shown.has_value()) << output();
  const json request = json::parse(*shown);
  EXPECT_EQ(request["title"], "Сохранить отчёт");
  EXPECT_EQ(request["filters"][0]["extensions"], json::array({"pdf"}));
  // Answers the open save dialog with target as the chosen file.
  host_->answer_dialog(target);

  const auto result = host_->wait_event("result 900");
  ASSERT_TRUE(result.has_value()) << output();
  const json answer = json::parse(*result);
  ASSERT_TRUE(answer["ok"]) << answer.dump();
  const json& value = answer["value"];
  // Before the dialog the same path is forbidden; once the dialog has chosen it, the write goes
  // through, so the choice grants that one file.
  EXPECT_EQ(value["before"], "forbidden path: " + target.string());
  EXPECT_EQ(value["chosen"], target.string());
  EXPECT_EQ(value["after"], "written");
  EXPECT_EQ(read_text(target), std::string("%PDF\0\xff", 6));
  // A hidden file directly in home stays forbidden and is never created.
  EXPECT_EQ(value["hidden"], "forbidden path: " + hidden.string());
  EXPECT_FALSE(fs::exists(hidden));
  // A file in Documents takes a text write without any dialog.
  EXPECT_EQ(value["text"], "written");
  EXPECT_TRUE(fs::exists(csv));
  // Written through the dialog, but not opened: opening looks at the five folders only.
  EXPECT_EQ(value["opened"], "Not allowed to open path " + target.string());
}

// The sandbox's desktop sends https links and PDF files to a handler that
// writes down what it was given.
void install_recording_handler(const fs::path& home, const fs::path& record) {
  // Writes a desktop entry whose command appends its argument to record, and makes it the default
  // for https links and PDF files in mimeapps.list; each open adds one line to record.
  const fs::path applications = home / ".local/share/applications";
  fs::create_directories(applications);
  std::ofstream(applications / "terranox-recorder.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorder\n"
      << "Exec=sh -c 'echo \"$1\" >> " << record.string() << "' recorder %u\n"
      << "MimeType=x-scheme-handler/https;application/pdf;\n";
  fs::create_directories(home / ".config");
  std::ofstream(home / ".config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=terranox-recorder.desktop\n"
      << "application/pdf=terranox-recorder.desktop\n";
}

TEST_F(DisplayTest, LinksAndFilesGoToTheDesktopsDefaultHandler) {
  const fs::path record = sandbox_.root() / "opened.txt";
  install_recording_handler(sandbox_.home(), record);
  fs::create_directories(sandbox_.home() / "Documents");
  const fs::path pdf = sandbox_.home() / "Documents" / "report.pdf";
  std::ofstream(pdf) << "%PDF-1.4\n";

  // A target=_blank link is clicked and a PDF under Documents is opened, and both should land in
  // the recording handler.
  const json clicked = host_->eval(R"(
    const link = document.createElement("a");
    link.href = "https://example.com/tariffs?x=1";
    link.target = "_blank";
    link.textContent = "tariffs";
    document.body.appendChild(link);
    link.click();
    link.remove();
    await window.__TERRANOX_IPC__.invoke("plugin:opener|open_path", { path: )" + js_string(pdf.string()) + R"( });
  )");
  ASSERT_TRUE(clicked["ok"]) << clicked.dump();
  std::string opened;
  // Polls up to 100 × 50 ms for two lines, one for the link and one for the file.
  for (int i = 0; i < 100 && std::count(opened.begin(), opened.end(), '\n') < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    opened = read_text(record);
  }
  EXPECT_NE(opened.find("https://example.com/tariffs?x=1\n"), std::string::npos) << opened;
  EXPECT_NE(opened.find(pdf.string()), std::string::npos) << opened;
}

TEST_F(DisplayTest, DroppedFolderOpensEverythingBelowItToWrites) {
  const fs::path folder = sandbox_.elsewhere() / "dropped";
  const fs::path file = sandbox_.elsewhere() / "alone.csv";
  fs::create_directories(folder / "sub");
  std::ofstream(file) << "old";
  const std::string write = R"(
    const write = async (path) => {
      try {
        await window.__TERRANOX_IPC__.invoke("plugin:fs|write_text_file", new TextEncoder().encode("новое"),
                                             { headers: { path: encodeURIComponent(path) } });
        return "written";
      } catch (e) { return e; }
    };
    return [await write()" + js_string((folder / "sub" / "a.csv").string()) + R"(), await write()" +
                            js_string(file.string()) + R"()];
  )";
  const json before = host_->eval(write);
  // Neither path is writable before the drop.
  EXPECT_EQ(before["value"][0], "forbidden path: " + (folder / "sub" / "a.csv").string());
  EXPECT_EQ(before["value"][1], "forbidden path: " + file.string());

  // Dropping the folder grants writes anywhere below it, even to a file not yet there in a
  // subfolder; dropping the file grants that file.
  host_->send({{"op", "drop"}, {"paths", {folder.string(), file.string()}}});
  ASSERT_TRUE(host_->wait_event("dropped").has_value());
  const json after = host_->eval(write);
  EXPECT_EQ(after["value"], json::array({"written", "written"})) << after.dump();
  EXPECT_EQ(read_text(file), "новое");
}

TEST_F(DisplayTest, ApiKeyKeptInTheKeyringOutlivesARestart) {
  std::random_device random;
  // A random key, so a value left in the keyring by an earlier run cannot make the test pass.
  const std::string key = "tx_display_" + std::to_string(random()) + std::to_string(random());
  const json kept = invoke("plugin:keyring|set_api_key", {{"key", key}});
  ASSERT_TRUE(kept["ok"]) << kept.dump();
  // The host quits between setting and reading, so the key must come back from the keyring.
  EXPECT_EQ(quit(), 0);

  start();
  const json read = invoke("plugin:keyring|get_api_key", json::object());
  ASSERT_TRUE(read["ok"]) << read.dump();
  EXPECT_EQ(read["value"], key);
  // The log (standard output) never shows the key; only the test's own result line carries it.
  for (const auto& line : host_->lines()) {
    if (!line.starts_with("@@result")) {
      EXPECT_EQ(line.find(key), std::string::npos) << line;
    }
  }
}

TEST_F(DisplayTest, FetchReachesALoopbackServerThroughTheBridge) {
  const std::string body = R"({"partner":"Тест"})";
  // The server answers with this fixed response and keeps the last request it got for the check at
  // the end.
  LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/api/public/v1/me";
  // fetch gives a request rid, and fetch_send gives a response rid with the status. Each
  // fetch_read_body chunk ends in one flag byte that is 1 on the last chunk, and the loop strips
  // that byte and stops after it. A chunk that is not a Uint8Array fails the call.
  const json answer = host_->eval(R"(
    const ipc = window.__TERRANOX_IPC__;
    const rid = await ipc.invoke("plugin:http|fetch", { clientConfig: {
      method: "GET", url: )" + js_string(url) + R"(, headers: [["X-Api-Key", "tx_1"]], data: null } });
    const sent = await ipc.invoke("plugin:http|fetch_send", { rid });
    const bytes = [];
    for (;;) {
      const chunk = await ipc.invoke("plugin:http|fetch_read_body", { rid: sent.rid });
      if (!(chunk instanceof Uint8Array)) throw "chunk is not bytes";
      bytes.push(...chunk.subarray(0, chunk.length - 1));
      if (chunk[chunk.length - 1] === 1) break;
    }
    return { status: sent.status, body: new TextDecoder().decode(new Uint8Array(bytes)) };
  )");
  ASSERT_TRUE(answer["ok"]) << answer.dump();
  EXPECT_EQ(answer["value"]["status"], 200);
  EXPECT_EQ(answer["value"]["body"], body);
  // The header given in clientConfig reached the server unchanged.
  EXPECT_NE(server.last_request().find("X-Api-Key: tx_1"), std::string::npos) << server.last_request();
}

}  // namespace
}  // namespace terranox_tests
