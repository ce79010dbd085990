#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each one for a
# fixed time on its seed corpus: a fuzzing campaign. Fails on any crash,
# sanitizer report, leak or time-out of a single input; at the end it prints,
# per target, the inputs run, inputs a second, the peak memory and the
# coverage reached.
#
#   scripts/fuzz.sh            20 s per target (what CI runs)
#   scripts/fuzz.sh 600        ten minutes per target
#   FUZZ_TARGETS="rwreply udp" scripts/fuzz.sh 3600   only these targets
#   FUZZ_JOBS=4 scripts/fuzz.sh 600    four targets at a time (default 1)
#   FUZZ_CPUS="8 9 10" scripts/fuzz.sh 600   three at a time, one on each CPU
#   scripts/fuzz.sh --build-only   build the targets, run none
#
# Inputs the fuzzer finds worth keeping go to $FUZZ_BUILD_DIR/corpus/<target>
# (kept between runs, so longer runs build on earlier ones); a crashing input
# is written to $FUZZ_BUILD_DIR/artifacts/<target>-crash-* and can be
# replayed with: $FUZZ_BUILD_DIR/fuzz/fuzz_<target> <file>
# A failing input is replayed once here with full allocation stacks (see
# below); that report is at the end of $FUZZ_BUILD_DIR/artifacts/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=0
if [[ "${1:-}" == --build-only ]]; then
  build_only=1
  shift
fi
seconds=${1:-20}
jobs=${FUZZ_JOBS:-1}
. scripts/trees.sh
# The fuzz targets are part of the AddressSanitizer tree (scripts/trees.sh).
build=${FUZZ_BUILD_DIR:-$asan_tree}
targets=${FUZZ_TARGETS:-"intelhex srecord loaderdiff rwreply bootwaits bootdecode udp"}

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  configure_asan "$build"
fi
cmake --build "$build" --parallel "$(nproc)" --target fuzzers
[[ "$build_only" == 0 ]] || exit 0

# ASan records a stack for every allocation. Qt is built without frame
# pointers, so the fast unwinder reads stack garbage as return addresses
# beyond the first frames inside Qt, and nearly every allocation made
# through Qt stores a "new" stack: the stack store grows without end (about
# 300 bytes an input in fuzz_udp, past 1 GB in ten minutes) and its look-ups
# slow down as it fills. Two frames (the allocator and its caller) keep the
# store at a few hundred stacks and leave leak detection working (it drops
# allocations with no stack at all). A failing input is replayed below with
# whole, exact stacks. Options the caller sets come after ours and win.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:malloc_context_size=2${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export QT_QPA_PLATFORM=offscreen
replay_asan="$ASAN_OPTIONS:malloc_context_size=30:fast_unwind_on_malloc=0"

mkdir -p "$build/artifacts"

# run_target T [CPU]: one target's run (pinned to that CPU); its log is
# $build/artifacts/T.log and its result $build/artifacts/T.result.
run_target() {
  local t=$1 cpu=$2 pin=()
  [[ -z "$cpu" ]] || pin=(taskset -c "$cpu")
  local exe="$build/fuzz/fuzz_$t" seeds="fuzz/corpus/$t" work="$build/corpus/$t" log="$build/artifacts/$t.log"
  local result=ok
  mkdir -p "$work"
  # -timeout: one input may take at most 10 s (a hang is a failure);
  # -rss_limit_mb: a growing process is a failure too.
  if ! "${pin[@]}" "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/$t-" "$work" "$seeds" >"$log" 2>&1; then
    result=FAILED
    local unit
    unit=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
    if [[ -n "$unit" && -f "$unit" ]]; then
      {
        echo "== replay of $unit with whole allocation stacks"
        ASAN_OPTIONS=$replay_asan "$exe" -timeout=10 -rss_limit_mb=2048 "$unit" 2>&1 || true
      } >>"$log"
    fi
  fi
  echo "$result" >"$build/artifacts/$t.result"
}

# final_stat LOG NAME: libFuzzer's closing figure stat::NAME.
final_stat() { sed -n "s/^stat::$2: *//p" "$1" | head -1; }
# status_field LINE NAME: the number after "NAME:" in a status line.
status_field() { sed -n "s/.* $2: \([0-9]*\).*/\1/p" <<<"$1"; }
summary_format='%-11s %-7s %12s %10s %12s %6s %6s %7s\n'

# summary_line T: the target's figures from its log.
summary_line() {
  local t=$1
  local log="$build/artifacts/$t.log" result last
  result=$(cat "$build/artifacts/$t.result" 2>/dev/null || echo FAILED)
  last=$(grep -E "^#[0-9]+" "$log" | tail -1 || true)
  # shellcheck disable=SC2059
  printf "$summary_format" "$t" "$result" "$(final_stat "$log" number_of_executed_units)" \
    "$(final_stat "$log" average_exec_per_sec)" "$(final_stat "$log" peak_rss_mb)" \
    "$(status_field "$last" cov)" "$(status_field "$last" ft)" "$(status_field "$last" corp)"
}

# The targets in FUZZ_JOBS queues run side by side, each queue's one after
# another; with FUZZ_CPUS (a list of CPU numbers) queue i runs on the i-th
# CPU alone (taskset), and there are as many queues as CPUs named.
read -r -a cpus <<<"${FUZZ_CPUS:-}"
[[ ${#cpus[@]} -eq 0 ]] || jobs=${#cpus[@]}
read -r -a queue <<<"$targets"
for t in "${queue[@]}"; do
  rm -f "$build/artifacts/$t.result"
done
for ((slot = 0; slot < jobs; slot++)); do
  (
    for ((i = slot; i < ${#queue[@]}; i += jobs)); do
      t=${queue[i]}
      echo "== fuzz_$t: ${seconds} s${cpus[slot]:+ on CPU ${cpus[slot]}}"
      run_target "$t" "${cpus[slot]:-}"
    done
  ) &
done
wait

status=0
for t in $targets; do
  if [[ "$(cat "$build/artifacts/$t.result" 2>/dev/null)" != ok ]]; then
    status=1
    echo "== fuzz_$t FAILED ($build/artifacts/$t.log):"
    grep -E "ERROR|SUMMARY|runtime error|Test unit written|disagree" "$build/artifacts/$t.log" | head -20 || true
  fi
done

echo "== fuzz summary (${seconds} s per target)"
# shellcheck disable=SC2059
printf "$summary_format" target result inputs inputs/s "peak RSS MB" cov ft corpus
for t in $targets; do
  summary_line "$t"
done
exit $status
