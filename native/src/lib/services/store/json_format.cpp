#include "services/store/json_format.h"

#include <cmath>

namespace terranox_desktop_lib::services {

namespace {

void append_number(std::string& out, const nlohmann::json& value) {
  if (!value.is_number_float()) {
    out += value.dump();
    return;
  }
  const double x = value.get<double>();
  // Whole values that an int64 holds exactly go out as plain digits.
  if (std::isfinite(x) && std::trunc(x) == x && std::fabs(x) < 9.0e15) {
    out += std::to_string(static_cast<long long>(x));
    return;
  }
  out += value.dump();
}

void append(std::string& out, const nlohmann::json& value, std::size_t depth) {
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
