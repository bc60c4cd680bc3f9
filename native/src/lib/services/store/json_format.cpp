/*
 * Writes a JSON value as the store's file text by recursive descent. append indents objects and
 * arrays two spaces per depth, dumps strings and other scalars through nlohmann with invalid UTF-8
 * replaced, and sends numbers to append_number. Floats are rewritten to match JavaScript's number
 * text, while integers keep nlohmann's own form.
 */
#include "services/store/json_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace terranox_desktop_lib::services {

namespace {

// A double as JavaScript's Number-to-text writes it: the shortest digits
// that read back to the same value, in plain notation from 1e-7 up to
// 1e21 and as "1.5e+21" / "3e-7" outside.
void append_double(std::string& out, double x) {
  if (!std::isfinite(x)) {
    out += "null";  // as JSON.stringify does; a parsed value is never one
    return;
  }
  if (x == 0) {
    out += '0';  // -0 too
    return;
  }
  if (x < 0) {
    out += '-';
    x = -x;
  }
  // Shortest round-trip digits in the form d.ddde±x.
  std::array<char, 64> buffer{};
  // Without a precision, to_chars gives the shortest round-trip digits; for example, 1234.5 gives
  // "1.2345e+03".
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x,
                                          std::chars_format::scientific);
  const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  const std::size_t e = text.find('e');
  std::string digits(text.substr(0, e));
  std::erase(digits, '.');
  int exponent = 0;
  // A '+' sign is skipped because from_chars does not accept it, while '-' is read as part of the
  // number.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  const int k = static_cast<int>(digits.size());
  // For 1234.5: digits is "12345", k is 5, exponent is 3, so n is 4, meaning 0.12345 × 10^4.
  const int n = exponent + 1;  // the value is 0.digits × 10^n
  // Whole numbers: 1500 gives digits "15" and n = 4, so it is written as "15" plus two zeros.
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<std::size_t>(n));
    out += '.';
    out.append(digits, static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += n - 1 < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(n - 1));
  }
}

void append_number(std::string& out, const nlohmann::json& value) {
  if (value.is_number_float()) {
    append_double(out, value.get<double>());
  } else {
    out += value.dump();
  }
}

void append(std::string& out, const nlohmann::json& value, std::size_t depth) {
  // Members sit at depth + 1 levels of two spaces, and the closing bracket sits at depth.
  const std::string inner(2 * (depth + 1), ' ');
  const std::string outer(2 * depth, ' ');
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) {
          out += ",\n";
        }
        first = false;
        out += inner;
        // Keys are dumped as JSON strings with non-ASCII left unescaped and invalid UTF-8 replaced
        // rather than thrown on.
        out += nlohmann::json(key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        out += ": ";
        append(out, member, depth + 1);
      }
      out += "\n" + outer + "}";
      return;
    }
    case nlohmann::json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      bool first = true;
      for (const auto& element : value) {
        if (!first) {
          out += ",\n";
        }
        first = false;
        out += inner;
        append(out, element, depth + 1);
      }
      out += "\n" + outer + "]";
      return;
    }
    case nlohmann::json::value_t::number_float:
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      append_number(out, value);
      return;
    default:
      out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      return;
  }
}

}  // namespace

std::string format_store_json(const nlohmann::json& value) {
  std::string out;
  append(out, value, 0);
  return out;
}

}  // namespace terranox_desktop_lib::services
