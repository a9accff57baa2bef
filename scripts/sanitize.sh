#!/usr/bin/env bash
# Builds everything a second time with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (no recovery, leaks detected) in build-asan/
# (or $KV_ASAN_DIR), runs the test suite there (but the kill -9 test), then every fuzz target
# for $KV_FUZZ_SECONDS seconds (default 30) on its corpus.
#   scripts/sanitize.sh              build, test, fuzz
#   scripts/sanitize.sh --build-only build (scripts/fuzz.sh uses this)
# Extra arguments after the options go to ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KV_ASAN_DIR:-$root/build-asan}"
mode=all
if [ "${1:-}" = "--build-only" ]; then
  mode=build
  shift
fi

bash "$root/scripts/bootstrap.sh"
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DKV_WERROR=ON -DKV_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
[ "$mode" = build ] && exit 0

# No strict_string_checks: under the xcb platform libxkbcommon-x11 hands
# strndup a bounded buffer without a terminating NUL, which that check reports.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
echo "sanitize: the test suite under ASan + UBSan"
# Not the kill -9 test: it checks what the files hold after a kill, which the
# sanitizers add nothing to, and their slower start lets kills land before the
# first save, so the run would prove nothing and take minutes.
(cd "$build" && ctest --output-on-failure -j2 -E '^tools\.test_kill9$' "$@")
echo "sanitize: every fuzz target for ${KV_FUZZ_SECONDS:-30} s"
KV_FUZZ_BUILD="$build" bash "$root/scripts/fuzz.sh" "${KV_FUZZ_SECONDS:-30}"
