// Cost of the cookie jar's per-request work and of moving a body through
// the pipe between a transfer and the page.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "http/body_pipe.h"
#include "http/cookie_jar.h"

namespace {

using terranox_desktop_lib::http::BodyChunk;
using terranox_desktop_lib::http::BodyEnd;
using terranox_desktop_lib::http::BodyPipe;
using terranox_desktop_lib::http::BodyRead;
using terranox_desktop_lib::http::CookieJar;
using terranox_desktop_lib::http::CookieUrl;
using terranox_desktop_lib::http::Seconds;

// A fixed clock keeps every expiry check identical across iterations; a Max-Age of 3600 is counted
// from this instant.
Seconds fixed_now() { return Seconds{std::chrono::seconds{1'800'000'000}}; }

// Spreads `count` distinct cookies over ten hosts and three paths, all with Domain=example.ru. For
// example, i = 13 gives host3.example.ru, path "/api/v1" and the cookie "c13=value13".
void fill(CookieJar& jar, int count) {
  for (int i = 0; i < count; ++i) {
    CookieUrl from{true, "host" + std::to_string(i % 10) + ".example.ru", "/api/v" + std::to_string(i % 3)};
    jar.store(from, "c" + std::to_string(i) + "=value" + std::to_string(i) + "; Max-Age=3600; Domain=example.ru");
  }
}

// Each jar size (10, 100 and 300 cookies) is filled once before the loop, so only building the
// Cookie header for one URL is timed.
void BM_CookieHeader(benchmark::State& state) {
  CookieJar jar(fixed_now);
  fill(jar, static_cast<int>(state.range(0)));
  const CookieUrl url{true, "api.example.ru", "/api/v1/parcel/x/express"};
  for (auto _ : state) benchmark::DoNotOptimize(jar.cookie_header(url));
}
BENCHMARK(BM_CookieHeader)->Arg(10)->Arg(100)->Arg(300);

void BM_StoreSetCookie(benchmark::State& state) {
  CookieJar jar(fixed_now);
  fill(jar, 50);
  const CookieUrl url{true, "api.example.ru", "/api/public/v1/me"};
  for (auto _ : state) {
    // The same name and attributes on every iteration, stored into a jar that already holds 50
    // cookies.
    jar.store(url, "session=0123456789abcdef; Path=/; Secure; HttpOnly; Max-Age=86400; SameSite=Lax");
  }
}
BENCHMARK(BM_StoreSetCookie);

void BM_JarFileText(benchmark::State& state) {
  CookieJar jar(fixed_now);
  fill(jar, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(jar.to_file_text());
}
BENCHMARK(BM_JarFileText)->Arg(10)->Arg(300);

void BM_BodyPipeThroughput(benchmark::State& state) {
  // 8 MiB sent in 16 KiB pieces is 512 accepted offers per iteration.
  const std::size_t total = 8 * 1024 * 1024;
  const std::vector<std::uint8_t> piece(16 * 1024, 0x5A);
  for (auto _ : state) {
    // A fresh pipe on every iteration, so no state carries over from the previous run.
    BodyPipe pipe;
    // The writer waits, as a paused transfer does, until a read makes room.
    std::mutex mutex;
    std::condition_variable room;
    bool has_room = false;
    // The flag is set under the mutex, so a notification that arrives before the writer starts
    // waiting is not lost.
    pipe.set_room_listener([&] {
      std::lock_guard lock(mutex);
      has_room = true;
      room.notify_one();
    });
    std::thread writer([&] {
      for (std::size_t sent = 0; sent < total;) {
        // An offer that is not taken is retried with the same piece once the listener reports
        // room.
        if (pipe.offer(piece.data(), piece.size()) == BodyPipe::Offer::taken) {
          sent += piece.size();
          continue;
        }
        std::unique_lock lock(mutex);
        room.wait(lock, [&] { return has_room; });
        // Cleared so the next wait blocks until another notification.
        has_room = false;
      }
      // Called only after all pieces are taken; this is what lets the reader's loop see BodyEnd
      // and stop.
      pipe.finish();
    });
    bool done = false;
    while (!done) {
      // Each read gets a new promise. The loop blocks on its future until the callback delivers a
      // chunk or the end. Chunks are discarded; only BodyEnd ends the loop.
      std::promise<BodyRead> next;
      pipe.read([&](BodyRead r) { next.set_value(std::move(r)); });
      done = std::holds_alternative<BodyEnd>(next.get_future().get());
    }
    writer.join();
  }
  // The bytes are counted as the iterations times 8 MiB.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}
BENCHMARK(BM_BodyPipeThroughput)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
