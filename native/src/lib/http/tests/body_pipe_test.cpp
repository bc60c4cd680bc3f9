/*
 * Tests BodyPipe, the buffer between a body writer that calls offer and a reader that calls read
 * with a callback. A full pipe must refuse offers and signal its room listener once a read makes
 * space. Reads must return at most a capped chunk. A waiting reader must later receive data, an
 * error or a cancellation, and buffered bytes must still arrive ahead of a failure.
 */
#include "http/body_pipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace terranox_desktop_lib::http {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Wraps the callback-style read in a promise so the test can wait up to five seconds, whether the
// callback runs at once or later.
BodyRead read_now(BodyPipe& pipe) {
  std::promise<BodyRead> promise;
  auto future = promise.get_future();
  pipe.read([&](BodyRead r) { promise.set_value(std::move(r)); });
  EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  return future.get();
}

TEST(BodyPipe, FullPipeTurnsTheWriterDownUntilAReadMakesRoom) {
  // Built as (8, 4): the test expects one 8-byte offer to fill it and each read to return at most
  // 4 bytes.
  BodyPipe pipe(8, 4);
  int room_signals = 0;
  pipe.set_room_listener([&] { ++room_signals; });
  auto first = bytes("abcdefgh");
  auto second = bytes("ijklmnop");
  EXPECT_EQ(pipe.offer(first.data(), first.size()), BodyPipe::Offer::taken);
  EXPECT_EQ(pipe.offer(second.data(), second.size()), BodyPipe::Offer::full);
  EXPECT_EQ(room_signals, 0);
  std::string got;
  auto take = [&] {
    auto r = read_now(pipe);
    ASSERT_TRUE(std::holds_alternative<BodyChunk>(r));
    auto& chunk = std::get<BodyChunk>(r).bytes;
    EXPECT_LE(chunk.size(), 4u);
    got.append(chunk.begin(), chunk.end());
  };
  // The first read frees 4 of the 8 bytes, and the offer refused earlier is expected to be taken
  // now.
  take();
  EXPECT_EQ(room_signals, 1) << "the turned-down writer hears of the room";
  EXPECT_EQ(pipe.offer(second.data(), second.size()), BodyPipe::Offer::taken);
  // 12 bytes remain (4 old and 8 new), and three reads of at most 4 bytes take them in order.
  for (int i = 0; i < 3; ++i) take();
  pipe.finish();
  EXPECT_TRUE(std::holds_alternative<BodyEnd>(read_now(pipe)));
  EXPECT_EQ(got, "abcdefghijklmnop");
  EXPECT_EQ(room_signals, 1) << "no signal without a turned-down offer";
}

TEST(BodyPipe, AReadTakesEverythingBufferedUpToTheCap) {
  BodyPipe pipe;
  // Three offers of 700 KiB each. The expected sizes show that each read takes all it can up to
  // kMaxBodyRead. They hold only when the total lies between two and three caps.
  const std::vector<std::uint8_t> piece(700 * 1024, 7);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pipe.offer(piece.data(), piece.size()), BodyPipe::Offer::taken);
  }
  pipe.finish();
  std::vector<std::size_t> sizes;
  for (;;) {
    auto r = read_now(pipe);
    if (std::holds_alternative<BodyEnd>(r)) break;
    ASSERT_TRUE(std::holds_alternative<BodyChunk>(r));
    sizes.push_back(std::get<BodyChunk>(r).bytes.size());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{kMaxBodyRead, kMaxBodyRead, 3 * piece.size() - 2 * kMaxBodyRead}));
}

TEST(BodyPipe, WaitingReaderGetsLaterDataFailureOrCancel) {
  {
    BodyPipe pipe;
    std::promise<BodyRead> promise;
    // The read is issued before any data exists, so the callback has to fire from the later offer.
    pipe.read([&](BodyRead r) { promise.set_value(std::move(r)); });
    auto data = bytes("x");
    pipe.offer(data.data(), data.size());
    auto r = promise.get_future().get();
    EXPECT_EQ(std::get<BodyChunk>(r).bytes, data);
  }
  {
    BodyPipe pipe;
    pipe.fail("broken");
    EXPECT_EQ(std::get<BodyError>(read_now(pipe)).text, "broken");
  }
  {
    // Bytes that came before the failure are still delivered, then the error.
    BodyPipe pipe;
    auto data = bytes("partial");
    pipe.offer(data.data(), data.size());
    pipe.fail("connection reset");
    auto first = read_now(pipe);
    ASSERT_TRUE(std::holds_alternative<BodyChunk>(first));
    EXPECT_EQ(std::get<BodyChunk>(first).bytes, data);
    auto second = read_now(pipe);
    ASSERT_TRUE(std::holds_alternative<BodyError>(second));
    EXPECT_EQ(std::get<BodyError>(second).text, "connection reset");
  }
  {
    BodyPipe pipe(4, 4);
    auto data = bytes("0123");
    EXPECT_EQ(pipe.offer(data.data(), data.size()), BodyPipe::Offer::taken);
    EXPECT_EQ(pipe.offer(data.data(), data.size()), BodyPipe::Offer::full);
    // After cancelling a full pipe, offers report cancelled instead of full, and a read gives an
    // error.
    pipe.cancel();
    EXPECT_EQ(pipe.offer(data.data(), data.size()), BodyPipe::Offer::cancelled)
        << "a cancelled body stops its writer";
    EXPECT_TRUE(std::holds_alternative<BodyError>(read_now(pipe)));
  }
}

}  // namespace
}  // namespace terranox_desktop_lib::http
