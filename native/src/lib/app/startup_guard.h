#pragma once
// Start-up steps whose failure ends the process with the start-up fault.

#include <functional>

namespace terranox_desktop_lib::app {

// Runs `step`; anything it throws (a thread that cannot start among them)
// is a fault "не удалось запустить приложение: " followed by its text.
void start_up_or_fault(const std::function<void()>& step);

}  // namespace terranox_desktop_lib::app
