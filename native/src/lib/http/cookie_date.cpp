/*
 * Parses cookie expiry dates written in loose forms, and formats and parses times both in the HTTP
 * date form and as a fixed-layout UTC instant. parse_cookie_date splits the text into tokens at
 * delimiter bytes, lets each token fill the first still-empty field it fits, in the order time,
 * day, month, year, and then checks ranges. make_time turns checked fields into Seconds through
 * the chrono calendar types, and split does the reverse for both formatters.
 */
#include "http/cookie_date.h"

#include <array>
#include <cstdio>
#include <vector>

namespace terranox_desktop_lib::http {
namespace {

using namespace std::chrono;

// Tab and the listed punctuation ranges split tokens; digits, letters, the colon, other control
// bytes and bytes from 0x7F up stay inside a token.
bool is_delimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
         (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads 1..max digits at pos; they must be followed by the end or a non-digit.
std::optional<int> leading_digits(std::string_view token, std::size_t& pos, std::size_t min,
                                  std::size_t max) {
  std::size_t start = pos;
  int value = 0;
  // Stops after max digits and refuses the token if one more digit follows, so with max 2 "123"
  // gives nothing while "12x" gives 12; fewer than min digits are refused as well.
  while (pos < token.size() && is_digit(token[pos]) && pos - start < max) {
    value = value * 10 + (token[pos] - '0');
    ++pos;
  }
  std::size_t count = pos - start;
  if (count < min) return std::nullopt;
  if (pos < token.size() && is_digit(token[pos])) return std::nullopt;
  return value;
}

struct Time {
  int hour, minute, second;
};

// Needs H:M:S with one or two digits in each part; what follows the seconds is ignored, so
// "7:28:00.5" reads as 7:28:00.
std::optional<Time> parse_time(std::string_view token) {
  std::size_t pos = 0;
  auto h = leading_digits(token, pos, 1, 2);
  if (!h || pos >= token.size() || token[pos] != ':') return std::nullopt;
  ++pos;
  auto m = leading_digits(token, pos, 1, 2);
  if (!m || pos >= token.size() || token[pos] != ':') return std::nullopt;
  ++pos;
  auto s = leading_digits(token, pos, 1, 2);
  if (!s) return std::nullopt;
  return Time{*h, *m, *s};
}

std::optional<int> parse_month(std::string_view token) {
  static constexpr std::array<std::string_view, 12> names = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  // Only the first three letters count, without regard to case, so "October" and "OCT" both give
  // 10.
  if (token.size() < 3) return std::nullopt;
  std::string prefix;
  for (std::size_t i = 0; i < 3; ++i) {
    char c = token[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    prefix.push_back(c);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (prefix == names[i]) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

Seconds make_time(int year, int month, int day, int hour, int minute, int second) {
  sys_days days{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                std::chrono::day{static_cast<unsigned>(day)}};
  // Adds the time of day to the day count of the calendar date.
  return Seconds{days} + hours{hour} + minutes{minute} + seconds{second};
}

}  // namespace

Seconds latest_cookie_time() { return make_time(9999, 12, 31, 23, 59, 59); }
Seconds earliest_cookie_time() { return make_time(1, 1, 1, 0, 0, 0); }

std::optional<Seconds> parse_cookie_date(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_delimiter(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_delimiter(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }

  std::optional<Time> time;
  std::optional<int> day, month, year;
  // Each token fills only the first empty field it fits, tried as time, day, month, year: a token
  // "21" fills day, while a four-digit token fails day because a third digit follows the first
  // two, and goes on to year; weekday names fit nothing and are skipped.
  for (std::string_view token : tokens) {
    if (!time) {
      if (auto t = parse_time(token)) {
        time = t;
        continue;
      }
    }
    if (!day) {
      std::size_t pos = 0;
      if (auto d = leading_digits(token, pos, 1, 2)) {
        day = d;
        continue;
      }
    }
    if (!month) {
      if (auto m = parse_month(token)) {
        month = m;
        continue;
      }
    }
    if (!year) {
      std::size_t pos = 0;
      if (auto y = leading_digits(token, pos, 2, 4)) {
        year = y;
        continue;
      }
    }
  }
  if (!time || !day || !month || !year) return std::nullopt;
  int y = *year;
  // Two-digit years: 70 to 99 become 1970 to 1999 and 0 to 69 become 2000 to 2069, so "85" gives
  // 1985 and "15" gives 2015; the test is on the value alone, so "0015" also gives 2015.
  if (y >= 70 && y <= 99) y += 1900;
  if (y >= 0 && y <= 69) y += 2000;
  // Years before 1601 are refused; day 31 passes here, and ymd.ok() below refuses it for shorter
  // months, as it refuses day 29 of month 2 outside leap years.
  if (*day < 1 || *day > 31 || y < 1601 || time->hour > 23 || time->minute > 59 ||
      time->second > 59) {
    return std::nullopt;
  }
  std::chrono::year_month_day ymd{std::chrono::year{y},
                                  std::chrono::month{static_cast<unsigned>(*month)},
                                  std::chrono::day{static_cast<unsigned>(*day)}};
  if (!ymd.ok()) return std::nullopt;
  return make_time(y, *month, *day, time->hour, time->minute, time->second);
}

namespace {
struct Fields {
  int year, month, day, hour, minute, second, weekday;
};
Fields split(Seconds when) {
  // Flooring to whole days keeps times before the epoch split into a valid date and a time of day
  // counted from 0; the C encoding of the weekday counts Sunday as 0, the index the day names use.
  auto days = floor<std::chrono::days>(when);
  year_month_day ymd{days};
  hh_mm_ss hms{when - days};
  weekday wd{days};
  return {static_cast<int>(ymd.year()),
          static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())),
          static_cast<int>(hms.hours().count()),
          static_cast<int>(hms.minutes().count()),
          static_cast<int>(hms.seconds().count()),
          static_cast<int>(wd.c_encoding())};
}
}  // namespace

std::string format_http_date(Seconds when) {
  static constexpr std::array<const char*, 7> days = {"Sun", "Mon", "Tue", "Wed",
                                                      "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Fields f = split(when);
  char buffer[64];
  // Fixed-width fields: a two-digit day, a four-digit year and HH:MM:SS, always in GMT.
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[f.weekday],
                f.day, months[f.month - 1], f.year, f.hour, f.minute, f.second);
  return buffer;
}

std::string format_utc_instant(Seconds when) {
  Fields f = split(when);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", f.year, f.month, f.day,
                f.hour, f.minute, f.second);
  return buffer;
}

std::optional<Seconds> parse_utc_instant(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  // Reads exactly count digits starting at at; a sign or space inside a field refuses the whole
  // text.
  auto number = [&](std::size_t at, std::size_t count) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (!is_digit(text[i])) return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  auto y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2),
       mi = number(14, 2), s = number(17, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  year_month_day ymd{std::chrono::year{*y}, std::chrono::month{static_cast<unsigned>(*mo)},
                     std::chrono::day{static_cast<unsigned>(*d)}};
  // ymd.ok() refuses month 0 or 13 and any day past the end of its month; unlike parse_cookie_date
  // there is no lowest year.
  if (!ymd.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  return make_time(*y, *mo, *d, *h, *mi, *s);
}

}  // namespace terranox_desktop_lib::http
