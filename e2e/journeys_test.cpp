// A user's journeys through the application as the test host runs it: the
// real page, bridge, permission gate and services, against the stand-in
// service, each in its own home, display and keyring.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include "host_process.h"
#include "journey.h"
#include "page_driver.h"
#include "private_session.h"
#include "stand_in_service.h"

namespace terranox_e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using terranox_tests::HostProcess;
using terranox_tests::Sandbox;
using namespace std::chrono_literals;

// The express path of the house parcel as the service receives it: each colon of the number is
// percent-encoded as %3A, so 50:04:0080501:6165 becomes 50%3A04%3A0080501%3A6165. Comparing with
// this exact target proves that the page encodes the number.
constexpr const char* kExpressHouse = "/api/public/v1/parcel/50%3A04%3A0080501%3A6165/express";
// The message the check screen shows when a typed number does not match the pattern. It must
// appear without any request being sent, as the malformed-number step further down checks.
constexpr const char* kPatternMessage = "Кадастровый номер вида 50:04:0080501:6165";
// The file name the save dialog proposes for the house report: the number with its colons turned
// into hyphens. It is compared with the dialog's defaultPath and also names the file written into
// Downloads.
constexpr const char* kReportName = "Отчёт 50-04-0080501-6165.pdf";

TEST_F(Journey, FirstStartAsksForAKeyAndAcceptsOnlyTheGoodOne) {
  ASSERT_TRUE(page_->wait_heading("Подключение к API"));
  EXPECT_TRUE(page_->wait_text("Введите API-ключ в настройках"));
  json nav;
  // Each tab button becomes a [text, disabled] pair. The text includes the icon glyph, which is
  // why the expected labels begin with a symbol.
  ASSERT_TRUE(page_->run("return [...document.querySelectorAll('nav button')].map((b) => [b.textContent, b.disabled]);",
                         &nav));
  // Before a key is accepted, only the settings tab is enabled. Every other tab stays disabled
  // until the connect screen accepts a key.
  EXPECT_EQ(nav, json::parse(R"([["◎Проверка участка", true], ["☷Пакет / сравнение", true], ["⟲История", true],
                                 ["◔Аккаунт и квота", true], ["⚙Настройки", false]])"));

  // An address outside the allow-list is refused by the native side before anything is sent.
  ASSERT_TRUE(page_->click("summary", "Адрес сервера"));
  // This address is outside the allowed scope. The error quoted below shows that the native side
  // builds the full /api/public/v1/me URL from it and refuses that URL.
  ASSERT_TRUE(page_->type("#api-base", "https://example.com/"));
  ASSERT_TRUE(page_->type("#api-key", kGoodKey));
  ASSERT_TRUE(page_->click_button("Проверить и сохранить"));
  EXPECT_TRUE(page_->wait_text(
      "Нет связи с сервером: url not allowed on the configured scope: https://example.com/api/public/v1/me"));
  // No request may reach service_ at all, so the refusal happened before anything left the
  // process.
  EXPECT_TRUE(service_.requests().empty());

  // Typing replaces the refused address with the service's own one. The bad key is then sent, so
  // the service itself answers with the refusal.
  ASSERT_TRUE(page_->type("#api-base", service_.base_url()));
  ASSERT_TRUE(page_->type("#api-key", kBadKey));
  ASSERT_TRUE(page_->click_button("Проверить и сохранить"));
  EXPECT_TRUE(page_->wait_text(kBadKeyDetail));
  screenshot("connect");
  // Only one /me request exists here. The example.com attempt never reached this service, so the
  // bad key's request is the first and only one.
  auto asked = service_.requests_to("/api/public/v1/me");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].method, "GET");
  EXPECT_EQ(asked[0].header("x-api-key"), kBadKey);
  EXPECT_EQ(asked[0].header("accept"), "application/json");
  // A refused key stores nothing, not even the address.
  EXPECT_FALSE(settings().contains("base")) << read_bytes(settings_file());

  // Blanks around a pasted key are not part of it; the address keeps its "/" but the URL does not double it.
  ASSERT_TRUE(page_->type("#api-base", service_.base_url() + "/"));
  // The key is padded with two blanks in front and one behind. The header check below expects
  // exactly kGoodKey, so the page must trim the key before sending it.
  ASSERT_TRUE(page_->type("#api-key", "  " + std::string(kGoodKey) + " "));
  ASSERT_TRUE(page_->click_button("Проверить и сохранить"));
  // Acceptance hands over to the check screen. The partner's name and the remaining quota then
  // come from the /me answer.
  ASSERT_TRUE(page_->wait_heading("Проверка участка"));
  EXPECT_TRUE(page_->wait_text(kPartner));
  EXPECT_TRUE(page_->wait_text("осталось в месяце: 988"));
  asked = service_.requests_to("/api/public/v1/me");
  // There are at least two /me requests, not exactly two: the first is the bad key and the second
  // is this trimmed good key. More may follow once the account loads.
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[1].header("x-api-key"), kGoodKey);
  // The settings file is written asynchronously after acceptance, so the test polls until "base"
  // appears before reading it.
  ASSERT_TRUE(eventually([&] { return settings().contains("base"); }));
  // The stored address keeps the trailing "/" exactly as typed, even though request paths are
  // built without a doubled slash.
  EXPECT_EQ(settings()["base"], service_.base_url() + "/");

  // With a key stored, the connect screen shows the acceptance before it
  // hands over; the hand-over of the first acceptance must be past first.
  ASSERT_NO_FATAL_FAILURE(wait_past_hand_over());
  // open_tab waits up to ten seconds for an enabled tab button whose text ends with the label,
  // then clicks it.
  ASSERT_TRUE(open_tab("Настройки"));
  ASSERT_TRUE(page_->wait_heading("Подключение к API"));
  EXPECT_TRUE(page_->wait_text("Сейчас: " + std::string(kPartner) + " · Профи"));
  // The acceptance message is replaced by the hand-over, so a single read could miss it. The
  // observer records whether it appeared at any point during the click.
  json accepted;
  ASSERT_TRUE(page_->run(R"(
    const wanted = "Ключ принят: ООО «Тестовый партнёр», тариф «Профи»";
    let seen = false;
    // The message shows only for a moment: watch every change of the page for it.
    const watch = new MutationObserver(() => { seen = seen || shown().includes(wanted); });
    watch.observe(document.body, { subtree: true, childList: true, characterData: true });
    const button = await until(() => byText("button", "Проверить и сохранить"), 10000);
    button.click();
    await until(() => seen, 10000);
    watch.disconnect();
    return seen;
  )", &accepted));
  // This is true only if the observer saw the wanted text before its ten-second wait ended. A
  // timeout returns false, so the check fails.
  EXPECT_EQ(accepted, true);
  // From the settings tab only the hand-over leads back to the check screen.
  ASSERT_TRUE(page_->wait_heading("Проверка участка"));
  // After acceptance, the raw key must not appear anywhere in the settings file text.
  EXPECT_EQ(read_bytes(settings_file()).find(kGoodKey), std::string::npos) << read_bytes(settings_file());

  // A refused new key changes nothing: the stored one keeps working.
  ASSERT_TRUE(open_tab("Настройки"));
  // A bad key is typed over the stored good one. Its refusal must leave the stored key in use, as
  // the express request below shows.
  ASSERT_TRUE(page_->type("#api-key", kBadKey));
  ASSERT_TRUE(page_->click_button("Проверить и сохранить"));
  EXPECT_TRUE(page_->wait_text(kBadKeyDetail));
  ASSERT_TRUE(open_tab("Проверка участка"));
  ASSERT_NO_FATAL_FAILURE(check_on_screen(kHouseCad));
  EXPECT_TRUE(page_->wait_text(kHouseVerdict));
  // back() is the newest express request, the check just made. It still carries the good key after
  // the refused replacement.
  EXPECT_EQ(service_.requests_to(kExpressHouse).back().header("x-api-key"), kGoodKey);
}

