#pragma once
// The per-run key that the bridge script carries and the gate checks.

#include <string>

namespace terranox_desktop_lib::platform {

// 256 bits from the kernel's random source, as 64 lower-case hex digits.
// A random source that fails is a fault.
std::string make_run_key();

}  // namespace terranox_desktop_lib::platform
