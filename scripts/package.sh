#!/usr/bin/env bash
# Builds the Debian package kv7200_<version>_<arch>.deb in build/ (or
# $KV_BUILD_DIR) and prints its path. Extra arguments go to cmake.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KV_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" "$@"
rm -f "$build"/kv7200_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/kv7200_*.deb
