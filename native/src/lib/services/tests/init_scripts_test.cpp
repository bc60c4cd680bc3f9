// Runs the page scripts in Node against a small stand-in for the window.
#include <gtest/gtest.h>

#include <cstdio>

#include "services/dialog/dialog_service.h"
#include "services/opener/opener_service.h"
#include "services/tests/fakes.h"

namespace terranox_desktop_lib::services {
namespace {

// JavaScript placed before the script under test. It defines a global window whose
// addEventListener keeps the click handler and whose IPC invoke records each command and payload
// in calls, then resolves to 'answer'. check prints FAIL with the recorded calls and exits with
// status 1.
const char* kWindowStub = R"JS(
const calls = [];
let clickListener = null;
global.window = {
  addEventListener(type, fn) { if (type === 'click') clickListener = fn; },
  __TERRANOX_IPC__: { invoke(command, payload) { calls.push([command, payload]); return Promise.resolve('answer'); } },
};
function check(ok, what) { if (!ok) { console.log('FAIL ' + what + ' calls=' + JSON.stringify(calls)); process.exit(1); } }
)JS";

// Calls the kept click handler with events whose composedPath is the given node list. Each case
// names the URL the opener must receive, or null when the click must be left to the page. A
// handled click must also be prevented and sent as plugin:opener|open_url. The inner-element case
// expects the nearest link to win, and the blank https case expects the href's space
// percent-encoded.
const char* kLinkChecks = R"JS(
check(typeof clickListener === 'function', 'a click listener is installed');
const a = (href, target) => ({ nodeName: 'A', href, target: target || '' });
const span = { nodeName: 'SPAN' };
function click(path, extra) {
  const ev = Object.assign({ defaultPrevented: false, button: 0, metaKey: false, altKey: false, ctrlKey: false,
                             shiftKey: false }, extra || {});
  ev.prevented = false;
  ev.preventDefault = function () { this.prevented = true; };
  ev.composedPath = () => path;
  calls.length = 0;
  clickListener(ev);
  return { prevented: ev.prevented, url: calls.length ? calls[0][1].url : null, command: calls.length ? calls[0][0] : null };
}
const cases = [
  ['blank https', [a('https://example.test/a b?q=1', '_blank')], {}, 'https://example.test/a%20b?q=1'],
  ['ctrl http', [a('http://127.0.0.1:8080/x')], { ctrlKey: true }, 'http://127.0.0.1:8080/x'],
  ['shift mailto', [a('mailto:info@example.test')], { shiftKey: true }, 'mailto:info@example.test'],
  ['blank tel', [a('tel:+74950000000', '_blank')], {}, 'tel:+74950000000'],
  ['inner element of a link', [span, a('https://example.test/', '_blank'), a('https://other.test/', '_blank')], {},
   'https://example.test/'],
  ['same window', [a('https://example.test/')], {}, null],
  ['file scheme', [a('file:///etc/passwd', '_blank')], {}, null],
  ['script scheme', [a('javascript:alert(1)', '_blank')], {}, null],
  ['already prevented', [a('https://example.test/', '_blank')], { defaultPrevented: true }, null],
  ['middle button', [a('https://example.test/', '_blank')], { button: 1 }, null],
  ['meta held', [a('https://example.test/', '_blank')], { metaKey: true }, null],
  ['alt held', [a('https://example.test/', '_blank')], { altKey: true }, null],
  ['no link', [span], { ctrlKey: true }, null],
  ['link without href', [a('', '_blank')], {}, null],
];
for (const [name, path, extra, url] of cases) {
  const got = click(path, extra);
  check(got.url === url, name + ': url ' + got.url);
  check(got.prevented === (url !== null), name + ': prevented ' + got.prevented);
  if (url !== null) check(got.command === 'plugin:opener|open_url', name + ': command');
}
console.log('PASS');
)JS";

// alert must return undefined at once, while confirm must return a Promise resolving to what
// invoke resolves to. PASS is printed only inside then, so a confirm that never settles prints
// nothing and the test fails.
const char* kDialogChecks = R"JS(
check(window.alert('Готово') === undefined, 'alert does not wait');
check(calls.length === 1 && calls[0][0] === 'plugin:dialog|message' && calls[0][1].message === 'Готово', 'alert');
window.alert(42);
check(calls[1][1].message === '42', 'alert text form');
const answer = window.confirm('Удалить?');
check(answer instanceof Promise, 'confirm is asynchronous');
check(calls[2][0] === 'plugin:dialog|confirm' && calls[2][1].message === 'Удалить?', 'confirm');
answer.then((value) => { check(value === 'answer', 'confirm answers what the command answers'); console.log('PASS'); });
)JS";

// Writes the program to a temporary file, runs it with the Node binary named by TERRANOX_NODE with
// standard error merged into the pipe, and returns everything it printed. When built without that
// macro it returns SKIP.
std::string run_node(const std::string& program) {
#ifndef TERRANOX_NODE
  (void)program;
  return "SKIP";
#else
  testing::TempFolder temp;
  const auto file = temp.path() / "check.js";
  testing::write_text(file, program);
  const std::string command = std::string(TERRANOX_NODE) + " " + file.string() + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[512];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
#endif
}

TEST(InitScripts, LinkClickScriptHandsOnlyNewWindowWebLinksToTheOpener) {
  const auto out = run_node(std::string(kWindowStub) + link_click_script() + kLinkChecks);
  if (out == "SKIP") GTEST_SKIP() << "node not found";
  // Exactly PASS and a newline: any warning or FAIL line on either stream breaks the match.
  EXPECT_EQ(out, "PASS\n");
}

TEST(InitScripts, AlertAndConfirmCallTheDialogService) {
  const auto out = run_node(std::string(kWindowStub) + alert_confirm_script() + kDialogChecks);
  if (out == "SKIP") GTEST_SKIP() << "node not found";
  EXPECT_EQ(out, "PASS\n");
}

// Each service's init_scripts must hold only its own script, the same text the Node runs above
// checked.
TEST(InitScripts, EachServiceAddsItsScript) {
  EXPECT_EQ(OpenerService().init_scripts(), std::vector<std::string>{link_click_script()});
  EXPECT_EQ(DialogService("x").init_scripts(), std::vector<std::string>{alert_confirm_script()});
}

}  // namespace
}  // namespace terranox_desktop_lib::services
