#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, clang with libFuzzer) into build-fuzz/ and
# runs every one of them.
#
#   scripts/fuzz.sh [seconds]  each target over its seeds, then fuzzed for that
#                              many seconds (60 when not given); what it finds
#                              new is kept in build-fuzz/corpus/<target>
#   scripts/fuzz.sh --ci       each target over its seeds, then 5 s of fuzzing
#
# A crash or a broken property fails the script; the input that did it is
# left in build-fuzz/findings/ with the target's name in front.
# TERRANOX_JOBS sets the number of parallel compile jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
case "${1:-}" in
  --ci) seconds=5 ;;
  "") ;;
  *[!0-9]* ) echo "usage: $0 [seconds | --ci]" >&2; exit 2 ;;
  *) seconds="$1" ;;
esac

build_dir=build-fuzz
targets=(url url_scope glob set_cookie cookie_file data_url bridge_request file_server store_json)
targets+=(path_scope fs_path_header store_options)

targets+=(user_dirs log_line)
if ! command -v clang++-16 >/dev/null; then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends clang-16 libclang-rt-16-dev
fi

# Clang 16 is the first Debian 12 clang that takes the project's C++20
# (std::source_location with libstdc++ 12, aggregates built with parentheses).
CC=clang-16 CXX=clang++-16 cmake -S . -B "$build_dir" -DTERRANOX_FUZZ=ON -DTERRANOX_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j"${TERRANOX_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

# Hostile inputs too big to keep in the repository, made afresh each run.
generated="$build_dir/generated-seeds"
rm -rf "$generated"
mkdir -p "$generated"/{bridge_request,cookie_file,store_json}
nested() { head -c "$1" /dev/zero | tr '\0' '['; head -c "$1" /dev/zero | tr '\0' ']'; }
{ printf 'terranox://localhost/__ipc__/plugin%%3Astore%%7Cset\napplication/json\n'; nested 60000; } \
  >"$generated/bridge_request/60000-nested-arrays"
nested 60000 >"$generated/cookie_file/60000-nested-arrays"
{ printf '{"base":'; nested 100000; printf '}'; } >"$generated/store_json/100000-nested-arrays"

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$build_dir/findings"
status=0
failed=0
for target in "${targets[@]}"; do
  binary="$build_dir/fuzz/fuzz_$target"
  seeds=("fuzz/corpus/$target")
  [[ -d "$generated/$target" ]] && seeds+=("$generated/$target")
  found="$build_dir/corpus/$target"
  mkdir -p "$found"
  common=(-artifact_prefix="$build_dir/findings/$target-" -print_final_stats=0 -timeout=10 -rss_limit_mb=2048)
  echo "== $target: seeds"
  if ! "$binary" "${common[@]}" -runs=0 "${seeds[@]}" 2>"$build_dir/$target.log"; then
    tail -n 40 "$build_dir/$target.log"
    status=1
    failed=$((failed + 1))
    continue
  fi
  echo "== $target: ${seconds} s"
  # New inputs go into the first folder only, never into the repository.
  if ! "$binary" "${common[@]}" -max_len=4096 -max_total_time="$seconds" "$found" "fuzz/corpus/$target" \
      2>"$build_dir/$target.log"; then
    tail -n 40 "$build_dir/$target.log"
    status=1
    failed=$((failed + 1))
  fi
done
echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
exit $status
