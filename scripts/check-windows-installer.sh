#!/usr/bin/env bash
# Checks the Windows installer the way a line's PC meets it, under Wine, in
# a network namespace of its own (UDP port 30718 is nobody else's there) and
# a fresh Wine prefix:
#   - a silent install (/S) into Program Files: the programs, the DLLs and
#     plugins, the Start-menu entries and the Apps & features entry;
#   - zp4update-cli --version;
#   - a batch update against the installed simulator on the same PC: OK,
#     and the simulator's flash holds the image the program sent;
#   - fleets of 4 with --log-dir and --report, five times: every run ends
#     (a time limit), with its logs and its report;
#   - the history, in a SQLite file and in a PostgreSQL server on 127.0.0.1;
#   - the window: it starts (Xvfb) and ends when it is closed;
#   - a silent uninstall that leaves nothing behind.
#
#   scripts/check-windows-installer.sh SETUP.exe IMAGE.bin [SIMULATOR]   (as root)
#
# SIMULATOR: a Linux zp4-devsim to serve the modules instead of the
# installed one (Wine 8 cannot give the installed simulator's X-Ports
# loopback addresses of their own beside the program; see README).
set -euo pipefail
if [[ -z "${ZP4_IN_NETNS:-}" ]]; then
  setup=$(realpath "${1:?usage: $0 SETUP.exe IMAGE.bin}")
  image=$(realpath "${2:?usage: $0 SETUP.exe IMAGE.bin}")
  cd "$(dirname "$0")/.."
  ./scripts/install-deps.sh wine wine64 xvfb xdotool postgresql >/dev/null
  sim_exe=${3:+$(realpath "$3")}
  exec unshare -n env ZP4_IN_NETNS=1 "$0" "$setup" "$image" $sim_exe
fi
setup=$1 image=$2 sim_exe=${3:-}
ip link set lo up

work=$(mktemp -d /tmp/zp4-wincheck.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [[ -n "${WINEPREFIX:-}" ]] && wineserver -k 2>/dev/null || true
  [[ -d "$work/pg" ]] && su postgres -c "/usr/lib/postgresql/*/bin/pg_ctl -D '$work/pg' -m immediate stop" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "installer check FAILED: $*" >&2; exit 1; }
step() { echo "== $*"; }
# A Linux path as the Windows program sees it.
winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Runs a Windows program with a time limit; its output without CR.
wrun() { local limit=$1; shift; timeout --kill-after=5 "$limit" wine "$@"; }

# The display first: a Wine session started without one keeps its desktop
# on the null driver, and no window of a later program would show.
Xvfb :91 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=:91
for i in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

step "a fresh Wine prefix"
wrun 300 wineboot -i >/dev/null 2>&1 || fail "wineboot"
wineserver -w

step "silent install of $(basename "$setup")"
wrun 300 "$setup" /S || fail "the installer exited $?"
wineserver -w
dir="$WINEPREFIX/drive_c/Program Files/ZP4 Update"
for f in zp4update.exe zp4update-cli.exe zp4-devsim.exe uninstall.exe Qt6Core.dll Qt6Widgets.dll \
         platforms/qwindows.dll sqldrivers/qsqlite.dll sqldrivers/qsqlpsql.dll libpq.dll translations/qtbase_ja.qm; do
  [[ -f "$dir/$f" ]] || fail "not installed: $f"
done
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ZP4 Update"
[[ -f "$menu/ZP4 Update.lnk" && -f "$menu/ZP4 Update (line).lnk" ]] || fail "no Start-menu entries in $menu"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZP4Update'
wrun 60 reg query "$key" /v QuietUninstallString 2>/dev/null | tr -d '\r' | grep -q 'uninstall.exe" /S' \
  || fail "no Apps & features entry"
cli="$dir/zp4update-cli.exe"

