#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the page's tests
# (Vitest) and the native ones (ctest; display tests under Xvfb inside a
# private D-Bus session with an unlocked keyring).
#
#   --sanitize  builds into build-sanitize/ with AddressSanitizer and
#               UndefinedBehaviorSanitizer and runs every native, display
#               and journey test there; the page's own tests are left to
#               the plain run.
#   --tsan      builds only the HTTP service's tests into build-tsan/ with
#               ThreadSanitizer and runs them (the page is not built; a few
#               minutes on two processors).
#
# TERRANOX_JOBS sets the number of parallel compile jobs (all processors
# when unset).
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=0
tsan=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    --tsan) tsan=1 ;;
    *) echo "usage: $0 [--sanitize | --tsan]" >&2; exit 2 ;;
  esac
done
if ((sanitize && tsan)); then
  echo "$0: --sanitize and --tsan are separate runs" >&2
  exit 2
fi

bash scripts/setup.sh

if ((tsan)); then
  # The HTTP service is where threads meet (the page's calls, the transfer
  # loop, the jar's writer); its tests need neither the page nor a display.
  build_dir=build-tsan
  flags="-fsanitize=thread -fno-omit-frame-pointer"
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
  cmake --build "$build_dir" -j"${TERRANOX_JOBS:-$(nproc)}" --target terranox_http_tests
  # A report fails the test that caused it.
  export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
  exec ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" -R '^http\.'
fi

# An empty /.flatpak-info makes WebKit think it runs sandboxed.
if [[ -f /.flatpak-info && ! -s /.flatpak-info ]]; then rm -f /.flatpak-info || true; fi

if ((sanitize == 0)); then
  bash scripts/build.sh
  status=0
  (cd frontend && npx vitest run) || status=1
  dbus-run-session -- bash scripts/session-tests.sh || status=1
  exit $status
fi

build_dir=build-sanitize
# GCC's flow warnings misfire on instrumented code; the plain build keeps them.
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
flags+=" -Wno-maybe-uninitialized -Wno-restrict"
# -O1 keeps the reports exact and builds faster than -O2.
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
# The page does not depend on the native flags and both builds write the
# same frontend/dist: when the plain build's page is newer, take its stamp
# instead of running Vite again.
page_stamp=frontend/page.stamp
if [[ -f "build/$page_stamp" && ( ! -f "$build_dir/$page_stamp" || "build/$page_stamp" -nt "$build_dir/$page_stamp" ) ]]; then
  cp -p "build/$page_stamp" "$build_dir/$page_stamp"
fi
cmake --build "$build_dir" -j"${TERRANOX_JOBS:-$(nproc)}"

# Every fault stops the process that has it, so the test that drove it
# fails. Only the desktop libraries' own leaks are suppressed
# (scripts/lsan.supp); the web view's processes are not instrumented.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
dbus-run-session -- env TERRANOX_BUILD_DIR="$build_dir" bash scripts/session-tests.sh
