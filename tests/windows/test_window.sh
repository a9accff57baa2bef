#!/usr/bin/env bash
# The window from the portable ZIP under wine on Xvfb, with COM4 linked to the
# simulator: found by its title, "单次" pressed, the request seen by the
# simulator; the simulator's side closed (a pulled adapter) turns the lamp
# red, and "打开端口" with the adapter back turns it green and reads again. A screenshot of every page is kept in the test's output
# (test-output/window/page-N.png) to be looked at: Chinese everywhere, no boxes.
set -euo pipefail
. "$(dirname "$0")/wine_common.sh"
dir="$KV_TEST_OUT/窗口 测试"
mkdir -p "$dir"
unzip -q "$KV_RELEASE-win64.zip" -d "$dir"
exe=$(echo "$dir"/kv7200-*/kv7200-tool.exe)

start_xvfb
private_prefix
# The window opens COM4 at its first start; 40 registers take 89 ms at 9600 baud.
start_sim COM4 120

wine "$exe" </dev/null >"$KV_TEST_OUT/window.log" 2>&1 &
pids+=($!)
title="KV7200-80 温度采集模块工具软件 V15.04.21"
win=""
for _ in $(seq 120); do
  win=$(xdotool search --name "^${title}\$" 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break
  sleep 0.5
done
[ -n "$win" ] || fail "no window titled $title"
echo "window $win: $(xdotool getwindowname "$win")"
sleep 2 # the first paint
import -window root "$KV_TEST_OUT/page-1.png"

# "单次" of "单通道操作" (its place in frmMain's layout at 96 dpi, twips / 15)
# pressed; fails unless the simulator sees a request within 5 s.
press_once() { # WHEN (for the message)
  local before
  before=$(requests COM4)
  xdotool mousemove --window "$win" 251 561 click 1
  for _ in $(seq 50); do
    [ "$(requests COM4)" -gt "$before" ] && return 0
    sleep 0.1
  done
  fail "the simulator saw no request after 单次$1"
}
press_once ""
grep '^<-' "$KV_TEST_OUT/sim-COM4.log" | tail -1 | grep -q '^<- 01 03 ' || fail "the request is no reading"
sleep 1
import -window root "$KV_TEST_OUT/after-单次.png"
echo "单次: the simulator saw $(grep '^<-' "$KV_TEST_OUT/sim-COM4.log" | tail -1)"

# Every page, by its tab (the tabs' places at 96 dpi), for the screenshots.
page=1
for x in 34 107 181 248 317 384 453 520 577; do
  xdotool mousemove --window "$win" "$x" 10 click 1
  sleep 1
  import -window root "$KV_TEST_OUT/page-$page.png"
  page=$((page + 1))
done
kill -0 "${pids[-1]}" 2>/dev/null || fail "the window has gone"

# A pulled adapter: the simulator closes its side. The lamp of "数据查询"
# (its place at 96 dpi) turns from green to red.
IFS=, read -r wx wy < <(xdotool getwindowgeometry "$win" | awk '/Position/ {print $2}')
lx=$((wx + 831)) ly=$((wy + 52))
lamp() { # the lamp's colour as R,G,B
  import -window root "$1"
  convert "$1" -format "%[fx:int(255*p{$lx,$ly}.r)],%[fx:int(255*p{$lx,$ly}.g)],%[fx:int(255*p{$lx,$ly}.b)]" info:
}
# Up to 15 s for the lamp to turn red or green; prints its last colour.
lamp_turns() { # red|green SCREENSHOT
  local colour r g b
  for _ in $(seq 30); do
    sleep 0.5
    colour=$(lamp "$2")
    IFS=, read -r r g b <<<"$colour"
    if [ "$1" = red ]; then [ $((r - g)) -gt 80 ] && break; else [ $((g - r)) -gt 80 ] && break; fi
  done
  echo "$colour"
}
xdotool mousemove --window "$win" 34 10 click 1
sleep 1
before=$(lamp "$KV_TEST_OUT/lamp-open.png")
IFS=, read -r r g b <<<"$before"
[ $((g - r)) -gt 80 ] || fail "the lamp is not green with the port open: $before"
echo "unplug" >&"${SIM[1]}"
after=$(lamp_turns red "$KV_TEST_OUT/lamp-unplugged.png")
IFS=, read -r r g b <<<"$after"
[ $((r - g)) -gt 80 ] || fail "the lamp did not turn red when the port went: $after"
echo "unplugged: lamp $before -> $after (screenshot lamp-unplugged.png: the message below the buttons)"

# The adapter back (a new simulator behind the same COM4): "打开端口" on
# "仪器设置" opens it again, "单次" reads through it and the lamp turns green.
# (bash forgets SIM_PID as soon as the simulator has gone: kept first.)
old_sim=$SIM_PID
echo "quit" >&"${SIM[1]}"
wait "$old_sim" 2>/dev/null || true
start_sim COM4 120
xdotool mousemove --window "$win" 181 10 click 1
sleep 1
xdotool mousemove --window "$win" 548 81 click 1
sleep 1
import -window root "$KV_TEST_OUT/reopened-settings.png"
xdotool mousemove --window "$win" 34 10 click 1
sleep 1
press_once " on the reopened port"
reopened=$(lamp_turns green "$KV_TEST_OUT/lamp-reopened.png")
IFS=, read -r r g b <<<"$reopened"
[ $((g - r)) -gt 80 ] || fail "the lamp is not green after 打开端口 and 单次 with the adapter back: $reopened"
echo "reopened: 单次 read through the reopened COM4, lamp $after -> $reopened"
echo "windows.window: passed (screenshots in $KV_TEST_OUT)"
