// The cost of one save against the size of the folder it goes into: the fs
// service's write (its once-a-run clean-up of leftovers, then the atomic
// writer) beside a plain write, sync and rename of the same bytes under a
// temporary name, in folders of 0 and 20,000 other files. Prints both and
// their ratio; a write that lists its folder would make the ratio grow with
// the folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "files/atomic_file.h"
#include "files/leftover_cleanup.h"
#include "side_by_side.h"

namespace {

namespace files = terranox_desktop_lib::files;

const std::string kBytes(16 * 1024, 'p');  // a small PDF report

// A folder below the system's temporary folder holding `others` files,
// made once per size and removed at exit.
class Folders {
 public:
  ~Folders() {
    std::error_code ec;
    for (const auto& [others, folder] : made_) std::filesystem::remove_all(folder, ec);
  }
  const std::filesystem::path& with(std::int64_t others) {
    auto& folder = made_[others];
    if (!folder.empty()) return folder;
    std::string pattern = (std::filesystem::temp_directory_path() / "tx-write-bench-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    for (std::int64_t i = 0; i < others; ++i) {
      const int fd = ::open((folder / ("parcel-" + std::to_string(i) + ".csv")).c_str(),
                            O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
    }
    return folder;
  }

 private:
  std::map<std::int64_t, std::filesystem::path> made_;
};

Folders folders;

void BM_FsWrite(benchmark::State& state) {
  const auto target = folders.with(state.range(0)) / "report.pdf";
  files::LeftoverCleanup leftovers;  // the service's, alive for the run
  terranox_bench::timed(state, "ours " + std::to_string(state.range(0)), [&] {
    leftovers.clean_once(target);
    if (files::write_file_atomically(target, std::string_view(kBytes))) state.SkipWithError("the write failed");
  });
}

void BM_PlainWriteAndRename(benchmark::State& state) {
  const auto folder = folders.with(state.range(0));
  const auto target = folder / "baseline.pdf";
  const auto temp = folder / ".baseline.pdf.tmp";
  terranox_bench::timed(state, "plain " + std::to_string(state.range(0)), [&] {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const bool written = fd >= 0 && ::write(fd, kBytes.data(), kBytes.size()) == static_cast<ssize_t>(kBytes.size()) &&
                         ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!written || ::rename(temp.c_str(), target.c_str()) != 0) state.SkipWithError("the write failed");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  });
}

constexpr std::int64_t kSizes[] = {0, 20'000};

void sizes(benchmark::internal::Benchmark* b) {
  for (auto size : kSizes) b->Arg(size);
  b->Unit(benchmark::kMicrosecond)->UseRealTime();
}
BENCHMARK(BM_FsWrite)->Apply(sizes);
BENCHMARK(BM_PlainWriteAndRename)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
  if (!terranox_bench::run_benchmarks(argc, argv)) return 1;
  std::printf("%14s %12s %12s %7s\n", "files beside", "write ms", "plain ms", "ratio");
  for (auto size : kSizes) {
    const auto ours = terranox_bench::seconds_of("ours " + std::to_string(size));
    const auto plain = terranox_bench::seconds_of("plain " + std::to_string(size));
    if (!ours || !plain) continue;
    std::printf("%14lld %12.3f %12.3f %7.2f\n", static_cast<long long>(size), *ours * 1000, *plain * 1000,
                *ours / *plain);
  }
  std::printf("(%zu bytes a write, in %s)\n", kBytes.size(), std::filesystem::temp_directory_path().c_str());
  return 0;
}
