#!/usr/bin/env bash
# Builds the two Debian packages from an already built build folder, then checks
# what is in them as a gateway and a desktop would get them: control fields and
# dependencies (kv7200 without Qt Widgets, Gui or Charts, also in its whole
# dependency closure), the files each carries, the menu entry, the icons, the
# manual pages (with their Chinese), the collector's unit (systemd-analyze verify
# and security), installing both into a scratch root (the collector's user made
# from sysusers.d, the plant's examples whole and passing promtool) and removing
# them, and lintian's verdict (no warnings).
# Usage: check_package.sh BUILD_DIR WORK_DIR VERSION
set -euo pipefail
build="$1" work="$2" version="$3"
src="$(cd "$(dirname "$0")/../.." && pwd)"
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

rm -rf "$work"
mkdir -p "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; exit 1; }
cli="$work/kv7200_${version}_$(dpkg --print-architecture).deb"
tool="$work/kv7200-tool_${version}_$(dpkg --print-architecture).deb"
for deb in "$cli" "$tool"; do
  [ -f "$deb" ] || { ls "$work" >&2; bad "missing $(basename "$deb")"; exit 1; }
done
[ "$(find "$work" -maxdepth 1 -name '*.deb' | wc -l)" -eq 2 ] || bad "more than the two packages"
echo "packages: $(basename "$cli") $(basename "$tool")"

field() { dpkg-deb -f "$1" "$2"; }
has_dep() { grep -qE "(^|, )${2//+/\\+}( |,|$)" <<<"$1"; }
for deb in "$cli" "$tool"; do
  [ "$(field "$deb" Version)" = "$version" ] || bad "$(basename "$deb"): Version is '$(field "$deb" Version)'"
  [ "$(field "$deb" Section)" = electronics ] || bad "$(basename "$deb"): Section is '$(field "$deb" Section)'"
  [ -n "$(field "$deb" Maintainer)" ] || bad "$(basename "$deb"): no Maintainer"
  [ -n "$(field "$deb" Description)" ] || bad "$(basename "$deb"): no Description"
done
[ "$(field "$cli" Package)" = kv7200 ] || bad "Package is '$(field "$cli" Package)'"
[ "$(field "$tool" Package)" = kv7200-tool ] || bad "Package is '$(field "$tool" Package)'"
cli_deps="$(field "$cli" Depends)"
tool_deps="$(field "$tool" Depends)"
echo "kv7200 Depends: $cli_deps"
echo "kv7200-tool Depends: $tool_deps"
for lib in libc6 libstdc++6 libqt6core6 libqt6serialport6 libmosquitto1; do
  has_dep "$cli_deps" "$lib" || bad "kv7200 Depends lacks $lib (shlibdeps)"
done
# A gateway installs no desktop.
for lib in libqt6widgets6 libqt6gui6 libqt6charts6 libqt6opengl6 libqcustomplot2.1-qt6; do
  has_dep "$cli_deps" "$lib" && bad "kv7200 depends on $lib"
done
# The trend chart is drawn with QCustomPlot (Qt Charts only measured beside it in the benchmark).
for lib in libqt6widgets6 libqcustomplot2.1-qt6; do
  has_dep "$tool_deps" "$lib" || bad "kv7200-tool Depends lacks $lib"
done
grep -qE "(^|, )kv7200 \(= ${version//./\\.}\)" <<<"$tool_deps" || bad "kv7200-tool does not depend on kv7200 (= $version)"
# The whole closure of kv7200's dependencies, as apt would install it.
if apt-cache show libqt6core6 >/dev/null 2>&1; then
  mapfile -t direct < <(sed 's/ *([^)]*)//g; s/ *|[^,]*//g' <<<"$cli_deps" | tr ',' '\n' | tr -d ' ')
  closure="$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
    --no-enhances "${direct[@]}" 2>/dev/null | grep -E '^[a-z0-9]' | sort -u)"
  echo "kv7200's dependency closure: $(wc -l <<<"$closure") packages"
  grep -E '^(libqt6(gui|widgets|charts|opengl)6|libqcustomplot.*|libx11-6|libgl1)$' <<<"$closure" && bad "kv7200's closure pulls a desktop"
fi

