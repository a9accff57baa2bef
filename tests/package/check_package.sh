#!/usr/bin/env bash
# Builds the Debian package from an already built build folder, then checks
# what is in it: control fields, the files a user expects, the menu entry,
# the icons, the manual pages and (when lintian is there) lintian's verdict.
# Usage: check_package.sh BUILD_DIR WORK_DIR VERSION
set -euo pipefail
build="$1" work="$2" version="$3"
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

rm -rf "$work"
mkdir -p "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; exit 1; }
debs=("$work"/kv7200_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { ls "$work" >&2; bad "not exactly one kv7200_*.deb"; exit 1; }
deb="${debs[0]}"
echo "package: $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kv7200 ] || bad "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || bad "Version is '$(field Version)', expected $version"
[ "$(field Section)" = electronics ] || bad "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || bad "no Maintainer"
[ -n "$(field Description)" ] || bad "no Description"
depends="$(field Depends)"
echo "Depends: $depends"
for lib in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6serialport6; do
  grep -qE "(^|, )${lib//+/\\+}( |,|$)" <<<"$depends" || bad "Depends lacks $lib (shlibdeps)"
done

echo "contents:"
dpkg-deb -c "$deb" | awk '{print $1, $6}' | tee "$work/contents.txt"
files="$(awk '{print $2}' "$work/contents.txt")"
for f in \
  ./usr/bin/kv7200-tool ./usr/bin/kv7200 ./usr/bin/kv7200-sim \
  ./usr/share/applications/kv7200-tool.desktop \
  ./usr/share/icons/hicolor/scalable/apps/kv7200-tool.svg \
  ./usr/share/icons/hicolor/16x16/apps/kv7200-tool.png \
  ./usr/share/icons/hicolor/48x48/apps/kv7200-tool.png \
  ./usr/share/icons/hicolor/256x256/apps/kv7200-tool.png \
  ./usr/share/man/man1/kv7200-tool.1.gz ./usr/share/man/man1/kv7200.1.gz ./usr/share/man/man1/kv7200-sim.1.gz \
  ./usr/share/doc/kv7200/README.md ./usr/share/doc/kv7200/README.cli.md ./usr/share/doc/kv7200/README.sim.md \
  ./usr/share/doc/kv7200/copyright ./usr/share/doc/kv7200/changelog.gz; do
  grep -qxF "$f" <<<"$files" || bad "missing $f"
done
# Nothing outside /usr, nothing a build leaves behind.
grep -vE '^\./($|usr/)' <<<"$files" && bad "files outside /usr"
grep -E '\.(o|a|cmake)$|/CMakeFiles/' <<<"$files" && bad "build files in the package"
for b in kv7200-tool kv7200 kv7200-sim; do
  grep -qE "^-rwxr-xr-x \./usr/bin/$b$" "$work/contents.txt" || bad "$b is not mode 755"
done
# MQTT comes as a module that kv7200 loads for --mqtt only: the program itself needs no libmosquitto.
grep -qE '^\./usr/lib/(.+/)?kv7200/kv7200-mqtt\.so$' <<<"$files" || bad "missing the MQTT module kv7200-mqtt.so"
grep -qE "(^|, )libmosquitto1( |,|$)" <<<"$depends" || bad "Depends lacks libmosquitto1 (the MQTT module's)"

root="$work/root"
dpkg-deb -x "$deb" "$root"
if readelf -d "$root/usr/bin/kv7200" | grep -q 'NEEDED.*libmosquitto'; then
  bad "kv7200 links libmosquitto itself"
fi
desktop="$root/usr/share/applications/kv7200-tool.desktop"
desktop-file-validate "$desktop" || bad "desktop-file-validate refuses the menu entry"
for key in 'Name=' 'Name\[zh_CN\]=' 'Comment=' 'Categories=' 'Icon=kv7200-tool' 'Terminal=false' 'Exec=kv7200-tool'; do
  grep -q "^$key" "$desktop" || bad "menu entry lacks $key"
done
for size in 16 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/kv7200-tool.png"
  [ -f "$png" ] || continue
  file -b "$png" | grep -q "PNG image data, $size x $size" || bad "$png is $(file -b "$png")"
done

# The manual pages carry each program's options and say where settings live.
man_has() { zcat "$root/usr/share/man/man1/$1.1.gz" | grep -q -- "$2" || bad "$1(1) lacks '$2'"; }
man_has kv7200-tool 'config\\-dir'
man_has kv7200-tool '\.config/kv7200'
man_has kv7200-tool '^\.SH FILES'
man_has kv7200 '\.config/kv7200'
man_has kv7200 '^\.SS "kv7200 sn write'
man_has kv7200 'retries'
man_has kv7200-sim 'delay'
for p in kv7200-tool kv7200 kv7200-sim; do
  warn="$(zcat "$root/usr/share/man/man1/$p.1.gz" | LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z 2>&1)" || true
  [ -z "$warn" ] || bad "$p(1) does not format cleanly: $warn"
done

if command -v lintian >/dev/null; then
  echo "lintian:"
  lintian --fail-on error --tag-display-limit 0 "$deb" || bad "lintian reports errors"
fi
exit $fail
