#!/usr/bin/env bash
# Drives the real GUI under a real X server and window manager, as a user
# would, against the simulator, and leaves screenshots in DIR (as root):
#
#   ./scripts/gui-check.sh /tmp/gui-shots
#
# Xvfb (1280 x 800) with openbox; the program in a network namespace whose
# only network is 192.168.10.1/24, the simulator in another at
# 192.168.10.200 (the first factory address), joined by a veth pair. Three
# runs of the program:
#   ok      a successful update (Ctrl+U), the verdict confirmed, the log read;
#   ng      a programming failure injected into the simulator: NG, the advice,
#           a close requested during the update that must not end the program
#           before the advice was seen, the result dialog refusing to close;
#   search  a wrong address: the 46-second search with the speed being tried,
#           the update command refused without a box, the not-found box, the
#           hint line, and a close requested during a second such search;
#   line    `zp4update --line` against one simulator serving eight modules at
#           192.168.10.210-217 (the third one failing in the write), its history
#           in a throwaway PostgreSQL server: the LAN search, a run with the
#           summary and the records in the history tab, the failed row's log,
#           the NG filter and a sort by verdict, a second run stopped with Esc,
#           a run two at a time during which the history server stops (the
#           rows not recorded say so, the summary counts them), a close during
#           a run asked about and then confirmed, and Ctrl+W on the history tab.
# Each step is checked through window titles, window geometry and state, the
# log (copied out of the window through the X selection) and the
# simulator's trace; the exit status is 0 when every step behaved.
# Not part of CI: it needs root, network namespaces and a few minutes.
# GUI_CHECK_ONLY=line runs the line view's walk alone. BUILD_DIR (default
# build) names the tree, GUI_CHECK_DISPLAY (default :87) the X display and
# GUI_CHECK_NS (default zp4chk, at most 9 characters) the prefix of the
# network namespaces, so that two walks can run side by side.
set -uo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: gui-check.sh DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
BUILD_DIR=${BUILD_DIR:-build}
[[ $BUILD_DIR == /* ]] || BUILD_DIR="$PWD/$BUILD_DIR"
sim="$BUILD_DIR/sim/zp4-devsim"
app="$BUILD_DIR/src/zp4update"
ns=${GUI_CHECK_NS:-zp4chk}

./scripts/install-deps.sh xvfb xdotool imagemagick openbox wmctrl xclip x11-utils
[ -x "$sim" ] && [ -x "$app" ] || cmake --build "$BUILD_DIR" --target zp4update zp4-devsim -j2
# The build's guard digits and ID codes, so the module accepts this build.
mapfile -t module < "$BUILD_DIR/generated/devsim-module.args"

export DISPLAY=${GUI_CHECK_DISPLAY:-:87} LANG=C.UTF-8 LC_ALL=C.UTF-8
work=$(mktemp -d)
pids=()
failures=0
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  ip netns del "$ns-pc" 2>/dev/null
  ip netns del "$ns-dev" 2>/dev/null
  if [ -n "${pgdir:-}" ]; then
    runuser -u postgres -- "$pgbin/pg_ctl" -D "$pgdir/data" -m immediate stop >/dev/null 2>&1
    rm -rf "$pgdir"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

pass() { echo "  ok   $*"; }
fail() { echo "  FAIL $*"; failures=$((failures + 1)); }
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }
shot() { import -window root "$out/$1.png" && echo "  shot $1.png"; }

# ---- X server, window manager, networks
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

ip netns del "$ns-pc" 2>/dev/null; ip netns del "$ns-dev" 2>/dev/null
ip netns add "$ns-pc"
ip netns add "$ns-dev"
ip link add "$ns-a" netns "$ns-pc" type veth peer name "$ns-b" netns "$ns-dev"
ip -n "$ns-pc" addr add 192.168.10.1/24 dev "$ns-a"
ip -n "$ns-dev" addr add 192.168.10.200/24 dev "$ns-b"
for n in "$ns-pc" "$ns-dev"; do
  ip -n "$n" link set lo up
done
ip -n "$ns-pc" link set "$ns-a" up
ip -n "$ns-dev" link set "$ns-b" up

# ---- helpers
simpid= apppid=
start_sim() { # fault rules on stdin
  cat >"$work/faults"
  rm -f "$work/trace"
  ip netns exec "$ns-dev" "$sim" "${module[@]}" --address 192.168.10.200 --tcp-port 10777 --time-scale 0.3 \
    --faults "$work/faults" --trace "$work/trace" >"$work/sim.out" 2>&1 &
  simpid=$!
  pids+=($simpid)
  for _ in $(seq 50); do grep -q '^zp4-devsim ready' "$work/sim.out" && return 0; sleep 0.1; done
  return 1
}
stop_sim() { kill "$simpid" 2>/dev/null; wait "$simpid" 2>/dev/null; }
start_app() {
  ip netns exec "$ns-pc" "$app" >"$work/app.out" 2>&1 &
  apppid=$!
  pids+=($apppid)
}
app_running() { kill -0 "$apppid" 2>/dev/null; }
# The program's visible window with exactly this title.
win() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$apppid" --name '.' 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" == "$1" ] && { echo "$id"; return 0; }
  done
  return 1
}
wait_win() { # title seconds
  local i
  for i in $(seq $(($2 * 10))); do win "$1" >/dev/null && return 0; sleep 0.1; done
  return 1
}
wait_gone() { # title seconds
  local i
  for i in $(seq $(($2 * 10))); do win "$1" >/dev/null || return 0; sleep 0.1; done
  return 1
}
# x y w h of a window's client area
geom() { xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}'; }
centred() { # id: client centre within 40 px of the screen's centre
  read -r x y w h < <(geom "$1")
  local dx=$((x + w / 2 - 640)) dy=$((y + h / 2 - 400))
  ((${dx#-} <= 40 && ${dy#-} <= 40))
}
apart() { # id id: the two windows (with 4 px of frame) do not overlap
  read -r ax ay aw ah < <(geom "$1")
  read -r bx by bw bh < <(geom "$2")
  ((ax + aw + 4 <= bx || bx + bw + 4 <= ax || ay + ah + 4 <= by || by + bh + 4 <= ay))
}
# The window asks for no close function (Motif hints: functions given, and
# without MWM_FUNC_CLOSE). openbox draws its close button all the same, by
# its own policy; window managers that honour the hint show none.
no_close_function() {
  local hints flags functions
  hints=$(xprop -id "$1" _MOTIF_WM_HINTS | sed -n 's/.*= //p' | tr -d ' ')
  flags=$((${hints%%,*}))
  functions=$(($(cut -d, -f2 <<<"$hints")))
  ((flags & 1)) && ! ((functions & 0x21))
}
trace_has() { grep -q "$1" "$work/trace" 2>/dev/null; }
wait_trace_any() { # pattern seconds: in any module's trace of the line run
  local i
  for i in $(seq $(($2 * 10))); do grep -q "$1" "$work"/ltrace* 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
wait_trace() { # pattern seconds
  local i
  for i in $(seq $(($2 * 10))); do trace_has "$1" && return 0; sleep 0.1; done
  return 1
}
# The device has gone quiet for 2 s: the update has reached its verdict.
wait_quiet() { # seconds
  local i last=-1 size
  for i in $(seq "$1"); do
    size=$(stat -c %s "$work/trace" 2>/dev/null || echo 0)
    ((size == last)) && return 0
    last=$size
    sleep 2
  done
  return 1
}
# "確認" is enabled only with the verdict: Return until the dialog has gone.
confirm() {
  local id i
  for i in $(seq 40); do
    id=$(win "$result_title") || return 0
    xdotool windowactivate --sync "$id" key Return 2>/dev/null
    sleep 0.5
  done
  return 1
}
# The log as the user sees it: select all in the log and read the selection.
read_log() {
  local main=$1
  read -r x y w h < <(geom "$main")
  xdotool mousemove $((x + w / 2)) $((y + h - 60)) click 1
  xdotool key --clearmodifiers ctrl+a
  sleep 0.3
  xclip -o -selection primary >"$work/log" 2>/dev/null
}
log_has() { grep -qF -- "$1" "$work/log"; }
main_title="ZP4 ファームウェアアップデート for ZP4K-B460"
tcpip_title="ＰＣ側のＴＣＰ／ＩＰの設定"
wait_title="しばらくお待ちください"
result_title="マイコンへの書き込み"
quit_app() { # through ファイル → 終了
  local main
  main=$(win "$main_title") || return 1
  xdotool windowactivate --sync "$main" key --clearmodifiers alt+f
  sleep 0.3
  xdotool key x
  for _ in $(seq 50); do app_running || return 0; sleep 0.1; done
  return 1
}
connect_search() { # [host octet]: answer the TCP/IP dialog
  local dlg
  dlg=$(win "$tcpip_title") || return 1
  xdotool windowactivate --sync "$dlg"
  if [ -n "${1:-}" ]; then
    # The host octet is the only field open for typing and has the focus.
    xdotool key --clearmodifiers ctrl+a
    xdotool type "$1"
  fi
  xdotool key Return
}

if [ "${GUI_CHECK_ONLY:-}" != line ]; then
# ================================================================ ok
echo "== ok: a successful update"
start_sim </dev/null || fail "simulator starts"
start_app
check "TCP/IP dialog opens" wait_win "$tcpip_title" 15
dlg=$(win "$tcpip_title")
check "TCP/IP dialog centred on the screen" centred "$dlg"
check "main window has its title" win "$main_title"
shot ok-01-tcpip-dialog
connect_search
check "search finds the module and ends" wait_trace '"cmd":"modelName"' 20
check "please-wait dialogs gone" wait_gone "$wait_title" 10
main=$(win "$main_title")
sleep 0.5
shot ok-02-after-search
xdotool windowactivate --sync "$main" key --clearmodifiers ctrl+u
check "result dialog opens" wait_win "$result_title" 10
res=$(win "$result_title")
check "boot program is being written" wait_trace '"cmd":"program"' 60
sleep 1
shot ok-03-writing
check "result dialog leaves the main window free" apart "$res" "$main"
check "restart into the new firmware" wait_trace '"cmd":"restart","dir":"in","layer":"boot"' 120
check "update reaches its verdict" wait_quiet 30
shot ok-04-verdict
check "verdict confirmed with Return" confirm
sleep 0.5
read_log "$main"
check "log: success line" log_has "アップデートが正常に終了しました。"
check "log: new version" log_has "ROM Verision : VER2.00"
shot ok-05-log
check "program ends from the menu" quit_app
stop_sim

# ================================================================ ng
echo "== ng: a programming failure"
start_sim <<<'BootProgram 300 ErrorReply code=53' || fail "simulator starts"
start_app
check "TCP/IP dialog opens" wait_win "$tcpip_title" 15
connect_search
check "search finds the module" wait_trace '"cmd":"modelName"' 20
check "please-wait dialogs gone" wait_gone "$wait_title" 10
main=$(win "$main_title")
xdotool windowactivate --sync "$main" key --clearmodifiers ctrl+u
check "result dialog opens" wait_win "$result_title" 10
res=$(win "$result_title")
check "writing starts" wait_trace '"cmd":"program"' 60
# The window manager's close on the result dialog, and on the main window.
wmctrl -i -c "$res"
sleep 0.5
check "result dialog refuses to close during the update" win "$result_title"
wmctrl -i -c "$main"
sleep 0.5
check "main window stays during the update" win "$main_title"
shot ng-01-close-requested
check "update reaches its verdict" wait_quiet 60
shot ng-02-verdict
check "verdict confirmed" confirm
sleep 1
check "the pending close did not end the program" app_running
main=$(win "$main_title")
read_log "$main"
check "log: programming failed" log_has "ライト     : NG"
check "log: failure line" log_has "アップデートに失敗しました。"
check "log: rewrite advice" log_has "再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。"
shot ng-03-advice
wmctrl -i -c "$main"
for _ in $(seq 50); do app_running || break; sleep 0.1; done
check "the next close ends the program" bash -c "! kill -0 $apppid 2>/dev/null"
stop_sim

# ================================================================ search
echo "== search: a wrong address"
start_sim </dev/null || fail "simulator starts"
start_app
check "TCP/IP dialog opens" wait_win "$tcpip_title" 15
connect_search 201
check "please-wait dialog shows" wait_win "$wait_title" 10
wait_=$(win "$wait_title")
check "please-wait dialog asks for no close box" no_close_function "$wait_"
check "please-wait dialog centred" centred "$wait_"
sleep 12 # the second speed is being tried by now
shot search-01-second-speed
main=$(win "$main_title")
xdotool windowactivate --sync "$main" key --clearmodifiers ctrl+u
sleep 1
check "update command during the search opens no box" bash -c "! xdotool search --onlyvisible --name '^エラー$' >/dev/null 2>&1"
shot search-02-update-refused
check "not-found box after the search" wait_win "エラー" 70
shot search-03-not-found
box=$(win "エラー")
xdotool windowactivate --sync "$box" key Return
check "box answered" wait_gone "エラー" 10
sleep 0.5
read_log "$main"
check "log: not found" log_has "R/Wモジュールが見つかりませんでした。"
check "log: the way back" log_has "「再書き込みを行う」にチェックを入れて接続してください。"
shot search-04-hint
check "no connection reached the simulator" bash -c "! grep -q '\"layer\":\"tcp\"' '$work/trace'"
check "program ends from the menu" quit_app

echo "== search: closing during the search"
start_app
check "TCP/IP dialog opens" wait_win "$tcpip_title" 15
connect_search 201
check "please-wait dialog shows" wait_win "$wait_title" 10
sleep 3
main=$(win "$main_title")
shot search-05-close-pending
wmctrl -i -c "$main"
# The close stops the search at once (nothing has been written then).
for _ in $(seq 100); do app_running || break; sleep 0.1; done
check "close stops the search and the program ends" bash -c "! kill -0 $apppid 2>/dev/null"
stop_sim

fi

# ================================================================ line
echo "== line: many modules in the line view"
line_title="ZP4 ファームウェアアップデート - ライン一括"
for i in 0 1 2 3 4 5 6 7; do ip -n "$ns-dev" addr add 192.168.10.21$i/24 dev "$ns-b"; done
start_line_sim() { # fresh modules, each in its application firmware
  rm -f "$work"/ltrace*
  ip netns exec "$ns-dev" "$sim" "${module[@]}" --address 192.168.10.210 --modules 8 --tcp-port 10777 \
    --time-scale 0.3 --module-fault '2:BootProgram 100 ErrorReply code=53' --trace "$work/ltrace" >"$work/sim.out" 2>&1 &
  simpid=$!
  pids+=($simpid)
  for _ in $(seq 50); do (($(grep -c '^zp4-devsim ready' "$work/sim.out") >= 8)) && break; sleep 0.1; done
  check "simulator serves eight modules" test "$(grep -c '^zp4-devsim ready' "$work/sim.out")" -ge 8
}
start_line_sim
ltrace() { ls "$work"/ltrace* 2>/dev/null | sort | sed -n "$(($1 + 1))p"; }
# count of a pattern in module N's trace
lcount() { local n; n=$(grep -c "$2" "$(ltrace "$1")" 2>/dev/null); echo "${n:-0}"; }
wait_lines() { # seconds: every module's trace quiet for 2 s
  local i last=-1 size
  for i in $(seq "$1"); do
    size=$(cat "$work"/ltrace* 2>/dev/null | wc -c)
    ((size == last)) && return 0
    last=$size
    sleep 2
  done
  return 1
}
# The line's history in a PostgreSQL server of the walk's own (a throwaway
# cluster on a unix socket), as several stations would share it; a SQLite
# file when the server is not installed.
lhist="$work/line-history.sqlite"
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -n "$pgbin" ] && id postgres >/dev/null 2>&1; then
  pgdir=$(mktemp -d)
  chown postgres "$pgdir"
  if runuser -u postgres -- "$pgbin/initdb" -D "$pgdir/data" -A trust -U postgres >"$work/pg.log" 2>&1 &&
     runuser -u postgres -- "$pgbin/pg_ctl" -D "$pgdir/data" -l "$pgdir/server.log" \
       -o "-c listen_addresses='' -k $pgdir -p 5499" -w start >>"$work/pg.log" 2>&1 &&
     runuser -u postgres -- "$pgbin/createdb" -h "$pgdir" -p 5499 zp4line >>"$work/pg.log" 2>&1; then
    lhist="postgresql://postgres@/zp4line?host=$pgdir&port=5499"
    pass "a PostgreSQL server for the line's history"
  else
    fail "a PostgreSQL server for the line's history (see $work/pg.log)"
  fi
fi
records() { "$app" --history --history-db "$lhist" --csv 2>/dev/null | tail -n +2 | grep -c "$1"; }
ip netns exec "$ns-pc" "$app" --line --history-db "$lhist" >"$work/app.out" 2>&1 &
apppid=$!
pids+=($apppid)
check "line view opens without a TCP/IP dialog" wait_win "$line_title" 15
check "no single-module window" bash -c "! xdotool search --onlyvisible --name '^$tcpip_title\$' >/dev/null 2>&1"
lv=$(win "$line_title")
xdotool windowactivate --sync "$lv"
xdotool windowsize --sync "$lv" 1280 760 2>/dev/null
sleep 0.5
shot line-01-empty
xdotool windowactivate --sync "$lv" key --clearmodifiers ctrl+f
sleep 3
shot line-02-searched
check "every X-Port was asked who it is" bash -c "for i in 0 1 2 3; do grep -q identity \"\$(ls $work/ltrace* | sort | sed -n \$((i + 1))p)\" || exit 1; done"
xdotool windowactivate --sync "$lv" key --clearmodifiers F5
check "the ticked modules are written" wait_trace_any '"cmd":"program"' 60
sleep 2
shot line-03-running
check "the run reaches its verdicts" wait_lines 150
sleep 1
shot line-04-summary
check "healthy module restarted into the new firmware" test "$(lcount 0 '"cmd":"restart","dir":"in","layer":"boot"')" -ge 1
check "faulty module was not restarted" test "$(lcount 2 '"cmd":"restart","dir":"in","layer":"boot"')" -eq 0
check "the history holds the run: 7 OK" test "$(records ',OK,')" -eq 7
check "the history holds the run: 1 NG" test "$(records ',NG,')" -eq 1
xdotool windowactivate --sync "$lv" key --clearmodifiers ctrl+2
sleep 1
shot line-04b-history
xdotool windowactivate --sync "$lv" key --clearmodifiers ctrl+1
sleep 0.5
# The failed row's log (the table has the focus; the third row is .212).
xdotool windowactivate --sync "$lv" key --clearmodifiers ctrl+Home Down Down ctrl+l
check "the failed row's log opens" wait_win "ログ - 192.168.10.212:10777" 10
sleep 0.5
shot line-04c-row-log
xdotool windowactivate --sync "$(win "ログ - 192.168.10.212:10777")" key Escape
check "the row's log closes" wait_gone "ログ - 192.168.10.212:10777" 10
# Only the failed rows, then every row again.
xdotool windowactivate --sync "$lv" key --clearmodifiers alt+v Down
sleep 0.5
shot line-04d-ng-only
xdotool key --clearmodifiers Up
sleep 0.3

echo "== line: a second run, stopped"
before=$(lcount 0 '"cmd":"program"')
xdotool windowactivate --sync "$lv" key --clearmodifiers F5
for _ in $(seq 600); do (($(lcount 0 '"cmd":"program"') > before + 20)) && break; sleep 0.1; done
check "second run writes" test "$(lcount 0 '"cmd":"program"')" -gt $((before + 20))
xdotool windowactivate --sync "$lv" key --clearmodifiers Escape
check "the stopped run ends" wait_lines 60
sleep 1
shot line-05-stopped
check "healthy module not restarted by the stopped run" test "$(lcount 0 '"cmd":"restart","dir":"in","layer":"boot"')" -eq 1
check "program still runs" app_running

echo "== line: the history server stops during a run"
# The stopped run left its modules in their boot program: fresh ones,
# two at a time, so that the server goes while the run is half done.
stop_sim
start_line_sim
if [[ $lhist == postgresql:* ]]; then
  before=$(records ',')
  xdotool windowactivate --sync "$lv" key --clearmodifiers alt+j ctrl+a
  xdotool type 2
  xdotool key Tab
  xdotool windowactivate --sync "$lv" key --clearmodifiers F5
  for _ in $(seq 1200); do (($(records ',') >= before + 2)) && break; sleep 0.1; done
  check "the first modules are recorded" test "$(records ',')" -ge $((before + 2))
  runuser -u postgres -- "$pgbin/pg_ctl" -D "$pgdir/data" -m immediate stop >>"$work/pg.log" 2>&1
  check "the run reaches its verdicts without the server" wait_lines 200
  sleep 3
  shot line-06-history-stopped
  check "program still runs" app_running
else
  echo "  skip no PostgreSQL server to stop"
fi

echo "== line: closing during a run"
# Fresh modules again, each in its application firmware.
stop_sim
start_line_sim
before=0
xdotool windowactivate --sync "$lv" key --clearmodifiers F5
for _ in $(seq 600); do (($(lcount 1 '"cmd":"program"') > before + 20)) && break; sleep 0.1; done
wmctrl -i -c "$lv"
check "closing asks first" wait_win "確認" 10
shot line-06-close-asked
q=$(win "確認")
xdotool windowactivate --sync "$q" key Return # default: いいえ
check "question answered" wait_gone "確認" 10
check "the run goes on after いいえ" app_running
wmctrl -i -c "$lv"
check "asked again" wait_win "確認" 10
q=$(win "確認")
xdotool windowactivate --sync "$q" key --clearmodifiers alt+y
check "question answered はい" wait_gone "確認" 10
for _ in $(seq 600); do app_running || break; sleep 0.1; done
check "the run stops and the program ends" bash -c "! kill -0 $apppid 2>/dev/null"
stop_sim

echo "== line: Ctrl+W on the history tab"
ip netns exec "$ns-pc" "$app" --line --history-db "$lhist" >"$work/app.out" 2>&1 &
apppid=$!
pids+=($apppid)
check "line view opens again" wait_win "$line_title" 15
lv=$(win "$line_title")
xdotool windowactivate --sync "$lv"
xdotool windowsize --sync "$lv" 1200 720 2>/dev/null
xdotool windowactivate --sync "$lv" key --clearmodifiers ctrl+2
sleep 3 # the history's answer, or its reason (the server has gone)
shot line-08-history-tab
read -r _ _ lw _ < <(geom "$lv")
check "what the history tab says leaves the window's width (1200: $lw)" test "$lw" -eq 1200
xdotool windowactivate --sync "$lv" key --clearmodifiers ctrl+w
for _ in $(seq 100); do app_running || break; sleep 0.1; done
check "Ctrl+W closes the window from the history tab" bash -c "! kill -0 $apppid 2>/dev/null"

echo
if ((failures)); then
  echo "gui-check: $failures step(s) failed; screenshots in $out"
  exit 1
fi
echo "gui-check: every step behaved; screenshots in $out"
