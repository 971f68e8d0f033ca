#!/usr/bin/env bash
# Builds with the sanitizers and runs every test: C++ suites (CTest) and the interface's tests,
# all inside a network namespace with loopback only.
set -euo pipefail
cd "$(dirname "$0")/.."
# Set-up needs the network; inside the namespace it has been done already.
[ "${QUILLON_IN_NETNS:-}" = 1 ] || scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON >/dev/null
cmake --build build/test -j "$jobs"

if [ "${QUILLON_IN_NETNS:-}" != 1 ]; then
  exec unshare --net env QUILLON_IN_NETNS=1 sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1
status=0
ctest --test-dir build/test --output-on-failure -j "$jobs" || status=1
(cd ui && npm run --silent check:cycles) || status=1
# Lint of the interface's sources (TypeScript and the rules of React hooks).
(cd ui && npm run --silent lint) || status=1
if ls ui/src/**/*.test.ts ui/src/*.test.ts >/dev/null 2>&1 || find ui/src -name '*.test.ts*' | grep -q .; then
  (cd ui && npx vitest run) || status=1
fi
if [ -d ui/e2e ]; then
  # End to end: the program just built, driven through Chromium; screenshots, program logs and
  # figures are kept under build/test/artifacts/e2e. One file at a time: each starts a program and a
  # browser, and the start-up figure is measured on a quiet machine.
  rm -rf build/test/artifacts/e2e
  (cd ui && QUILLON_PROGRAM_PATH="$PWD/../build/test/tellaro-quillon" \
    QUILLON_E2E_ARTIFACTS="$PWD/../build/test/artifacts/e2e" node --test --test-concurrency=1 e2e/) || status=1
fi
exit $status