step "zp4update-cli --version"
version=$(wrun 60 "$cli" --version | tr -d '\r') || fail "--version exited $?"
[[ "$version" =~ ^zp4update\ [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed '$version'"
echo "$version"
wrun 60 reg query "$key" /v DisplayVersion | tr -d '\r' | grep -q "${version#zp4update }" \
  || fail "Apps & features shows another version"

# start_sim NAME ARGS...: the installed simulator, until "ready".
start_sim() {
  local name=$1; shift
  if [[ -n "$sim_exe" ]]; then
    "$sim_exe" --time-scale 0 "$@" >"$work/$name.log" 2>&1 &
  else
    wine "$dir/zp4-devsim.exe" --time-scale 0 "$@" >"$work/$name.log" 2>&1 &
  fi
  sim_pid=$!
  pids+=("$sim_pid")
  local i
  for i in $(seq 600); do
    grep -q ready "$work/$name.log" 2>/dev/null && return 0
    kill -0 "$sim_pid" 2>/dev/null || { cat "$work/$name.log"; fail "the simulator ended"; }
    sleep 0.1
  done
  cat "$work/$name.log"; fail "the simulator never got ready"
}
stop_sim() { # Ctrl+C (Wine passes SIGINT on as one): it writes its files and ends
  kill -INT "$sim_pid" 2>/dev/null || true
  timeout 60 tail --pid="$sim_pid" -f /dev/null || fail "the simulator did not end"
}

step "batch update against the installed simulator"
simpath() { if [[ -n "$sim_exe" ]]; then printf '%s' "$1"; else winpath "$1"; fi; }
start_sim sim --address 127.0.0.2 --flash-dump "$(simpath "$work/flash.bin")"
set +e
wrun 300 "$cli" --batch --address 127.0.0.2 --history-db "$(winpath "$work/history.sqlite")" \
  >"$work/out.txt" 2>"$work/err.txt"
rc=$?
set -e
tr -d '\r' <"$work/out.txt" | tail -n 3
[[ $rc == 0 ]] || { cat "$work/sim.log" "$work/err.txt"; fail "the batch update exited $rc"; }
grep -q "アップデートが正常に終了しました。" "$work/out.txt" || fail "no success line in the log"
stop_sim
[[ -s "$work/flash.bin" ]] || fail "the simulator wrote no flash dump"
# The user area holds the image that was sent, but for the top 16 KB, where
# the boot program stays.
cmp -n $(( $(stat -c %s "$image") - 16384 )) "$image" "$work/flash.bin" || fail "the flash is not the image"
echo "flash: the image, $(stat -c %s "$image") bytes"

step "the history in SQLite"
wrun 120 "$cli" --history --json --history-db "$(winpath "$work/history.sqlite")" >"$work/history.json" \
  || fail "--history exited $?"
grep -q '"verdict": *"OK"' "$work/history.json" || { cat "$work/history.json"; fail "the update is not in the history"; }

step "fleets of 4 with --log-dir and --report, five times"
start_sim fleet --address 127.0.0.10 --modules 4
printf '127.0.0.%s\n' 10 11 12 13 >"$work/targets.txt"
for run in 1 2 3 4 5; do
  rm -rf "$work/logs" "$work/report.json"
  set +e
  wrun 300 "$cli" --batch --targets "$(winpath "$work/targets.txt")" --jobs 4 \
    --log-dir "$(winpath "$work/logs")" --report "$(winpath "$work/report.json")" \
    --history-db "$(winpath "$work/history.sqlite")" >"$work/fleet.txt" 2>&1
  rc=$?
  set -e
  [[ $rc != 124 && $rc != 137 ]] || fail "fleet run $run never ended"
  [[ $rc == 0 ]] || { tr -d '\r' <"$work/fleet.txt" | tail; fail "fleet run $run exited $rc"; }
  [[ $(ls "$work/logs" | wc -l) == 4 ]] || fail "fleet run $run: not 4 logs"
  grep -q '"verdict": *"OK"' "$work/report.json" || fail "fleet run $run: no report"
  echo "run $run: OK, exited"
done
stop_sim

step "the history in PostgreSQL on 127.0.0.1"
mkdir -p "$work/pg" "$work/pg-socket" && chown postgres: "$work/pg" "$work/pg-socket"
su postgres -c "/usr/lib/postgresql/*/bin/initdb -D '$work/pg' -A trust -U postgres" >"$work/initdb.log" 2>&1 \
  || { cat "$work/initdb.log"; fail "initdb"; }
su postgres -c "/usr/lib/postgresql/*/bin/pg_ctl -D '$work/pg' -l '$work/pg-socket/log' -o \"-h 127.0.0.1 -p 5432 -k '$work/pg-socket'\" -w start" >/dev/null \
  || { cat "$work/pg-socket/log"; fail "PostgreSQL did not start"; }
su postgres -c "psql -h 127.0.0.1 -c 'CREATE ROLE zp4 LOGIN' -c 'CREATE DATABASE zp4 OWNER zp4'" >/dev/null
start_sim pgsim --address 127.0.0.2
db=postgresql://zp4@127.0.0.1:5432/zp4
wrun 300 "$cli" --batch --address 127.0.0.2 --history-db "$db" >"$work/pgrun.txt" 2>&1 \
  || { tr -d '\r' <"$work/pgrun.txt" | tail; fail "the update with a PostgreSQL history exited $?"; }
stop_sim
wrun 120 "$cli" --history --json --history-db "$db" >"$work/pg.json" || fail "--history from PostgreSQL exited $?"
grep -q '"verdict": *"OK"' "$work/pg.json" || { cat "$work/pg.json"; fail "the update is not in PostgreSQL"; }
rows=$(su postgres -c "psql -h 127.0.0.1 -d zp4 -tAc 'SELECT count(*) FROM updates'") || fail "psql"
[[ "$rows" -ge 1 ]] || fail "no row in PostgreSQL"

step "the window starts and ends when closed"
wine "$dir/zp4update.exe" >"$work/gui.log" 2>&1 &
gui=$!
pids+=("$gui")
shown=
for i in $(seq 600); do
  if xdotool search --name 'ZP4' >/dev/null 2>&1; then shown=1; break; fi
  kill -0 "$gui" 2>/dev/null || { cat "$work/gui.log"; fail "the window program ended by itself"; }
  sleep 0.2
done
[[ -n "$shown" ]] || { tr -d '\r' <"$work/gui.log" | tail; fail "the window did not appear"; }
# Closing every window the program shows, as a user would (WM_CLOSE).
for i in $(seq 20); do
  kill -0 "$gui" 2>/dev/null || break
  wrun 30 taskkill /IM zp4update.exe >/dev/null 2>&1 || true
  sleep 0.5
done
timeout 60 tail --pid="$gui" -f /dev/null || fail "the window program did not end"
wait "$gui" || fail "the window program exited $?"
echo "window: started and ended"

step "silent uninstall"
wrun 300 "$dir/uninstall.exe" /S || fail "the uninstaller exited $?"
wineserver -w
[[ ! -e "$dir" ]] || { find "$dir"; fail "left behind in $dir"; }
[[ ! -e "$menu" ]] || fail "Start-menu entries left behind"
if wrun 60 reg query "$key" >/dev/null 2>&1; then fail "the Apps & features entry is still there"; fi
step "installer OK: $(basename "$setup")"
