#!/usr/bin/env bash
# Fails, naming the files, when a tracked C++ file differs from the committed .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=$(git ls-files -z '*.cpp' '*.h' | xargs -0 -n 50 sh -c 'for f; do clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done' sh)
if [ -n "$bad" ]; then
  echo "check-format: these files differ from .clang-format (run clang-format -i on them):"
  echo "$bad"
  exit 1
fi
echo "check-format: every C++ file matches .clang-format"
