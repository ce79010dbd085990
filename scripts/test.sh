#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Fails when a test
# fails. The three build trees are configured in scripts/trees.sh:
#   - the release tree (${BUILD_DIR:-build}: Debian's build flags, the tests,
#     the benchmarks): every test;
#   - unless ZP4_SANITIZERS=0, the AddressSanitizer + UndefinedBehaviorSanitizer
#     tree (${ASAN_BUILD_DIR:-build-asan}, clang, with the fuzz targets): every
#     test, failing on any report or leak;
#   - and (ZP4_TSAN=0 skips it) the ThreadSanitizer tree
#     (${TSAN_BUILD_DIR:-build-tsan}): the tests that run threads, failing on
#     any data race or lock-order report. Our hand-overs between threads
#     through Qt's queued calls tell the sanitizer themselves
#     (src/core/threadhandover.h); scripts/tsan.supp lists the few reports of
#     Qt ordering its own objects, with why;
#   - every fuzz target for ${FUZZ_SECONDS:-20} s (scripts/fuzz.sh, one
#     target per core at a time: FUZZ_JOBS), beside the ThreadSanitizer tests;
#   - with ZP4_PACKAGE=1 (.ci/run), the Debian package made from the tested
#     release tree and checked (scripts/package.sh), beside the sanitizer runs;
#   - with ZP4_WINDOWS=1 (.ci/run), the Windows tree (${WIN_BUILD_DIR:-build-win},
#     scripts/build-windows.sh) and its installer, the tests under Wine
#     (scripts/test-windows.sh) and the installed program checked
#     (scripts/check-windows-installer.sh): the tree is built beside
#     everything else, its checks run after the Linux tests.
#
# The tests mostly wait on sockets and timers, so CTest runs more of them at
# once than there are cores (TEST_JOBS, default 3 per core; TSAN_TEST_JOBS,
# default 2 per core, for ThreadSanitizer, which slows them several times); and while one tree's tests run, the next tree is
# built at the lowest CPU priority (ZP4_OVERLAP=0 does one thing at a time).
# Logs go to ${LOG_DIR:-build-logs}/ and are shown when a step fails; the
# time of each step is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
. scripts/trees.sh

logs=${LOG_DIR:-build-logs}
jobs=${TEST_JOBS:-$(( $(nproc) * 3 ))}
overlap=${ZP4_OVERLAP:-1}
mkdir -p "$logs"

stamp() { date +%s; }
since() { echo "$(( $(stamp) - $1 )) s"; }
# What each step took, printed at the end.
times=()

# build KIND DIR: configures and builds the tree, output in the log.
build() {
  local kind=$1 dir=$2
  local t0; t0=$(stamp)
  if ! build_tree "$kind" "$dir" >"$logs/$kind.log" 2>&1; then
    tail -n 60 "$logs/$kind.log"
    echo "== build of the $kind tree FAILED (log: $logs/$kind.log)"
    return 1
  fi
  echo "== built the $kind tree ($dir) in $(since "$t0")"
}

# in_background KIND DIR: builds the tree at the lowest CPU priority in a
# session of its own (so that a failed test run can stop it), or at once
# with ZP4_OVERLAP=0; finish_background waits for it.
pending=
in_background() {
  if [[ "$overlap" == 1 ]]; then
    setsid nice -n 19 bash -c ". scripts/trees.sh; $(declare -f build stamp since); logs='$logs'; build \"\$@\"" _ "$@" &
    pending=$!
  else
    build "$@"
    pending=
  fi
}
finish_background() {
  if [[ -n "$pending" ]]; then
    local p=$pending; pending=
    local t0; t0=$(stamp)
    wait "$p"
    times+=("$(printf '%-44s %s' "waiting for that build" "$(since "$t0")")")
  fi
}

# start_job NAME COMMAND...: runs a command beside the tests at the lowest
# CPU priority, output in NAME's log (at once with ZP4_OVERLAP=0);
# finish_job NAME waits for it and fails as it failed.
declare -A jobs_running=() jobs_started=()
start_job() {
  local name=$1; shift
  jobs_started[$name]=$(stamp)
  if [[ "$overlap" == 1 ]]; then
    setsid nice -n 19 "$@" >"$logs/$name.log" 2>&1 &
    jobs_running[$name]=$!
  else
    "$@" >"$logs/$name.log" 2>&1 || { tail -n 60 "$logs/$name.log"; echo "== $name FAILED (log: $logs/$name.log)"; return 1; }
    jobs_running[$name]=
  fi
}
finish_job() {
  local name=$1 p=${jobs_running[$1]:-}
  if [[ -n "$p" ]]; then
    jobs_running[$name]=
    if ! wait "$p"; then
      tail -n 60 "$logs/$name.log"
      echo "== $name FAILED (log: $logs/$name.log)"
      return 1
    fi
  fi
  tail -n "${2:-3}" "$logs/$name.log"
  echo "== $name done, $(since "${jobs_started[$name]}") after it started"
  times+=("$(printf '%-44s %s' "$name (beside the tests, until done)" "$(since "${jobs_started[$name]}")")")
}
stop_all() {
  [[ -n "$pending" ]] && kill -- "-$pending" 2>/dev/null
  for p in "${jobs_running[@]}"; do [[ -n "$p" ]] && kill -- "-$p" 2>/dev/null; done
  true
}
trap stop_all EXIT

