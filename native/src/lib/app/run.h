#pragma once

namespace terranox_desktop_lib {

// Registers the native services, has the application context built, opens
// the window "main" and runs the event loop. The process ends inside: with
// exit code 0 after the exit handlers, or through a fault.
[[noreturn]] void run();

}  // namespace terranox_desktop_lib
