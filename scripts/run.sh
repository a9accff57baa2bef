#!/usr/bin/env bash
# Installs what is missing, builds, starts the module simulator and opens the
# tool against it: COM4 is mapped to the simulator in a demo settings
# directory. Without a screen the window runs under Xvfb.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KV_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"

demo="${KV_DEMO_DIR:-$build/demo}"
mkdir -p "$demo/txt"
[ -f "$demo/comm.set" ] || printf '4,9600\r\n' > "$demo/comm.set"
[ -f "$demo/ModSet.set" ] || printf '1,4,40,1\r\n' > "$demo/ModSet.set"
# A few sensor names, so "现场调试" and the grid's tooltips show them.
[ -f "$demo/names-1.csv" ] || printf '\xEF\xBB\xBFchannel,position,name\r\n1,5,1号仓 1号缆 5米\r\n3,9,3号仓 东墙\r\n4,2,4号仓 北侧\r\n' > "$demo/names-1.csv"

fifo="$demo/sim.out"
rm -f "$fifo"
# Faults for "现场调试" to find: 85.00 at 1:5, one number at 3:9 and 4:2, a bad CRC at 2:12,
# an empty table entry at 4:20 where a sensor reads.
"$build/sim/kv7200-sim" --link "$demo/kv7200-sim.tty" --channels 4 --sensors 40 \
  --not-wired 1:38,2:40 --not-recognised 3:39 --raw 1:5=2134 \
  --sn 3:9=28AABBCCDD000090 --sn 4:2=28AABBCCDD000090 --sn 2:12=28DEADBEEF0000FF --sn 4:20=0000000000000000 \
  --wire-time ${KV_SIM_ARGS:-} > "$fifo" 2>"$demo/sim.log" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -s "$fifo" ] && break; sleep 0.1; done
echo "simulator serving $(head -n1 "$fifo") as $demo/kv7200-sim.tty"
printf 'COM4=%s\n' "$demo/kv7200-sim.tty" > "$demo/ports.map"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "no screen: running the window under Xvfb"
  xvfb-run -a -s "-screen 0 1280x900x24" "$build/kv7200-tool" --config-dir "$demo"
else
  "$build/kv7200-tool" --config-dir "$demo"
fi
