# Shared by the windows.* tests: the simulator on a pseudo-terminal linked as a
# COM port of the private wine prefix, and clean-up.
: "${WINEPREFIX:?}" "${KV_RELEASE:?}" "${KV_TEST_OUT:?}"
. "$(dirname "$0")/wine_path.sh"
rm -rf "$KV_TEST_OUT"
mkdir -p "$KV_TEST_OUT"
pids=()
links=()
own_prefix=""
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "$own_prefix" ]; then
    WINEPREFIX="$own_prefix" wineserver -k 2>/dev/null || true
    rm -rf "$own_prefix"
  fi
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  for l in "${links[@]}"; do rm -f "$l"; done
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# start_sim COMn DELAY ARGS...: the simulator behind COMn, answering DELAY ms
# late. The tool takes a COM port for a wire and drops bytes that began before
# the request could have been answered, reckoning back from when they were
# seen by their time on the wire; a pty under wine hands a whole reply over at
# once, so under wine a reply must come later than its own wire time (40
# registers at 9600 baud: 89 ms, 20 serial numbers: 172 ms).
start_sim() {
  local com=$1 delay=$2
  shift 2
  : "${KV_HOST_SIM:?}"
  coproc SIM { exec "$KV_HOST_SIM" --delay "$delay" --verbose "$@" 2>"$KV_TEST_OUT/sim-$com.log"; }
  pids+=("$SIM_PID")
  local dev
  read -r -t 10 dev <&"${SIM[0]}" || fail "the simulator did not start"
  local link="$WINEPREFIX/dosdevices/${com,,}"
  ln -sfn "$dev" "$link"
  links+=("$link")
}

# requests COMn: how many requests the simulator behind COMn has seen.
requests() {
  grep -c "^<-" "$KV_TEST_OUT/sim-$1.log" 2>/dev/null || true
}

# A prefix of the test's own, booted with the test's DISPLAY: the shared one's
# desktop was started without a screen, and a window there is never shown.
private_prefix() {
  own_prefix="$KV_TEST_OUT/prefix"
  export WINEPREFIX="$own_prefix"
  wineboot -i >/dev/null 2>&1
  wineserver -w
  rm -f "$WINEPREFIX"/dosdevices/com*
}

# start_xvfb: a screen of its own on a free display (DISPLAY is set).
start_xvfb() {
  local n display=""
  for n in $(seq 60 99); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  [ -n "$display" ] || fail "no free X display"
  Xvfb "$display" -screen 0 1400x1000x24 -nolisten tcp >"$KV_TEST_OUT/xvfb.log" 2>&1 &
  pids+=($!)
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "Xvfb did not start"
}
