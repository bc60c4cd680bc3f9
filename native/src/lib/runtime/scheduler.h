#pragma once
// Delayed tasks. TimerThread runs them on one thread of its own;
// ManualScheduler lets tests move time by hand.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "runtime/thread_start.h"

namespace terranox_desktop_lib::runtime {

class Scheduler {
 public:
  using Id = std::uint64_t;
  virtual ~Scheduler() = default;
  // Runs `task` once, `delay` from now. Ids are never 0.
  virtual Id schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // A task that has not started yet will not run.
  virtual void cancel(Id id) = 0;
};

class TimerThread final : public Scheduler {
 public:
  // Throws what `start` throws when the thread cannot be started.
  explicit TimerThread(const ThreadStart& start = start_thread);
  // Drops the tasks still waiting and joins the thread.
  ~TimerThread() override;

  Id schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
  void cancel(Id id) override;

 private:
  using Clock = std::chrono::steady_clock;
  void serve();

  std::mutex mutex_;
  std::condition_variable wake_;
  // Ordered by deadline, then by id, so equal deadlines keep their order.
  std::map<std::pair<Clock::time_point, Id>, std::function<void()>> waiting_;
  Id next_id_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

// Time moves only through advance(); due tasks run on the caller's thread.
class ManualScheduler final : public Scheduler {
 public:
  Id schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
  void cancel(Id id) override;

  void advance(std::chrono::milliseconds by);
  std::chrono::milliseconds now() const;
  std::size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::chrono::milliseconds now_{0};
  std::map<std::pair<std::chrono::milliseconds, Id>, std::function<void()>> waiting_;
  Id next_id_ = 1;
};

}  // namespace terranox_desktop_lib::runtime
