/*
 * Sets up process-wide logging. log_to_console installs a console-only logger for start-up, and
 * setup later replaces it with one whose single LogSink writes both to the console and to a
 * rotating file in the host's log folder. Both go through install, which sets Info as the level
 * and the flush point before making the logger spdlog's default. invoke turns a page's log call
 * into a record, and on_exit flushes the file logger.
 */
#include "services/log/log_service.h"

#include <spdlog/spdlog.h>

#include <stdexcept>
#include <system_error>

#include "paths/folders.h"
#include "services/common/args.h"
#include "services/common/logging.h"
#include "services/common/run_blocking.h"

namespace terranox_desktop_lib::services {

LogService::LogService(std::string product_name, LogSink::Options options)
    : product_name_(std::move(product_name)), options_(std::move(options)) {}

namespace {

void install(std::shared_ptr<spdlog::logger> logger) {
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  spdlog::set_default_logger(std::move(logger));
}

}  // namespace

void LogService::log_to_console(LogSink::Options options) {
  install(std::make_shared<spdlog::logger>(kDefaultTarget, std::make_shared<LogSink>(nullptr, std::move(options))));
}

void LogService::setup(runtime::ServiceHost& host) {
  const auto folder = host.folders().app_log();
  if (folder.empty()) {
    throw std::runtime_error("the log folder is unknown");
  }
  std::error_code ec;
  // Parents are made too; a folder that already exists is no error.
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    throw std::runtime_error("cannot create log folder " + folder.string() + ": " + ec.message());
  }
  auto file = std::make_unique<RotatingFile>(folder / (product_name_ + ".log"));
  auto sink = std::make_shared<LogSink>(std::move(file), options_);
  logger_ = std::make_shared<spdlog::logger>(kDefaultTarget, sink);
  install(logger_);
}

void LogService::invoke(runtime::Call call, runtime::Respond respond) {
  respond(answer_now([&]() -> runtime::Reply {
    if (call.command != "log") {
      return command_not_found(call.command);
    }
    const Args args(call);
    const auto level_number = args.unsigned_number("level");
    // Page levels 1 to 5 map by index level_number - 1, so 3 gives info. Levels 1 and 2 reach
    // log_record but are dropped by the sink, which keeps Info and above.
    static constexpr spdlog::level::level_enum levels[] = {spdlog::level::trace, spdlog::level::debug,
                                                           spdlog::level::info, spdlog::level::warn,
                                                           spdlog::level::err};
    // The range check guards the index into levels.
    if (level_number < 1 || level_number > 5) {
      args.fail("level", "expected 1 to 5");
    }
    // Records without a location are written under the target "webview".
    const auto target = args.optional_text("location").value_or("webview");
    log_record(levels[level_number - 1], target, args.text("message"));
    return runtime::Reply::json(nullptr);
  }));
}

void LogService::on_exit() {
  if (logger_) {
    // Only the logger built by setup is flushed; the console-only logger is not held here.
    logger_->flush();
  }
}

}  // namespace terranox_desktop_lib::services
