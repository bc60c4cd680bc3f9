#pragma once
// The start-up's dedicated thread with a large stack. Whatever goes wrong on
// it ends the process through fault::fatal; nothing unwinds into the caller.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "assets/embedded_file_table.h"
#include "context/app_context.h"

namespace terranox_desktop_lib::context {

inline constexpr std::size_t kContextThreadStackSize = std::size_t{8} * 1024 * 1024;
inline constexpr std::string_view kContextThreadName = "context-build";

// Runs body on a new thread named `name` with the given stack size and waits
// for it. A thread that cannot be started is a fault: "unable to create
// thread with <size> stack: " and the system error. An exception escaping
// body is a fault on that thread, with the exception's message.
void run_on_thread(std::string_view name, std::size_t stack_size, const std::function<void()>& body);

// run_on_thread with the context thread's name and 8 MiB stack.
void run_on_context_thread(const std::function<void()>& body);

// The same, handing back what body returns (moved out).
template <typename Body>
auto run_on_context_thread_for(Body&& body) -> decltype(body()) {
  std::optional<decltype(body())> result;
  run_on_context_thread([&] { result.emplace(body()); });
  return std::move(*result);
}

// The system error's code, kind and text, e.g.
// "system error 11 (EAGAIN): Resource temporarily unavailable".
std::string describe_system_error(int code);

// The start-up's step: builds the application context on the context thread
// from the embedded file table and returns it.
AppContext build_context_on_thread(assets::EmbeddedFileTable table);

}  // namespace terranox_desktop_lib::context
