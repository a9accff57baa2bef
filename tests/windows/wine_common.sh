# Shared by the windows.* tests: the simulator on a pseudo-terminal linked as a
# COM port of the private wine prefix, and clean-up.
: "${WINEPREFIX:?}" "${KV_RELEASE:?}" "${KV_TEST_OUT:?}"
. "$(dirname "$0")/wine_path.sh"
rm -rf "$KV_TEST_OUT"
mkdir -p "$KV_TEST_OUT"
pids=()
links=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  for l in "${links[@]}"; do rm -f "$l"; done
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# start_sim COMn ARGS...: the simulator behind COMn. Under wine it answers 120 ms
# late (--delay 120): the tool takes a COM port for a wire and drops bytes that
# began before the request could have left one, and a pty under wine hands the
# reply over at once.
start_sim() {
  local com=$1
  shift
  : "${KV_HOST_SIM:?}"
  coproc SIM { exec "$KV_HOST_SIM" --delay 120 --verbose "$@" 2>"$KV_TEST_OUT/sim-$com.log"; }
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
