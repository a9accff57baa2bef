#!/usr/bin/env bash
# Turns `PROGRAM <command> --help` of each command into a [COMMANDS] section
# for help2man, so the manual page carries every command's options.
# The commands are those listed under "Commands:" in `PROGRAM --help`.
# Usage: commands-h2m.sh PROGRAM OUT
set -euo pipefail
prog="$1" out="$2"
mapfile -t commands < <("$prog" --help | awk '/^Commands:/ { on = 1; next } on && /^$/ { exit }
  on { sub(/^ +/, ""); split($0, f, /  +/); print f[1] }')
[ ${#commands[@]} -gt 0 ] || { echo "$prog --help lists no commands" >&2; exit 1; }
{
  echo "[COMMANDS]"
  for cmd in "${commands[@]}"; do
    # shellcheck disable=SC2086
    "$prog" $cmd --help | awk '
      function esc(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); sub(/^[.'"'"']/, "\\\\\\&&", s); return s }
      NR == 1 { sub(/^Usage: /, ""); print ".SS \"" esc($0) "\""; next }
      /^Options:/ { opts = 1; next }
      /^$/ { if (!opts) print ".PP"; next }
      !opts { print esc($0); next }
      /^  -/ {
        line = $0; sub(/^  /, "", line)
        split(line, parts, /  +/)
        text = substr(line, length(parts[1]) + 1); sub(/^ +/, "", text)
        print ".TP"; print "\\fB" esc(parts[1]) "\\fR"; print esc(text); next
      }
      { line = $0; sub(/^ +/, "", line); print esc(line) }'
  done
} >"$out"
