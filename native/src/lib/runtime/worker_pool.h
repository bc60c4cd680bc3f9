#pragma once
// A fixed set of worker threads serving one task queue; ServiceHost::spawn
// implementations run their tasks here.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/thread_start.h"

namespace terranox_desktop_lib::runtime {

class WorkerPool {
 public:
  // When a thread cannot be started, those already running are stopped and
  // joined and the error is thrown on.
  explicit WorkerPool(std::size_t threads, std::string thread_name = "tx-worker",
                      const ThreadStart& start = start_thread);
  // Runs what is still queued, then joins every thread.
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // A task that throws is an internal fault: the process ends.
  void post(std::function<void()> task);

  std::size_t size() const { return threads_.size(); }

 private:
  void serve();
  void stop_and_join();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::string thread_name_;
  std::vector<std::thread> threads_;
};

}  // namespace terranox_desktop_lib::runtime
