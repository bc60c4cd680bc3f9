#pragma once
// How the runtime starts its threads. Tests pass a starter that fails, to
// see that a thread which cannot start is a clean error, not a terminate.

#include <functional>
#include <thread>

namespace terranox_desktop_lib::runtime {

using ThreadStart = std::function<std::thread(std::function<void()>)>;

// A plain std::thread; throws std::system_error when none can be started.
std::thread start_thread(std::function<void()> body);

}  // namespace terranox_desktop_lib::runtime
