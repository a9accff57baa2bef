#!/usr/bin/env bash
# Figures for the command-line tool against the module simulator (no timed
# pass/fail): whole-process time of one 40-register reading beside mbpoll
# doing the same request, and readings per second with interval 0, without
# and with emulated wire time, on the pseudo-terminal and over RTU over TCP.
#
# Last, one bus as a plant deploys it (8 x 10 x 160 sensors every second to MQTT): the CPU
# it takes, and the cost of one MQTT message beside mosquitto_pub -l.
#
#   bench/cli_bench.sh [build-dir]      (default: $KV_BUILD_DIR or build/)
#   KV_BENCH_RUNS=50 KV_BENCH_ROUNDS=1000 KV_BENCH_WIRE_ROUNDS=100 bench/cli_bench.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${KV_BUILD_DIR:-$root/build}}"
cli="$build/cli/kv7200"
sim="$build/sim/kv7200-sim"
runs="${KV_BENCH_RUNS:-50}"
rounds="${KV_BENCH_ROUNDS:-1000}"
wire_rounds="${KV_BENCH_WIRE_ROUNDS:-100}"
count=40

for p in "$cli" "$sim"; do
  [[ -x "$p" ]] || { echo "missing $p (build the targets kv7200 and kv7200-sim)" >&2; exit 2; }
done
mbpoll="$(command -v mbpoll || true)"

coproc SIM { exec "$sim" --static; }
trap 'echo quit >&"${SIM[1]}" 2>/dev/null || true; wait 2>/dev/null || true' EXIT
read -r -t 5 dev <&"${SIM[0]}"
control() { echo "$1" >&"${SIM[1]}"; read -r -t 5 answer <&"${SIM[0]}"; [[ "$answer" == ok ]]; }

now_ns() { date +%s%N; }
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

# Channel 1, positions 1..40 are holding registers 257..296: the same request from both.
ours=(read -p "$dev" -c 1 -s 1 -n "$count" -f csv)
theirs=(-m rtu -b 9600 -P none -a 1 -t 4 -0 -r 257 -c "$count" -1 "$dev")

echo "kv7200 benchmark: $cli"
echo "simulator on $dev, $count registers per reading; load average $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?')"
# QSerialPort takes a UUCP lock file in /var/lock when it opens a port and
# syncs it to disk: free on the usual tmpfs, a disk flush elsewhere.
lockfs="$(stat -f -L -c %T /var/lock 2>/dev/null || echo unknown)"
echo "lock directory /var/lock: $lockfs$([[ "$lockfs" == tmpfs ]] || echo " (each open waits for a disk flush)")"
echo

# The two programs must read the same values before their times mean anything.
if [[ -n "$mbpoll" ]]; then
  a="$("$cli" "${ours[@]}" | tail -n +2 | while IFS=, read -r _ _ _ _ _ raw; do printf "%d " "0x$raw"; done)"
  b="$("$mbpoll" "${theirs[@]}" | awk '/^\[/ {printf "%d ", $2}')"
  if [[ "$a" != "$b" ]]; then
    echo "kv7200 and mbpoll disagree:"; echo "  $a"; echo "  $b"; exit 1
  fi
fi

echo "1. whole-process time of one reading (median of $runs runs each, interleaved)"
# real, user and system seconds of one run, from bash's own timer
timed() { local TIMEFORMAT='%3R %3U %3S'; { time "$@" >/dev/null 2>&1; } 2>&1; }
ours_t=(); theirs_t=(); bare_t=()
for ((i = 0; i < runs; i++)); do
  ours_t+=("$(timed "$cli" "${ours[@]}")")
  [[ -z "$mbpoll" ]] || theirs_t+=("$(timed "$mbpoll" "${theirs[@]}")")
  bare_t+=("$(timed "$cli" --version)")
