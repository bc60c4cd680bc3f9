#include "http/curl_loop.h"

#include <stdexcept>

namespace terranox_desktop_lib::http {
namespace {

// Handles kept for reuse; more than this many idle ones are closed.
constexpr std::size_t kIdleHandles = 16;

}  // namespace

CurlLoop::CurlLoop() {
  multi_ = curl_multi_init();
  share_ = curl_share_init();
  if (multi_ == nullptr || share_ == nullptr) {
    if (share_ != nullptr) curl_share_cleanup(share_);
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
    throw std::runtime_error("cannot start the HTTP transfers");
  }
  // Only this thread uses the share, so it needs no lock callbacks. The
  // cookie engine stays off: cookies live in the service's own jar.
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  thread_ = std::thread([this] { run(); });
}

CurlLoop::~CurlLoop() { stop(); }

void CurlLoop::post(Task task) {
  // Under the lock, so stop() cannot close the multi handle in between.
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  tasks_.push_back(std::move(task));
  curl_multi_wakeup(multi_);
}

void CurlLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    curl_multi_wakeup(multi_);
  }
  if (thread_.joinable()) thread_.join();
  close_everything();
}

CURL* CurlLoop::take_handle() {
  CURL* easy = nullptr;
  if (!idle_.empty()) {
    easy = idle_.back();
    idle_.pop_back();
  } else {
    easy = curl_easy_init();
  }
  if (easy != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, share_);
  return easy;
}

void CurlLoop::give_back(CURL* easy) {
  if (easy == nullptr) return;
  // Forget the finished transfer's callbacks and buffers; connections,
  // DNS answers and TLS sessions stay in the multi and share handles.
  curl_easy_reset(easy);
  if (idle_.size() < kIdleHandles) {
    idle_.push_back(easy);
  } else {
    curl_easy_cleanup(easy);
  }
}

void CurlLoop::start(CURL* easy, Done done) {
  running_[easy] = std::move(done);
  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
    auto failed = std::move(running_[easy]);
    running_.erase(easy);
    failed(CURLE_FAILED_INIT);
    return;
  }
  running_count_.store(running_.size());
}

void CurlLoop::abort(CURL* easy) {
  auto it = running_.find(easy);
  if (it == running_.end()) return;
  curl_multi_remove_handle(multi_, easy);
  running_.erase(it);
  running_count_.store(running_.size());
}

void CurlLoop::resume(CURL* easy) {
  if (running_.contains(easy)) curl_easy_pause(easy, CURLPAUSE_CONT);
}

void CurlLoop::finish_completed() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    const CURLcode result = message->data.result;
    auto it = running_.find(easy);
    curl_multi_remove_handle(multi_, easy);
    if (it == running_.end()) continue;
    Done done = std::move(it->second);
    running_.erase(it);
    running_count_.store(running_.size());
    done(result);
  }
}

void CurlLoop::run() {
  for (;;) {
    std::deque<Task> tasks;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
    int running = 0;
    curl_multi_perform(multi_, &running);
    finish_completed();
    // A wake-up posted meanwhile makes the wait return at once.
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
}

// After the thread has ended.
void CurlLoop::close_everything() {
  std::map<CURL*, Done> running;
  running.swap(running_);
  for (auto& [easy, done] : running) {
    curl_multi_remove_handle(multi_, easy);
    curl_easy_cleanup(easy);
  }
  running.clear();  // drops the transfers the callbacks hold
  running_count_.store(0);
  for (CURL* easy : idle_) curl_easy_cleanup(easy);
  idle_.clear();
  {
    std::lock_guard lock(mutex_);
    tasks_.clear();
  }
  curl_multi_cleanup(multi_);
  multi_ = nullptr;
  curl_share_cleanup(share_);
  share_ = nullptr;
}

}  // namespace terranox_desktop_lib::http
