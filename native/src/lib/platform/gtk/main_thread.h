#pragma once
// Hands work to the thread that runs the GTK main loop.

#include <functional>

namespace terranox_desktop_lib::platform::gtk {

// Runs the task on the main loop's thread: at once when called there,
// otherwise as soon as the loop gets to it.
void run_on_main(std::function<void()> task);

// Always queued, even when called on the main thread.
void post_to_main(std::function<void()> task);

}  // namespace terranox_desktop_lib::platform::gtk
