#!/usr/bin/env bash
# Runs inside dbus-run-session: a throwaway home with an unlocked keyring,
# then ctest under Xvfb.
set -uo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"
# Tests never touch the real home; the keyring's login collection lives here.
HOME="$(mktemp -d)"
export HOME
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
# The system's error texts ("Is a directory") read the same on every machine.
export LC_ALL=C.UTF-8
unset LANGUAGE
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
if command -v gnome-keyring-daemon >/dev/null; then
  # A non-empty password makes the daemon create and unlock the login
  # collection without a prompt; it guards nothing but this throwaway home.
  eval "$(printf 'terranox-tests' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
fi
build_dir="$repo/${TERRANOX_BUILD_DIR:-build}"
# Tests that drive a real web view share one X server and are heavy; run
# them two at a time after the rest, so a small machine does not starve them.
windowed='^(display|e2e|platform_gtk)\.'
status=0
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" -E "$windowed" || status=1
xvfb-run -a -s "-screen 0 1600x1000x24" \
  ctest --test-dir "$build_dir" --output-on-failure -j2 -R "$windowed" || status=1
rm -rf "$HOME"
exit $status
