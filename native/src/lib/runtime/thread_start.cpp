/*
 * The default ThreadStart: moves the body into a new std::thread.
 */
#include "runtime/thread_start.h"

namespace terranox_desktop_lib::runtime {

std::thread start_thread(std::function<void()> body) { return std::thread(std::move(body)); }

}  // namespace terranox_desktop_lib::runtime
