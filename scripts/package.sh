#!/usr/bin/env bash
# Builds the Debian packages kv7200_<version>_<arch>.deb (command line,
# collector) and kv7200-tool_<version>_<arch>.deb (the window) in build/ (or
# $KV_BUILD_DIR) and prints their paths. Extra arguments go to cmake.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KV_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" "$@"
rm -f "$build"/kv7200_*.deb "$build"/kv7200-tool_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/kv7200_*.deb "$build"/kv7200-tool_*.deb
