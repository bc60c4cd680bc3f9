#include "app/startup_guard.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "runtime/scheduler.h"
#include "runtime/worker_pool.h"
#include "services/store/store_service.h"

namespace terranox_desktop_lib::app {
namespace {

// Fails as std::thread does when the system has no thread left to give.
std::thread no_thread(std::function<void()>) {
  throw std::system_error(EAGAIN, std::generic_category(), "cannot start a thread");
}

TEST(StartUpGuard, StepThatWorksReturns) {
  bool ran = false;
  start_up_or_fault([&] { ran = true; });
  EXPECT_TRUE(ran);
}

// The threads that start-up starts: the workers and the store's timer.
TEST(StartUpGuardDeathTest, ThreadThatCannotStartEndsWithTheStartUpFault) {
  const std::vector<std::pair<const char*, std::function<void()>>> steps{
      {"worker pool", [] { runtime::WorkerPool pool(4, "tx-worker", no_thread); }},
      {"store timer", [] { services::StoreService store(std::make_shared<runtime::TimerThread>(no_thread)); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    EXPECT_DEATH(start_up_or_fault(step),
                 "\nне удалось запустить приложение: cannot start a thread: Resource temporarily unavailable\n");
  }
}

// A set-up failure names a folder that comes from the environment.
TEST(StartUpGuardDeathTest, OutsideTextInTheFaultStaysOneVisibleLine) {
  const auto step = [] {
    throw std::runtime_error("cannot create log folder /home/u/\x1b[31m\n/logs: \xC2\x9BPermission denied");
  };
  EXPECT_DEATH(start_up_or_fault(step),
               "\nне удалось запустить приложение: cannot create log folder "
               R"(/home/u/\\x1b\[31m\\n/logs: \\u009bPermission denied)"
               "\nrun under a debugger");
}

}  // namespace
}  // namespace terranox_desktop_lib::app
