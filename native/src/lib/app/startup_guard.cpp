/*
 * Runs a start-up step and turns any exception it throws into a fatal fault that carries the
 * exception's message.
 */
#include "app/startup_guard.h"

#include <exception>
#include <string>

#include "fault/fault.h"

namespace terranox_desktop_lib::app {
namespace {

// Rethrows the captured exception to recover its text. Exceptions not derived from std::exception
// give a fixed text.
std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

void start_up_or_fault(const std::function<void()>& step) {
  try {
    step();
  } catch (...) {
    fault::fatal("не удалось запустить приложение: " + describe(std::current_exception()));
  }
}

}  // namespace terranox_desktop_lib::app
