// The log line: any bytes as a record's target (the first line) and
// message (the rest). The line holds no control character, no separator or
// bidirectional control and no byte that is not UTF-8, stays one line behind
// its time stamp, and text that is UTF-8 without any of them is written
// unchanged.

#include <chrono>
#include <string>

#include "services/log/log_line.h"
#include "text/control_escape.h"
#include "text/utf8.h"
#include "fuzz_input.h"

namespace text = terranox_desktop_lib::text;
using terranox_desktop_lib::services::format_log_line;

namespace {

bool escaped_cleanly(std::string_view out) {
  if (!text::is_valid_utf8(out) || text::has_control_character(out)) return false;
  for (std::size_t at = 0; at < out.size();) {
    const auto point = text::decode_code_point(out, at);
    if (text::is_layout_control(point->value)) return false;
    at += point->length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = terranox_fuzz::as_text(data, size);
  const std::string escaped = text::escape_controls(input);
  terranox_fuzz::check(escaped_cleanly(escaped), "the escaped text holds no control of either kind and is UTF-8");
  terranox_fuzz::check(text::escape_controls(escaped) == escaped, "escaping twice changes nothing more");
  if (escaped_cleanly(input)) {
    terranox_fuzz::check(escaped == input, "UTF-8 without controls is unchanged");
  }

  const auto [target, message] = terranox_fuzz::split_line(input);
  using namespace std::chrono;
  const auto when = sys_days{year{2026} / January / 1} + 1s;
  const std::string line = format_log_line(when, target, spdlog::level::warn, message);
  terranox_fuzz::check(escaped_cleanly(line), "the log line holds no control of either kind and is UTF-8");
  terranox_fuzz::check(line == "[2026-01-01][00:00:01][" + text::escape_controls(target) + "][WARN] " +
                                   text::escape_controls(message),
                       "the line is its stamp, target, level and message");
  return 0;
}