contents() { dpkg-deb -c "$1" | awk '{print $1, $6}'; }
contents "$cli" | tee "$work/cli.txt"
contents "$tool" | tee "$work/tool.txt"
cli_files="$(awk '{print $2}' "$work/cli.txt")"
tool_files="$(awk '{print $2}' "$work/tool.txt")"
for f in \
  ./usr/bin/kv7200 ./usr/bin/kv7200-sim \
  ./usr/share/man/man1/kv7200.1.gz ./usr/share/man/man1/kv7200-sim.1.gz \
  ./usr/lib/systemd/system/kv7200-collector@.service ./usr/lib/sysusers.d/kv7200.conf \
  ./usr/lib/tmpfiles.d/kv7200.conf \
  ./usr/share/doc/kv7200/examples/kv7200-bus.env \
  ./usr/share/doc/kv7200/examples/prometheus/kv7200-alerts.yml \
  ./usr/share/doc/kv7200/examples/prometheus/kv7200-alerts.test.yml \
  ./usr/share/doc/kv7200/examples/grafana/kv7200-dashboard.json \
  ./usr/share/doc/kv7200/README.md ./usr/share/doc/kv7200/README.cli.md ./usr/share/doc/kv7200/README.sim.md \
  ./usr/share/doc/kv7200/copyright ./usr/share/doc/kv7200/changelog.gz; do
  grep -qxF "$f" <<<"$cli_files" || bad "kv7200 lacks $f"
done
for f in \
  ./usr/bin/kv7200-tool \
  ./usr/share/applications/kv7200-tool.desktop \
  ./usr/share/icons/hicolor/scalable/apps/kv7200-tool.svg \
  ./usr/share/icons/hicolor/16x16/apps/kv7200-tool.png \
  ./usr/share/icons/hicolor/48x48/apps/kv7200-tool.png \
  ./usr/share/icons/hicolor/256x256/apps/kv7200-tool.png \
  ./usr/share/man/man1/kv7200-tool.1.gz \
  ./usr/share/doc/kv7200-tool/copyright ./usr/share/doc/kv7200-tool/changelog.gz; do
  grep -qxF "$f" <<<"$tool_files" || bad "kv7200-tool lacks $f"
done
grep -E 'kv7200-tool($|\.)|/applications/|/icons/' <<<"$cli_files" && bad "the window's files in kv7200"
grep -E '^\./usr/bin/kv7200(-sim)?$|/lib/(.+/)?kv7200/kv7200-(mqtt|metrics)' <<<"$tool_files" && bad "the command line's files in kv7200-tool"
# The report's PDF needs Qt Gui: its module comes with the window, never with the headless kv7200.
grep -qE '^\./usr/lib/(.+/)?kv7200/kv7200-pdf\.so$' <<<"$tool_files" || bad "kv7200-tool lacks the module kv7200-pdf.so"
grep -E 'kv7200-pdf' <<<"$cli_files" && bad "the PDF module in kv7200"
# Nothing outside /usr, nothing a build leaves behind.
grep -vE '^\./($|usr/)' <<<"$cli_files$tool_files" && bad "files outside /usr"
grep -E '\.(o|a|cmake)$|/CMakeFiles/' <<<"$cli_files$tool_files" && bad "build files in a package"
grep -qE "^-rwxr-xr-x \./usr/bin/kv7200-tool$" "$work/tool.txt" || bad "kv7200-tool is not mode 755"
for b in kv7200 kv7200-sim; do
  grep -qE "^-rwxr-xr-x \./usr/bin/$b$" "$work/cli.txt" || bad "$b is not mode 755"
done
# MQTT and /metrics come as modules that kv7200 loads when asked for only.
for m in kv7200-mqtt kv7200-metrics; do
  grep -qE "^\./usr/lib/(.+/)?kv7200/$m\.so$" <<<"$cli_files" || bad "missing the module $m.so"
done

root="$work/root"
dpkg-deb -x "$cli" "$root"
dpkg-deb -x "$tool" "$root"
for lib in libmosquitto libmicrohttpd libgnutls libQt6Gui libQt6Widgets; do
  readelf -d "$root/usr/bin/kv7200" | grep -q "NEEDED.*$lib" && bad "kv7200 links $lib itself"
done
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