TEST_F(Journey, ChecksAParcelAndSavesItsReport) {
  ASSERT_NO_FATAL_FAILURE(connect());
  // The number is typed with semicolons and surrounding blanks. The service still receives the
  // canonical colon form (kExpressHouse), while the field keeps the raw text.
  const std::string typed = " 50;04;0080501;6165 ";
  ASSERT_NO_FATAL_FAILURE(check_on_screen(typed));
  // check_on_screen returns once the button's spinner ends. The verdict text is awaited
  // separately.
  ASSERT_TRUE(page_->wait_text(kHouseVerdict));

  json shown;
  // The definition list is read as parallel dt and dd arrays and zipped into an object by index.
  // This assumes every term has exactly one value.
  ASSERT_TRUE(page_->run(R"(
    const terms = [...document.querySelectorAll("dl.kv dt")].map((e) => plain(e.textContent));
    const values = [...document.querySelectorAll("dl.kv dd")].map((e) => plain(e.textContent));
    return { field: document.querySelector("input.cad").value,
             gauge: plain(document.querySelector(".gauge").textContent),
             gaugeClass: document.querySelector(".gauge").className,
             badge: plain(document.querySelector(".score .badge").textContent),
             parcel: Object.fromEntries(terms.map((t, i) => [t, values[i]])),
             risks: [...document.querySelectorAll(".risks li .t")].map((e) => e.textContent),
             bars: [...document.querySelectorAll(".bar")].map((e) => plain(e.textContent)) };
  )", &shown));
  EXPECT_EQ(shown["field"], typed) << "the field keeps the text as typed";
  // The score shows with a decimal comma, "7,5". The settings file stores the number 7.5, as the
  // history entry below shows.
  EXPECT_EQ(shown["gauge"], "7,5");
  // A score of 7.5 puts the gauge in its green class, matching the "green" level stored in the
  // history entry.
  EXPECT_EQ(shown["gaugeClass"], "gauge green");
  EXPECT_EQ(shown["badge"], "Рисков не выявлено");
  EXPECT_EQ(shown["parcel"], json::parse(R"({"Кадастровый №": "50:04:0080501:6165",
    "Адрес": "Московская обл., Дмитровский р-н, д. Ивашево", "Площадь": "1 520 м²",
    "Категория": "Земли населённых пунктов", "Разрешённое использование": "Для индивидуального жилищного строительства",
    "Кадастровая стоимость": "1 234 567 ₽", "Границы": "установлены", "ЗОУИТ": "2", "Паводок": "нет данных о риске"})"));
  EXPECT_EQ(shown["risks"], json::parse(R"(["Охранная зона ЛЭП", "Границы установлены"])"));
  // Each bar's label and value are joined with no separator, because plain(textContent)
  // concatenates the child elements, e.g. "Право" + "8".
  EXPECT_EQ(shown["bars"], json::parse(R"(["Право8", "Экология6,5", "Паводок0"])"));
  screenshot("check");
  // The same at the window's smallest size.
  host_->send({{"op", "resize"}, {"width", 900}, {"height", 600}});
  ASSERT_TRUE(host_->wait_event("resized").has_value());
  ASSERT_TRUE(page_->run("await until(() => window.innerWidth === 900, 5000);"));
  screenshot("check-narrow");
  // The window returns to 1180 x 780, so the later steps and screenshots run at the wider width.
  host_->send({{"op", "resize"}, {"width", 1180}, {"height", 780}});
  ASSERT_TRUE(host_->wait_event("resized").has_value());
  ASSERT_TRUE(page_->run("await until(() => window.innerWidth === 1180, 5000);"));

  // The number travels percent-encoded, with the key.
  auto express = service_.requests_to(kExpressHouse);
  // Exactly one express request means the normalized number went out once, for the single check.
  ASSERT_EQ(express.size(), 1u);
  EXPECT_EQ(express[0].method, "GET");
  EXPECT_EQ(express[0].header("x-api-key"), kGoodKey);
  EXPECT_EQ(express[0].header("accept"), "application/json");

  // The history entry as the settings file holds it; the key is not there.
  const std::string file = read_bytes(settings_file());
  // With exceptions off, bad JSON parses to a discarded value. is_object is then false and the
  // assertion prints the file text.
  const json stored = json::parse(file, nullptr, false);
  ASSERT_TRUE(stored.is_object()) << file;
  ASSERT_EQ(stored["history"].size(), 1u) << file;
  // `at` changes on every run, so it is read back and spliced into the expected text instead of
  // being fixed.
  const auto at = stored["history"][0]["at"].get<long long>();
  EXPECT_GT(at, 1700000000000LL);
  // The exact text is compared, so the layout itself is checked: two-space indents, keys in
  // alphabetical order, score as 7.5 and level "green".
  const std::string entry = "  \"history\": [\n    {\n      \"address\": \"Московская обл., Дмитровский р-н, д. Ивашево\",\n"
                            "      \"at\": " + std::to_string(at) + ",\n      \"cad\": \"50:04:0080501:6165\",\n"
                            "      \"level\": \"green\",\n      \"score\": 7.5,\n"
                            "      \"status_label\": \"Рисков не выявлено\"\n    }\n  ]";
  EXPECT_NE(file.find(entry), std::string::npos) << file;
  // The file opens with "{", a newline and two spaces, which is pretty-printing with a two-space
  // indent. It also ends on the closing brace with no trailing newline.
  EXPECT_EQ(file.substr(0, 4), "{\n  ");
  EXPECT_EQ(file.back(), '}') << "no line break after the closing brace";
  EXPECT_EQ(file.find(kGoodKey), std::string::npos) << file;

  // A cancelled dialog writes nothing and says nothing.
  ASSERT_TRUE(page_->click_button("⬇ Полный отчёт PDF"));
  auto request = host_->wait_event("dialog-save");
  ASSERT_TRUE(request.has_value()) << output();
  host_->answer_dialog(std::nullopt);
  // The button is enabled again only once the whole save attempt has ended. Checking for
  // "Сохранено" and saveDir earlier could pass too soon.
  ASSERT_TRUE(page_->run("await until(() => !byText('button', '⬇ Полный отчёт PDF')?.disabled, 10000);"));
  EXPECT_EQ(page_->visible_text().find("Сохранено"), std::string::npos);
  EXPECT_FALSE(settings().contains("saveDir"));

  // The report into Downloads: downloaded first, then the dialog proposes the name.
  fs::create_directories(sandbox_.home() / "Downloads");
  const fs::path downloads = sandbox_.home() / "Downloads" / kReportName;
  ASSERT_TRUE(page_->click_button("⬇ Полный отчёт PDF"));
  request = host_->wait_event("dialog-save");
  ASSERT_TRUE(request.has_value()) << output();
  EXPECT_EQ(json::parse(*request)["defaultPath"], kReportName);
  EXPECT_EQ(json::parse(*request)["filters"], json::parse(R"([{"name": "PDF", "extensions": ["pdf"]}])"));
  // There are two requests for the report without the extract: one from the cancelled press and
  // one from this press. This shows the PDF is downloaded before each dialog opens.
  const auto pdf_requests = service_.requests_to("/api/public/v1/parcel/50%3A04%3A0080501%3A6165/report.pdf?with_egrn=false");
  ASSERT_EQ(pdf_requests.size(), 2u);
  EXPECT_EQ(pdf_requests[0].header("x-api-key"), kGoodKey);
  EXPECT_EQ(pdf_requests[0].header("accept"), "application/pdf");
  // The dialog answer is a path in Downloads. The page then writes the downloaded bytes there.
  host_->answer_dialog(downloads);
  EXPECT_TRUE(page_->wait_text("Сохранено: " + downloads.string()));
  // The saved file must equal the service's PDF byte for byte.
  EXPECT_EQ(read_bytes(downloads), StandInService::pdf_bytes());
  // The recorder set up by record_opened_files appends each opened path to opened_log(). Finding
  // this path there proves a report saved into Downloads is opened.
  EXPECT_TRUE(eventually([&] { return read_bytes(opened_log()).find(downloads.string()) != std::string::npos; }))
      << "a report saved in Downloads is opened; opened: " << read_bytes(opened_log());
  // The folder of the last save is remembered as saveDir, and the next dialog starts from it.
  EXPECT_EQ(settings()["saveDir"], downloads.parent_path().string());

  // With the extract, outside the five folders: written and announced, not opened.
  ASSERT_TRUE(page_->click("label.chk", "с выпиской ЕГРН в PDF"));
  ASSERT_TRUE(eventually([&] { return settings().value("withEgrn", false); }));
  // The shell takes the setting once the store has answered, which nothing
  // on screen shows; a user's next click comes later than that.
  std::this_thread::sleep_for(600ms);
  const fs::path outside = sandbox_.elsewhere() / "Отчёт для банка.pdf";
  ASSERT_TRUE(page_->click_button("⬇ Полный отчёт PDF"));
  request = host_->wait_event("dialog-save");
  ASSERT_TRUE(request.has_value()) << output();
  // The proposal is now a full path in the remembered folder, not a bare file name as before the
  // first save.
  EXPECT_EQ(json::parse(*request)["defaultPath"], (downloads.parent_path() / kReportName).string());
  // Exactly one request with with_egrn=true: the stored setting reached the request for this
  // press.
  EXPECT_EQ(service_.requests_to("/api/public/v1/parcel/50%3A04%3A0080501%3A6165/report.pdf?with_egrn=true").size(), 1u);
  // The answer is a file in sandbox_.elsewhere(), outside the folders whose saves are opened.
  host_->answer_dialog(outside);
  EXPECT_TRUE(page_->wait_text("Сохранено: " + outside.string()));
  EXPECT_EQ(read_bytes(outside), StandInService::pdf_bytes());
  // Proves that no opening follows; there is nothing to wait for.
  std::this_thread::sleep_for(300ms);
  // The elsewhere path must be absent from the recorder log. The save message alone cannot show
  // that no opening followed.
  EXPECT_EQ(read_bytes(opened_log()).find(outside.string()), std::string::npos) << read_bytes(opened_log());
  // saveDir follows the latest save even when that save was outside the opened folders.
  EXPECT_EQ(settings()["saveDir"], sandbox_.elsewhere().string());

  // Full data of the tariff's modules, one closed section per member.
  ASSERT_TRUE(page_->click_button("Полные данные"));
  ASSERT_TRUE(page_->wait_text("ПОЛНЫЕ ДАННЫЕ ПО МОДУЛЯМ ТАРИФА"));
  json sections;
  ASSERT_TRUE(page_->run(R"(
    await until(() => byText("button", "Данные загружены"), 10000);
    return { button: byText("button", "Данные загружены").disabled,
             sections: [...document.querySelectorAll("details.tree")].map((d) => [d.open, plain(d.querySelector("summary").textContent)]) };
  )", &sections));
  // Each module becomes a closed details section. Its summary joins the module's name and a count,
  // e.g. "egrn" + "2 полей".
  EXPECT_EQ(sections, json::parse(R"({"button": true, "sections": [[false, "egrn2 полей"], [false, "zouit2 эл."]]})"));
  // The full-data request is the parcel path itself, without the /express suffix.
  const auto full = service_.requests_to("/api/public/v1/parcel/50%3A04%3A0080501%3A6165");
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0].header("x-api-key"), kGoodKey);
  // The first section is opened and the main area scrolled to its end, so the screenshot shows
  // expanded data.
  ASSERT_TRUE(page_->run("document.querySelector('details.tree summary').click();"
                         "document.querySelector('main').scrollTop = 1e6;"));
  screenshot("check-full");

  // Monitoring sends the number alone.
  ASSERT_TRUE(page_->click_button("🔔 В мониторинг"));
  EXPECT_TRUE(page_->wait_text("Участок поставлен на мониторинг — изменения придут на почту"));
  const auto monitor = service_.requests_to("/api/public/v1/monitor");
  ASSERT_EQ(monitor.size(), 1u);
  EXPECT_EQ(monitor[0].method, "POST");
  // The body is compact JSON with only the number; email and note are explicit nulls. Any change
  // in key order or spacing fails this exact comparison.
  EXPECT_EQ(monitor[0].body, R"({"cad_num":"50:04:0080501:6165","email":null,"note":null})");
  EXPECT_EQ(monitor[0].header("content-type"), "application/json");
  EXPECT_EQ(monitor[0].header("x-api-key"), kGoodKey);

  // A malformed number is refused on the spot and keeps the result on show.
  const auto sent_before = service_.requests().size();
  // The number does not match the pattern in kPatternMessage, so the check ends without a spinner
  // and the old verdict stays on show.
  ASSERT_NO_FATAL_FAILURE(check_on_screen("50:04:80501:6165"));
  EXPECT_TRUE(page_->wait_text(kPatternMessage));
  EXPECT_TRUE(page_->wait_text(kHouseVerdict));
  EXPECT_EQ(service_.requests().size(), sent_before) << "an invalid number sends nothing";

  // A number the service does not know shows its detail and adds no history; Enter checks too.
  ASSERT_TRUE(page_->type("input.cad", kMissingCad));
  // Enter is simulated as a bubbling keydown on the field. This shows the field itself starts a
  // check, not only the button.
  ASSERT_TRUE(page_->run("document.querySelector('input.cad').dispatchEvent("
                         "new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));"));
  EXPECT_TRUE(page_->wait_text(kMissingDetail));
  // An unknown number clears the previous result before its error detail shows.
  EXPECT_FALSE(page_->visible_text().find(kHouseVerdict) != std::string::npos) << "the old result is gone";
  EXPECT_EQ(service_.requests_to("/api/public/v1/parcel/50%3A04%3A0000000%3A1/express").size(), 1u);
  // The history still holds one entry. Neither the refused nor the unknown number was stored.
  EXPECT_EQ(settings()["history"].size(), 1u);
}

