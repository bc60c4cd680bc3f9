#!/usr/bin/env bash
# Configures build/ and builds the given targets there (everything when none
# is given). TERRANOX_JOBS sets the number of parallel compile jobs (all
# processors when unset).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j"${TERRANOX_JOBS:-$(nproc)}" "${targets[@]}"
