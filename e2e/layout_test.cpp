// Nothing on the screens is cut off, hidden, pushed off the window or
// broken inside a word: at the window's smallest size and at its usual one,
// and at every width up to the widest screens, with ordinary data, with the
// service's longest texts and with words far wider than any card; from the
// usual width up, the stylesheet's sizes hold. Only geometry relations and
// the stylesheet's own sizes are asserted, so the machine's fonts do not
// decide the outcome.

#include <algorithm>

#include "journey.h"

namespace terranox_e2e {
namespace {

struct WindowSize {
  int width;
  int height;
};
constexpr WindowSize kSizes[] = {{900, 600}, {1180, 780}};
// The window's smallest width (its configuration), its width when it
// opens (from there up nothing shrinks), the widest common screen, and the
// step of a sweep between them.
constexpr int kNarrowest = 900;
constexpr int kDefaultWidth = 1180;
constexpr int kWidest = 2560;
constexpr int kStep = 25;

std::string size_name(const WindowSize& size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Every fault of the screen now shown: `main` and each card (and each
// table wrapper) must not scroll sideways, each card must lie inside `main`,
// every piece of text must lie inside its card and inside its own cell,
// value, badge or button; words and numbers keep whole, badges keep to one
// line where they fit it, and from DEFAULT_WIDTH up the stylesheet's sizes
// hold.
constexpr const char* kOverflows = R"JS(
  const problems = [];
  const main = document.querySelector("main");
  const label = (el) => {
    const title = el.querySelector("h3, h1");
    return el.tagName.toLowerCase() + "." + [...el.classList].join(".") + (title ? ` "${plain(title.textContent)}"` : "");
  };
  const sideways = (el) => {
    if (el.scrollWidth > el.clientWidth) problems.push(`${label(el)} scrolls sideways: ${el.scrollWidth} > ${el.clientWidth}`);
  };
  const outside = (r, box) => r.left < box.left - 0.5 || r.right > box.right + 0.5;
  sideways(main);
  const area = main.getBoundingClientRect();
  const cards = [...main.querySelectorAll(".card")];
  if (cards.length === 0) problems.push("no card on the screen");
  for (const card of cards) {
    sideways(card);
    const box = card.getBoundingClientRect();
    if (outside(box, area)) problems.push(`${label(card)} sticks out of main: ${box.left}..${box.right} in ${area.left}..${area.right}`);
    for (const wrap of card.querySelectorAll(".tbl-wrap")) sideways(wrap);
    const texts = document.createTreeWalker(card, NodeFilter.SHOW_TEXT);
    for (let node; (node = texts.nextNode()); ) {
      if (!node.data.trim()) continue;
      const holder = node.parentElement.closest("td, th, dd, dt, li, summary, button, .badge, .v, .bar > span, h3") || card;
      const own = holder.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) {
        if (r.width === 0) continue;
        const text = `"${plain(node.data).trim().slice(0, 32)}…"`;
        if (outside(r, box)) problems.push(`${text} leaves ${label(card)}: ${r.left}..${r.right} in ${box.left}..${box.right}`);
        else if (outside(r, own)) problems.push(`${text} leaves its ${label(holder)}: ${r.left}..${r.right} in ${own.left}..${own.right}`);
      }
    }
  }
  // Words keep whole. A word breaks only after a colon, a dash or a slash,
  // or when it is wider than the widest line its box can be given; a word
  // of up to ORDINARY_WORD characters never breaks but there. A cadastral
  // number (digits joined by colons) breaks after a colon and nowhere else,
  // however long the word around it.
  const px = (style, name) => parseFloat(style.getPropertyValue(name)) || 0;
  const inner = (el) => {
    const style = getComputedStyle(el);
    return el.clientWidth - px(style, "padding-left") - px(style, "padding-right");
  };
  const chrome = (badge) => {
    const own = getComputedStyle(badge);
    const dot = badge.querySelector(".dot");
    return px(own, "padding-left") + px(own, "padding-right") + px(own, "border-left-width") +
           px(own, "border-right-width") + (dot ? dot.getBoundingClientRect().width + px(own, "column-gap") : 0);
  };
  // The widest line the content of `el` can be given: a badge's text has its
  // holder's line less the badge around it; the verdict and its status have
  // the score card's whole width beside the gauge, since the buttons go
  // below first; a flex item may grow to its row.
  const room = (el) => {
    const badge = el.closest(".badge");
    if (badge) return room(badge.parentElement) - chrome(badge);
    const score = el.closest(".score");
    if (score) {
      return inner(score.parentElement) - score.querySelector(".gauge").getBoundingClientRect().width -
             px(getComputedStyle(score), "column-gap");
    }
    let box = el;
    while (!box.matches("td, th") && box.parentElement && /flex/.test(getComputedStyle(box.parentElement).display)) {
      box = box.parentElement;
    }
    return inner(box);
  };
  const blockOf = (el) => {
    while (el !== main && /^(inline|contents)$/.test(getComputedStyle(el).display)) el = el.parentElement;
    return el;
  };
  const charBox = (node, i) => {
    const range = document.createRange();
    range.setStart(node, i);
    range.setEnd(node, i + 1);
    return [...range.getClientRects()].find((r) => r.width > 0) || null;
  };
  const rooms = new Map();
  const judge = (word) => {
    const boxes = word.filter((w) => w.box);
    if (boxes.length < 2) return;
    const text = word.map((w) => w.c).join("");
    const numbers = [...text.matchAll(/\d+(?::\d+)+/g)].map((m) => [m.index, m.index + m[0].length]);
    const width = boxes.reduce((sum, w) => sum + w.box.width, 0);
    if (!rooms.has(word[0].holder)) rooms.set(word[0].holder, room(word[0].holder));
    const line = rooms.get(word[0].holder);
    for (let i = 1; i < boxes.length; ++i) {
      if (Math.abs(boxes[i].box.top - boxes[i - 1].box.top) < boxes[i].box.height / 2) continue;
      const after = boxes[i - 1].c;
      const at = word.indexOf(boxes[i]);
      if (numbers.some(([from, to]) => at > from && at < to) && after !== ":") {
        problems.push(`the number in "${text.slice(0, 40)}" is broken inside a group, after "${text.slice(0, at)}"`);
      } else if (/[:\-‐–—\/]/.test(after)) {
        continue;
      } else if (text.length <= ORDINARY_WORD) {
        problems.push(`"${text}" is broken inside itself: ${Math.round(width)} px on lines of ${Math.round(line)} px`);
      } else if (width < line - 1) {
        problems.push(`"${text.slice(0, 40)}" is broken though its ${Math.round(width)} px fit a line of ${Math.round(line)} px`);
      }
      break;
    }
  };
  {
    let word = [];
    const end = () => { judge(word); word = []; };
    const walker = document.createTreeWalker(main, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
    for (let node; (node = walker.nextNode()); ) {
      if (node.nodeType === Node.ELEMENT_NODE) {
        if (node.tagName === "BR") end();
        continue;
      }
      const holder = blockOf(node.parentElement);
      for (let i = 0; i < node.data.length; ++i) {
        const c = node.data[i];
        if (word.length && word[0].holder !== holder) end();
        if (/[ \t\n\r\f\u200b]/.test(c)) end();
        else word.push({ c, holder, box: charBox(node, i) });
      }
    }
    end();
  }
  // A badge lies inside its cell or value, however long its words.
  for (const badge of main.querySelectorAll(".badge")) {
    const holder = badge.parentElement.closest("td, th, dd, li, .s") || badge.parentElement;
    const style = getComputedStyle(holder);
    const box = holder.getBoundingClientRect();
    const content = { left: box.left + parseFloat(style.paddingLeft), right: box.right - parseFloat(style.paddingRight) };
    const own = badge.getBoundingClientRect();
    if (outside(own, content)) {
      problems.push(`badge "${plain(badge.textContent).slice(0, 32)}…" leaves its ${label(holder)}: ${own.left}..${own.right} in ${content.left}..${content.right}`);
    }
  }
  // A badge whose text fits the widest line it can have keeps it on one line.
  for (const badge of main.querySelectorAll(".badge")) {
    const copy = badge.cloneNode(true);
    copy.style.cssText = "position: absolute; visibility: hidden; white-space: nowrap; max-width: none; left: 0; top: 0;";
    badge.parentElement.appendChild(copy);
    const oneLine = copy.getBoundingClientRect();
    copy.remove();
    const own = badge.getBoundingClientRect();
    const line = room(badge.parentElement);
    if (oneLine.width <= line - 1 && own.height > oneLine.height + 0.5) {
      problems.push(`badge "${plain(badge.textContent)}" takes more than a line though its ${Math.round(oneLine.width)} px fit a line of ${Math.round(line)} px`);
    }
  }
  // The verdict keeps to one line while the buttons stand beside it: they go below first.
  for (const score of main.querySelectorAll(".score")) {
    const buttons = score.parentElement.querySelector(":scope > .row");
    const verdict = score.querySelector(".v");
    if (!buttons || !verdict) continue;
    const range = document.createRange();
    range.selectNodeContents(verdict);
    const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
    if (lines > 1 && buttons.getBoundingClientRect().top < score.getBoundingClientRect().bottom) {
      problems.push(`the verdict takes ${lines} lines of ${Math.round(verdict.getBoundingClientRect().width)} px beside the buttons`);
    }
  }
  // A number field shows the whole number.
  for (const field of main.querySelectorAll("input.cad")) {
    if (field.scrollWidth > field.clientWidth) problems.push(`the field shows ${field.clientWidth} of the ${field.scrollWidth} px of "${field.value}"`);
  }
  // From the window's default width up, every size the stylesheet gives holds exactly.
  if (window.innerWidth >= DEFAULT_WIDTH) {
    const value = (el, property) => {
      const style = getComputedStyle(el);
      if (property === "padding") return ["top", "right", "bottom", "left"].map((side) => style.getPropertyValue("padding-" + side)).join(" ");
      const [name, track] = property.split(":");
      const tracks = style.getPropertyValue(name).split(" ");
      return track === "first" ? tracks[0] : track === "last" ? tracks[tracks.length - 1] : style.getPropertyValue(name);
    };
    const wrong = new Set();
    for (const [selector, property, expected] of STYLESHEET_SIZES) {
      for (const el of document.querySelectorAll(selector)) {
        const got = value(el, property);
        if (got !== expected) wrong.add(`${selector} has ${property} ${got}, not ${expected}`);
      }
    }
    problems.push(...wrong);
  }
  return problems;
)JS";

// The longest words of the page's own messages ("недоступен,", "закончилась").
constexpr int kOrdinaryWord = 11;

// The sizes the stylesheet gives, as the elements drawn with them report
// them: a selector, a property (a grid's first or last column after a
// colon) and its value.
constexpr const char* kStylesheetSizes = R"JS([
  [".app", "grid-template-columns:first", "228px"],
  [".side", "padding", "18px 12px 18px 12px"],
  [".brand", "padding", "4px 6px 16px 6px"],
  [".nav button", "padding", "9px 10px 9px 10px"],
  ["main", "padding", "26px 32px 40px 32px"],
  ["main h1", "font-size", "22px"],
  ["main h1", "margin-bottom", "4px"],
  ["main .lead", "margin-bottom", "18px"],
  [".card:not(.tbl-wrap)", "padding", "18px 20px 18px 20px"],
  [".card h3", "font-size", "14px"],
  [".card h3", "margin-bottom", "12px"],
  [".grid2", "column-gap", "14px"],
  [".grid2", "row-gap", "14px"],
  [".row", "column-gap", "10px"],
  [".kv", "grid-template-columns:first", "180px"],
  [".kv", "column-gap", "14px"],
  [".kv", "row-gap", "6px"],
  [".input", "padding", "10px 12px 10px 12px"],
  [".btn:not(.sm)", "padding", "9px 14px 9px 14px"],
  [".btn.sm", "padding", "6px 10px 6px 10px"],
  [".badge", "padding", "4px 10px 4px 10px"],
  [".badge", "font-size", "12px"],
  [".score", "column-gap", "20px"],
  [".score .v", "font-size", "17px"],
  [".gauge", "width", "96px"],
  [".gauge", "height", "96px"],
  [".risks li", "padding", "10px 0px 10px 0px"],
  [".risks li", "grid-template-columns:first", "22px"],
  [".bars", "row-gap", "8px"],
  [".bar", "grid-template-columns:first", "170px"],
  [".bar", "grid-template-columns:last", "44px"],
  [".tbl th, .tbl td", "padding", "9px 10px 9px 10px"],
  [".alert", "padding", "10px 14px 10px 14px"],
  [".empty", "padding", "30px 30px 30px 30px"],
  [".tree summary", "padding", "9px 12px 9px 12px"],
  [".login", "max-width", "520px"]
])JS";

class Layout : public Journey {
 protected:
  // Screenshots stay in the build folder, out of the sources.
  fs::path shots() const { return fs::current_path() / "layout-screenshots"; }