run_tests() {
  local dir=$1 what=$2 at_once=${3:-$jobs}
  local t0; t0=$(stamp)
  echo "== tests: $what ($dir, $at_once at a time)"
  (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$at_once")
  echo "== tests passed: $what in $(since "$t0")"
  times+=("$(printf '%-44s %s' "tests: $what" "$(since "$t0")")")
}

sanitizers=${ZP4_SANITIZERS:-1}
tsan_on=${ZP4_TSAN:-1}
all0=$(stamp)

# The Windows tree is built beside the Linux tests; its tests under Wine and
# the installer check run after them, at normal priority: their simulator
# runs keep the program's real time-outs, which a starved Wine session at
# the lowest priority beside the sanitizer tests could miss.
windows_build() {
  if ! find_qt_mingw >/dev/null; then
    echo "== Windows stage SKIPPED: no Qt for MinGW on this machine (see above)"
    touch "$logs/windows-skipped"
    return 0
  fi
  ./scripts/build-windows.sh
}
windows_checks() {
  [[ ! -e "$logs/windows-skipped" ]] || return 0
  local t0; t0=$(stamp)
  # Every kind under Wine (WIN_TEST_LABELS picks some: a ctest -L regex).
  ./scripts/test-windows.sh "$win_tree" ${WIN_TEST_LABELS:+-L "$WIN_TEST_LABELS"} || return 1
  times+=("$(printf '%-44s %s' "tests: Windows tree under Wine" "$(since "$t0")")")
  t0=$(stamp)
  ./scripts/check-windows-installer.sh "$(ls "$win_tree"/zp4update-*-win64-setup.exe)" \
    "$win_tree/generated/firmware.bin" "$release_tree/sim/zp4-devsim" || return 1
  times+=("$(printf '%-44s %s' "check: the Windows installer under Wine" "$(since "$t0")")")
}

t0=$(stamp)
build release "$release_tree"
times+=("$(printf '%-44s %s' "build: release tree" "$(since "$t0")")")
[[ "$sanitizers" == 0 ]] || in_background asan "$asan_tree"
run_tests "$release_tree" "release tree"
# ZP4_PACKAGE=1 (.ci/run): the package is made from the tested tree and
# checked (scripts/package.sh) while the sanitizer trees build and test.
[[ "${ZP4_PACKAGE:-0}" == 0 ]] || start_job package ./scripts/package.sh
rm -f "$logs/windows-skipped"
[[ "${ZP4_WINDOWS:-0}" == 0 ]] || start_job windows-build bash -c ". scripts/trees.sh; logs='$logs'; $(declare -f windows_build); windows_build"

if [[ "$sanitizers" != 0 ]]; then
  finish_background
  [[ "$tsan_on" != 1 ]] || in_background tsan "$tsan_tree"
  # A report ends the test with a failure; leaks are reports too. The
  # suppressions cover leaks inside system libraries only (see the file).
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0 \
    run_tests "$asan_tree" "AddressSanitizer + UndefinedBehaviorSanitizer"

  if [[ "$tsan_on" == 1 ]]; then
    finish_background
  fi
  # The fuzzers (built in the ASan tree) run beside the ThreadSanitizer
  # tests, which mostly wait.
  echo "== fuzzing beside the tests: ${FUZZ_SECONDS:-20} s per target"
  start_job fuzzing env FUZZ_BUILD_DIR="$asan_tree" FUZZ_JOBS="${FUZZ_JOBS:-$(nproc)}" \
    ./scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
  if [[ "$tsan_on" == 1 ]]; then
    # A race or a lock-order inversion ends the test with a failure.
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp:print_suppressions=0" \
      run_tests "$tsan_tree" "ThreadSanitizer" "${TSAN_TEST_JOBS:-$(( $(nproc) * 2 ))}"
  fi
  finish_job fuzzing 10
fi
[[ "${ZP4_PACKAGE:-0}" == 0 ]] || finish_job package 4
if [[ "${ZP4_WINDOWS:-0}" != 0 ]]; then
  finish_job windows-build 5
  windows_checks
fi

echo "== times"
printf '%s\n' "${times[@]}"
printf '%-44s %s\n' "all" "$(since "$all0")"
if command -v ccache >/dev/null; then
  echo "== ccache ($CCACHE_DIR)"
  ccache -s || true
fi
