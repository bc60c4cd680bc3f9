#include "services/log/log_line.h"

#include <cstdio>
#include <ctime>

#include "text/control_escape.h"

namespace terranox_desktop_lib::services {

std::string_view level_word(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::critical:
    case spdlog::level::err:
      return "ERROR";
    case spdlog::level::warn:
      return "WARN";
    case spdlog::level::info:
      return "INFO";
    case spdlog::level::debug:
      return "DEBUG";
    default:
      return "TRACE";
  }
}

std::string format_log_line(std::chrono::system_clock::time_point when, std::string_view target,
                            spdlog::level::level_enum level, std::string_view message) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d][", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  // One record, one line: a line break in the text would begin a record of
  // its own, and an escape sequence would rewrite the terminal showing it.
  std::string line = stamp;
  line.append(text::escape_controls(target)).append("][").append(level_word(level)).append("] ");
  line.append(text::escape_controls(message));
  return line;
}

}  // namespace terranox_desktop_lib::services
