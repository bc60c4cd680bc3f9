/*
 * Two schedulers of delayed tasks share one scheme: waiting tasks sit in an ordered map keyed by
 * (deadline, id). The earliest deadline comes first, and tasks with equal deadlines run in the
 * order they were scheduled. TimerThread runs due tasks on its own thread against the real clock.
 * ManualScheduler keeps its own time, which moves only through advance. Both release their lock
 * while a task runs and end the process through fault::fatal if a task throws.
 */
#include "runtime/scheduler.h"

#include <exception>
#include <string>

#include "fault/fault.h"

namespace terranox_desktop_lib::runtime {

namespace {

template <typename Map>
void erase_id(Map& waiting, Scheduler::Id id) {
  // The id is only the key's second part, so cancelling scans the map; an id already run or
  // cancelled matches nothing and is ignored.
  for (auto it = waiting.begin(); it != waiting.end(); ++it) {
    if (it->first.second == id) {
      waiting.erase(it);
      return;
    }
  }
}

void run_guarded(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& failure) {
    fault::fatal(std::string("a timed task failed: ") + failure.what());
  }
}

// `base` plus `delay`, held at the latest time the type can hold: a delay
// too long for the clock waits for ever instead of wrapping round to "now".
template <typename Duration>
Duration saturating_add(Duration base, std::chrono::milliseconds delay) {
  // A zero or negative delay makes the deadline base itself, so the task is due at once.
  if (delay <= std::chrono::milliseconds::zero()) return base;
  // With milliseconds, base 10 and delay 5 give 15; a delay of milliseconds::max() from a positive
  // base is clamped to Duration::max().
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Duration::max() - base);
  if (delay >= room) return Duration::max();
  return base + std::chrono::duration_cast<Duration>(delay);
}

}  // namespace

TimerThread::TimerThread(const ThreadStart& start) : thread_(start([this] { serve(); })) {}

TimerThread::~TimerThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Tasks still waiting are dropped, not run; a task already running finishes before join
    // returns.
    waiting_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

Scheduler::Id TimerThread::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
  Id id;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    const auto now = Clock::now();
    // The delay is added in the clock's own duration and saturated, so a huge delay cannot
    // overflow into the past.
    const Clock::time_point deadline{saturating_add(now.time_since_epoch(), delay)};
    waiting_.emplace(std::make_pair(deadline, id), std::move(task));
  }
  // Wakes serve so it recomputes its wait, in case the new task is due before the one it was
  // waiting for.
  wake_.notify_all();
  return id;
}

void TimerThread::cancel(Id id) {
  std::lock_guard lock(mutex_);
  erase_id(waiting_, id);
}

void TimerThread::serve() {
  fault::name_this_thread("tx-timer");
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (waiting_.empty()) {
      // Every wake-up loops back to the top, so spurious wake-ups and stop requests are both
      // rechecked.
      wake_.wait(lock);
      continue;
    }
    const auto first = waiting_.begin();
    // A copy: while the wait has the lock released, cancel() may free the entry.
    const Clock::time_point deadline = first->first.first;
    if (deadline > Clock::now()) {
      wake_.wait_until(lock, deadline);
      continue;
    }
    // The task leaves the map before the lock is dropped. A running task can then schedule or
    // cancel without deadlock, and cancelling its own id does nothing.
    auto task = std::move(first->second);
    waiting_.erase(first);
    lock.unlock();
    run_guarded(task);
    lock.lock();
  }
}

Scheduler::Id ManualScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  const Id id = next_id_++;
  // now_ counts milliseconds of virtual time, so deadlines here never depend on the real clock.
  waiting_.emplace(std::make_pair(saturating_add(now_, delay), id), std::move(task));
  return id;
}

void ManualScheduler::cancel(Id id) {
  std::lock_guard lock(mutex_);
  erase_id(waiting_, id);
}

void ManualScheduler::advance(std::chrono::milliseconds by) {
  std::unique_lock lock(mutex_);
  const auto until = saturating_add(now_, by);
  // Tasks scheduled during the advance with deadlines up to `until` also run in this same call.
  while (!waiting_.empty() && waiting_.begin()->first.first <= until) {
    auto first = waiting_.begin();
    // now() read inside a task gives that task's deadline. At 0, with tasks at 100 and 300,
    // advance(200) runs the first with now() at 100, leaves the second waiting and ends at 200.
    now_ = first->first.first;
    auto task = std::move(first->second);
    waiting_.erase(first);
    lock.unlock();
    run_guarded(task);
    lock.lock();
  }
  now_ = until;
}

std::chrono::milliseconds ManualScheduler::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::size_t ManualScheduler::pending() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

}  // namespace terranox_desktop_lib::runtime
