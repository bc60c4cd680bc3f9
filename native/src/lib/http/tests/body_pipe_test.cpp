#include "http/body_pipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace terranox_desktop_lib::http {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

BodyRead read_now(BodyPipe& pipe) {
  std::promise<BodyRead> promise;
  auto future = promise.get_future();
  pipe.read([&](BodyRead r) { promise.set_value(std::move(r)); });
  EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  return future.get();
}

TEST(BodyPipe, WriterWaitsWhileFullAndReaderDrainsInOrder) {
  BodyPipe pipe(8, 4);
  std::atomic<bool> all_pushed{false};
  std::thread writer([&] {
    auto data = bytes("abcdefghijklmnop");
    EXPECT_TRUE(pipe.push(data.data(), data.size()));
    all_pushed = true;
    pipe.finish();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(all_pushed.load()) << "16 bytes cannot fit into 8";
  std::string got;
  for (;;) {
    auto r = read_now(pipe);
    if (std::holds_alternative<BodyEnd>(r)) break;
    ASSERT_TRUE(std::holds_alternative<BodyChunk>(r));
    auto& chunk = std::get<BodyChunk>(r).bytes;
    EXPECT_LE(chunk.size(), 4u);
    got.append(chunk.begin(), chunk.end());
  }
  writer.join();
  EXPECT_EQ(got, "abcdefghijklmnop");
}

TEST(BodyPipe, WaitingReaderGetsLaterDataFailureOrCancel) {
  {
    BodyPipe pipe;
    std::promise<BodyRead> promise;
    pipe.read([&](BodyRead r) { promise.set_value(std::move(r)); });
    auto data = bytes("x");
    pipe.push(data.data(), data.size());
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
    pipe.push(data.data(), data.size());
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
    std::promise<bool> pushed;
    std::thread writer([&] {
      auto data = bytes("0123456789");
      pushed.set_value(pipe.push(data.data(), data.size()));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pipe.cancel();
    EXPECT_FALSE(pushed.get_future().get()) << "a cancelled body stops its writer";
    writer.join();
    EXPECT_TRUE(std::holds_alternative<BodyError>(read_now(pipe)));
  }
}

}  // namespace
}  // namespace terranox_desktop_lib::http
