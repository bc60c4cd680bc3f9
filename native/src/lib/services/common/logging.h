#pragma once
// Records from the services, under a target of their choosing, through the
// process-wide default logger's sinks.

#include <string_view>

#include <spdlog/common.h>

namespace terranox_desktop_lib::services {

// Never pass header values, bodies or secrets.
void log_record(spdlog::level::level_enum level, std::string_view target, std::string_view message);

}  // namespace terranox_desktop_lib::services
