// Round trips through the command bridge, measured in the page: a cheap
// JSON command one after another and many at once, and a 1 MiB raw body.
// Run under a display: xvfb-run -a build/native/tests/terranox_bridge_bench

#include <cstdio>
#include <iostream>

#include "host_process.h"

int main() {
  using terranox_tests::HostProcess;
  using terranox_tests::Sandbox;
  // The sandbox gives the host its own temporary folder, and `target` below is placed inside it.
  Sandbox sandbox;
  HostProcess host(TERRANOX_TEST_HOST, sandbox);
  if (!host.wait_ready()) {
    std::cerr << "the host did not load its page\n";
    return 1;
  }
  const std::string target = (sandbox.tmp() / "bench.bin").string();
  // The script warms up with 20 calls, then averages `rounds` awaited calls. The concurrent figure
  // launches 2000 calls together and divides the elapsed time by 2000. The write sends a zeroed 1
  // MiB array as the raw body, with the path URL-encoded in a header. Dumping the path through
  // nlohmann::json makes it a quoted string literal inside the script.
  const auto result = host.eval(R"(
    const ipc = window.__TERRANOX_IPC__;
    const time = async (rounds, body) => {
      for (let i = 0; i < 20; i++) await body();  // warm-up
      const start = performance.now();
      for (let i = 0; i < rounds; i++) await body();
      return (performance.now() - start) / rounds;
    };
    const sequential = await time(2000, () => ipc.invoke("plugin:app|version", {}));
    const startBatch = performance.now();
    await Promise.all(Array.from({ length: 2000 }, () => ipc.invoke("plugin:app|version", {})));
    const concurrent = (performance.now() - startBatch) / 2000;
    const megabyte = new Uint8Array(1 << 20);
    const write = await time(50, () => ipc.invoke("plugin:fs|write_file", megabyte,
      { headers: { path: encodeURIComponent()" + nlohmann::json(target).dump() + R"(), options: "{}" } }));
    return { sequential, concurrent, write };
  )", std::chrono::seconds(300));
  // A failed or timed-out evaluation prints the host's whole reply and exits with 1 without
  // printing figures.
  if (!result.value("ok", false)) {
    std::cerr << result.dump() << "\n";
    return 1;
  }
  const auto& v = result["value"];
  std::printf("JSON call, one after another: %.3f ms per call\n", v["sequential"].get<double>());
  std::printf("JSON call, 2000 at once:      %.3f ms per call\n", v["concurrent"].get<double>());
  std::printf("write_file of 1 MiB:          %.3f ms per call\n", v["write"].get<double>());
  // Asks the host to quit and waits for it, so the process is gone before main returns.
  host.send({{"op", "quit"}});
  host.wait_exit();
  return 0;
}
