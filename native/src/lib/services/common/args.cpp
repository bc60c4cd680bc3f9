/*
 * Reads typed arguments from a call's JSON and turns every absent or mistyped value into an
 * ArgumentError whose text names the argument and the command. All readers go through find, which
 * treats null values and non-object arguments as missing.
 */
#include "services/common/args.h"

namespace terranox_desktop_lib::services {

namespace {
// value returns a reference, so a missing argument needs a null that outlives the call.
const nlohmann::json kNull = nullptr;
}

const nlohmann::json* Args::find(std::string_view name) const {
  if (!args_.is_object()) {
    return nullptr;
  }
  const auto it = args_.find(name);
  return it == args_.end() || it->is_null() ? nullptr : &*it;
}

void Args::fail(std::string_view name, std::string_view reason) const {
  // For name path and command read_file, a missing key gives "invalid args `path` for command
  // `read_file`: missing required key path".
  throw ArgumentError("invalid args `" + std::string(name) + "` for command `" + command_ + "`: " + std::string(reason));
}

std::string Args::text(std::string_view name) const {
  const auto* v = find(name);
  if (!v) {
    fail(name, "missing required key " + std::string(name));
  }
  if (!v->is_string()) {
    fail(name, "expected a string");
  }
  return v->get<std::string>();
}

std::optional<std::string> Args::optional_text(std::string_view name) const {
  const auto* v = find(name);
  if (!v) {
    return std::nullopt;
  }
  if (!v->is_string()) {
    fail(name, "expected a string");
  }
  return v->get<std::string>();
}

std::uint64_t Args::unsigned_number(std::string_view name) const {
  const auto* v = find(name);
  if (!v) {
    fail(name, "missing required key " + std::string(name));
  }
  // Accepts 5 whether it is stored as signed or unsigned; -1 and 1.5 fail.
  if (!v->is_number_unsigned() && !(v->is_number_integer() && v->get<std::int64_t>() >= 0)) {
    fail(name, "expected a non-negative integer");
  }
  return v->get<std::uint64_t>();
}

const nlohmann::json& Args::value(std::string_view name) const {
  const auto* v = find(name);
  return v ? *v : kNull;
}

bool Args::has(std::string_view name) const { return find(name) != nullptr; }

// Returns a copy, not a reference into the arguments.
nlohmann::json Args::object_or_empty(std::string_view name) const {
  const auto* v = find(name);
  if (!v) {
    return nlohmann::json::object();
  }
  if (!v->is_object()) {
    fail(name, "expected an object");
  }
  return *v;
}

runtime::Reply command_not_found(std::string_view command) {
  return runtime::Reply::error("Command " + std::string(command) + " not found");
}

}  // namespace terranox_desktop_lib::services
