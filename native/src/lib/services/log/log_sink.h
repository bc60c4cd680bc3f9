#pragma once
// The logger's one sink: Info and above, one line per record, to standard
// output and to the rotating log file, each record flushed at once under
// one lock.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include <spdlog/sinks/base_sink.h>

#include "services/log/rotating_file.h"

namespace terranox_desktop_lib::services {

class LogSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using Writer = std::function<void(std::string_view)>;

  struct Options {
    Clock clock;      // the record's own time when not given
    Writer console;   // standard output when not given
    Writer failures;  // standard error when not given
  };

  // Without a file, records go to the console only.
  LogSink(std::unique_ptr<RotatingFile> file, Options options);

 protected:
  void sink_it_(const spdlog::details::log_msg& record) override;
  void flush_() override {}

 private:
  std::unique_ptr<RotatingFile> file_;
  Options options_;
};

}  // namespace terranox_desktop_lib::services
