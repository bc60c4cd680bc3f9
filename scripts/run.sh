#!/usr/bin/env bash
# Installs what is missing, builds the application (the page and the
# executable, no tests), and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh terranox-desktop
exec ./build/native/terranox-desktop