  // The screen's picture at its top and, when it is taller than the window, at its end.
  void pictures(const std::string& name) {
    screenshot(name, shots());
    json taller;
    ASSERT_TRUE(page_->run("const m = document.querySelector('main'); return m.scrollHeight > m.clientHeight;", &taller));
    if (taller != true) return;
    ASSERT_TRUE(page_->run("document.querySelector('main').scrollTop = 1e9;"));
    screenshot(name + "-end", shots());
    ASSERT_TRUE(page_->run("document.querySelector('main').scrollTop = 0;"));
  }

  // Waits up to `settle_ms` for the screen to fit; what still does not fit then fails.
  void expect_fits(const std::string& where, int settle_ms = 3000) {
    json problems;
    ASSERT_TRUE(page_->run(std::string("const ORDINARY_WORD = ") + std::to_string(kOrdinaryWord) +
                               "; const DEFAULT_WIDTH = " + std::to_string(kDefaultWidth) +
                               "; const STYLESHEET_SIZES = " + kStylesheetSizes +
                               "; const probe = () => { " + kOverflows +
                               " };"
                               "let seen = probe();"
                               "for (const end = Date.now() + " + std::to_string(settle_ms) +
                               "; seen.length && Date.now() < end; seen = probe()) await sleep(50);"
                               "return seen;",
                           &problems))
        << where;
    EXPECT_EQ(problems, json::array()) << where << ":\n" << problems.dump(1);
  }

