#include "http/body_pipe.h"

#include <algorithm>

namespace terranox_desktop_lib::http {

BodyPipe::BodyPipe(std::size_t capacity, std::size_t max_chunk)
    : capacity_(capacity), max_chunk_(max_chunk) {}

bool BodyPipe::push(const std::uint8_t* data, std::size_t size) {
  std::unique_lock lock(mutex_);
  while (size > 0) {
    room_.wait(lock, [&] { return cancelled_ || buffer_.size() < capacity_; });
    if (cancelled_) return false;
    std::size_t n = std::min(size, capacity_ - buffer_.size());
    buffer_.insert(buffer_.end(), data, data + n);
    data += n;
    size -= n;
    serve_waiting(lock);
  }
  return true;
}

void BodyPipe::finish() {
  std::unique_lock lock(mutex_);
  if (finished_ || error_) return;
  finished_ = true;
  serve_waiting(lock);
}

void BodyPipe::fail(std::string text) {
  std::unique_lock lock(mutex_);
  if (finished_ || error_) return;
  error_ = std::move(text);
  serve_waiting(lock);
}

std::optional<BodyRead> BodyPipe::take_locked() {
  if (cancelled_) return BodyError{"body was cancelled"};
  if (!buffer_.empty()) {
    std::size_t n = std::min(buffer_.size(), max_chunk_);
    BodyChunk chunk;
    chunk.bytes.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    room_.notify_all();
    return chunk;
  }
  if (error_) return BodyError{*error_};
  if (finished_) {
    return BodyEnd{};
  }
  return std::nullopt;
}

// Hands what is there to waiting readers, calling them without the lock.
void BodyPipe::serve_waiting(std::unique_lock<std::mutex>& lock) {
  while (!waiting_.empty()) {
    auto result = take_locked();
    if (!result) return;
    BodyReader reader = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    reader(std::move(*result));
    lock.lock();
  }
}

void BodyPipe::read(BodyReader reader) {
  std::unique_lock lock(mutex_);
  if (waiting_.empty()) {
    if (auto result = take_locked()) {
      lock.unlock();
      reader(std::move(*result));
      return;
    }
  }
  waiting_.push_back(std::move(reader));
}

void BodyPipe::cancel() {
  std::unique_lock lock(mutex_);
  cancelled_ = true;
  buffer_.clear();
  room_.notify_all();
  serve_waiting(lock);
}

bool BodyPipe::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

}  // namespace terranox_desktop_lib::http
