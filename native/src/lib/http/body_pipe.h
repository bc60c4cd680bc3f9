#pragma once
// A bounded buffer between a transfer that writes an answer's body and the
// page that reads it chunk by chunk. The writer blocks while the buffer is
// full, so a slow reader holds the transfer back instead of memory growing.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace terranox_desktop_lib::http {

struct BodyChunk {
  std::vector<std::uint8_t> bytes;
};
struct BodyEnd {};
struct BodyError {
  std::string text;
};
using BodyRead = std::variant<BodyChunk, BodyEnd, BodyError>;
using BodyReader = std::function<void(BodyRead)>;

class BodyPipe {
 public:
  explicit BodyPipe(std::size_t capacity = 256 * 1024, std::size_t max_chunk = 64 * 1024);

  // Writer side. push blocks while the buffer is full; false once the
  // reader gave the body up.
  bool push(const std::uint8_t* data, std::size_t size);
  void finish();
  void fail(std::string text);

  // Reader side. The reader gets the next chunk, the end or the failure,
  // at once when one is there, otherwise from the writer's thread later.
  void read(BodyReader reader);
  // Gives the body up: the writer stops, waiting readers get an error.
  void cancel();

  bool cancelled() const;

 private:
  std::optional<BodyRead> take_locked();
  void serve_waiting(std::unique_lock<std::mutex>& lock);

  const std::size_t capacity_;
  const std::size_t max_chunk_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::deque<std::uint8_t> buffer_;
  bool finished_ = false;
  std::optional<std::string> error_;
  bool cancelled_ = false;
  std::deque<BodyReader> waiting_;
};

}  // namespace terranox_desktop_lib::http
