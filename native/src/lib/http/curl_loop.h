#pragma once
// One I/O thread that drives every transfer of the HTTP service through one
// libcurl multi handle. Connections and DNS answers live in the multi
// handle and TLS sessions in a share handle, so requests to the same host
// reuse them; easy handles are kept for the next request. Everything that
// touches libcurl runs on this thread, as tasks posted to it.

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace terranox_desktop_lib::http {

class CurlLoop {
 public:
  using Task = std::function<void()>;
  using Done = std::function<void(CURLcode)>;

  CurlLoop();
  // Stops the loop: running transfers are dropped without a word.
  ~CurlLoop();
  CurlLoop(const CurlLoop&) = delete;
  CurlLoop& operator=(const CurlLoop&) = delete;

  // Any thread. Tasks run in order on the loop's thread; after stop() they
  // are dropped.
  void post(Task task);
  void stop();
  // Transfers started and not yet ended or aborted.
  std::size_t running() const { return running_count_.load(); }

  // The loop's thread only.
  // A handle set to its defaults, joined to the shared caches.
  CURL* take_handle();
  void give_back(CURL* easy);
  // Starts a configured handle; `done` gets the result once it ends, after
  // the handle has left the multi handle.
  void start(CURL* easy, Done done);
  // Ends a running handle at once; its `done` is not called.
  void abort(CURL* easy);
  void resume(CURL* easy);

 private:
  void run();
  void finish_completed();
  void close_everything();

  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;
  std::map<CURL*, Done> running_;
  std::atomic<std::size_t> running_count_{0};  // running_'s size, for any thread
  std::vector<CURL*> idle_;

  std::mutex mutex_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace terranox_desktop_lib::http
