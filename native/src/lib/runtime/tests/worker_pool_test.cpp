#include "runtime/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace terranox_desktop_lib::runtime {
namespace {

TEST(WorkerPool, RunsEveryQueuedTaskBeforeItIsDestroyed) {
  std::atomic<int> done{0};
  {
    WorkerPool pool(3);
    for (int i = 0; i < 200; ++i) {
      pool.post([&] { done.fetch_add(1); });
    }
  }
  EXPECT_EQ(done.load(), 200);
}

TEST(WorkerPool, RunsTasksInParallel) {
  std::mutex mutex;
  std::condition_variable cv;
  int arrived = 0;
  WorkerPool pool(2);  // joined before the above go
  // Each task waits for the other: only two threads at once can finish.
  for (int i = 0; i < 2; ++i) {
    pool.post([&] {
      std::unique_lock lock(mutex);
      ++arrived;
      cv.notify_all();
      cv.wait(lock, [&] { return arrived == 2; });
    });
  }
}

// Starts `allowed` threads, then fails as std::thread does when the system
// has no more to give.
ThreadStart failing_after(int allowed, std::atomic<int>& started) {
  return [allowed, &started](std::function<void()> body) {
    if (started.load() >= allowed) {
      throw std::system_error(EAGAIN, std::generic_category(), "cannot start a thread");
    }
    ++started;
    return start_thread(std::move(body));
  };
}

TEST(WorkerPool, ThreadThatCannotStartIsAnErrorAndTheOthersAreJoined) {
  for (int allowed : {0, 2}) {
    SCOPED_TRACE(allowed);
    std::atomic<int> started{0};
    try {
      WorkerPool pool(4, "tx-worker", failing_after(allowed, started));
      ADD_FAILURE() << "the pool started";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), EAGAIN);
    }
    EXPECT_EQ(started.load(), allowed);
  }
}

TEST(WorkerPoolDeathTest, TaskThatThrowsEndsTheProcess) {
  EXPECT_DEATH(
      {
        WorkerPool pool(1);
        pool.post([] { throw std::runtime_error("boom"); });
      },
      "a worker task failed: boom");
}

}  // namespace
}  // namespace terranox_desktop_lib::runtime
