#!/usr/bin/env bash
# The program's main job, end to end: builds what is needed, starts the
# device simulator on 127.0.0.2, runs a complete firmware update in batch
# mode against it, prints the log and the verdict, and stops the simulator.
# Extra arguments go to the update (for example --debug).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR
. scripts/trees.sh
configure_release "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target zp4update zp4-devsim >/dev/null
sim="$BUILD_DIR/sim/zp4-devsim"
app="$BUILD_DIR/src/zp4update"
# The build's guard digits and ID codes, so the module accepts this build.
mapfile -t module < "$BUILD_DIR/generated/devsim-module.args"
workdir=$(mktemp -d)
trap 'kill "$simpid" 2>/dev/null || true; wait "$simpid" 2>/dev/null || true; rm -rf "$workdir"' EXIT

# Real serial timing; the module runs old firmware "VER1.00  " at 19,200 bit/s.
"$sim" "${module[@]}" --address 127.0.0.2 --time-scale 1 --summary --state "$workdir/state.json" \
  > "$workdir/sim.log" 2>&1 &
simpid=$!
for _ in $(seq 100); do
  grep -q ready "$workdir/sim.log" && break
  sleep 0.1
done
grep ready "$workdir/sim.log" || { echo "the simulator did not start"; cat "$workdir/sim.log"; exit 1; }

echo "== zp4update --batch --address 127.0.0.2 $*"
set +e
QT_QPA_PLATFORM=offscreen "$app" --batch --address 127.0.0.2 "$@"
rc=$?
set -e
case $rc in
  0) echo "== verdict: update succeeded (exit 0)" ;;
  1) echo "== verdict: update FAILED (exit 1)" ;;
  *) echo "== verdict: module not found or refused (exit $rc)" ;;
esac
kill -INT "$simpid" 2>/dev/null || true
wait "$simpid" 2>/dev/null || true
echo "== simulator summary"
sed -n '2,$p' "$workdir/sim.log"
echo "== module state after the run"
cat "$workdir/state.json"
exit $rc
