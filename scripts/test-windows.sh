#!/usr/bin/env bash
# Runs the tests of a Windows tree cross-built on this machine
# (scripts/build-windows.sh) under Wine, and says per kind what ran:
#
#   scripts/test-windows.sh BUILD_DIR
#
# CTest starts every test executable through scripts/wine-run (the tree's
# emulator, tests/CMakeLists.txt): as root each test gets a Wine session,
# network and prefix overlay of its own, so the tests run side by side, the
# end-to-end ones on the program's fixed UDP port included. The prefix is
# made once, here, before the tests start, so that no test's time runs while
# it is made. Time-outs are the tree's (ZP4_TEST_TIMEOUT_SCALE, 3 under
# scripts/trees.sh); every wait in the tests is on an event.
#
# Prints, per kind (unit, simself, sim, e2e, gui): the test files (CTest
# tests) passed and failed, and Qt Test's own count of functions and data
# rows passed, failed and skipped; then every skip with its reason, and the
# output of each failure. Logs: BUILD_DIR/windows-test-logs/. Exit status 0
# when every test passed.
#
# WIN_TEST_JOBS: tests at once (default 2 per core, at most 16: each runs a
# Wine server beside it). Other arguments after BUILD_DIR go to ctest (-R, -L, ...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:?usage: $0 BUILD_DIR [ctest arguments...]}")
shift
"$root/scripts/install-deps.sh" wine wine64 python3 >/dev/null
if ! grep -qs 'wine-run' "$build/tests/CTestTestfile.cmake"; then
  echo "test-windows.sh: $build is no Windows tree whose tests run under Wine (configure it with scripts/trees.sh's configure_windows)" >&2
  exit 2
fi
# At most 16 by default: each session holds a Wine server and its prefix
# overlay in memory, and the tests wait more than they compute.
jobs=${WIN_TEST_JOBS:-$(( $(nproc) * 2 > 16 ? 16 : $(nproc) * 2 ))}
logs=$build/windows-test-logs
rm -rf "$logs" && mkdir -p "$logs"
t0=$(date +%s)

# The prefix, once: the emulator (BUILD_DIR/wine/run) on the listing of a
# test executable.
exe=$(ls "$build"/*_tests.exe 2>/dev/null | head -n 1)
if [[ -z "$exe" || ! -x "$build/wine/run" ]]; then
  echo "test-windows.sh: no test executables in $build (build it first: scripts/build-windows.sh)" >&2
  exit 2
fi
echo "== making the Wine prefix (once per tree)"
if ! "$build/wine/run" "$exe" --list >"$logs/prefix.log" 2>&1; then
  cat "$logs/prefix.log"
  echo "test-windows.sh: the test executables do not start under Wine (log above)" >&2
  exit 1
fi
echo "   ready in $(( $(date +%s) - t0 )) s"

echo "== running the tests under Wine ($jobs at once)"
status=0
ctest --test-dir "$build" -j "$jobs" --output-junit "$logs/results.xml" \
  --test-output-size-passed 4000000 --test-output-size-failed 4000000 \
  "$@" >"$logs/ctest.log" 2>&1 || status=$?
grep -E '^ *[0-9]+/[0-9]+ Test +#' "$logs/ctest.log" | sed 's/^ *//' || true

python3 - "$logs/results.xml" "$logs" <<'PY'
import collections, re, sys, xml.etree.ElementTree as ET

results, logs = sys.argv[1], sys.argv[2]
suite = ET.parse(results).getroot()
kinds = ["unit", "simself", "sim", "e2e", "gui"]
files = collections.OrderedDict((k, collections.Counter()) for k in kinds)
cases = collections.OrderedDict((k, collections.Counter()) for k in kinds)
skips, failures = [], []
total = re.compile(r"^Totals: (\d+) passed, (\d+) failed, (\d+) skipped")
skip = re.compile(r"^SKIP   : (\S+?\(.*?\)|\S+) (.*)$")
for case in suite.iter("testcase"):
    name = case.get("name")
    kind = name.split("_", 1)[0]
    files.setdefault(kind, collections.Counter())
    cases.setdefault(kind, collections.Counter())
    out = case.findtext("system-out") or ""
    failed = case.find("failure") is not None or case.get("status") == "fail"
    files[kind]["failed" if failed else "passed"] += 1
    counted = False
    for line in out.splitlines():
        m = total.match(line)
        if m:
            counted = True
            for key, value in zip(("passed", "failed", "skipped"), m.groups()):
                cases[kind][key] += int(value)
        m = skip.match(line)
        if m:
            skips.append((name, m.group(1), m.group(2)))
    if failed:
        if not counted:
            cases[kind]["failed"] += 1  # ended before Qt Test could count (a crash, a time-out)
        failures.append(name)
        with open(f"{logs}/{name}.log", "w") as f:
            f.write(out)
    elif not counted:
        cases[kind]["passed"] += 1  # a test that is no Qt Test one (unit_layers)

print("== per kind: test files (CTest) and Qt Test functions/rows")
print(f"{'kind':8} {'files':>6} {'passed':>7} {'failed':>7}   {'rows':>6} {'passed':>7} {'failed':>7} {'skipped':>8}")
for kind in files:
    f, c = files[kind], cases[kind]
    if not f:
        continue
    print(f"{kind:8} {sum(f.values()):6} {f['passed']:7} {f['failed']:7}   "
          f"{sum(c.values()):6} {c['passed']:7} {c['failed']:7} {c['skipped']:8}")
print(f"== skipped ({len(skips)}), each with its reason")
for test, function, reason in skips:
    print(f"{test}: {function}: {reason}")
if failures:
    print(f"== FAILED ({len(failures)}): output in {logs}/<test>.log")
    for name in failures:
        print(f"--- {name}")
        with open(f"{logs}/{name}.log") as f:
            lines = f.read().splitlines()
        shown = [l for l in lines if l.startswith(("FAIL!", "QFATAL", "   Actual", "   Expected", "   Loc"))
                 or "failure location" in l or "A crash occurred" in l or "Exception" in l]
        for l in (shown or lines[-20:])[:40]:
            print("    " + l)
PY
echo "== Windows tests under Wine: $( ((status == 0)) && echo passed || echo FAILED ) in $(( $(date +%s) - t0 )) s"
exit $(( status == 0 ? 0 : 1 ))
