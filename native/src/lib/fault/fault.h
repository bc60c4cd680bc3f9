#pragma once

#include <source_location>
#include <string_view>

namespace terranox_desktop_lib::fault {

// Internal faults end the whole process at once: a report on standard
// error, then abort. Nothing unwinds and no exit handler runs.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

// Names the calling thread in fault reports (at most 15 bytes are kept).
void name_this_thread(std::string_view name);

}  // namespace terranox_desktop_lib::fault
