#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the page's tests
# (Vitest) and the native ones (ctest; display tests under Xvfb inside a
# private D-Bus session with an unlocked keyring).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh

# An empty /.flatpak-info makes WebKit think it runs sandboxed.
if [[ -f /.flatpak-info && ! -s /.flatpak-info ]]; then rm -f /.flatpak-info || true; fi

status=0
(cd frontend && npx vitest run) || status=1
dbus-run-session -- bash scripts/session-tests.sh || status=1
exit $status
