/*
 * Formats each spdlog record as one line and writes it to the console writer and, when a file is
 * given, to the rotating file. base_sink's mutex serializes the calls. A failed file write is
 * reported through the failures writer; the record has already reached the console.
 */
#include "services/log/log_sink.h"

#include <cstdio>
#include <string>

#include "services/log/log_line.h"
#include "text/control_escape.h"

namespace terranox_desktop_lib::services {

namespace {
LogSink::Writer stream_writer(std::FILE* stream) {
  return [stream](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
  };
}
}  // namespace

LogSink::LogSink(std::unique_ptr<RotatingFile> file, Options options)
    : file_(std::move(file)), options_(std::move(options)) {
  // Unset writers fall back to the standard streams, each write flushed at once.
  if (!options_.console) {
    options_.console = stream_writer(stdout);
  }
  if (!options_.failures) {
    options_.failures = stream_writer(stderr);
  }
  set_level(spdlog::level::info);
}

void LogSink::sink_it_(const spdlog::details::log_msg& record) {
  // Records below Info, and the off level, are dropped even if the logger passes them.
  if (record.level < spdlog::level::info || record.level == spdlog::level::off) {
    return;
  }
  // An injected clock overrides the record's own time.
  const auto when = options_.clock ? options_.clock() : record.time;
  std::string line = format_log_line(when, std::string_view(record.logger_name.data(), record.logger_name.size()),
                                     record.level, std::string_view(record.payload.data(), record.payload.size()));
  line.push_back('\n');
  // The console gets the line before the file is tried, so a file failure never loses it there.
  options_.console(line);
  if (file_) {
    if (auto failure = file_->write(line)) {
      // The failure names the file, whose path comes from the environment.
      options_.failures("log record dropped: " + text::escape_controls(*failure) + "\n");
    }
  }
}

}  // namespace terranox_desktop_lib::services
