/*
 * Drives the page by prepending a fixed set of JavaScript helpers to each script body and
 * evaluating the result in the host with a 40-second limit. `run` is the only path to the page.
 * The other methods build bodies that poll with `until` for a text, heading, field or button, act
 * on it, and return a boolean. On failure, each action adds the window's visible text to its
 * message.
 */
#include "page_driver.h"

namespace terranox_e2e {

using nlohmann::json;

namespace {

// `until` retries `probe` every 20 ms and returns its first truthy result, or null once the
// deadline passes. `plain` turns no-break, narrow no-break and thin spaces into ordinary spaces,
// so page text compares equal to strings written with plain blanks.
constexpr const char* kHelpers = R"JS(
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const until = async (probe, ms) => {
  const end = Date.now() + ms;
  for (;;) {
    const found = probe();
    if (found) return found;
    if (Date.now() > end) return null;
    await sleep(20);
  }
};
const plain = (text) => (text || "").replace(/[\u00a0\u202f\u2009]/g, " ");
const shown = () => plain(document.body.innerText);
const byText = (selector, text) =>
  [...document.querySelectorAll(selector)].find((e) => plain(e.textContent).trim() === text);
)JS";

}  // namespace

// Serializing through JSON yields a quoted, escaped literal that JavaScript reads back as the same
// string: a"b becomes "a\"b" with the outer quotes included.
std::string js_string(const std::string& text) { return json(text).dump(); }

testing::AssertionResult PageDriver::run(const std::string& body, json* value) {
  const json answer = host_.eval(std::string(kHelpers) + body, std::chrono::seconds(40));
  // Success needs an object whose "ok" is exactly true. A non-object or a missing "ok" fails with
  // the whole answer dumped.
  if (!answer.is_object() || answer.value("ok", false) != true) {
    return testing::AssertionFailure() << "page script failed: " << answer.dump();
  }
  if (value) *value = answer["value"];
  return testing::AssertionSuccess();
}

std::string PageDriver::visible_text() {
  json value;
  // Used inside failure messages, so a failed read gives a placeholder instead of a second
  // failure.
  if (!run("return shown();", &value) || !value.is_string()) return "<no text>";
  return value.get<std::string>();
}

testing::AssertionResult PageDriver::wait_text(const std::string& text, int timeout_ms) {
  json found;
  // `!!` turns the found text or null into true or false, which the comparison below checks.
  auto ran = run("return !!(await until(() => shown().includes(" + js_string(text) + "), " +
                     std::to_string(timeout_ms) + "));",
                 &found);
  if (!ran) return ran;
  if (found == true) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "\"" << text << "\" did not appear; the window shows:\n" << visible_text();
}

testing::AssertionResult PageDriver::wait_heading(const std::string& text, int timeout_ms) {
  json found;
  auto ran = run("return !!(await until(() => plain(document.querySelector('main h1')?.textContent) === " +
                     js_string(text) + ", " + std::to_string(timeout_ms) + "));",
                 &found);
  if (!ran) return ran;
  if (found == true) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the screen \"" << text << "\" did not show; the window shows:\n"
                                     << visible_text();
}

testing::AssertionResult PageDriver::type(const std::string& selector, const std::string& text) {
  // Calls the `value` setter taken from the element's prototype, bypassing any setter on the
  // element itself. It then fires a bubbling input event so listeners see the change.
  return run(R"JS(
    const field = await until(() => document.querySelector()JS" +
             js_string(selector) + R"JS(), 10000);
    if (!field) throw "no field )JS" + selector + R"JS(";
    const text = )JS" + js_string(text) + R"JS(;
    field.focus();
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value").set.call(field, text);
    field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: text }));
  )JS");
}

testing::AssertionResult PageDriver::click_button(const std::string& label) {
  json clicked;
  // A disabled button counts as absent, so polling continues until it is enabled or 10 s pass.
  auto ran = run("const button = await until(() => { const b = byText('button', " + js_string(label) +
                     "); return b && !b.disabled ? b : null; }, 10000);"
                     "if (!button) return false; button.click(); return true;",
                 &clicked);
  if (!ran) return ran;
  if (clicked == true) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "no enabled button \"" << label << "\"; the window shows:\n"
                                     << visible_text();
}

testing::AssertionResult PageDriver::click(const std::string& selector, const std::string& text) {
  json clicked;
  // Matching is exact on trimmed, normalized text, so "Save" does not match "Save all".
  auto ran = run("const target = await until(() => byText(" + js_string(selector) + ", " + js_string(text) +
                     "), 10000); if (!target) return false; target.click(); return true;",
                 &clicked);
  if (!ran) return ran;
  if (clicked == true) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "nothing to click: " << selector << " \"" << text
                                     << "\"; the window shows:\n"
                                     << visible_text();
}

}  // namespace terranox_e2e
