#!/usr/bin/env bash
# Builds and runs the program: a window when a display exists, headless otherwise.
# --loopback-only runs it in a network namespace that has nothing but loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_TESTS=OFF >/dev/null
cmake --build build/release --target tellaro-quillon

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running headless (open the printed Interface address in a browser)."
  export QUILLON_HEADLESS=1
fi
if [ "${1:-}" = "--loopback-only" ]; then
  exec unshare --net sh -c 'ip link set lo up && exec build/release/tellaro-quillon'
fi
exec build/release/tellaro-quillon
