/*
 * Serves a scripted copy of the screening HTTP API on loopback: canned JSON for a few parcels, an
 * account, a tariff table, a generated PDF and deliberate refusals. The constructor opens the
 * listener and starts serve() on its own thread, which accepts connections and gives each one a
 * thread running handle(). handle() reads one request with read_request(), records it under
 * mutex_, tracks how many answers overlap, applies the configured pauses, asks route() for an
 * Answer and writes a single HTTP/1.1 response before closing. The destructor sets stopping_,
 * joins the accept thread, then every connection thread, and only then closes the listener.
 */
#include "stand_in_service.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "loopback_server.h"
#include "text/ascii.h"
#include "text/percent.h"

namespace terranox_e2e {

namespace {

using ordered = nlohmann::ordered_json;

// Every answered path sits under this prefix; any other path gets the 404 "no such address"
// detail.
constexpr const char* kPrefix = "/api/public/v1";

// Defaults to an empty 200 JSON answer; with hang_up set, handle() sends nothing at all and just
// closes the socket.
struct Answer {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  bool hang_up = false;  // close the connection without a word
};

// ordered_json keeps keys in insertion order, so dump() writes compact JSON with fields in the
// order they are listed here.
Answer json_answer(int status, const ordered& body) { return {status, "application/json", body.dump()}; }

Answer detail(int status, const std::string& text) { return json_answer(status, ordered{{"detail", text}}); }

Answer hang_up() {
  Answer none;
  none.hang_up = true;
  return none;
}

// Gives the phrase for the HTTP status line; each status route() produces has its own phrase, and
// any other gets a generic word.
std::string reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Strips spaces and tabs at both ends; for "  a b \t" first is 2 and the last non-blank is 4,
// giving "a b". An all-blank value becomes empty.
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The counts agree with each other: 1000 monthly minus 12 used leaves 988.
ordered account() {
  return {{"partner", kPartner},
          {"prefix", "tx_e2e_9f…"},
          {"tier", "pro"},
          {"tier_title", "Профи"},
          {"price_year", 120000},
          {"active", true},
          {"created", "2026-01-15"},
          {"note", "внутренняя пометка"},
          {"modules",
           {{{"key", "express"}, {"title", "Экспресс-скрининг"}, {"enabled", true}},
            {{"key", "egrn"}, {"title", "Выписка ЕГРН"}, {"enabled", true}},
            {{"key", "zouit"}, {"title", "ЗОУИТ подробно"}, {"enabled", false}}}},
          {"monthly_limit", 1000},
          {"used_month", 12},
          {"left_month", 988}};
}

constexpr const char* kLongPartner = "Обществосограниченнойответственностью«Тестовыйпартнёрсоченьдлиннымназванием»";
constexpr const char* kLongModule = "Зонысособымиусловиямииспользованиятерриторий(подробныесведения)";

// Starts from the normal account and overrides fields; modules[2] is the third module listed in
// account(), so the index exists. It also adds a contact field the normal account lacks.
ordered long_account() {
  ordered me = account();
  me["partner"] = kLongPartner;
  me["tier_title"] = "ПрофиРасширенныйСДополнительнымиМодулямиИПриоритетнойПоддержкой";
  me["modules"][2]["title"] = kLongModule;
  me["contact"] = "https://partner.example.ru/cabinet/keys/tx_e2e_9f3c2a71d4/usage?from=2026-01-01&to=2026-12-31";
  return me;
}

// The corp tier carries modules_titles instead of monthly_limit and modules, so tiers in this
// table differ in shape.
ordered tariffs() {
  return {{"tiers",
           {{"free", {{"title", "Бесплатный"}, {"price_year", 0}, {"monthly_limit", 50}, {"modules", {"express"}}}},
            {"pro",
             {{"title", "Профи"}, {"price_year", 120000}, {"monthly_limit", 1000}, {"modules", {"express", "egrn"}}}},
            {"corp", {{"title", "Корпоративный"}, {"price_year", 480000}, {"modules_titles", {"Всё включено"}}}}}},
          {"modules", {{"express", "Экспресс-скрининг"}, {"egrn", "Выписка ЕГРН"}}}};
}

// Returns the screening for a known cadastral number and nullopt for any other, which route()
// turns into a 404. Entries differ on purpose: the flood and slow parcels omit category, value and
// sub-scores, and the field parcel has an empty sub-score list and a risk with an empty detail.
std::optional<ordered> express(const std::string& cad) {
  if (cad == kHouseCad) {
    return ordered{
        {"cadastral_number", kHouseCad},
        {"address", kHouseAddress},
        {"area", 1520},
        {"category", "Земли населённых пунктов"},
        {"permitted_use", "Для индивидуального жилищного строительства"},
        {"cadastral_value", 1234567.4},
        {"has_boundaries", true},
        {"zouit_count", 2},
        {"flood_risk", false},
        {"score", {{"value", 7.5}, {"level", "green"}, {"verdict", kHouseVerdict}}},
        {"status", "ok"},
        {"status_label", "Рисков не выявлено"},
        {"top_risks",
         {{{"status", "warn"}, {"title", "Охранная зона ЛЭП"}, {"detail", "Северная часть участка, 120 м²"}},
          {{"status", "ok"}, {"title", "Границы установлены"}, {"detail", "Межевание 2019 года"}}}},
        {"subscores",
         {{{"key", "legal"}, {"label", "Право"}, {"value", 8}, {"level", "green"}},
          {{"key", "env"}, {"label", "Экология"}, {"value", 6.5}, {"level", "yellow"}},
          {{"key", "flood"}, {"label", "Паводок"}, {"value", 0}, {"level", "red"}}}}};
  }
  if (cad == kLongCad) {
    return ordered{
        {"cadastral_number", kLongCad},
        {"address", kLongAddress},
        {"area", 123456789.25},
        {"category", kLongCategory},
        {"permitted_use", "Дляведениягражданамисадовогохозяйства(код13.2)"},
        {"cadastral_value", 98765432101.5},
        {"has_boundaries", false},
        {"zouit_count", 12},
        {"flood_risk", true},
        {"score", {{"value", 2.5}, {"level", "red"}, {"verdict", kLongVerdict}}},
        {"status", "fail"},
        {"status_label", "Критичныерискиобнаружены"},
        {"top_risks",
         {{{"status", "fail"},
           {"title", kLongRisk},
           {"detail", "https://nspd.gov.ru/map?thematic=PKK&zoom=20&coordinate_x=4187204.73&coordinate_y=7506523.89"
                      "&theme_id=1&is_copy_url=true&active_layers=36048,36049"}},
          {{"status", "warn"}, {"title", kLongRisk}, {"detail", kLongCategory}}}},
        {"subscores",
         {{{"key", "legal"}, {"label", "Правоустанавливающиедокументыиобременения"}, {"value", 2}, {"level", "red"}}}}};
  }
  if (cad == kRiskyCad) {
    return ordered{
        {"cadastral_number", kRiskyCad},
        {"address", kRiskyAddress},
        {"area", 1200},
        {"category", "Земли населённых пунктов"},
        {"permitted_use", "Для ведения личного подсобного хозяйства"},
        {"cadastral_value", 2456000},
        {"has_boundaries", true},
        {"zouit_count", 1},
        {"flood_risk", false},
        {"score", {{"value", 5.5}, {"level", "yellow"}, {"verdict", kRiskyVerdict}}},
        {"status", "warn"},
        {"status_label", kRiskyStatus},
        {"top_risks",
         {{{"status", "warn"}, {"title", "Охранная зона газопровода"}, {"detail", "Южная граница, 40 м²"}},
          {{"status", "ok"}, {"title", "Права зарегистрированы"}, {"detail", "Собственность с 2015 года"}}}},
        {"subscores",
         {{{"key", "legal"}, {"label", "Правовой статус"}, {"value", 7}, {"level", "green"}},
          {{"key", "zones"}, {"label", "Зоны с особыми условиями"}, {"value", 4.5}, {"level", "yellow"}}}}};
  }
  if (cad == kRestrictedCad) {
    return ordered{
        {"cadastral_number", kRestrictedCad},
        {"address", kRestrictedAddress},
        {"area", 2480.5},
        {"category", "Земли сельскохозяйственного назначения"},
        {"permitted_use", "Для ведения личного подсобного хозяйства (приусадебный земельный участок)"},
        {"cadastral_value", 3187400.25},
        {"has_boundaries", false},
        {"zouit_count", 3},
        {"flood_risk", true},
        {"score", {{"value", 2}, {"level", "red"}, {"verdict", kRestrictedVerdict}}},
        {"status", "fail"},
        {"status_label", "Критичные риски"},
        {"top_risks",
         {{{"status", "fail"},
           {"title", "Санитарно-защитная зона предприятия"},
           {"detail", "Птицефабрика «Дмитровская», граница зоны проходит через участок 50:04:0080501:7778"}},
          {{"status", "fail"},
           {"title", "Газопровод высокого давления"},
           {"detail", "Охранная зона 10 м вдоль восточной границы"}},
          {{"status", "warn"}, {"title", "Водоохранная зона реки Яхромы"}, {"detail", "Прибрежная защитная полоса 50 м"}}}},
        {"subscores",
         {{{"key", "legal"}, {"label", "Правоустанавливающие документы"}, {"value", 6}, {"level", "yellow"}},
          {{"key", "zones"}, {"label", "Градостроительные ограничения"}, {"value", 1.5}, {"level", "red"}},
          {{"key", "networks"}, {"label", "Инженерные коммуникации"}, {"value", 3}, {"level", "red"}},
          {{"key", "flood"}, {"label", "Паводковые риски"}, {"value", 2}, {"level", "red"}}}}};
  }
  if (cad == kFloodCad) {
    return ordered{
        {"cadastral_number", kFloodCad},
        {"address", kFloodAddress},
        {"area", 4300},
        {"score", {{"value", 3}, {"level", "red"}, {"verdict", "Участок в зоне затопления"}}},
        {"status", "fail"},
        {"status_label", "Критичные риски"},
        {"top_risks",
         {{{"status", "fail"}, {"title", "Паводковая зона"}, {"detail", "Затопление 1% обеспеченности"}},
          {{"status", "warn"}, {"title", "Водоохранная зона"}, {"detail", "Река Яхрома, 100 м"}},
          {{"status", "warn"}, {"title", "Установленный сервитут"}, {"detail", "Проезд к соседнему участку"}}}}};
  }
  if (cad == kSlowCad) {
    return ordered{{"cadastral_number", kSlowCad},
                   {"address", kSlowAddress},
                   {"area", 800},
                   {"score", {{"value", 9}, {"level", "green"}, {"verdict", "Чистый участок"}}},
                   {"status", "ok"},
                   {"status_label", "Рисков не выявлено"}};
  }
  if (cad == kFieldCad) {
    return ordered{
        {"cadastral_number", kFieldCad},
        {"address", kFieldAddress},
        {"area", 25000},
        {"category", "Земли промышленности"},
        {"permitted_use", "Склады"},
        {"cadastral_value", 98000000},
        {"has_boundaries", false},
        {"zouit_count", 0},
        {"flood_risk", true},
        {"score", {{"value", 4}, {"level", "yellow"}, {"verdict", "Есть вопросы к участку"}}},
        {"status", "warn"},
        {"status_label", "Есть риски"},
        {"top_risks",
         {{{"status", "fail"}, {"title", "Аренда \"Стройинвест\""}, {"detail", "До 2031 года"}},
          {{"status", "warn"}, {"title", "Границы не установлены"}, {"detail", ""}}}},
        {"subscores", ordered::array()}};
  }
  return std::nullopt;
}

// Answers a bare parcel path; it is the same for every known parcel apart from the echoed number.
ordered full_data(const std::string& cad) {
  return {{"egrn", {{"cadastral_number", cad}, {"rights", ordered::array({"собственность"})}}},
          {"zouit", ordered::array({"ЛЭП 110 кВ", "Водоохранная зона"})}};
}

// Builds the PDF by hand: objects are appended in order while their byte offsets are noted, and
// those offsets feed the cross-reference table that readers use to find each object.
std::string build_pdf() {
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  const char* objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 120] /Contents 4 0 R >>",
      "<< /Length 0 >>\nstream\n\nendstream",
      nullptr,
  };
  // An unreferenced data stream, as a signature blob would be: every byte
  // value many times over, so the body survives only if it is carried as
  // bytes, chunk after chunk.
  std::string stream;
  // 256 * 1024 iterations give a stream of 262144 bytes.
  for (int i = 0; i < 256 * 1024; ++i) stream += static_cast<char>((i * 7 + i / 256) & 0xFF);
  const std::string content = "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream";
  std::vector<std::size_t> offsets;
  // Objects are numbered from 1; the nullptr slot is filled with the large stream, so it becomes
  // object 5, which nothing else refers to.
  for (std::size_t i = 0; i < std::size(objects); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + (objects[i] ? objects[i] : content) + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // Entry 0 is the mandatory free-list head, so both the count here and /Size are the object count
  // plus one (6).
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char line[32];
    // Each entry must be exactly 20 bytes: ten-digit offset, space, five-digit generation, space,
    // n, space and newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Order matters: the tariff table is open to anyone, and every other path needs x-api-key equal to
// kGoodKey, so kBadKey or no key gets 401 before any path is looked at.
Answer route(const RecordedRequest& request, bool long_words) {
  const std::string target = request.target;
  // The query is cut off before matching, so "/me?x=1" reaches the account; with no '?' find gives
  // npos and the whole target is kept.
  const std::string path = target.substr(0, target.find('?'));
  const bool keyed = request.header("x-api-key") == kGoodKey;
  const std::string parcel = std::string(kPrefix) + "/parcel/";

  if (path == std::string(kPrefix) + "/tariffs") {
    ordered table = tariffs();
    if (long_words) table["tiers"]["corp"]["modules_titles"].push_back(kLongModule);
    return json_answer(200, table);
  }
  if (!keyed) return detail(401, kBadKeyDetail);
  if (path == std::string(kPrefix) + "/me") return json_answer(200, long_words ? long_account() : account());
  if (path == std::string(kPrefix) + "/monitor") {
    // POST acknowledges; any other method lists an empty set.
    if (request.method == "POST") return json_answer(200, ordered{{"ok", true}});
    return json_answer(200, ordered::array());
  }
  if (path.starts_with(parcel)) {
    // For ".../parcel/50%3A04/express" rest becomes "50%3A04" and tail "/express"; with no further
    // slash the tail stays empty.
    std::string rest = path.substr(parcel.size());
    std::string tail;
    if (const auto slash = rest.find('/'); slash != std::string::npos) {
      tail = rest.substr(slash);
      rest = rest.substr(0, slash);
    }
    // Decoding lets both encoded and raw colons match the constants.
    const std::string cad = terranox_desktop_lib::text::percent_decode(rest);
    // The refusing parcels are checked before the lookup, so they refuse whatever the tail.
    if (cad == kBusyCad) return {429, "application/json", ""};
    if (cad == kUnavailableCad) return {503, "application/json", ""};
    if (cad == kFailingCad) return detail(500, kFailingDetail);
    if (cad == kHangUpCad) return hang_up();
    const auto found = express(cad);
    // kMissingCad gets its own detail; any other unknown number gets a generated one.
    if (!found) return detail(404, cad == kMissingCad ? kMissingDetail : "Участок " + cad + " не найден");
    if (tail == "/express") {
      // This 3 s comes on top of any pause set with delay_screenings, which handle() applies
      // first.
      if (cad == kSlowCad) std::this_thread::sleep_for(std::chrono::milliseconds(3000));
      return json_answer(200, *found);
    }
    // Every known parcel gets the same report bytes.
    if (tail == "/report.pdf") return {200, "application/pdf", StandInService::pdf_bytes()};
    // Any other tail, for instance a trailing "/", falls through to the 404 below.
    if (tail.empty()) return json_answer(200, full_data(cad));
  }
  return detail(404, "Нет такого адреса: " + path);
}

}  // namespace

// A function-local static is built once, on first use, and the language makes that first build
// thread-safe, so concurrent connections and tests share one copy.
const std::string& StandInService::pdf_bytes() {
  static const std::string bytes = build_pdf();
  return bytes;
}

// The thread is started last because serve() reads listener_.
StandInService::StandInService() {
  const auto listener = terranox_tests::listen_on_loopback(16);
  listener_ = listener.fd;
  port_ = listener.port;
  thread_ = std::thread([this] { serve(); });
}

StandInService::~StandInService() {
  stopping_ = true;
  // The accept thread must end first: it is the only one adding to connections_, so joining it
  // makes the vector stable for the loop below.
  thread_.join();
  for (auto& connection : connections_) connection.join();
  close(listener_);
}

// Returns a copy taken under the lock, so callers can walk it while connection threads keep
// appending.
std::vector<RecordedRequest> StandInService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Matches the whole target, query included: "/x?a=1" does not match "/x".
std::vector<RecordedRequest> StandInService::requests_to(const std::string& target) const {
  std::vector<RecordedRequest> found;
  for (auto& request : requests()) {
    if (request.target == target) found.push_back(request);
  }
  return found;
}

// The 100 ms poll timeout means stopping_ is checked at least that often even when no client
// connects; failed accepts are skipped. Connection threads are kept until destruction, so they
// pile up over the service's life.
void StandInService::serve() {
  while (!stopping_) {
    pollfd ready{listener_, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    connections_.emplace_back([this, client] { handle(client); });
  }
}

// Reads until the blank line that ends the headers, waiting at most 5 s for each chunk; a timeout
// or a closed peer yields an empty request, which handle() treats as none.
RecordedRequest StandInService::read_request(int client) const {
  std::string data;
  char buffer[4096];
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    pollfd ready{client, POLLIN, 0};
    if (poll(&ready, 1, 5000) <= 0) return {};
    const ssize_t got = recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) return {};
    data.append(buffer, static_cast<std::size_t>(got));
  }
  RecordedRequest request;
  std::size_t line_end = data.find("\r\n");
  const std::string first = data.substr(0, line_end);
  // For "GET /p?q HTTP/1.1" the method is the text before the first space and the target lies
  // between the first and last spaces.
  const auto space = first.find(' ');
  request.method = first.substr(0, space);
  request.target = first.substr(space + 1, first.rfind(' ') - space - 1);
  // line_end sits on each CRLF in turn; the loop stops on reaching the CRLF that starts the blank
  // line. Lines without a colon are skipped, and a repeated header keeps its last value.
  while (line_end < head_end) {
    const std::size_t next = data.find("\r\n", line_end + 2);
    const std::string line = data.substr(line_end + 2, next - line_end - 2);
    if (const auto colon = line.find(':'); colon != std::string::npos) {
      request.headers[terranox_desktop_lib::text::ascii_lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
    }
    line_end = next;
  }
  // Bytes already read past the blank line are the start of the body.
  request.body = data.substr(head_end + 4);
  const std::size_t wanted = request.has_header("content-length") ? std::stoul(request.header("content-length")) : 0;
  // Keeps reading until Content-Length bytes have arrived or the peer closes.
  while (request.body.size() < wanted) {
    const ssize_t got = recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.body.append(buffer, static_cast<std::size_t>(got));
  }
  return request;
}

void StandInService::handle(int client) {
  const RecordedRequest request = read_request(client);
  // The request is recorded before any pause, so a test can see it while its answer is still
  // pending.
  if (!request.method.empty()) {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const int now = ++at_once_;
    // Raises the high-water mark without a lock: on failure compare_exchange_weak reloads most,
    // and the loop ends once now is no longer above it. With 3 answers in flight and a mark of 2,
    // the exchange stores 3.
    for (int most = most_at_once_; now > most && !most_at_once_.compare_exchange_weak(most, now);) {
    }
    // Pauses are matched on the raw target, query included.
    if (request.target.ends_with("/express")) std::this_thread::sleep_for(screening_pause_.load());
    if (request.target.ends_with("/me")) std::this_thread::sleep_for(account_pause_.load());
    const Answer answer = route(request, long_words_);
    // A hang-up leaves the message empty, so only the close below reaches the client; otherwise
    // one response is sent, and Connection: close tells the client that nothing more comes on this
    // socket.
    const std::string message = answer.hang_up ? std::string()
                                : "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) +
                                      "\r\nContent-Type: " + answer.content_type +
                                      "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                                      "\r\nConnection: close\r\n\r\n" + answer.body;
    std::size_t sent = 0;
    // Loops because a large body such as the 256 KiB report may go out in several partial sends;
    // MSG_NOSIGNAL turns a vanished client into an error rather than a SIGPIPE for the process.
    while (sent < message.size()) {
      const ssize_t n = send(client, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    // Decrementing only after sending counts the sending time toward the overlap.
    --at_once_;
  }
  close(client);
}

}  // namespace terranox_e2e