# The manual pages carry each program's options and say where settings live; kv7200's keeps
# the Chinese of its --help.
# grep reads to the end (no -q): with pipefail, zcat cut off by an early match would fail the check.
man_has() { zcat "$root/usr/share/man/man1/$1.1.gz" | grep -- "$2" >/dev/null || bad "$1(1) lacks '$2'"; }
man_has kv7200-tool 'config\\-dir'
man_has kv7200-tool '\.config/kv7200'
man_has kv7200-tool '^\.SH FILES'
man_has kv7200 '\.config/kv7200'
man_has kv7200 '^\.SS "kv7200 sn write'
man_has kv7200 'retries'
man_has kv7200 '未接线'
man_has kv7200 '发送/接收'
man_has kv7200-sim 'delay'
for p in kv7200-tool kv7200 kv7200-sim; do
  zcat "$root/usr/share/man/man1/$p.1.gz" | grep '???' >/dev/null && bad "$p(1) has lost characters to '?'"
  warn="$(zcat "$root/usr/share/man/man1/$p.1.gz" | LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z 2>&1)" || true
  [ -z "$warn" ] || bad "$p(1) does not format cleanly: $warn"
done

# The collector's unit: it starts the installed program, keeps going past a silent module, tags
# its bus, does not restart on unusable settings, and is hardened.
unit="$root/usr/lib/systemd/system/kv7200-collector@.service"
grep -q '^ExecStart=/usr/bin/kv7200 read ' "$unit" || bad "the unit does not run /usr/bin/kv7200"
grep -q '/usr/local' "$unit" && bad "the unit points into /usr/local"
for want in '--keep-going' '--tag bus=%i' '^RestartPreventExitStatus=2$' '^User=kv7200$' '^SupplementaryGroups=dialout$' \
  '^DeviceAllow=char-ttyAMA rw$' '^DeviceAllow=char-ttymxc rw$' '^DeviceAllow=char-pts rw$'; do
  grep -q -- "$want" "$unit" || bad "the unit lacks $want"
done
grep -qx 'u kv7200 - "KV7200 collector" /var/lib/kv7200 /usr/sbin/nologin' "$root/usr/lib/sysusers.d/kv7200.conf" \
  || bad "sysusers.d does not make the kv7200 user"
grep -qx 'm kv7200 dialout' "$root/usr/lib/sysusers.d/kv7200.conf" || bad "sysusers.d does not put kv7200 in dialout"
if command -v systemd-analyze >/dev/null; then
  # Verified as installed: the program at its place, beside the system's own units, in a root of its own.
  vroot="$work/verify"
  mkdir -p "$vroot/usr/lib/systemd"
  cp -a /lib/systemd/system "$vroot/usr/lib/systemd/"
  cp -a "$root/usr/." "$vroot/usr/"
  out="$(systemd-analyze verify --man=no --root="$vroot" "$vroot/usr/lib/systemd/system/kv7200-collector@.service" 2>&1)" \
    || bad "systemd-analyze verify: $out"
  [ -z "$out" ] || bad "systemd-analyze verify says: $out"
  score="$(systemd-analyze security --offline=true "$unit" 2>&1 | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')"
  echo "systemd-analyze security: $score"
  systemd-analyze security --offline=true --threshold=20 "$unit" >/dev/null 2>&1 \
    || bad "systemd-analyze security rates the unit $score, above 2.0"
fi

# Installed into a scratch root as dpkg installs them (maintainer scripts run outside a
# chroot, for that root): the user is made, the programs run, and removing leaves nothing.
inst="$work/inst"
mkdir -p "$inst/var/lib/dpkg/updates" "$inst/var/lib/dpkg/info" "$inst/etc"
touch "$inst/var/lib/dpkg/status"
printf 'root:x:0:\ndialout:x:20:\n' >"$inst/etc/group"
printf 'root:x:0:0:root:/root:/bin/sh\n' >"$inst/etc/passwd"
dpkgr=(dpkg --root="$inst" --force-script-chrootless --force-depends --log=/dev/null)
"${dpkgr[@]}" -i "$cli" "$tool" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; bad "dpkg -i failed"; }
grep -q '^kv7200:x:[0-9]*:[0-9]*:KV7200 collector:/var/lib/kv7200:/usr/sbin/nologin$' "$inst/etc/passwd" \
  || bad "installing made no kv7200 user: $(cat "$inst/etc/passwd")"
