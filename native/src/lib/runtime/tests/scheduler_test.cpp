#include "runtime/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

namespace terranox_desktop_lib::runtime {
namespace {

using namespace std::chrono_literals;

TEST(ManualScheduler, RunsDueTasksInDeadlineOrderAndSkipsCancelled) {
  ManualScheduler scheduler;
  std::vector<std::string> ran;
  scheduler.schedule(100ms, [&] { ran.push_back("a@100"); });
  const auto b = scheduler.schedule(50ms, [&] { ran.push_back("b@50"); });
  scheduler.schedule(50ms, [&] { ran.push_back("c@50"); });
  scheduler.cancel(b);
  scheduler.advance(99ms);
  EXPECT_EQ(ran, (std::vector<std::string>{"c@50"}));
  scheduler.advance(1ms);
  EXPECT_EQ(ran, (std::vector<std::string>{"c@50", "a@100"}));
  EXPECT_EQ(scheduler.pending(), 0u);
}

TEST(ManualScheduler, TaskMayScheduleAnotherWithinTheSameAdvance) {
  ManualScheduler scheduler;
  std::vector<std::chrono::milliseconds> at;
  scheduler.schedule(10ms, [&] {
    at.push_back(scheduler.now());
    scheduler.schedule(10ms, [&] { at.push_back(scheduler.now()); });
  });
  scheduler.advance(30ms);
  EXPECT_EQ(at, (std::vector<std::chrono::milliseconds>{10ms, 20ms}));
}

// A delay past what the clock holds (the page may ask for 2^63 ms) must wait
// for ever, never wrap round to a deadline that is already due.
TEST(ManualScheduler, DelaysTooLongForTheClockNeverComeDue) {
  ManualScheduler scheduler;
  bool ran = false;
  scheduler.advance(1ms);
  scheduler.schedule(std::chrono::milliseconds::max(), [&] { ran = true; });
  scheduler.advance(24h * 365 * 100);
  EXPECT_FALSE(ran);
  EXPECT_EQ(scheduler.pending(), 1u);
}

TEST(TimerThread, DelaysTooLongForTheClockNeverComeDue) {
  TimerThread timer;
  std::atomic<int> far_ran{0};
  for (const auto delay : {std::chrono::milliseconds::max(), std::chrono::milliseconds(9'300'000'000'000),
                           std::chrono::milliseconds(std::chrono::milliseconds::max().count() / 2)}) {
    timer.schedule(delay, [&] { ++far_ran; });
  }
  // Tasks run in deadline order: once this one has run, any far task that
  // wrapped round would have run before it.
  std::promise<void> fired;
  timer.schedule(20ms, [&] { fired.set_value(); });
  ASSERT_EQ(fired.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(far_ran.load(), 0);
}

TEST(TimerThread, RunsAScheduledTaskAndNotACancelledOne) {
  TimerThread timer;
  std::promise<void> fired;
  std::atomic<bool> cancelled_ran{false};
  const auto id = timer.schedule(5ms, [&] { cancelled_ran = true; });
  timer.cancel(id);
  timer.schedule(20ms, [&] { fired.set_value(); });
  EXPECT_EQ(fired.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(cancelled_ran.load());
}

// The timer thread sleeps towards the first deadline while another thread
// cancels that very task and then wakes it; the cancelled entry is gone by
// the time the wait returns. Under AddressSanitizer any read of it aborts.
TEST(TimerThread, CancellingTheTaskItWaitsForWhileItWaits) {
  TimerThread timer;
  std::atomic<bool> cancelled_ran{false};
  for (int round = 0; round < 50; ++round) {
    const auto far = timer.schedule(1h, [&] { cancelled_ran = true; });
    // Once this has run, the thread goes back to waiting for `far`.
    std::promise<void> passed;
    timer.schedule(0ms, [&] { passed.set_value(); });
    ASSERT_EQ(passed.get_future().wait_for(5s), std::future_status::ready);
    timer.cancel(far);
    std::promise<void> woke;
    timer.schedule(0ms, [&] { woke.set_value(); });
    ASSERT_EQ(woke.get_future().wait_for(5s), std::future_status::ready);
  }
  EXPECT_FALSE(cancelled_ran.load());
}

}  // namespace
}  // namespace terranox_desktop_lib::runtime
