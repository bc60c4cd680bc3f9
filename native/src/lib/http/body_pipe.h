#pragma once
// A bounded buffer between a transfer that writes an answer's body and the
// page that reads it. The writer never blocks: when the buffer is full its
// offer is turned down and it waits (paused) until the room listener says a
// read made room, so a slow reader holds the transfer back instead of
// memory growing.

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

// A read hands over everything buffered, up to this much.
inline constexpr std::size_t kMaxBodyRead = 1024 * 1024;

class BodyPipe {
 public:
  explicit BodyPipe(std::size_t capacity = 2 * kMaxBodyRead, std::size_t max_chunk = kMaxBodyRead);

  // Writer side. An offer is taken whole while the buffer holds less than
  // its capacity, and turned down whole otherwise.
  enum class Offer { taken, full, cancelled };
  Offer offer(const std::uint8_t* data, std::size_t size);
  // Called, on the reading thread and without a lock held, once a read
  // makes room after an offer was turned down as full.
  void set_room_listener(std::function<void()> listener);
  void finish();
  void fail(std::string text);

  // Reader side. The reader gets the next chunk, the end or the failure,
  // at once when one is there, otherwise from the writer's thread later.
  // Bytes that came before a failure are read before it.
  void read(BodyReader reader);
  // Gives the body up: the writer's offers are refused, waiting readers get
  // an error.
  void cancel();

  bool cancelled() const;

 private:
  std::optional<BodyRead> take_locked(bool& made_room);
  void serve_waiting(std::unique_lock<std::mutex>& lock);

  const std::size_t capacity_;
  const std::size_t max_chunk_;
  mutable std::mutex mutex_;
  std::deque<std::vector<std::uint8_t>> pieces_;
  std::size_t front_offset_ = 0;  // bytes of the front piece already read
  std::size_t size_ = 0;          // bytes buffered
  bool writer_turned_down_ = false;
  std::function<void()> room_listener_;
  bool finished_ = false;
  std::optional<std::string> error_;
  bool cancelled_ = false;
  std::deque<BodyReader> waiting_;
};

}  // namespace terranox_desktop_lib::http
