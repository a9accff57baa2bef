#!/usr/bin/env bash
# A fresh, private wine prefix for one test run (WINEPREFIX, from ctest).
# wine maps COM1..COM4 to /dev/ttyS0..3, which have no hardware here: opening
# one blocks the caller inside WaitCommEvent, so the tests link only the ports
# they use, to the simulator's pseudo-terminal.
set -euo pipefail
: "${WINEPREFIX:?}"
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
mkdir -p "$(dirname "$WINEPREFIX")"
wineboot -i >/dev/null 2>&1
wineserver -w
rm -f "$WINEPREFIX"/dosdevices/com*
test -d "$WINEPREFIX/drive_c/windows/system32"
echo "wine prefix ready: $WINEPREFIX ($(wine --version))"
