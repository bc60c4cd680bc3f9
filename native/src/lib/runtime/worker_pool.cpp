/*
 * Runs posted tasks on a fixed set of threads that share one mutex-guarded queue. Each thread
 * loops in serve and takes tasks in post order; stop_and_join sets stopping_ and wakes every
 * thread, and a thread returns only once the queue is empty, so queued work still runs before
 * destruction ends.
 */
#include "runtime/worker_pool.h"

#include <exception>
#include <stdexcept>

#include "fault/fault.h"

namespace terranox_desktop_lib::runtime {

WorkerPool::WorkerPool(std::size_t threads, std::string thread_name, const ThreadStart& start)
    : thread_name_(std::move(thread_name)) {
  if (threads == 0) {
    throw std::invalid_argument("a worker pool needs at least one thread");
  }
  threads_.reserve(threads);
  try {
    for (std::size_t i = 0; i < threads; ++i) {
      threads_.push_back(start([this] { serve(); }));
    }
  } catch (...) {
    // A joinable std::thread that is destroyed would terminate the process.
    stop_and_join();
    throw;
  }
}

WorkerPool::~WorkerPool() { stop_and_join(); }

void WorkerPool::stop_and_join() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) {
    thread.join();
  }
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      fault::fatal("a task was posted to a worker pool that is shutting down");
    }
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::serve() {
  fault::name_this_thread(thread_name_);
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // The predicate guards against spurious wakeups; once stopping_ is set, threads keep taking
      // tasks until none remain.
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) {
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Any exception from a task ends the process through fault::fatal with the failure's text, as
    // the death test expects.
    try {
      task();
    } catch (const std::exception& failure) {
      fault::fatal(std::string("a worker task failed: ") + failure.what());
    } catch (...) {
      fault::fatal("a worker task failed with an unknown exception");
    }
  }
}

}  // namespace terranox_desktop_lib::runtime
