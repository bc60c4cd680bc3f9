/*
 * Hands one record, under a target name chosen by the caller, straight to each sink of the default
 * logger, putting the target where the logger's own name would go. This lets many services share
 * one logger while each record shows its own target.
 */
#include "services/common/logging.h"

#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

namespace terranox_desktop_lib::services {

void log_record(spdlog::level::level_enum level, std::string_view target, std::string_view message) {
  auto logger = spdlog::default_logger();
  if (!logger || !logger->should_log(level)) {
    return;
  }
  // The record holds views of target and message, which stay valid through the synchronous sink
  // calls below.
  const spdlog::details::log_msg record(spdlog::string_view_t(target.data(), target.size()), level,
                                        spdlog::string_view_t(message.data(), message.size()));
  for (const auto& sink : logger->sinks()) {
    if (sink->should_log(level)) {
      sink->log(record);
    }
  }
}

}  // namespace terranox_desktop_lib::services
