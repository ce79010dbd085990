#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each one for a
# fixed time on its seed corpus. Fails on the first crash, sanitizer report,
# leak or time-out of a single input.
#
#   scripts/fuzz.sh            20 s per target (what CI runs)
#   scripts/fuzz.sh 600        ten minutes per target
#   FUZZ_TARGETS="rwreply udp" scripts/fuzz.sh 3600   only these targets
#   scripts/fuzz.sh --build-only   build the targets, run none
#
# Inputs the fuzzer finds worth keeping go to $FUZZ_BUILD_DIR/corpus/<target>
# (kept between runs, so longer runs build on earlier ones); a crashing input
# is written to $FUZZ_BUILD_DIR/artifacts/<target>-crash-* and can be
# replayed with: $FUZZ_BUILD_DIR/fuzz/fuzz_<target> <file>
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=0
if [[ "${1:-}" == --build-only ]]; then
  build_only=1
  shift
fi
seconds=${1:-20}
. scripts/trees.sh
# The fuzz targets are part of the AddressSanitizer tree (scripts/trees.sh).
build=${FUZZ_BUILD_DIR:-$asan_tree}
targets=${FUZZ_TARGETS:-"intelhex srecord loaderdiff rwreply bootwaits bootdecode udp"}

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  configure_asan "$build"
fi
cmake --build "$build" --parallel "$(nproc)" --target fuzzers
[[ "$build_only" == 0 ]] || exit 0

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export QT_QPA_PLATFORM=offscreen

mkdir -p "$build/artifacts"
summary=()
status=0
for t in $targets; do
  exe="$build/fuzz/fuzz_$t"
  seeds="fuzz/corpus/$t"
  work="$build/corpus/$t"
  log="$build/artifacts/$t.log"
  mkdir -p "$work"
  echo "== fuzz_$t: ${seconds} s"
  # -timeout: one input may take at most 10 s (a hang is a failure);
  # -rss_limit_mb: a growing process is a failure too.
  if "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/$t-" "$work" "$seeds" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
    grep -E "ERROR|SUMMARY|runtime error|Test unit written" "$log" | head -20 || true
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E "^#[0-9]+" "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<<"$last")
  summary+=("$(printf '%-12s %-7s execs %-10s cov %-6s ft %-6s corpus %s' "$t" "$result" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}")")
done

echo "== fuzz summary (${seconds} s per target)"
printf '%s\n' "${summary[@]}"
exit $status
