#pragma once
// The logging service "log": installs the process-wide logger that writes
// to standard output and to "<log folder>/<product name>.log".

#include <memory>
#include <string>

#include <spdlog/logger.h>

#include "runtime/service.h"
#include "services/log/log_sink.h"

namespace terranox_desktop_lib::services {

class LogService final : public runtime::Service {
 public:
  // The logger's name, the target of records written through spdlog's
  // free functions.
  static constexpr const char* kDefaultTarget = "terranox_desktop_lib";

  explicit LogService(std::string product_name, LogSink::Options options = {});

  // Installs a process-wide logger that writes as this one does, to the
  // console only: for the records of the start-up, before setup().
  static void log_to_console(LogSink::Options options = {});

  std::string name() const override { return "log"; }
  // Creates the log folder with its parents and opens the file; throws when
  // either fails.
  void setup(runtime::ServiceHost& host) override;
  // "log": {level: 1..5 (trace..error), message, location?}.
  void invoke(runtime::Call call, runtime::Respond respond) override;
  void on_exit() override;

  std::shared_ptr<spdlog::logger> logger() const { return logger_; }

 private:
  std::string product_name_;
  LogSink::Options options_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace terranox_desktop_lib::services
