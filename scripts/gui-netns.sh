#!/usr/bin/env bash
# Runs the GUI against the simulator on a network of its own (as root).
# The TCP/IP settings dialog lists only the PC's own IPv4 networks, so the
# simulator gets one: a network namespace "zp4sim" joined to this machine by
# a veth pair, 192.168.10.1/24 here and 192.168.10.200 (the first factory
# address, port 10777) inside. The dialog then proposes the simulator's
# address by itself: press 接続. Extra arguments go to the simulator
# (for example --time-scale 1 --cpu 6). Everything is removed on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
sim="$BUILD_DIR/sim/zp4-devsim"
app="$BUILD_DIR/src/zp4update"
[ -x "$sim" ] && [ -x "$app" ] || { echo "build first: ./scripts/build.sh"; exit 1; }
# The build's guard digits and ID codes, so the module accepts this build.
mapfile -t module < "$BUILD_DIR/generated/devsim-module.args"

ns=zp4sim
cleanup() {
  [ -n "${simpid:-}" ] && kill "$simpid" 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  ip link del zp4-host 2>/dev/null || true
}
trap cleanup EXIT
cleanup
ip netns add "$ns"
ip link add zp4-host type veth peer name zp4-sim
ip link set zp4-sim netns "$ns"
ip addr add 192.168.10.1/24 dev zp4-host
ip link set zp4-host up
ip netns exec "$ns" ip addr add 192.168.10.200/24 dev zp4-sim
ip netns exec "$ns" ip link set zp4-sim up
ip netns exec "$ns" ip link set lo up

ip netns exec "$ns" "$sim" "${module[@]}" --address 192.168.10.200 --tcp-port 10777 "$@" &
simpid=$!
sleep 1
"$app"
