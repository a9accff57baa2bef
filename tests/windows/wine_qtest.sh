#!/usr/bin/env bash
# Runs one cross-built QTest program under wine. Its output to a pipe is
# lost under wine, so QTest writes a file (-o FILE,txt) that is printed after.
set -uo pipefail
exe=$1
shift
out="$(dirname "$exe")/$(basename "$exe" .exe).txt"
rm -f "$out"
. "$(dirname "$0")/wine_path.sh"
wine "$exe" -o "$(winepath -w "$out")",txt "$@" </dev/null >/dev/null 2>&1
rc=$?
if [ -f "$out" ]; then
  cat "$out"
else
  echo "no QTest output from $exe (wine exit $rc)"
  [ "$rc" -eq 0 ] && rc=1
fi
exit "$rc"