grep -qE '^dialout:x:20:(.*,)?kv7200(,|$)' "$inst/etc/group" || bad "kv7200 is not in dialout: $(cat "$inst/etc/group")"
# Its directories are there without the unit having run: the command runs by hand as documented.
if command -v systemd-tmpfiles >/dev/null; then
  kvuid="$(awk -F: '$1 == "kv7200" { print $3 }' "$inst/etc/passwd")"
  [ "$(stat -c '%a %u' "$inst/var/lib/kv7200" 2>&1)" = "755 $kvuid" ] || bad "no /var/lib/kv7200 of kv7200: $(stat -c '%a %u' "$inst/var/lib/kv7200" 2>&1)"
  [ "$(stat -c '%a' "$inst/etc/kv7200" 2>&1)" = "750" ] || bad "no /etc/kv7200: $(stat -c '%a' "$inst/etc/kv7200" 2>&1)"
fi
# The example settings are read by a shell as they are by systemd.
env_out="$(sh -c 'set -a; . "$1"; sed -n "s/^#\(KV7200_OPTIONS=.*\)/\1/p" "$1" >"$2/opt.env"; . "$2/opt.env"; printf "%s|%s" "$KV7200_ADDRESSES" "$KV7200_OPTIONS"' sh "$inst/usr/share/doc/kv7200/examples/kv7200-bus.env" "$work" 2>&1)"
[ "$env_out" = "1-4|--ha-discovery --listen :9721" ] || bad "a shell cannot read kv7200-bus.env: $env_out"
# The plant's examples arrive whole, and the alerting rules pass promtool where it is installed.
for f in prometheus/kv7200-alerts.yml prometheus/kv7200-alerts.test.yml grafana/kv7200-dashboard.json; do
  cmp -s "$src/contrib/$f" "$inst/usr/share/doc/kv7200/examples/$f" \
    || bad "the installed examples/$f is not contrib/$f"
done
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$inst/usr/share/doc/kv7200/examples/grafana/kv7200-dashboard.json" \
  || bad "the installed Grafana dashboard is not JSON"
if command -v promtool >/dev/null; then
  promtool check rules "$inst/usr/share/doc/kv7200/examples/prometheus/kv7200-alerts.yml" >"$work/promtool.log" 2>&1 \
    || { cat "$work/promtool.log" >&2; bad "promtool refuses the installed alerting rules"; }
  (cd "$inst/usr/share/doc/kv7200/examples/prometheus" && promtool test rules kv7200-alerts.test.yml) >>"$work/promtool.log" 2>&1 \
    || { cat "$work/promtool.log" >&2; bad "the installed alerting rules fail their test"; }
fi
"$inst/usr/bin/kv7200" --version | grep -qx "kv7200 $version" || bad "the installed kv7200 does not run"
# With the window's package the installed kv7200 finds its PDF module (and goes on to the port,
# which is not there); it looks nowhere but its own places for it.
pdf_try() { "$inst/usr/bin/kv7200" report -o "$work/r.pdf" --site a --technician b -p "$work/no-port" --config-dir "$work" 2>&1; }
rc=0; out="$(pdf_try)" || rc=$?
{ [ $rc -eq 1 ] && grep -q "cannot open" <<<"$out"; } || bad "the installed kv7200 does not load kv7200-pdf: $rc $out"
# Without it, kv7200 alone says where the PDF comes from and sends nothing.
"${dpkgr[@]}" -r kv7200-tool >>"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; bad "dpkg -r kv7200-tool failed"; }
rc=0; out="$(pdf_try)" || rc=$?
{ [ $rc -eq 2 ] && grep -q "kv7200-tool" <<<"$out"; } || bad "kv7200 without kv7200-tool: $rc $out"
"${dpkgr[@]}" -r kv7200 >>"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; bad "dpkg -r failed"; }
left="$(find "$inst/usr" -type f 2>/dev/null || true)"
[ -z "$left" ] || bad "removing left $left"

if command -v lintian >/dev/null; then
  echo "lintian:"
  lintian --fail-on warning --tag-display-limit 0 "$cli" "$tool" || bad "lintian reports warnings"
fi
exit $fail