TEST_F(Journey, BatchChecksThreeParcelsAndExportsACsv) {
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_TRUE(open_tab("Пакет / сравнение"));
  ASSERT_TRUE(page_->wait_heading("Пакетная проверка"));
  // Slow answers would overlap if the page sent the screenings side by side.
  service_.delay_screenings(150ms);
  // The numbers are separated by a newline and by a comma with a blank. The button label
  // "Проверить 3" shows that all three were parsed.
  ASSERT_TRUE(page_->type("textarea", std::string(kHouseCad) + "\n" + kFieldCad + ", " + kMissingCad));
  ASSERT_TRUE(page_->click_button("Проверить 3"));
  // Two of the three succeed: the missing parcel is counted as not done.
  ASSERT_TRUE(page_->wait_text("готово 2 из 3"));
  // The batch has ended once the "Проверить 3" button exists again.
  ASSERT_TRUE(page_->run("await until(() => byText('button', 'Проверить 3'), 10000);"));

  json rows;
  ASSERT_TRUE(page_->run(R"(return [...document.querySelectorAll("table.tbl tbody tr")]
      .map((tr) => [...tr.cells].map((td) => plain(td.textContent)));)", &rows));
  // The missing parcel's row puts the service's message in the address column and leaves the other
  // cells empty.
  EXPECT_EQ(rows, json::parse(R"([
    ["50:04:0080501:6165", "Московская обл., Дмитровский р-н, д. Ивашево", "1 520", "7,5", "Рисков не выявлено",
     "Охранная зона ЛЭП · Границы установлены"],
    ["77:01:0001008:1013", "г. Москва, ул. Полевая, вл. 3", "25 000", "4", "Есть риски",
     "Аренда \"Стройинвест\" · Границы не установлены"],
    ["50:04:0000000:1", "Участок 50:04:0000000:1 не найден в ЕГРН", "", "", "", ""]])"));
  screenshot("batch");
  // A status badge squeezed until it wraps keeps its dot an 8 x 8 disc and
  // its words inside the badge and the cell. The test squeezes the first
  // badge to its narrowest, so it wraps whatever fonts the machine has.
  json badges;
  // Only badges that hold a dot are measured. The failed row has no status badge, so two are
  // expected.
  ASSERT_TRUE(page_->run(R"(
    const badges = [...document.querySelectorAll("td .badge")].filter((b) => b.querySelector(".dot"));
    if (badges.length) badges[0].style.width = "min-content";
    const inside = (r, box) => r.left >= box.left - 0.5 && r.right <= box.right + 0.5 &&
                               r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5;
    return badges.map((badge) => {
      const dot = badge.querySelector(".dot");
      const size = dot.getBoundingClientRect();
      const label = [...badge.childNodes].find((n) => n.nodeType === Node.TEXT_NODE);
      const cell = badge.closest("td").getBoundingClientRect();
      const pill = badge.getBoundingClientRect();
      const words = [...label.data.matchAll(/\S+/g)].map((m) => {
        const range = document.createRange();
        range.setStart(label, m.index);
        range.setEnd(label, m.index + m[0].length);
        return { word: m[0], box: range.getBoundingClientRect() };
      });
      return { label: plain(label.data),
               lines: new Set(words.map((w) => Math.round(w.box.top))).size,
               dot: [Math.round(size.width), Math.round(size.height)],
               round: getComputedStyle(dot).borderRadius,
               outOfCell: words.filter((w) => !inside(w.box, cell)).map((w) => w.word),
               outOfBadge: words.filter((w) => w.box.left < pill.left - 0.5 || w.box.right > pill.right + 0.5)
                                .map((w) => w.word) };
    });)", &badges));
  ASSERT_EQ(badges.size(), 2u) << badges.dump();
  // The word boxes' rounded tops are counted as lines. Two or more proves that min-content really
  // made the first badge wrap.
  ASSERT_GE(badges[0]["lines"], 2) << "the squeezed badge wraps: " << badges.dump();
  for (const auto& badge : badges) {
    // Each dot stays 8 x 8 with a 50% radius, so it remains a disc even in the wrapped badge.
    EXPECT_EQ(badge["dot"], json::array({8, 8})) << badge.dump();
    EXPECT_EQ(badge["round"], "50%") << badge.dump();
    EXPECT_EQ(badge["outOfCell"], json::array()) << badge.dump();
    EXPECT_EQ(badge["outOfBadge"], json::array()) << badge.dump();
  }

  // The screenings must go out in the order typed, one path per number, with colons
  // percent-encoded.
  const std::vector<std::string> order = {kExpressHouse, "/api/public/v1/parcel/77%3A01%3A0001008%3A1013/express",
                                          "/api/public/v1/parcel/50%3A04%3A0000000%3A1/express"};
  std::vector<std::string> sent;
  for (const auto& r : service_.requests()) {
    if (r.target.ends_with("/express")) sent.push_back(r.target);
  }
  EXPECT_EQ(sent, order);
  // With each answer held 150 ms, a count of one proves that each screening waited for the
  // previous one to end.
  EXPECT_EQ(service_.most_at_once(), 1) << "one screening after another";
  // The delay is reset, so later steps in this journey answer at once.
  service_.delay_screenings(0ms);

  fs::create_directories(sandbox_.home() / "Documents");
  const fs::path csv = sandbox_.home() / "Documents" / "Пакетная проверка.csv";
  ASSERT_TRUE(page_->click_button("⬇ CSV для Excel"));
  const auto request = host_->wait_event("dialog-save");
  ASSERT_TRUE(request.has_value()) << output();
  EXPECT_EQ(json::parse(*request)["defaultPath"], "Пакетная проверка.csv");
  EXPECT_EQ(json::parse(*request)["filters"], json::parse(R"([{"name": "CSV", "extensions": ["csv"]}])"));
  host_->answer_dialog(csv);
  EXPECT_TRUE(page_->wait_text("Сохранено: " + csv.string()));

  const std::string bytes = read_bytes(csv);
  // The file opens with a UTF-8 byte order mark. The rest is compared after those three bytes.
  ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF") << "UTF-8 byte order mark first";
  // Fields are separated by semicolons, all of them are quoted, and inner quotes are doubled. Rows
  // end in CR LF except the last, and numbers keep a decimal point and raw values, e.g. 1234567.4,
  // where the screen shows "1 234 567 ₽".
  const std::string expected =
      "\"Кадастровый номер\";\"Адрес\";\"Площадь м2\";\"Категория\";\"ВРИ\";\"Кад. стоимость\";\"Балл\";\"Статус\";"
      "\"ЗОУИТ\";\"Паводок\";\"Риски\";\"Ошибка\"\r\n"
      "\"50:04:0080501:6165\";\"Московская обл., Дмитровский р-н, д. Ивашево\";\"1520\";\"Земли населённых пунктов\";"
      "\"Для индивидуального жилищного строительства\";\"1234567.4\";\"7.5\";\"Рисков не выявлено\";\"2\";\"\";"
      "\"Охранная зона ЛЭП | Границы установлены\";\"\"\r\n"
      "\"77:01:0001008:1013\";\"г. Москва, ул. Полевая, вл. 3\";\"25000\";\"Земли промышленности\";\"Склады\";"
      "\"98000000\";\"4\";\"Есть риски\";\"0\";\"да\";\"Аренда \"\"Стройинвест\"\" | Границы не установлены\";\"\"\r\n"
      "\"50:04:0000000:1\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"Участок 50:04:0000000:1 не найден в ЕГРН\"";
  // Risks are joined with " | " here instead of the screen's " · ". The failed parcel fills only
  // the last column, "Ошибка".
  EXPECT_EQ(bytes.substr(3), expected);

  // A batch adds nothing to the history.
  EXPECT_TRUE(settings().value("history", json::array()).empty()) << settings().dump();

  // Pressing a number opens it on the check screen, which checks it at once.
  ASSERT_TRUE(page_->click("td.cad", kFieldCad));
  ASSERT_TRUE(page_->wait_heading("Проверка участка"));
  EXPECT_TRUE(page_->wait_text("Есть вопросы к участку"));
  EXPECT_TRUE(eventually([&] { return settings().value("history", json::array()).size() == 1; }));
  ASSERT_TRUE(open_tab("Пакет / сравнение"));
  ASSERT_TRUE(page_->wait_heading("Пакетная проверка"));
  // Back on the batch tab, the earlier table is no longer shown.
  EXPECT_EQ(page_->visible_text().find(kFieldAddress), std::string::npos) << "the table is gone";
}

TEST_F(Journey, HistoryReopensAParcelAndAccountShowsTheTariffs) {
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_NO_FATAL_FAILURE(check_on_screen(kHouseCad));
  ASSERT_TRUE(page_->wait_text(kHouseVerdict));
  // newest_check_time reads `at` of the first history entry, or 0 when there is none. The check
  // below therefore proves an entry was stored.
  const auto first_at = newest_check_time();
  ASSERT_GT(first_at, 0);

  ASSERT_TRUE(open_tab("История"));
  ASSERT_TRUE(page_->wait_heading("История проверок"));
  json rows;
  // The first cell holds the time, which changes on every run. It is dropped here and checked on
  // its own against a day.month, hour:minute pattern.
  ASSERT_TRUE(page_->run(R"(return [...document.querySelectorAll("table.tbl tbody tr")]
      .map((tr) => [...tr.cells].slice(1).map((td) => plain(td.textContent)));)", &rows));
  json when;
  ASSERT_TRUE(page_->run("return /^\\d\\d\\.\\d\\d, \\d\\d:\\d\\d$/.test(document.querySelector('table.tbl tbody td').textContent);",
                         &when));
  EXPECT_EQ(when, true) << "day.month, hour:minute";
  screenshot("history");
  EXPECT_EQ(rows, json::parse(R"([["50:04:0080501:6165", "Московская обл., Дмитровский р-н, д. Ивашево", "7,5",
                                   "Рисков не выявлено"]])"));

  // A 5 ms pause makes sure the second check's time differs from the first one's.
  std::this_thread::sleep_for(5ms);  // the second check must get a later time
  // Clicking the number in history reopens it on the check screen. It fills the field with the
  // number and checks it again.
  ASSERT_TRUE(page_->click("td.cad", kHouseCad));
  ASSERT_TRUE(page_->wait_heading("Проверка участка"));
  ASSERT_TRUE(page_->wait_text(kHouseVerdict));
  json field;
  ASSERT_TRUE(page_->run("return document.querySelector('input.cad').value;", &field));
  EXPECT_EQ(field, kHouseCad);
  EXPECT_TRUE(eventually([&] { return service_.requests_to(kExpressHouse).size() == 2; }));
  ASSERT_TRUE(eventually([&] { return newest_check_time() > first_at; }));
  // Checking the same parcel twice updates its entry in place. The test proves this by the newer
  // time together with a count of one.
  EXPECT_EQ(settings()["history"].size(), 1u) << "the same parcel again is one entry";

  ASSERT_TRUE(open_tab("Аккаунт и квота"));
  ASSERT_TRUE(page_->wait_heading("Аккаунт и квота"));
  ASSERT_TRUE(page_->wait_text("ТАРИФЫ API"));  // card titles are drawn in capitals
  json account;
  ASSERT_TRUE(page_->run(R"(
    const cards = [...document.querySelectorAll(".card")];
    const keyCard = cards.find((c) => c.querySelector("h3")?.textContent === "Ключ");
    const terms = [...keyCard.querySelectorAll("dt")].map((e) => plain(e.textContent));
    const values = [...keyCard.querySelectorAll("dd")].map((e) => plain(e.textContent));
    const modules = [...document.querySelectorAll("ul.risks li")].map((li) => [li.className, plain(li.textContent)]);
    const tiers = [...document.querySelectorAll("table.tbl tbody tr")].map((tr) => ({
      cells: [...tr.cells].map((td) => plain(td.textContent)),
      bold: getComputedStyle(tr).fontWeight }));
    return { key: terms.map((t, i) => [t, values[i]]), modules, tiers };
  )", &account));
  // The key card shows only the start of the key, followed by an ellipsis, never the whole key.
  EXPECT_EQ(account["key"], json::parse(R"([["Владелец", "ООО «Тестовый партнёр»"], ["Ключ", "tx_e2e_9f…"],
    ["Тариф", "Профи"], ["Цена в год", "120 000 ₽"], ["Активен", "да"], ["Выдан", "2026-01-15"],
    ["Лимит в месяц", "1000"], ["Израсходовано", "12"], ["Осталось", "988"]])"));
  EXPECT_EQ(account["modules"], json::parse(R"([["ok", "✓Экспресс-скрининг"], ["ok", "✓Выписка ЕГРН"],
                                               ["info", "–ЗОУИТ подробно"]])"));
  ASSERT_EQ(account["tiers"].size(), 3u) << account.dump();
  EXPECT_EQ(account["tiers"][0]["cells"], json::parse(R"(["Бесплатный", "—", "50", "Экспресс-скрининг"])"));
  EXPECT_EQ(account["tiers"][1]["cells"],
            json::parse(R"(["Профи ваш", "120 000", "1000", "Экспресс-скрининг · Выписка ЕГРН"])"));
  EXPECT_EQ(account["tiers"][2]["cells"], json::parse(R"(["Корпоративный", "480 000", "—", "Всё включено"])"));
  // The tier marked as the user's own is bold (700); the others stay normal (400).
  EXPECT_EQ(account["tiers"][1]["bold"], "700");
  EXPECT_EQ(account["tiers"][0]["bold"], "400");
  // The response text "внутренняя пометка" must not show anywhere on screen.
  EXPECT_EQ(page_->visible_text().find("внутренняя пометка"), std::string::npos);
  screenshot("account");

  // "Обновить" must cause exactly one more /me request than before it was pressed.
  const auto asked = service_.requests_to("/api/public/v1/me").size();
  ASSERT_TRUE(page_->click_button("Обновить"));
  EXPECT_TRUE(eventually([&] { return service_.requests_to("/api/public/v1/me").size() == asked + 1; }));

  const auto tariffs = service_.requests_to("/api/public/v1/tariffs");
  ASSERT_FALSE(tariffs.empty());
  // Every tariff request goes out without the x-api-key header. Every /me request carries the good
  // key.
  for (const auto& r : tariffs) EXPECT_FALSE(r.has_header("x-api-key")) << "the tariff table is public";
  for (const auto& r : service_.requests_to("/api/public/v1/me")) EXPECT_EQ(r.header("x-api-key"), kGoodKey);

  ASSERT_TRUE(open_tab("История"));
  ASSERT_TRUE(page_->click_button("Очистить историю"));
  EXPECT_TRUE(page_->wait_text("Пока пусто — проверьте первый участок"));
  // Clearing the history stores an empty array rather than removing the key. The file text must
  // show "history": [] as written.
  EXPECT_TRUE(eventually([&] { return settings().value("history", json()) == json::array(); }));
  EXPECT_NE(read_bytes(settings_file()).find("\"history\": []"), std::string::npos) << read_bytes(settings_file());
}

TEST_F(Journey, KeyAndHistoryOutliveARestartWithoutTheKeyLeaking) {
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_NO_FATAL_FAILURE(check_on_screen(kHouseCad));
  ASSERT_TRUE(page_->wait_text(kHouseVerdict));
  // quit_host waits for a clean exit and keeps the run's output in earlier_output_, so the key
  // search at the end can cover it.
  ASSERT_NO_FATAL_FAILURE(quit_host());
  // This count of /me requests lets the test tell the new start's account request apart from the
  // earlier ones.
  const auto asked_before = service_.requests_to("/api/public/v1/me").size();

  ASSERT_NO_FATAL_FAILURE(start_host());
  // The check screen comes up straight away with no connect screen, so the key was found without
  // the settings file holding it.
  ASSERT_TRUE(page_->wait_heading("Проверка участка")) << "the key came back from the keyring";
  EXPECT_TRUE(page_->wait_text(kPartner));
  const auto asked = service_.requests_to("/api/public/v1/me");
  ASSERT_GT(asked.size(), asked_before);
  EXPECT_EQ(asked.back().header("x-api-key"), kGoodKey);
  ASSERT_TRUE(open_tab("История"));
  ASSERT_TRUE(page_->wait_heading("История проверок"));
  EXPECT_TRUE(page_->wait_text(kHouseAddress));

  // Reloading the page finds the same settings and key.
  host_->send({{"op", "menu"}, {"activate", {"View", "Reload"}}});
  ASSERT_TRUE(host_->wait_event("menu").has_value());
  ASSERT_TRUE(host_->wait_ready()) << output();
  ASSERT_TRUE(page_->wait_heading("Проверка участка"));
  ASSERT_TRUE(open_tab("История"));
  EXPECT_TRUE(page_->wait_text(kHouseAddress));
  ASSERT_NO_FATAL_FAILURE(quit_host());

  // After a clean exit, the file must still hold the history but never the key.
  const std::string file = read_bytes(settings_file());
  EXPECT_NE(file.find(kHouseCad), std::string::npos) << file;
  EXPECT_EQ(file.find(kGoodKey), std::string::npos) << file;
  ASSERT_TRUE(fs::exists(log_file()));
  EXPECT_EQ(read_bytes(log_file()).find(kGoodKey), std::string::npos);
  for (const auto& line : earlier_output_) EXPECT_EQ(line.find(kGoodKey), std::string::npos) << line;
  // Nowhere in the home but the keyring's own file.
  for (const auto& entry : fs::recursive_directory_iterator(sandbox_.home())) {
    if (!entry.is_regular_file() || entry.path().string().find("/keyrings/") != std::string::npos) continue;
    EXPECT_EQ(read_bytes(entry.path()).find(kGoodKey), std::string::npos) << entry.path();
  }
}

// A keyboard user keeps their place: when the work a button started ends,
// the focus is back on that button, with its ring, or on the next control
// when the button stays off.
TEST_F(Journey, FocusComesBackToTheButtonWhenItsWorkEnds) {
  // Waits for the end of the work and for the focus on the button reading `label`.
  const auto expect_focus_on = [&](const std::string& label, const std::string& where) {
    // The focus check waits for both conditions at once: no spinner left in main, and the focus on
    // a button with this exact label. It then requires :focus-visible, the keyboard focus ring.
    json focus;
    ASSERT_TRUE(page_->run("const wanted = " + js_string(label) + R"(;
      const on = () => document.activeElement?.matches("button") && plain(document.activeElement.textContent).trim() === wanted;
      await until(() => !document.querySelector("main .spin") && on(), 10000);
      const now = document.activeElement;
      return { what: now ? now.tagName.toLowerCase() + " " + plain(now.textContent).trim() : "nothing",
               ring: !!now && now.matches(":focus-visible") };
    )", &focus)) << where;
    EXPECT_EQ(focus["what"], "button " + label) << where;
    EXPECT_EQ(focus["ring"], true) << where;
  };

  // A refused key: the connect button, pressed with Enter, has the focus
  // again. Slow answers leave the web view time to drop the focus of a
  // disabled button.
  service_.delay_account(300ms);
  service_.delay_screenings(300ms);
  ASSERT_TRUE(page_->wait_heading("Подключение к API"));
  ASSERT_TRUE(page_->click("summary", "Адрес сервера"));
  ASSERT_TRUE(page_->type("#api-base", service_.base_url()));
  ASSERT_TRUE(page_->type("#api-key", kBadKey));
  // tab_to clears the focus, then presses Tab up to 30 times until the connect button has it.
  // Return then presses it from the keyboard.
  ASSERT_TRUE(tab_to("button", "Проверить и сохранить"));
  // press sends the key through the host as a real window key event and waits for the host's "key"
  // event.
  ASSERT_NO_FATAL_FAILURE(press("Return"));
  EXPECT_TRUE(page_->wait_text(kBadKeyDetail));
  ASSERT_NO_FATAL_FAILURE(expect_focus_on("Проверить и сохранить", "connect"));
  ASSERT_TRUE(page_->type("#api-key", kGoodKey));
  ASSERT_TRUE(tab_to("button", "Проверить и сохранить"));
  ASSERT_NO_FATAL_FAILURE(press("Return"));
  ASSERT_TRUE(page_->wait_heading("Проверка участка"));
  // The hand-over timer is waited out, so it cannot move the screen during the keyboard steps.
  ASSERT_NO_FATAL_FAILURE(wait_past_hand_over());

  ASSERT_TRUE(page_->type("input.cad", kHouseCad));
  ASSERT_TRUE(tab_to("button", "Проверить"));
  ASSERT_NO_FATAL_FAILURE(press("Return"));
  ASSERT_TRUE(page_->wait_text(kHouseVerdict));
  // After the check ends, the focus is back on "Проверить" with its ring.
  ASSERT_NO_FATAL_FAILURE(expect_focus_on("Проверить", "check"));

  fs::create_directories(sandbox_.home() / "Downloads");
  const fs::path report = sandbox_.home() / "Downloads" / kReportName;
  ASSERT_TRUE(tab_to("button", "⬇ Полный отчёт PDF"));
  ASSERT_NO_FATAL_FAILURE(press("Return"));
  // The save dialog opened by the keyboard press must be answered before the focus can return to
  // the PDF button.
  ASSERT_TRUE(host_->wait_event("dialog-save").has_value()) << output();
  host_->answer_dialog(report);
  EXPECT_TRUE(page_->wait_text("Сохранено: " + report.string()));
  ASSERT_NO_FATAL_FAILURE(expect_focus_on("⬇ Полный отчёт PDF", "PDF"));

  // Once the data is in, the full-data button stays off: the next button takes the focus.
  ASSERT_TRUE(tab_to("button", "Полные данные"));
  ASSERT_NO_FATAL_FAILURE(press("Return"));
  ASSERT_TRUE(page_->wait_text("ПОЛНЫЕ ДАННЫЕ ПО МОДУЛЯМ ТАРИФА"));
  // "Полные данные" stays disabled after loading. The focus therefore goes to the next button, "🔔
  // В мониторинг".
  ASSERT_NO_FATAL_FAILURE(expect_focus_on("🔔 В мониторинг", "full data"));

  ASSERT_TRUE(open_tab("Пакет / сравнение"));
  ASSERT_TRUE(page_->wait_heading("Пакетная проверка"));
  ASSERT_TRUE(page_->type("textarea", std::string(kHouseCad) + "\n" + kFieldCad + "\n" + kMissingCad));
  ASSERT_TRUE(tab_to("button", "Проверить 3"));
  ASSERT_NO_FATAL_FAILURE(press("Return"));
  ASSERT_TRUE(page_->wait_text(kMissingDetail));
  // After the batch ends, the focus returns to its button, whose label still counts the three
  // numbers.
  ASSERT_NO_FATAL_FAILURE(expect_focus_on("Проверить 3", "batch"));
}

// A keyboard user keeps a place on the page when the control they pressed
// goes away with its work: once the history is cleared, its button is gone
// and the history tab holds the focus, with its ring, not the page's body.
TEST_F(Journey, FocusStaysOnAControlWhenThePressedOneGoesAway) {
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_NO_FATAL_FAILURE(check_on_screen(kHouseCad));
  ASSERT_TRUE(page_->wait_text(kHouseVerdict));
  ASSERT_TRUE(open_tab("История"));
  ASSERT_TRUE(page_->wait_heading("История проверок"));
  // The clear button is reached with Tab so that the press comes from the keyboard.
  ASSERT_TRUE(tab_to("button", "Очистить историю"));
  ASSERT_NO_FATAL_FAILURE(press("Return"));
  ASSERT_TRUE(page_->wait_text("Пока пусто — проверьте первый участок"));
  json focus;
  // The test waits up to three seconds for the focus to leave the body. If it never does, "the
  // body" is reported.
  ASSERT_TRUE(page_->run(R"(
    const on = () => document.activeElement && document.activeElement !== document.body;
    await until(on, 3000);
    const now = document.activeElement;
    return { what: !now || now === document.body ? "the body" : now.tagName.toLowerCase() + " " + plain(now.textContent).trim(),
             ring: !!now && now.matches(":focus-visible") };
  )", &focus));
  // The clear button is gone, so the focus lands on the history tab, whose text includes its icon.
  EXPECT_EQ(focus["what"], "button ⟲История");
  EXPECT_EQ(focus["ring"], true);
}

TEST_F(Journey, ACheckStillRunningWhenTheUserLeavesLandsInTheHistory) {
  ASSERT_NO_FATAL_FAILURE(connect());
  // kSlowCad is checked by clicking the button without waiting. The user then leaves for the
  // history while the check is still running.
  ASSERT_TRUE(page_->type("input.cad", kSlowCad));
  ASSERT_TRUE(page_->click_button("Проверить"));
  ASSERT_TRUE(open_tab("История"));
  ASSERT_TRUE(page_->wait_heading("История проверок"));
  // The history is still empty while the check runs.
  EXPECT_TRUE(page_->wait_text("Пока пусто — проверьте первый участок"));
  // The slow check's entry then appears on the open history screen without any further action.
  EXPECT_TRUE(page_->wait_text(kSlowAddress)) << "the history shows the parcel once its check ends";
  // The history screen must still be showing once the entry arrives. The finished check must not
  // take the user back to the check screen.
  EXPECT_TRUE(page_->wait_heading("История проверок", 100));
  EXPECT_EQ(settings().value("history", json::array()).size(), 1u);
}

// A key that an older version left in the settings file.
class JourneyFromOlderVersion : public Journey {
 protected:
  // Before the first start, the settings file is written with base, key and withEgrn. This is the
  // layout that held the key in plain text.
  void before_first_start() override {
    fs::create_directories(settings_file().parent_path());
    std::ofstream(settings_file()) << json{{"base", service_.base_url()}, {"key", kGoodKey}, {"withEgrn", true}}.dump(2);
  }
};

TEST_F(JourneyFromOlderVersion, KeyInTheSettingsFileMovesToTheKeyring) {
  ASSERT_TRUE(page_->wait_heading("Проверка участка")) << "the key from the file unlocks the application";
  EXPECT_TRUE(page_->wait_text(kPartner));
  // Once the key is taken over, "key" disappears from the file. The other settings, base and
  // withEgrn, are kept.
  EXPECT_TRUE(eventually([&] { return !settings().contains("key"); })) << read_bytes(settings_file());
  EXPECT_EQ(settings()["base"], service_.base_url());
  EXPECT_EQ(settings()["withEgrn"], true);
  ASSERT_NO_FATAL_FAILURE(quit_host());
  // After a clean exit, the file text holds no trace of the key.
  EXPECT_EQ(read_bytes(settings_file()).find(kGoodKey), std::string::npos) << read_bytes(settings_file());

  // This restart has no key in the file. Reaching the check screen therefore proves the key was
  // stored elsewhere.
  ASSERT_NO_FATAL_FAILURE(start_host());
  ASSERT_TRUE(page_->wait_heading("Проверка участка")) << "the key now comes from the keyring";
  EXPECT_TRUE(page_->wait_text(kPartner));
  EXPECT_EQ(service_.requests_to("/api/public/v1/me").back().header("x-api-key"), kGoodKey);
}

// A stored key that the service has since revoked.
class JourneyWithARevokedKey : public Journey {
 protected:
  // The stored key is kBadKey, so the service refuses it even though it is saved.
  void before_first_start() override {
    fs::create_directories(settings_file().parent_path());
    std::ofstream(settings_file()) << json{{"base", service_.base_url()}, {"key", kBadKey}}.dump(2);
  }
};

TEST_F(JourneyWithARevokedKey, ScreensStayReachableAndSayWhatIsWrong) {
  // A stored key opens the check screen at once, before the service has answered for it.
  ASSERT_TRUE(page_->wait_heading("Проверка участка"));
  ASSERT_TRUE(eventually([&] { return !service_.requests_to("/api/public/v1/me").empty(); }));
  // Until the service accepts the key, the screen shows that the key is being checked.
  EXPECT_TRUE(page_->wait_text("Ключ проверяется…"));

  ASSERT_NO_FATAL_FAILURE(check_on_screen(kHouseCad));
  // A check made with the refused key shows the refusal detail instead of a verdict.
  EXPECT_TRUE(page_->wait_text(kBadKeyDetail));

  ASSERT_TRUE(open_tab("Аккаунт и квота"));
  ASSERT_TRUE(page_->wait_text("Данные аккаунта недоступны — проверьте ключ в настройках"));
  // The public tariff table arrives, but without the account it is not shown.
  EXPECT_TRUE(eventually([&] { return !service_.requests_to("/api/public/v1/tariffs").empty(); }));
  // Proves that the table does not show up once the answer is in.
  std::this_thread::sleep_for(300ms);
  // 300 ms after the tariff answer, the table is still not shown without account data.
  EXPECT_EQ(page_->visible_text().find("ТАРИФЫ API"), std::string::npos);

  // Without the account, the connect screen has no note on the current key.
  ASSERT_TRUE(open_tab("Настройки"));
  ASSERT_TRUE(page_->wait_heading("Подключение к API"));
  // Without account data there is no "Сейчас:" line about the current key.
  EXPECT_EQ(page_->visible_text().find("Сейчас: "), std::string::npos);
}

}  // namespace
}  // namespace terranox_e2e
