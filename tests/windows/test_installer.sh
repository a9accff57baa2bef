#!/usr/bin/env bash
# The NSIS installer under wine: installed silently (/S) under Program Files
# with its Start-menu entry and uninstall entry, the installed programs run,
# then removed silently: everything it installed goes, a file the user made
# in the folder stays.
set -euo pipefail
. "$(dirname "$0")/wine_common.sh"
start_xvfb
private_prefix
setup="$KV_RELEASE-setup.exe"
[ -f "$setup" ] || fail "no $setup"
inst="$WINEPREFIX/drive_c/Program Files/KV7200"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/KV7200"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KV7200'

wine "$setup" /S </dev/null >"$KV_TEST_OUT/setup.log" 2>&1 || fail "setup /S: exit $?"
wineserver -w
for f in kv7200-tool.exe kv7200.exe kv7200-pdf.dll Qt6Core.dll Qt6Widgets.dll plugins/platforms/qwindows.dll \
  translations/qtbase_zh_CN.qm qt.conf README.txt uninstall.exe; do
  [ -f "$inst/$f" ] || fail "not installed: $f"
done
lnk="$menu/KV7200 温度采集模块工具软件.lnk"
[ -f "$lnk" ] || fail "no Start-menu entry: $(ls "$menu" 2>&1)"
# The entry starts the window and takes its icon from it.
iconv -f UTF-16LE -t UTF-8 <"$lnk" 2>/dev/null | grep -aq 'kv7200-tool.exe' ||
  grep -aq 'kv7200-tool.exe' "$lnk" || fail "the Start-menu entry does not name kv7200-tool.exe"
x86_64-w64-mingw32-objdump -h "$inst/kv7200-tool.exe" | grep -q '\.rsrc' || fail "kv7200-tool.exe has no resources (icon)"
# (reg prints in the console's code page: the Chinese part is not compared.)
wine reg query "$key" /v UninstallString </dev/null 2>/dev/null | tr -d '\r' | grep -q 'uninstall.exe' ||
  fail "no uninstall entry in the registry"
version=$(wine "$inst/kv7200.exe" --version </dev/null 2>/dev/null | tr -d '\r')
echo "installed: $version"
[[ "$version" == "kv7200 "* ]] || fail "the installed kv7200.exe does not run: $version"

# A file of the user's in the program folder is not the uninstaller's to take.
echo "kept" >"$inst/notes.txt"
wine "$inst/uninstall.exe" /S </dev/null >"$KV_TEST_OUT/uninstall.log" 2>&1 || fail "uninstall /S: exit $?"
# The uninstaller runs a copy of itself and returns at once: wait for it.
for _ in $(seq 100); do [ -f "$inst/kv7200-tool.exe" ] || break; sleep 0.2; done
wineserver -w
left=$(cd "$inst" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./notes.txt " ] || fail "after uninstalling, the folder holds: $left"
[ ! -e "$menu" ] || fail "the Start-menu folder is still there: $(ls "$menu")"
if wine reg query "$key" </dev/null >/dev/null 2>&1; then fail "the uninstall entry is still in the registry"; fi
echo "windows.installer: passed"
