#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Fails when a test fails.
# Then, unless ZP4_SANITIZERS=0:
#   - the whole suite built with AddressSanitizer + UndefinedBehaviorSanitizer
#     (in ${ASAN_BUILD_DIR:-build-asan}), failing on any report or leak;
#   - the whole suite built with ThreadSanitizer (in
#     ${TSAN_BUILD_DIR:-build-tsan}; ZP4_TSAN=0 skips it), failing on any data
#     race or lock-order report. Our hand-overs between threads through Qt's
#     queued calls tell the sanitizer themselves (src/core/threadhandover.h);
#     scripts/tsan.supp lists the few reports of Qt ordering its own objects,
#     with why. Its tests run one per core (TSAN_TEST_JOBS): the sanitizer
#     slows everything several times, and the short timings of some tests
#     are not meant for that on top of three tests per core;
#   - every fuzz target for ${FUZZ_SECONDS:-20} s (scripts/fuzz.sh).
#
# The tests mostly wait on sockets and timers, so CTest runs more of them at
# once than there are cores (TEST_JOBS, default 3 per core); and while one
# tree's tests run, the next tree is built at the lowest CPU priority
# (ZP4_OVERLAP=0 builds one thing at a time). Build logs go to
# ${LOG_DIR:-build-logs}/ and are shown when a build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

plain=${BUILD_DIR:-build}
asan=${ASAN_BUILD_DIR:-build-asan}
tsan=${TSAN_BUILD_DIR:-build-tsan}
logs=${LOG_DIR:-build-logs}
jobs=${TEST_JOBS:-$(( $(nproc) * 3 ))}
overlap=${ZP4_OVERLAP:-1}
mkdir -p "$logs"

stamp() { date +%s; }
since() { echo "$(( $(stamp) - $1 )) s"; }

# build DIR [cmake args...]: configures and builds DIR, output in the log.
build() {
  local dir=$1; shift
  logged "$dir" env BUILD_DIR="$dir" ./scripts/build.sh "$@"
}

# logged NAME command...: runs the command with its output in NAME's log.
logged() {
  local name=$1; shift
  local t0; t0=$(stamp)
  if ! "$@" >"$logs/$name.log" 2>&1; then
    tail -n 60 "$logs/$name.log"
    echo "== build of $name FAILED (log: $logs/$name.log)"
    return 1
  fi
  echo "== built $name in $(since "$t0")"
}

# in_background FUNCTION ARGS...: runs it at the lowest CPU priority in a
# session of its own (so that a failed test run can stop it), or at once
# with ZP4_OVERLAP=0; finish_background waits for it.
pending=
in_background() {
  if [[ "$overlap" == 1 ]]; then
    setsid nice -n 19 bash -c "$(declare -f build logged stamp since); logs='$logs'; \"\$@\"" _ "$@" &
    pending=$!
  else
    "$@"
    pending=
  fi
}
finish_background() {
  if [[ -n "$pending" ]]; then
    local p=$pending; pending=
    wait "$p"
  fi
}
trap '[[ -n "$pending" ]] && kill -- "-$pending" 2>/dev/null; true' EXIT

run_tests() {
  local dir=$1 what=$2 at_once=${3:-$jobs}
  local t0; t0=$(stamp)
  echo "== tests: $what ($dir, $at_once at a time)"
  (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$at_once")
  echo "== tests passed: $what in $(since "$t0")"
}

sanitizers=${ZP4_SANITIZERS:-1}

build "$plain"
[[ "$sanitizers" == 0 ]] || in_background build "$asan" -DZP4_SANITIZE=address
run_tests "$plain" "plain build"

if [[ "$sanitizers" == 0 ]]; then
  exit 0
fi

tsan_on=${ZP4_TSAN:-1}
finish_background
if [[ "$tsan_on" == 1 ]]; then
  in_background build "$tsan" -DZP4_SANITIZE=thread
else
  in_background logged fuzzers ./scripts/fuzz.sh --build-only
fi
# A report ends the test with a failure; leaks are reports too. The
# suppressions cover leaks inside system libraries only (see the file).
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0 \
  run_tests "$asan" "AddressSanitizer + UndefinedBehaviorSanitizer"

finish_background
if [[ "$tsan_on" == 1 ]]; then
  in_background logged fuzzers ./scripts/fuzz.sh --build-only
  # A race or a lock-order inversion ends the test with a failure.
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp:print_suppressions=0" \
    run_tests "$tsan" "ThreadSanitizer" "${TSAN_TEST_JOBS:-$(nproc)}"
  finish_background
fi

echo "== fuzzing: ${FUZZ_SECONDS:-20} s per target"
t0=$(stamp)
./scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
echo "== fuzzing done in $(since "$t0")"