  // Widens the one window from its smallest width to kWidest, kStep px at a
  // time, and looks at the screen at each width: the page lays itself out
  // again at once, so a short settling time is enough.
  void sweep_widths(const std::string& where) {
    std::vector<int> widths;
    for (int width = kNarrowest; width <= kWidest; width += kStep) {
      if (width > kDefaultWidth && widths.back() < kDefaultWidth) widths.push_back(kDefaultWidth);
      widths.push_back(width);
    }
    for (const int width : widths) {
      ASSERT_NO_FATAL_FAILURE(resize(width, 760));
      ASSERT_NO_FATAL_FAILURE(expect_fits(where + " at " + std::to_string(width) + " px", 300));
    }
  }

  // Runs a batch of `text` on the batch screen and waits for its end.
  void run_batch(const std::string& text) {
    ASSERT_TRUE(open_tab("Пакет / сравнение"));
    ASSERT_TRUE(page_->wait_heading("Пакетная проверка"));
    ASSERT_TRUE(page_->type("textarea", text));
    // A short run can come and go between two polls: the observer sees every spinner drawn.
    ASSERT_TRUE(page_->run("const b = await until(() => [...document.querySelectorAll('button.primary')]"
                           ".find((e) => !e.disabled && plain(e.textContent).startsWith('Проверить ')), 10000);"
                           "if (!b) throw 'no check button';"
                           "let started = false;"
                           "const watch = new MutationObserver((records) => { started = started || records.some((r) =>"
                           "  [...r.addedNodes].some((n) => n.nodeType === 1 && (n.matches('.spin') || n.querySelector('.spin')))); });"
                           "watch.observe(document.querySelector('main'), { subtree: true, childList: true });"
                           "b.click();"
                           "const ran = await until(() => started, 5000); watch.disconnect();"
                           "if (!ran) throw 'no run';"
                           "if (!(await until(() => !document.querySelector('button.primary .spin') && "
                           "!document.querySelector('tbody .spin'), 30000))) throw 'the run did not end';"));
  }

