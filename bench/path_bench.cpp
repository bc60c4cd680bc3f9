// Cost of preparing a path for the scope check beside the system's own
// resolution of it (realpath(3)), both in one run, for a tree of folders
// 250 and 1,900 parts deep (the longest that fits the system's limit).
// Prints both and their ratio; a ratio that grows with the depth would mean
// the preparation grows faster than the path.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "acl/path_scope.h"
#include "side_by_side.h"

namespace {

namespace fs = std::filesystem;

// A throw-away tree "a/a/.../a" with a file at the bottom.
class Tree {
 public:
  Tree() {
    std::string pattern = (fs::temp_directory_path() / "tx-path-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // The file below `depth` folders, made on first use.
  const std::string& file(int depth) {
    auto& path = files_[depth];
    if (path.empty()) {
      std::string folder = (root_ / std::to_string(depth)).string();
      ::mkdir(folder.c_str(), 0700);
      for (int i = 0; i < depth; ++i) {
        folder += "/a";
        ::mkdir(folder.c_str(), 0700);
      }
      path = folder + "/f";
      FILE* made = std::fopen(path.c_str(), "w");
      if (made) std::fclose(made);
    }
    return path;
  }

 private:
  fs::path root_;
  std::map<int, std::string> files_;
};

Tree& tree() {
  static Tree t;
  return t;
}

void BM_PreparePath(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  const fs::path path = tree().file(depth);
  terranox_bench::timed(state, "prepare " + std::to_string(depth), [&] {
    if (!terranox_desktop_lib::acl::prepare_path(path)) state.SkipWithError("not prepared");
  });
}
BENCHMARK(BM_PreparePath)->Arg(250)->Arg(1900)->Unit(benchmark::kMicrosecond);

void BM_Realpath(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  const std::string& path = tree().file(depth);
  terranox_bench::timed(state, "realpath " + std::to_string(depth), [&] {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) state.SkipWithError("not resolved");
    std::free(resolved);
  });
}
BENCHMARK(BM_Realpath)->Arg(250)->Arg(1900)->Unit(benchmark::kMicrosecond);

void compare(int depth) {
  const auto ours = terranox_bench::seconds_of("prepare " + std::to_string(depth));
  const auto baseline = terranox_bench::seconds_of("realpath " + std::to_string(depth));
  if (!ours || !baseline) return;
  std::printf("%d parts: prepare_path %.1f us, realpath %.1f us, ratio %.2f\n", depth, *ours * 1e6, *baseline * 1e6,
              *ours / *baseline);
}

}  // namespace

int main(int argc, char** argv) {
  if (!terranox_bench::run_benchmarks(argc, argv)) return 1;
  compare(250);
  compare(1900);
  return 0;
}