done
med() { printf '%s\n' "$@" | awk '{print $1 * 1000}' | median; }
cpu() { printf '%s\n' "$@" | awk '{s += ($2 + $3) * 1000} END {printf "%.1f", s / NR}'; }
m_ours=$(med "${ours_t[@]}")
printf "   kv7200 read     %7.1f ms   (CPU %s ms)\n" "$m_ours" "$(cpu "${ours_t[@]}")"
# Loading Qt and starting the program, nothing else: the floor of every run.
printf "   kv7200 --version %6.1f ms   (CPU %s ms)\n" "$(med "${bare_t[@]}")" "$(cpu "${bare_t[@]}")"
if [[ -n "$mbpoll" ]]; then
  m_theirs=$(med "${theirs_t[@]}")
  printf "   mbpoll -1       %7.1f ms   (CPU %s ms)\n" "$m_theirs" "$(cpu "${theirs_t[@]}")"
  printf "   ratio kv7200 / mbpoll, wall: %.2f (goal: 0.80 or below)\n" "$(echo "$m_ours / $m_theirs" | bc -l)"
  printf "   ratio kv7200 / mbpoll, CPU:  %.2f (goal: 1.50 or below)\n" \
    "$(echo "$(cpu "${ours_t[@]}") / $(cpu "${theirs_t[@]}")" | bc -l)"
else
  echo "   mbpoll is not installed: no comparison"
fi
echo

rate() { # baud rounds -> readings per second
  local t0 t1
  t0=$(now_ns)
  "$cli" read -p "$dev" -b "$1" -c 1 -s 1 -n "$count" -i 0 -r "$2" -f csv >/dev/null
  t1=$(now_ns)
  echo "$2 * 1000000000 / ($t1 - $t0)" | bc -l
}

# Between a reply and the next request the master keeps the Modbus silence of
# 3.5 characters (11 bits each; 1.75 ms above 19200 baud): without wire time
# that gap is most of a reading's time, so its ceiling is printed beside it.
gap_ms() { if (($1 > 19200)); then echo 1.75; else echo "38500 / $1" | bc -l; fi; }

echo "2. readings per second, interval 0"
for baud in 9600 115200; do
  r=$(rate "$baud" "$rounds")
  printf "   no wire time, %6d baud, %d rounds: %7.1f readings/s (the %.2f ms gap alone allows %.0f)\n" \
    "$baud" "$rounds" "$r" "$(gap_ms "$baud")" "$(echo "1000 / $(gap_ms "$baud")" | bc -l)"
done
control "wire-time on"
bytes=$((8 + 2 * count + 5))
for baud in 9600 19200; do
  r=$(rate "$baud" "$wire_rounds")
  limit=$(echo "$baud / ($bytes * 10)" | bc -l)
  printf "   wire time at %5d baud, %d rounds: %6.2f readings/s; limit %6.2f (%d bytes x 10 / baud): %5.1f %%\n" \
    "$baud" "$wire_rounds" "$r" "$limit" "$bytes" "$(echo "100 * $r / $limit" | bc -l)"
  printf "      with the %.2f ms gap the limit is %6.2f: %5.1f %%\n" "$(gap_ms "$baud")" \
    "$(echo "1000 / ($bytes * 10000 / $baud + $(gap_ms "$baud"))" | bc -l)" \
    "$(echo "100 * $r * ($bytes * 10000 / $baud + $(gap_ms "$baud")) / 1000" | bc -l)"
done

# The same module behind a serial device server: the simulator serves RTU over
# TCP (and Modbus TCP, as a gateway) on loopback with the same emulated wire
# time at 9600 baud. The goal is at least 97 % of what the pseudo-terminal reaches.
echo
echo "2b. through the network, wire time at 9600 baud, $wire_rounds rounds"
net_sim() { # --tcp | --modbus-tcp -> starts one, sets net_dev and net_pid
  net_out="$(mktemp)"
  "$sim" --static --wire-time --baud 9600 "$1" 0 </dev/null >"$net_out" 2>&1 &
  net_pid=$!
  for _ in $(seq 50); do [[ -s "$net_out" ]] && break; sleep 0.1; done
  net_dev="$(head -n 1 "$net_out")"
  rm -f "$net_out"
}
pass_ms() { # device -> ms of one pass over channels 1..4 (40 registers each)
  local t0 t1 n=$((wire_rounds / 4 + 1))
  t0=$(now_ns)
  "$cli" read -p "$1" -b 9600 -c 1-4 -s 1 -n "$count" -i 0 -r "$n" -f none 2>/dev/null
  t1=$(now_ns)
  echo "($t1 - $t0) / 1000000 / $n" | bc -l
}
pty_r=$(rate 9600 "$wire_rounds")
pty_pass=$(pass_ms "$dev")
net_sim --tcp
dev_saved="$dev"; dev="$net_dev"
tcp_r=$(rate 9600 "$wire_rounds")
dev="$dev_saved"
tcp_pass=$(pass_ms "$net_dev")
kill "$net_pid" 2>/dev/null || true; wait "$net_pid" 2>/dev/null || true
net_sim --modbus-tcp
mb_pass=$(pass_ms "$net_dev")
kill "$net_pid" 2>/dev/null || true; wait "$net_pid" 2>/dev/null || true
printf "   kv7200 read, pseudo-terminal: %6.2f readings/s\n" "$pty_r"
printf "   kv7200 read, RTU over TCP:    %6.2f readings/s: %5.1f %% of the pseudo-terminal (goal: 97 %% or more)\n" \
  "$tcp_r" "$(echo "100 * $tcp_r / $pty_r" | bc -l)"