  // The focused number: shown with a ring, drawn as the cell draws its text,
  // opened with Enter on the check screen.
  void open_focused_number(const std::string& cad, const std::string& verdict, const std::string& where) {
    json focused;
    ASSERT_TRUE(page_->run(R"JS(
      const button = document.activeElement;
      const cell = button.closest("td");
      const own = getComputedStyle(button), around = getComputedStyle(cell);
      return {
        text: plain(button.textContent),
        ring: button.matches(":focus-visible") && own.outlineStyle !== "none" && parseFloat(own.outlineWidth) >= 1,
        drawnAsTheCell: ["color", "fontFamily", "fontSize", "fontWeight", "cursor"].filter((p) => own[p] !== around[p]),
        plain: own.backgroundColor === "rgba(0, 0, 0, 0)" && parseFloat(own.borderTopWidth) === 0 &&
               parseFloat(own.paddingLeft) === 0,
      };
    )JS", &focused));
    EXPECT_EQ(focused["text"], cad) << where;
    EXPECT_EQ(focused["ring"], true) << where << ": " << focused.dump();
    EXPECT_EQ(focused["drawnAsTheCell"], json::array()) << where << ": the number looks as before";
    EXPECT_EQ(focused["plain"], true) << where << ": " << focused.dump();
    ASSERT_NO_FATAL_FAILURE(press("Return"));
    ASSERT_TRUE(page_->wait_heading("Проверка участка")) << where;
    ASSERT_TRUE(page_->wait_text(verdict)) << where;
    json field;
    ASSERT_TRUE(page_->run("const value = () => document.querySelector('input.cad')?.value;"
                           "await until(() => value() === " + js_string(cad) + ", 3000); return value();",
                           &field));
    EXPECT_EQ(field, cad) << where;
  }

  // Shows a screen, waits for `ready` to show, checks that it fits and takes its picture.
  void look_at(const std::string& tab, const std::string& heading, const std::string& ready, const std::string& shot) {
    ASSERT_TRUE(open_tab(tab));
    ASSERT_TRUE(page_->wait_heading(heading));
    ASSERT_TRUE(page_->wait_text(ready));
    ASSERT_NO_FATAL_FAILURE(expect_fits(shot));
    ASSERT_NO_FATAL_FAILURE(pictures(shot));
  }

  // The check, batch, history, account and settings screens at both sizes.
  void tour(const std::string& data, const std::string& cad, const std::string& verdict,
            const std::string& batch_text, const std::string& history_text) {
    fs::create_directories(shots());
    for (const auto& size : kSizes) {
      const std::string tag = data + "-" + size_name(size) + "-";
      ASSERT_NO_FATAL_FAILURE(resize(size.width, size.height));
      ASSERT_TRUE(open_tab("Проверка участка"));
      ASSERT_NO_FATAL_FAILURE(check_on_screen(cad));
      ASSERT_TRUE(page_->wait_text(verdict));
      ASSERT_NO_FATAL_FAILURE(expect_fits(tag + "check"));
      ASSERT_NO_FATAL_FAILURE(pictures(tag + "check"));
      ASSERT_TRUE(page_->click_button("Полные данные"));
      ASSERT_TRUE(page_->run("await until(() => byText('button', 'Данные загружены'), 10000);"
                             "document.querySelector('details.tree summary').click();"));
      ASSERT_NO_FATAL_FAILURE(expect_fits(tag + "check with full data"));

      ASSERT_NO_FATAL_FAILURE(run_batch(batch_text));
      ASSERT_NO_FATAL_FAILURE(expect_fits(tag + "batch"));
      ASSERT_NO_FATAL_FAILURE(pictures(tag + "batch"));

      ASSERT_NO_FATAL_FAILURE(look_at("История", "История проверок", history_text, tag + "history"));
      // Card titles are drawn in capitals.
      ASSERT_NO_FATAL_FAILURE(look_at("Аккаунт и квота", "Аккаунт и квота", "ТАРИФЫ API", tag + "account"));
      ASSERT_NO_FATAL_FAILURE(look_at("Настройки", "Подключение к API", "Сейчас:", tag + "settings"));
    }
  }
};

TEST_F(Layout, EveryScreenFitsTheWindowWithOrdinaryData) {
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_NO_FATAL_FAILURE(tour("ordinary", kFieldCad, "Есть вопросы к участку",
                               std::string(kHouseCad) + "\n" + kFieldCad + "\n" + kMissingCad, kFieldAddress));
}

TEST_F(Layout, LongUnbrokenWordsBreakInsideTheirCards) {
  service_.use_long_words(true);
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_NO_FATAL_FAILURE(tour("long", kLongCad, kLongVerdict,
                               std::string(kLongCad) + "\n" + kHouseCad + "\n" + kMissingCad, kLongAddress));
}

// The check screen at every width from the window's smallest to 2,560 px:
// a short verdict whose status reads two words, and the service's longest
// verdict with a full address, its risks and its scores by direction.
TEST_F(Layout, CheckScreenKeepsItsWordsWholeAtEveryWidth) {
  ASSERT_NO_FATAL_FAILURE(connect());
  for (const auto& [cad, verdict] : {std::pair{kRiskyCad, kRiskyVerdict}, std::pair{kRestrictedCad, kRestrictedVerdict}}) {
    ASSERT_NO_FATAL_FAILURE(check_on_screen(cad));
    ASSERT_TRUE(page_->wait_text(verdict));
    ASSERT_NO_FATAL_FAILURE(sweep_widths(std::string("check ") + cad));
  }
}

// The batch and history tables at every width from the window's smallest
// to 2,560 px: header words, badges and risk titles keep their words whole
// and no badge leaves its cell, not even one that carries a URL.
TEST_F(Layout, TablesKeepTheirWordsWholeAtEveryWidth) {
  ASSERT_NO_FATAL_FAILURE(connect());
  for (const char* cad : {kHouseCad, kFieldCad, kFloodCad, kLongCad, kRiskyCad, kRestrictedCad}) {
    ASSERT_NO_FATAL_FAILURE(check_on_screen(cad));
  }
  ASSERT_NO_FATAL_FAILURE(run_batch(std::string(kHouseCad) + "\n" + kFieldCad + "\n" + kFloodCad + "\n" + kLongCad +
                                    "\n" + kRiskyCad + "\n" + kRestrictedCad + "\n" + kMissingCad + "\n" + kBusyCad +
                                    "\n" + kUnavailableCad + "\n" + kFailingCad + "\n" + kHangUpCad +
                                    "\n50:04:0080501:1013"));
  // With the service gone the row shows the native side's message and its URL.
  ASSERT_TRUE(page_->wait_text("error sending request for url (" + service_.base_url() + "/api/public/v1/parcel/"));
  ASSERT_NO_FATAL_FAILURE(sweep_widths("batch"));

  ASSERT_TRUE(open_tab("История"));
  ASSERT_TRUE(page_->wait_heading("История проверок"));
  ASSERT_TRUE(page_->wait_text(kRestrictedAddress));
  ASSERT_NO_FATAL_FAILURE(sweep_widths("history"));
}

// The account screen with its tariff table, and the connect screen with its
// server address open, at every width from the window's smallest to 2,560 px.
TEST_F(Layout, AccountAndConnectScreensKeepTheirWordsWholeAtEveryWidth) {
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_TRUE(open_tab("Аккаунт и квота"));
  ASSERT_TRUE(page_->wait_text("ТАРИФЫ API"));
  ASSERT_NO_FATAL_FAILURE(sweep_widths("account"));

  ASSERT_TRUE(open_tab("Настройки"));
  ASSERT_TRUE(page_->wait_heading("Подключение к API"));
  ASSERT_TRUE(page_->click("summary", "Адрес сервера"));
  ASSERT_TRUE(page_->wait_text("Сейчас:"));
  ASSERT_NO_FATAL_FAILURE(sweep_widths("connect"));
}

// The parcel card and the risks card: side by side with equal widths and
// tops while each has room for its terms and values, one above the other
// at the smallest window.
TEST_F(Layout, ResultCardsStackOnlyWhenTheyCannotShareTheRow) {
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_NO_FATAL_FAILURE(check_on_screen(kHouseCad));
  ASSERT_TRUE(page_->wait_text(kHouseVerdict));
  // The two cards' boxes, once they stand as `placed` says (or as they stand after a while).
  const auto boxes_when = [&](const std::string& placed) {
    json boxes;
    EXPECT_TRUE(page_->run(R"(
      const take = () => [...document.querySelectorAll(".grid2 > .card")].map((card) => {
        const box = card.getBoundingClientRect();
        return { left: box.left, top: box.top, width: box.width, bottom: box.bottom };
      });
      const placed = ([a, b]) => )" + placed + R"(;
      let boxes = take();
      await until(() => { boxes = take(); return boxes.length === 2 && placed(boxes); }, 3000);
      return boxes;
    )", &boxes));
    return boxes;
  };
  ASSERT_NO_FATAL_FAILURE(resize(1180, 780));
  json boxes = boxes_when("Math.abs(a.width - b.width) <= 0.5 && Math.abs(a.top - b.top) <= 0.5 && a.left < b.left");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NEAR(boxes[0]["width"].get<double>(), boxes[1]["width"].get<double>(), 0.5) << boxes.dump();
  EXPECT_NEAR(boxes[0]["top"].get<double>(), boxes[1]["top"].get<double>(), 0.5) << boxes.dump();
  EXPECT_LT(boxes[0]["left"].get<double>(), boxes[1]["left"].get<double>()) << boxes.dump();

  ASSERT_NO_FATAL_FAILURE(resize(900, 600));
  boxes = boxes_when("Math.abs(a.width - b.width) <= 0.5 && Math.abs(a.left - b.left) <= 0.5 && b.top > a.bottom");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NEAR(boxes[0]["width"].get<double>(), boxes[1]["width"].get<double>(), 0.5) << boxes.dump();
  EXPECT_NEAR(boxes[0]["left"].get<double>(), boxes[1]["left"].get<double>(), 0.5) << boxes.dump();
  EXPECT_GT(boxes[1]["top"].get<double>(), boxes[0]["bottom"].get<double>()) << "stacked: " << boxes.dump();
}

TEST_F(Layout, ScoreButtonsKeepTheirPlaceWhenALabelChanges) {
  ASSERT_NO_FATAL_FAILURE(connect());
  for (const auto& size : kSizes) {
    ASSERT_NO_FATAL_FAILURE(resize(size.width, size.height));
    ASSERT_NO_FATAL_FAILURE(check_on_screen(kHouseCad));
    ASSERT_TRUE(page_->wait_text(kHouseVerdict));
    json moved;
    ASSERT_TRUE(page_->run(R"(
      const boxes = () => [...document.querySelectorAll(".score ~ .row .btn, .row.spread > .row .btn")].map((b) => {
        const r = b.getBoundingClientRect();
        return [r.left, r.top, r.width, r.height];
      });
      const before = boxes();
      byText("button", "Полные данные").click();
      if (!(await until(() => byText("button", "Данные загружены"), 10000))) throw "no full data";
      let after = boxes();
      await until(() => { after = boxes(); return JSON.stringify(after) === JSON.stringify(before); }, 1000);
      return { before, after };
    )", &moved));
    ASSERT_EQ(moved["before"].size(), 3u) << moved.dump();
    EXPECT_EQ(moved["before"], moved["after"]) << size_name(size);
  }
}

TEST_F(Layout, BatchColumnsKeepTheirWidthsDuringARun) {
  service_.use_long_words(true);
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_TRUE(open_tab("Пакет / сравнение"));
  ASSERT_TRUE(page_->wait_heading("Пакетная проверка"));
  service_.delay_screenings(100ms);
  for (const auto& size : kSizes) {
    ASSERT_NO_FATAL_FAILURE(resize(size.width, size.height));
    ASSERT_TRUE(page_->type("textarea", std::string(kMissingCad) + " " + kLongCad + " " + kHouseCad + " " + kFieldCad));
    json widths;
    // The header's widths each time the table changes, from all rows waiting to all finished.
    ASSERT_TRUE(page_->run(R"(
      const seen = [];
      const take = () => {
        const ths = [...document.querySelectorAll("table.tbl thead th")];
        if (ths.length) seen.push(ths.map((th) => th.getBoundingClientRect().width));
      };
      const watch = new MutationObserver(take);
      watch.observe(document.querySelector("main"), { subtree: true, childList: true, characterData: true });
      const button = await until(() => byText("button", "Проверить 4"), 10000);
      button.click();
      if (!(await until(() => document.querySelector("button.primary .spin"), 5000))) throw "the run did not start";
      const ended = await until(() => byText("button", "Проверить 4") && !document.querySelector("tbody .spin"), 20000);
      watch.disconnect();
      take();
      if (!ended) throw "the run did not end";
      return seen;
    )", &widths));
    ASSERT_GE(widths.size(), 5u) << "a picture per finished row";
    for (const auto& taken : widths) EXPECT_EQ(taken, widths.front()) << size_name(size) << ": " << widths.dump();
  }
}

// A batch whose rows show every kind of refusal: the service's own words,
// the page's words for a bare status, numbers inside a message and, from a
// service that hangs up, the native side's words with a URL.
TEST_F(Layout, BadgesKeepTheirWordsWholeInTheBatchTable) {
  ASSERT_NO_FATAL_FAILURE(connect());
  fs::create_directories(shots());
  const std::string batch = std::string(kHouseCad) + "\n" + kBusyCad + "\n" + kUnavailableCad + "\n" + kFailingCad +
                            "\n50:04:0080501:404\n50:04:0080501:1013\n50:04:0080501:12\n" + kHangUpCad;
  for (const auto& size : kSizes) {
    ASSERT_NO_FATAL_FAILURE(resize(size.width, size.height));
    ASSERT_NO_FATAL_FAILURE(run_batch(batch));
    const json expected = {"Слишком часто — подождите", "Сервер недоступен, попробуйте позже", kFailingDetail,
                           "Участок 50:04:0080501:1013 не найден", "Рисков не выявлено"};
    json badges;
    ASSERT_TRUE(page_->run("const expected = " + expected.dump() + R"(;
      const texts = () => [...document.querySelectorAll("tbody .badge")].map((b) => plain(b.textContent));
      let seen = texts();
      await until(() => { seen = texts(); return expected.every((text) => seen.includes(text)); }, 3000);
      return seen;
    )", &badges));
    for (const auto& shown : expected) {
      EXPECT_NE(std::find(badges.begin(), badges.end(), shown), badges.end()) << shown << " in " << badges.dump();
    }
    const std::string unanswered = "error sending request for url (" + service_.base_url() + "/api/public/v1/parcel/";
    EXPECT_NE(std::find_if(badges.begin(), badges.end(),
                           [&](const json& badge) { return badge.get<std::string>().starts_with(unanswered); }),
              badges.end())
        << badges.dump();
    ASSERT_NO_FATAL_FAILURE(expect_fits("refusals " + size_name(size)));
    ASSERT_NO_FATAL_FAILURE(pictures("refusals-" + size_name(size)));
  }
}

// The risks column of the batch table takes its share of a narrow table
// but never more than 360 px, also on a main area over 2,000 px wide.
TEST_F(Layout, RisksColumnStaysWithin360Px) {
  ASSERT_NO_FATAL_FAILURE(connect());
  fs::create_directories(shots());
  constexpr WindowSize kWide{2700, 900};
  for (const auto& size : {kSizes[0], kSizes[1], kWide}) {
    ASSERT_NO_FATAL_FAILURE(resize(size.width, size.height));
    ASSERT_NO_FATAL_FAILURE(run_batch(std::string(kFieldCad) + "\n" + kHouseCad));
    json seen;
    ASSERT_TRUE(page_->run(R"(
      const measure = () => {
        const heads = [...document.querySelectorAll("table.tbl thead th")];
        return { main: document.querySelector("main").clientWidth,
                 table: document.querySelector("table.tbl").getBoundingClientRect().width,
                 risks: heads.length === 6 ? heads[5].getBoundingClientRect().width : -1 };
      };
      let last = measure();
      await until(() => { last = measure(); return last.risks > 0 && last.risks <= 360.5; }, 3000);
      return last;
    )", &seen));
    const double risks = seen["risks"];
    EXPECT_LE(risks, 360.5) << size_name(size) << ": " << seen.dump();
    // Below the cap the column keeps a share of the table, not a sliver.
    EXPECT_GT(risks, seen["table"].get<double>() * 0.1) << size_name(size) << ": " << seen.dump();
    if (size.width == kWide.width) {
      EXPECT_GT(seen["main"].get<double>(), 2000) << seen.dump();
    }
    ASSERT_NO_FATAL_FAILURE(expect_fits("risks " + size_name(size)));
    ASSERT_NO_FATAL_FAILURE(pictures("risks-" + size_name(size)));
  }
}

// Starts watching the enabled button labelled LABEL and the controls of its
// row: their boxes now, and again at every change of the button while it
// holds a spinner (an observer sees each one, however short the work); then
// presses the button.
constexpr const char* kWatchBusyButton = R"JS(
  const button = await until(() => { const b = byText("button", LABEL); return b && !b.disabled ? b : null; }, 10000);
  if (!button) throw "no enabled button " + LABEL;
  const row = [...button.parentElement.children];
  const boxes = () => row.map((el) => {
    const r = el.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height].map((v) => Math.round(v * 100) / 100);
  });
  const watch = { button, before: boxes(), busy: [] };
  watch.observer = new MutationObserver(() => { if (button.querySelector(".spin")) watch.busy.push(boxes()); });
  watch.observer.observe(button, { subtree: true, childList: true, characterData: true });
  window.__busyWatch = watch;
  button.click();
)JS";

// Waits for the watched button's work to end, or for its screen to give
// way to the next (as an accepted key does); the boxes seen.
constexpr const char* kBusyButtonBoxes = R"JS(
  const watch = window.__busyWatch;
  const ended = () => !watch.button.isConnected || !watch.button.querySelector(".spin");
  if (!(await until(ended, 20000))) throw "the work did not end";
  watch.observer.disconnect();
  return { before: watch.before, busy: watch.busy };
)JS";

// A button that shows a spinner while it works keeps its width and height,
// and so does everything beside it: the connect, check, PDF, full-data and
// batch buttons.
TEST_F(Layout, BusyButtonsKeepTheirSize) {
  const auto expect_kept = [&](const std::string& where) {
    json boxes;
    ASSERT_TRUE(page_->run(kBusyButtonBoxes, &boxes)) << where;
    ASSERT_FALSE(boxes["busy"].empty()) << where << ": the spinner never showed";
    for (const auto& busy : boxes["busy"]) EXPECT_EQ(busy, boxes["before"]) << where;
  };
  const auto press_busy = [&](const std::string& label) {
    return page_->run("const LABEL = " + js_string(label) + ";" + kWatchBusyButton);
  };

  ASSERT_TRUE(page_->wait_heading("Подключение к API"));
  ASSERT_TRUE(page_->click("summary", "Адрес сервера"));
  ASSERT_TRUE(page_->type("#api-base", service_.base_url()));
  ASSERT_TRUE(page_->type("#api-key", kGoodKey));
  ASSERT_TRUE(press_busy("Проверить и сохранить"));
  ASSERT_NO_FATAL_FAILURE(expect_kept("connect"));
  ASSERT_TRUE(page_->wait_heading("Проверка участка"));
  ASSERT_NO_FATAL_FAILURE(wait_past_hand_over());

  fs::create_directories(sandbox_.home() / "Downloads");
  for (const auto& size : kSizes) {
    const std::string where = " " + size_name(size);
    ASSERT_NO_FATAL_FAILURE(resize(size.width, size.height));
    ASSERT_TRUE(open_tab("Проверка участка"));
    ASSERT_TRUE(page_->type("input.cad", kHouseCad));
    ASSERT_TRUE(press_busy("Проверить"));
    ASSERT_NO_FATAL_FAILURE(expect_kept("check" + where));
    ASSERT_TRUE(page_->wait_text(kHouseVerdict));

    ASSERT_TRUE(press_busy("⬇ Полный отчёт PDF"));
    ASSERT_TRUE(host_->wait_event("dialog-save").has_value()) << output();
    host_->answer_dialog(sandbox_.home() / "Downloads" / ("report-" + size_name(size) + ".pdf"));
    ASSERT_NO_FATAL_FAILURE(expect_kept("PDF" + where));

    ASSERT_TRUE(press_busy("Полные данные"));
    ASSERT_NO_FATAL_FAILURE(expect_kept("full data" + where));

    ASSERT_TRUE(open_tab("Пакет / сравнение"));
    ASSERT_TRUE(page_->wait_heading("Пакетная проверка"));
    ASSERT_TRUE(page_->type("textarea", std::string(kHouseCad) + "\n" + kFieldCad + "\n" + kMissingCad));
    ASSERT_TRUE(press_busy("Проверить 3"));
    ASSERT_NO_FATAL_FAILURE(expect_kept("batch" + where));
  }
}

// The numbers of the history and batch tables are reached with Tab and
// opened with Enter.
TEST_F(Layout, TableNumbersOpenFromTheKeyboard) {
  ASSERT_NO_FATAL_FAILURE(connect());
  for (const auto& size : kSizes) {
    const std::string where = size_name(size);
    ASSERT_NO_FATAL_FAILURE(resize(size.width, size.height));
    // The newest check stands first in the history.
    ASSERT_TRUE(open_tab("Проверка участка"));
    ASSERT_NO_FATAL_FAILURE(check_on_screen(kHouseCad));
    ASSERT_TRUE(page_->wait_text(kHouseVerdict));

    ASSERT_TRUE(open_tab("История"));
    ASSERT_TRUE(page_->wait_heading("История проверок"));
    ASSERT_TRUE(page_->wait_text(kHouseAddress));
    ASSERT_TRUE(tab_to("table.tbl td.cad button")) << where;
    ASSERT_NO_FATAL_FAILURE(open_focused_number(kHouseCad, kHouseVerdict, "history " + where));

    ASSERT_NO_FATAL_FAILURE(run_batch(std::string(kFieldCad) + "\n" + kHouseCad));
    ASSERT_TRUE(tab_to("table.tbl td.cad button")) << where;
    ASSERT_NO_FATAL_FAILURE(open_focused_number(kFieldCad, "Есть вопросы к участку", "batch " + where));
  }
}

// 300 parcels an earlier run left in the history; one of them with a damaged time.
class LayoutWithAFullHistory : public Layout {
 protected:
  void before_first_start() override {
    json history = json::array();
    for (int i = 0; i < 300; ++i) {
      history.push_back({{"cad", "50:04:0080501:" + std::to_string(1000 + i)},
                         {"address", i == 1 ? kLongAddress : kHouseAddress},
                         {"score", 7.5},
                         {"level", "green"},
                         {"status_label", "Рисков не выявлено"},
                         {"at", i == 2 ? json("вчера") : json(1767225600000LL - i * 60000LL)}});
    }
    fs::create_directories(settings_file().parent_path());
    std::ofstream(settings_file()) << json{{"base", service_.base_url()}, {"key", kGoodKey}, {"history", history}}.dump(2);
  }

  // Scrolls the screen and the table to their ends: the header row must still be in view, above the last row.
  void expect_header_in_view(const std::string& where) {
    json seen;
    ASSERT_TRUE(page_->run(R"(
      const table = await until(() => document.querySelector("table.tbl tbody tr") && document.querySelector("table.tbl"), 20000);
      if (!table) throw "no table";
      const take = () => {
        document.querySelector("main").scrollTop = 1e9;
        table.closest(".tbl-wrap").scrollTop = 1e9;
        const head = table.querySelector("thead th").getBoundingClientRect();
        const rows = table.querySelectorAll("tbody tr");
        const last = rows[rows.length - 1].getBoundingClientRect();
        const wrap = table.closest(".tbl-wrap").getBoundingClientRect();
        const atPoint = document.elementFromPoint(head.left + 5, head.top + head.height / 2);
        return { head: [head.top, head.bottom], last: [last.top, last.bottom], wrap: [wrap.top, wrap.bottom],
                 window: window.innerHeight, hit: atPoint ? atPoint.closest("thead") !== null : false };
      };
      const holds = (s) => s.head[0] >= s.wrap[0] - 0.5 && s.head[0] >= -0.5 && s.head[1] <= s.window &&
        s.head[1] <= s.last[0] + 0.5 && s.last[1] <= s.wrap[1] + 0.5 && s.hit;
      let seen = take();
      await until(() => { seen = take(); return holds(seen); }, 3000);
      return seen;
    )", &seen));
    const double head_top = seen["head"][0], head_bottom = seen["head"][1];
    EXPECT_GE(head_top, seen["wrap"][0].get<double>() - 0.5) << where << ": " << seen.dump();
    EXPECT_GE(head_top, -0.5) << where << ": " << seen.dump();
    EXPECT_LE(head_bottom, seen["window"].get<double>()) << where << ": " << seen.dump();
    EXPECT_LE(head_bottom, seen["last"][0].get<double>() + 0.5) << where << ": the header above the last row " << seen.dump();
    EXPECT_LE(seen["last"][1].get<double>(), seen["wrap"][1].get<double>() + 0.5) << where << ": " << seen.dump();
    EXPECT_EQ(seen["hit"], true) << where << ": the header is on top, not under the rows " << seen.dump();
  }
};

TEST_F(LayoutWithAFullHistory, TableHeadersStayInViewWhileTheRowsScroll) {
  ASSERT_TRUE(page_->wait_heading("Проверка участка"));
  for (const auto& size : kSizes) {
    ASSERT_NO_FATAL_FAILURE(resize(size.width, size.height));
    ASSERT_TRUE(open_tab("История"));
    ASSERT_TRUE(page_->wait_heading("История проверок"));
    ASSERT_TRUE(page_->wait_text(kLongAddress));
    ASSERT_NO_FATAL_FAILURE(expect_header_in_view("history " + size_name(size)));
    json when;
    ASSERT_TRUE(page_->run("const third = () => plain(document.querySelectorAll('table.tbl tbody tr')[2]?.cells[0].textContent);"
                           "await until(() => third() === '—', 3000); return third();",
                           &when));
    EXPECT_EQ(when, "—") << "a damaged time";
    ASSERT_NO_FATAL_FAILURE(expect_fits("history " + size_name(size)));

    ASSERT_TRUE(open_tab("Пакет / сравнение"));
    ASSERT_TRUE(page_->wait_heading("Пакетная проверка"));
    std::string fifty;
    for (int i = 0; i < 50; ++i) fifty += "50:04:0080501:" + std::to_string(2000 + i) + "\n";
    ASSERT_TRUE(page_->type("textarea", fifty));
    ASSERT_TRUE(page_->click_button("Проверить 50"));
    ASSERT_TRUE(page_->wait_text("готово 0 из 50"));
    ASSERT_TRUE(page_->run("if (!(await until(() => byText('button', 'Проверить 50'), 30000))) throw 'the run did not end';"));
    ASSERT_NO_FATAL_FAILURE(expect_header_in_view("batch " + size_name(size)));
    ASSERT_NO_FATAL_FAILURE(expect_fits("batch " + size_name(size)));
  }
}

}  // namespace
}  // namespace terranox_e2e
