#pragma once
// Reading a command's JSON arguments with one-line errors that name the
// argument and the command.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/service.h"

namespace terranox_desktop_lib::services {

// Thrown by the readers below; a service turns it into a rejected call.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Args {
 public:
  Args(const runtime::Call& call) : args_(call.args), command_(call.command) {}
  Args(const nlohmann::json& args, std::string_view command) : args_(args), command_(command) {}

  std::string text(std::string_view name) const;
  std::optional<std::string> optional_text(std::string_view name) const;
  std::uint64_t unsigned_number(std::string_view name) const;
  const nlohmann::json& value(std::string_view name) const;  // missing or null gives null
  bool has(std::string_view name) const;
  // An object argument, or an empty object when missing or null.
  nlohmann::json object_or_empty(std::string_view name) const;

  [[noreturn]] void fail(std::string_view name, std::string_view reason) const;

 private:
  const nlohmann::json* find(std::string_view name) const;
  const nlohmann::json& args_;
  std::string command_;
};

runtime::Reply command_not_found(std::string_view command);

}  // namespace terranox_desktop_lib::services
