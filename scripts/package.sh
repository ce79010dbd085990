#!/usr/bin/env bash
# Builds the Debian package from the release tree (${BUILD_DIR:-build}:
# Debian's build flags, the tree scripts/test.sh tests; scripts/trees.sh),
# installs it on this machine with `apt-get install ./zp4update_*.deb` (as
# root), and checks the installed program the way a user meets it:
# `zp4update --version`, the manual pages, the desktop entry, the icons and
# the AppStream metadata, and a batch update against the installed zp4-devsim
# whose stderr must stay empty. Then runs lintian on the package and fails on
# any error (warnings are printed). The package stays installed.
#
# After scripts/test.sh the tree is up to date and only the package is made.
#
#   scripts/package.sh --build-only   only build the .deb
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh dpkg-dev lintian desktop-file-utils appstream man-db

. scripts/trees.sh
build=$release_tree
echo "== building the package in $build"
build_tree release "$build"
rm -f "$build"/zp4update_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(realpath "$build"/zp4update_*.deb)
version=$(dpkg-deb -f "$deb" Version)
echo "== $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Architecture Depends
if [[ "${1:-}" == --build-only ]]; then
  exit 0
fi

echo "== installing it"
DEBIAN_FRONTEND=noninteractive apt-get install -y --reinstall --allow-downgrades "$deb" >/dev/null

fail() { echo "package check FAILED: $*" >&2; exit 1; }
bare=(env -i PATH=/usr/local/bin:/usr/bin:/bin)

echo "== installed program"
[ "$(command -v zp4update)" = /usr/bin/zp4update ] || fail "zp4update is not /usr/bin/zp4update"
out=$("${bare[@]}" zp4update --version) || fail "zp4update --version exited $?"
[ "$out" = "zp4update $version" ] || fail "zp4update --version printed '$out'"
echo "$out"
out=$("${bare[@]}" zp4-devsim --version) || fail "zp4-devsim --version exited $?"
[ "$out" = "zp4-devsim $version" ] || fail "zp4-devsim --version printed '$out'"
for page in zp4update zp4-devsim; do
  man -w "$page" >/dev/null || fail "no manual page for $page"
  MANWIDTH=80 man "$page" 2>/dev/null | grep -q "EXIT STATUS" || fail "man $page does not render"
done
desktop=/usr/share/applications/org.zp4.zp4update.desktop
desktop-file-validate "$desktop" || fail "desktop entry"
grep -q '^Name\[ja\]=' "$desktop" || fail "no Japanese name in the desktop entry"
for size in 16 22 24 32 48 64 128 256; do
  [ -s "/usr/share/icons/hicolor/${size}x${size}/apps/zp4update.png" ] || fail "no ${size}x${size} icon"
done
appstreamcli validate --no-net /usr/share/metainfo/org.zp4.zp4update.metainfo.xml >/dev/null \
  || fail "AppStream metadata"

echo "== batch update against the installed simulator"
# In a network namespace of its own: UDP port 30718 is nobody else's there.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unshare -n "${bare[@]}" WORK="$work" sh -c '
  ip link set lo up
  zp4-devsim --address 127.0.0.2 --time-scale 0 --flash-dump "$WORK/flash.bin" >"$WORK/sim.log" 2>&1 &
  sim=$!
  for i in $(seq 50); do grep -q ready "$WORK/sim.log" && break; sleep 0.1; done
  zp4update --batch --address 127.0.0.2 >"$WORK/out.txt" 2>"$WORK/err.txt"
  echo $? >"$WORK/rc"
  kill -TERM $sim
  wait $sim
'
rc=$(cat "$work/rc")
tail -n 3 "$work/out.txt"
[ "$rc" = 0 ] || { cat "$work/sim.log" "$work/err.txt"; fail "batch update exited $rc"; }
[ ! -s "$work/err.txt" ] || { cat "$work/err.txt"; fail "batch update wrote to stderr"; }
grep -q "アップデートが正常に終了しました。" "$work/out.txt" || fail "no success line in the log"
[ -s "$work/flash.bin" ] || fail "the simulator wrote no flash dump"

echo "== lintian"
# Every tag is shown; only errors fail. (As root lintian adds a remark.)
set +e
lintian --fail-on error --display-info "$deb" >"$work/lintian.txt" 2>&1
lintian_rc=$?
set -e
grep -v "running with root privileges" "$work/lintian.txt" || true
[ "$lintian_rc" = 0 ] || fail "lintian reports errors"
echo "== package OK: $deb"