printf "   a pass of 4 channels: pseudo-terminal %.1f ms, RTU over TCP %.1f ms, Modbus TCP %.1f ms\n" \
  "$pty_pass" "$tcp_pass" "$mb_pass"
control "wire-time off"

# The collector's cost: a round of 4 channels x 160 sensors with no output,
# with the line protocol on stdout, and with every reading published to a
# local Mosquitto (QoS 1: 640 numbers and 4 JSON messages a round).
plant_rounds="${KV_BENCH_PLANT_ROUNDS:-200}"
echo
echo "3. CPU per round of 4 x 160 sensors (interval 0, $plant_rounds rounds, user + system of kv7200)"
tmp="$(mktemp -d)"
# bash keeps one coprocess: this simulator runs in the background, ended by its pid.
"$sim" --static --channels 4 --sensors 160 --link "$tmp/tty" </dev/null >"$tmp/sim.out" 2>&1 &
big=$!
for _ in $(seq 50); do [[ -e "$tmp/tty" ]] && break; sleep 0.1; done
bigdev="$tmp/tty"
cpu_round() { # args... -> "cpu-ms-per-round wall-ms-per-round"
  local TIMEFORMAT='%3R %3U %3S' t
  t=$({ time "$cli" read -p "$bigdev" -b 115200 -c 1-4 -n 160 -i 0 -r "$plant_rounds" "$@" >/dev/null 2>"$tmp/err"; } 2>&1)
  echo "$t" | awk -v n="$plant_rounds" '{printf "%.3f %.3f\n", ($2 + $3) * 1000 / n, $1 * 1000 / n}'
}
read -r base base_wall < <(cpu_round -f none)
printf "   no output          %7.3f ms CPU  (%6.2f ms a round)\n" "$base" "$base_wall"
read -r infl infl_wall < <(cpu_round -f influx)
printf "   -f influx          %7.3f ms CPU  (%6.2f ms a round)  x %.2f\n" "$infl" "$infl_wall" "$(echo "$infl / $base" | bc -l)"
if command -v mosquitto >/dev/null; then
  # a loopback port nobody listens on
  while port=$((20000 + RANDOM % 30000)); (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do :; done
  printf "listener %s 127.0.0.1\nallow_anonymous true\n%s" "$port" "$([[ $(id -u) == 0 ]] && echo 'user root')" >"$tmp/m.conf"
  mosquitto -c "$tmp/m.conf" >/dev/null 2>&1 &
  broker=$!
  for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
  read -r mq mq_wall < <(cpu_round -f none --mqtt "mqtt://127.0.0.1:$port/bench" --mqtt-queue 1000000)
  printf "   --mqtt (QoS 1)     %7.3f ms CPU  (%6.2f ms a round)  x %.2f (goal: 2.00 or below)\n" "$mq" "$mq_wall" "$(echo "$mq / $base" | bc -l)"
  read -r js js_wall < <(cpu_round -f none --mqtt "mqtt://127.0.0.1:$port/bench" --mqtt-json-only)
  printf "   --mqtt-json-only   %7.3f ms CPU  (%6.2f ms a round)  x %.2f\n" "$js" "$js_wall" "$(echo "$js / $base" | bc -l)"
  read -r both both_wall < <(cpu_round -f influx --mqtt "mqtt://127.0.0.1:$port/bench" --mqtt-queue 1000000)
  printf "   influx + mqtt      %7.3f ms CPU  (%6.2f ms a round)  x %.2f\n" "$both" "$both_wall" "$(echo "$both / $base" | bc -l)"
  grep -h "dropped" "$tmp/err" || true
  kill "$broker"; wait "$broker" 2>/dev/null || true
else
  echo "   mosquitto is not installed (scripts/bootstrap.sh installs it): no MQTT figure"
fi
kill "$big"; wait "$big" 2>/dev/null || true
rm -rf "$tmp"

# One bus as a plant deploys it: 8 modules of 10 channels of 160 sensors every second with a
# number per sensor to a local Mosquitto (12,880 messages a round at QoS 1), and what one MQTT
# message costs beside mosquitto_pub -l publishing as many at the same QoS.
bus_rounds="${KV_BENCH_BUS_ROUNDS:-10}"
echo
echo "4. one bus of 8 modules x 10 channels x 160 sensors, -i 1000, every number to MQTT ($bus_rounds rounds)"
if command -v mosquitto >/dev/null && command -v mosquitto_pub >/dev/null; then
  tmp="$(mktemp -d)"
  addrs=(); for a in 1 2 3 4 5 6 7 8; do addrs+=(--address "$a"); done
  "$sim" --static "${addrs[@]}" --channels 10 --sensors 160 --link "$tmp/tty" </dev/null >"$tmp/sim.out" 2>&1 &
  bus=$!
  while port=$((20000 + RANDOM % 30000)); (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do :; done
  printf "listener %s 127.0.0.1\nallow_anonymous true\n%s" "$port" "$([[ $(id -u) == 0 ]] && echo 'user root')" >"$tmp/m.conf"
  mosquitto -c "$tmp/m.conf" >/dev/null 2>&1 &
  broker=$!
  for _ in $(seq 50); do [[ -e "$tmp/tty" ]] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
  run_bus() { # args... -> "cpu-s wall-s"
    local TIMEFORMAT='%3R %3U %3S' t
    t=$({ time "$cli" read -p "$tmp/tty" -b 115200 -a 1-8 -c 1-10 -n 160 "$@" >/dev/null 2>>"$tmp/err"; } 2>&1)
    echo "$t" | awk '{printf "%.3f %.3f\n", $2 + $3, $1}'
  }
  read -r cpu wall < <(run_bus -i 1000 -r "$bus_rounds" -f none --mqtt "mqtt://127.0.0.1:$port/bench")
  printf "   CPU %.1f %% of a core (%.3f s CPU in %.1f s; goal: 10 %% or below)\n" \
    "$(echo "100 * $cpu / $wall" | bc -l)" "$cpu" "$wall"
  if grep -hE "dropped|not delivered" "$tmp/err"; then echo "   (not everything was delivered)"; fi
  # The cost of the messages alone: the same rounds at -i 0 with and without MQTT.
  msgs=$((bus_rounds * (8 * 10 * 160 + 8 * 10)))
  read -r plain _ < <(run_bus -i 0 -r "$bus_rounds" -f none)
  read -r withmq _ < <(run_bus -i 0 -r "$bus_rounds" -f none --mqtt "mqtt://127.0.0.1:$port/bench" --mqtt-queue 1000000)
  ours=$(echo "($withmq - $plain) * 1000000 / $msgs" | bc -l)
  # mosquitto_pub -l: one message per line of its input, the same count at QoS 1.
  awk -v n="$msgs" 'BEGIN { for (i = 0; i < n; i++) printf "%d.%02d\n", 17 + i % 10, i % 100 }' >"$tmp/lines"
  TIMEFORMAT='%3R %3U %3S'
  t=$({ time mosquitto_pub -h 127.0.0.1 -p "$port" -q 1 -t bench/pub -l <"$tmp/lines" >/dev/null 2>&1; } 2>&1)
  theirs=$(echo "$t" | awk -v n="$msgs" '{printf "%.3f", ($2 + $3) * 1000000 / n}')
  printf "   per MQTT message: kv7200 %.2f us CPU, mosquitto_pub -l %.2f us; ratio %.2f (goal: 1.00 or below)\n" \
    "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
  kill "$broker" "$bus"; wait "$broker" "$bus" 2>/dev/null || true
  rm -rf "$tmp"
else
  echo "   mosquitto is not installed (scripts/bootstrap.sh installs it): no MQTT figure"
fi
