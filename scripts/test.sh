#!/usr/bin/env bash
# Builds with the sanitizers and runs every test: C++ suites (CTest) and the interface's tests,
# all inside a network namespace with loopback only.
#
# Work overlaps where nothing waits on it: the interface's checks and Vitest run while C++
# compiles; once the program is linked, the start-up file runs alone, then the other end-to-end
# files run side by side while the test programs compile; CTest starts once those are linked.
set -euo pipefail
cd "$(dirname "$0")/.."
# Set-up needs the network; inside the namespace it has been done already.
[ "${QUILLON_IN_NETNS:-}" = 1 ] || scripts/setup.sh
if [ "${QUILLON_IN_NETNS:-}" != 1 ]; then
  exec unshare --net env QUILLON_IN_NETNS=1 sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

say() { printf '== test.sh %4ds: %s\n' "$SECONDS" "$*"; }
# The cores this run may use (nproc honours taskset); every lane is sized from them.
cores=$(nproc)
# Waits in the tests time out later on a slower run: twice for the sanitizers (this figure), and as
# many times more as the machine is busy beyond its cores when each wait begins (read then by the
# tests' helpers, so that load that comes during the run is met). A QUILLON_TEST_TIME_SCALE given
# beforehand is the least they use.
export QUILLON_TEST_BUILD_SCALE=2
# Vitest shares the cores with the program's build; the end-to-end files, each a program and a
# browser that mostly wait on each other, run beside the test programs' build and then CTest.
vitest_workers=$(( cores / 2 > 1 ? cores / 2 : 1 ))
e2e_files=$(( (cores + 2) / 3 > 2 ? (cores + 2) / 3 : 2 ))
say "$cores cores, load $(cut -d" " -f1-3 /proc/loadavg), $vitest_workers Vitest workers, $e2e_files end-to-end files at a time"
logs="$PWD/build/test/logs"
# Line tables are all a sanitizer report needs (full debug information costs a tenth of the build),
# and gold links the large test program in half the time.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold >/dev/null
rm -rf "$logs" build/test/artifacts/e2e
mkdir -p "$logs"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1

# A lane runs one part of the suite in the background into its own log; its status file is
# written last, so that the summary can tell a failed lane from one that never ran.
lane() {
  local name=$1
  shift
  lanes+=("$name")
  (
    status=0
    "$@" >"$logs/$name.log" 2>&1 || status=1
    echo $status >"$logs/$name.status"
    say "$name finished (status $status)"
  ) &
  pids+=($!)
}
lanes=()
pids=()

interface_checks() {
  cd ui || return 1
  local status=0
  npm run --silent check:cycles || status=1
  # Lint of the interface's sources (TypeScript and the rules of React hooks).
  npm run --silent lint || status=1
  npx vitest run --maxWorkers="$vitest_workers" || status=1
  return $status
}

# End to end: the program just built, driven through Chromium; screenshots, program logs and
# figures are kept under build/test/artifacts/e2e. Files run side by side: each has its own
# program, data folder, browser and ports.
end_to_end() {
  cd ui || return 1
  export QUILLON_PROGRAM_PATH="$PWD/../build/test/tellaro-quillon" QUILLON_E2E_ARTIFACTS="$PWD/../build/test/artifacts/e2e"
  node --test --test-concurrency="${QUILLON_E2E_CONCURRENCY:-$e2e_files}" "$@"
}

status=0
say "building"
lane interface interface_checks
# The end-to-end files need the program and, to time a window's start, the bare window beside it.
if cmake --build build/test -j "$cores" --target tellaro-quillon bare_window; then
  say "program built"
  if [ -d ui/e2e ]; then
    # The start-up file first and alone, before the test programs build: its figures are the
    # program's, not the machine's.
    lane e2e-start-up end_to_end e2e/shell.test.mjs
    wait "${pids[-1]}"
    others=()
    for file in ui/e2e/*.test.mjs; do [ "$file" = ui/e2e/shell.test.mjs ] || others+=("${file#ui/}"); done
    lane e2e end_to_end "${others[@]}"
  fi
  if cmake --build build/test -j "$cores"; then
    say "test programs built"
    # One suite a core: the suites that load the machine on purpose count for more than one, and
    # never run beside each other (tests/CMakeLists.txt).
    lane ctest ctest --test-dir build/test --output-on-failure -j "$cores"
  else
    status=1
  fi
else
  status=1
fi

wait "${pids[@]}"
for name in "${lanes[@]}"; do
  printf '\n===== %s =====\n' "$name"
  cat "$logs/$name.log"
  [ "$(cat "$logs/$name.status" 2>/dev/null)" = 0 ] || status=1
done
say "done (status $status)"
exit $status
