/*
 * Offer appends the writer's bytes as whole pieces and reads hand out up to max_chunk_ of them at
 * a time; one mutex guards the pieces, the end or error and a queue of waiting readers. A read
 * that finds nothing queues its reader, which offer, finish, fail or cancel later serve through
 * serve_waiting.
 */
#include "http/body_pipe.h"

#include <algorithm>

namespace terranox_desktop_lib::http {

BodyPipe::BodyPipe(std::size_t capacity, std::size_t max_chunk)
    : capacity_(capacity), max_chunk_(max_chunk) {}

BodyPipe::Offer BodyPipe::offer(const std::uint8_t* data, std::size_t size) {
  std::unique_lock lock(mutex_);
  if (cancelled_) return Offer::cancelled;
  // Full only once size_ reaches capacity_, so with capacity 10 and 8 buffered an offer of 5 is
  // taken and size_ becomes 13; the flag lets the next read that drops below capacity report
  // made_room.
  if (size_ >= capacity_) {
    writer_turned_down_ = true;
    return Offer::full;
  }
  if (size > 0) {
    pieces_.emplace_back(data, data + size);
    size_ += size;
  }
  serve_waiting(lock);
  return Offer::taken;
}

void BodyPipe::set_room_listener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  room_listener_ = std::move(listener);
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

std::optional<BodyRead> BodyPipe::take_locked(bool& made_room) {
  if (cancelled_) return BodyError{"body was cancelled"};
  if (size_ > 0) {
    // A chunk gathers up to max_chunk_ bytes across as many pieces as it needs, with front_offset_
    // marking where a piece taken in part resumes.
    const std::size_t n = std::min(size_, max_chunk_);
    BodyChunk chunk;
    chunk.bytes.reserve(n + 1);  // the page's reply appends one marker byte
    while (chunk.bytes.size() < n) {
      const auto& front = pieces_.front();
      const std::size_t take = std::min(front.size() - front_offset_, n - chunk.bytes.size());
      const auto start = front.begin() + static_cast<std::ptrdiff_t>(front_offset_);
      chunk.bytes.insert(chunk.bytes.end(), start, start + static_cast<std::ptrdiff_t>(take));
      front_offset_ += take;
      if (front_offset_ == front.size()) {
        pieces_.pop_front();
        front_offset_ = 0;
      }
    }
    size_ -= n;
    if (writer_turned_down_ && size_ < capacity_) {
      writer_turned_down_ = false;
      made_room = true;
    }
    return chunk;
  }
  // Buffered bytes always go first, so the error or the end is handed out only once the pieces are
  // empty.
  if (error_) return BodyError{*error_};
  if (finished_) return BodyEnd{};
  return std::nullopt;
}

// Hands what is there to waiting readers, calling them without the lock.
// Only the writer's thread gets here, so room it makes needs no signal.
void BodyPipe::serve_waiting(std::unique_lock<std::mutex>& lock) {
  while (!waiting_.empty()) {
    bool made_room = false;
    auto result = take_locked(made_room);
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
  // While readers are queued this one joins the queue, so results reach readers in the order they
  // asked.
  if (waiting_.empty()) {
    bool made_room = false;
    if (auto result = take_locked(made_room)) {
      std::function<void()> listener = made_room ? room_listener_ : nullptr;
      lock.unlock();
      // The listener, copied under the lock, runs before this reader gets its chunk.
      if (listener) listener();
      reader(std::move(*result));
      return;
    }
  }
  waiting_.push_back(std::move(reader));
}

void BodyPipe::cancel() {
  std::unique_lock lock(mutex_);
  cancelled_ = true;
  pieces_.clear();
  front_offset_ = 0;
  size_ = 0;
  serve_waiting(lock);
}

bool BodyPipe::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

}  // namespace terranox_desktop_lib::http
