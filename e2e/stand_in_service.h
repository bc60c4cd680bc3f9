#pragma once
// The parcel-screening service as the page meets it, on 127.0.0.1: a few
// known parcels, one account, the public tariff table and a small PDF. It
// records every request so a test can check what the page sent.

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace terranox_e2e {

inline constexpr const char* kGoodKey = "tx_e2e_9f3c2a71d4";
inline constexpr const char* kBadKey = "tx_e2e_revoked";
inline constexpr const char* kBadKeyDetail = "Неизвестный ключ — выпустите новый в кабинете";
inline constexpr const char* kPartner = "ООО «Тестовый партнёр»";

// Parcels the stand-in knows; the missing one answers 404 with a detail.
inline constexpr const char* kHouseCad = "50:04:0080501:6165";
inline constexpr const char* kHouseAddress = "Московская обл., Дмитровский р-н, д. Ивашево";
inline constexpr const char* kHouseVerdict = "Можно покупать после проверки документов";
inline constexpr const char* kFieldCad = "77:01:0001008:1013";
inline constexpr const char* kFieldAddress = "г. Москва, ул. Полевая, вл. 3";
// Its risks are titled with the longest ordinary words a table shows.
inline constexpr const char* kFloodCad = "50:04:0080501:5000";
inline constexpr const char* kFloodAddress = "Московская обл., Дмитровский р-н, с. Заречье";
// Answers its screening only after a pause, as a busy service does.
inline constexpr const char* kSlowCad = "50:04:0080501:7000";
inline constexpr const char* kSlowAddress = "Московская обл., д. Медленная, уч. 7000";
// Its address, category, verdict and risk title are single words far wider
// than any card, and a risk's detail a URL without a blank.
inline constexpr const char* kLongCad = "50:04:0080501:9999";
inline constexpr const char* kLongAddress =
    "Московскаяобласть,Дмитровскийгородскойокруг,деревняБольшоеИвашево,улицаСадовая,"
    "земельныйучасток№9999/2,кадастровыйквартал50:04:0080501";
inline constexpr const char* kLongCategory =
    "Землисельскохозяйственногоназначениядлясадоводстваиогородничества(безправазастройки)";
inline constexpr const char* kLongVerdict = "Покупкувозможнорассматриватьтолькопослеснятияограничений";
inline constexpr const char* kLongRisk =
    "Охраннаязонавоздушнойлинииэлектропередачи110кВ«Ивашево–Дмитров»сограничениемстроительства";
// Texts of the kind the service sends: a short verdict whose status reads
// two words, and a parcel with the service's longest verdict, a full
// rural address and real risk and sub-score titles.
inline constexpr const char* kRiskyCad = "50:04:0080501:616";
inline constexpr const char* kRiskyAddress = "Московская обл., Дмитровский р-н, с. Заречье, ул. Луговая, д. 6";
inline constexpr const char* kRiskyVerdict = "Есть риски, нужна проверка";
inline constexpr const char* kRiskyStatus = "Требует внимания";
inline constexpr const char* kRestrictedCad = "50:04:0080501:7777";
inline constexpr const char* kRestrictedAddress =
    "Российская Федерация, Московская область, Дмитровский городской округ, деревня Большое Ивашево, "
    "улица Садовая, земельный участок 9999/2";
inline constexpr const char* kRestrictedVerdict =
    "Существенные ограничения использования: санитарно-защитная и водоохранная зоны, газопровод высокого давления";
inline constexpr const char* kMissingCad = "50:04:0000000:1";
inline constexpr const char* kMissingDetail = "Участок 50:04:0000000:1 не найден в ЕГРН";
// Screenings the service refuses: a busy and an unavailable service answer
// with no body, so the page words the status itself; a failing one sends
// its own detail.
inline constexpr const char* kBusyCad = "50:04:0080501:429";
inline constexpr const char* kUnavailableCad = "50:04:0080501:503";
inline constexpr const char* kFailingCad = "50:04:0080501:500";
inline constexpr const char* kFailingDetail = "Внутренняя ошибка сервиса";
// Its screening is hung up on without an answer, as by a service that is down.
inline constexpr const char* kHangUpCad = "50:04:0080501:444";

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query exactly as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  bool has_header(const std::string& name) const { return headers.count(name) != 0; }
  std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

class StandInService {
 public:
  StandInService();
  ~StandInService();
  StandInService(const StandInService&) = delete;
  StandInService& operator=(const StandInService&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<RecordedRequest> requests() const;
  // How many requests were being answered at once, at most.
  int most_at_once() const { return most_at_once_; }
  // The account and the tariff table come with words wider than any card.
  void use_long_words(bool on) { long_words_ = on; }
  // Screenings answer only after this pause.
  void delay_screenings(std::chrono::milliseconds pause) { screening_pause_ = pause; }
  // The account answers only after this pause.
  void delay_account(std::chrono::milliseconds pause) { account_pause_ = pause; }
  // The requests whose target (path and query) is exactly `target`.
  std::vector<RecordedRequest> requests_to(const std::string& target) const;

  // The report every parcel answers with: a valid PDF whose binary stream
  // is large enough to come in many chunks.
  static const std::string& pdf_bytes();

 private:
  void serve();
  void handle(int client);
  RecordedRequest read_request(int client) const;

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> long_words_{false};
  std::atomic<int> at_once_{0};
  std::atomic<int> most_at_once_{0};
  std::atomic<std::chrono::milliseconds> screening_pause_{std::chrono::milliseconds(0)};
  std::atomic<std::chrono::milliseconds> account_pause_{std::chrono::milliseconds(0)};
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread thread_;
};

}  // namespace terranox_e2e
