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

namespace terranox_desktop_lib::runtime {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads, std::string thread_name = "tx-worker");
  // Runs what is still queued, then joins every thread.
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // A task that throws is an internal fault: the process ends.
  void post(std::function<void()> task);

  std::size_t size() const { return threads_.size(); }

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::string thread_name_;
  std::vector<std::thread> threads_;
};

}  // namespace terranox_desktop_lib::runtime
