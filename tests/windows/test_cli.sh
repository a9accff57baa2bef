#!/usr/bin/env bash
# kv7200.exe from the portable ZIP, unpacked under a folder with Chinese
# characters, reads the simulator through COM5 under wine: what it prints and
# its exit status are those of the Linux build for the same commands; the
# report goes to Chinese file names, as HTML and as PDF (read back).
set -euo pipefail
. "$(dirname "$0")/wine_common.sh"
: "${KV_HOST_CLI:?}"
dir="$KV_TEST_OUT/现场 工具"
mkdir -p "$dir"
unzip -q "$KV_RELEASE-win64.zip" -d "$dir"
exe=$(echo "$dir"/kv7200-*/kv7200.exe)
[ -f "$exe" ] || fail "no kv7200.exe in the ZIP"
start_sim COM5 250 --static --not-wired 2:7 --not-recognised 3:9
linux_dev=$(readlink "$WINEPREFIX/dosdevices/com5")

# Same command on both sides: COM5 under wine, the pty on Linux.
both() {
  local name=$1
  shift
  local win_rc=0 lin_rc=0
  wine "$exe" "$@" -p COM5 >"$KV_TEST_OUT/$name.win" 2>"$KV_TEST_OUT/$name.win.err" </dev/null || win_rc=$?
  "$KV_HOST_CLI" "$@" -p "$linux_dev" --config-dir "$KV_TEST_OUT" >"$KV_TEST_OUT/$name.linux" \
    2>"$KV_TEST_OUT/$name.linux.err" </dev/null || lin_rc=$?
  # The times of day differ, and Windows ends lines with CR LF.
  local stamp='s/[0-9]{4}-[0-9]{2}-[0-9]{2}[T ][0-9:.]+Z?/TIME/g'
  tr -d '\r' <"$KV_TEST_OUT/$name.win" | sed -E "$stamp" >"$KV_TEST_OUT/$name.win.lf"
  sed -E "$stamp" -i "$KV_TEST_OUT/$name.linux"
  echo "$name: exit $win_rc under wine, $lin_rc on Linux"
  [ "$win_rc" = "$lin_rc" ] || { cat "$KV_TEST_OUT/$name.win.err"; fail "$name: exit status differs"; }
  diff -u "$KV_TEST_OUT/$name.linux" "$KV_TEST_OUT/$name.win.lf" || fail "$name: output differs"
  [ "$win_rc" = "${expect_rc:-0}" ] || fail "$name: exit $win_rc, expected ${expect_rc:-0}"
}

before=$(requests COM5)
expect_rc=0 both read read -b 9600 -a 1 -c 1-4 -n 40
grep -q '17.05' "$KV_TEST_OUT/read.win.lf" || fail "read: channel 2 position 5 is not 17.05"
grep -q '未接线' "$KV_TEST_OUT/read.win.lf" || fail "read: 2:7 is not shown as 未接线"
[ "$(requests COM5)" -gt "$before" ] || fail "the simulator saw no request"
expect_rc=0 both csv read -b 9600 -a 1 -c 2 -n 10 -f json
expect_rc=0 both sn sn read -b 9600 -a 1 -c 3 -n 12
expect_rc=1 both check check -b 9600 -a 1 -c 1-3 -n 20

# A module that does not answer: status 1 with the same message.
echo "no-reply on" >&"${SIM[1]}"
expect_rc=1 both noreply read -b 9600 -a 1 -c 1 -n 40
echo "no-reply off" >&"${SIM[1]}"

# A COM port with nothing behind it, and an unusable option: 1 and 2.
rc=0
wine "$exe" read -p COM9 -b 9600 -a 1 -c 1 </dev/null >/dev/null 2>"$KV_TEST_OUT/com9.err" || rc=$?
echo "COM9 (nothing behind it): exit $rc: $(tr -d '\r' <"$KV_TEST_OUT/com9.err")"
[ "$rc" = 1 ] || fail "COM9: exit $rc, expected 1"
grep -q COM9 "$KV_TEST_OUT/com9.err" || fail "COM9: the message does not name the port"
rc=0
wine "$exe" read -p COM5 -b 9601 </dev/null >/dev/null 2>&1 || rc=$?
[ "$rc" = 2 ] || fail "-b 9601: exit $rc, expected 2"

# The report to Chinese file names, as HTML and as PDF.
report="$dir/调试报告.html"
rc=0
wine "$exe" report -p COM5 -b 9600 -a 1 -c 1-2 -n 10 -o "$(winepath -w "$report")" --site 三号仓 \
  --technician 张工 </dev/null >"$KV_TEST_OUT/report.out" 2>&1 || rc=$?
echo "report: exit $rc: $(tr -d '\r' <"$KV_TEST_OUT/report.out")"
[ "$rc" = 1 ] || fail "report: exit $rc, expected 1 (written, 2:7 not wired)"
grep -q 三号仓 "$report" || fail "report: the site is not in it"
grep -q 张工 "$report" || fail "report: the technician is not in it"
# The PDF through the PDF module and Windows' own platform plugin; its text
# read back must be the report's Chinese, in an embedded font (the prefix has
# the host's WenQuanYi through wine's font scan).
pdf="$dir/调试报告.pdf"
rc=0
wine "$exe" report -p COM5 -b 9600 -a 1 -c 1-2 -n 10 -o "$(winepath -w "$pdf")" --site 三号仓 \
  --technician 张工 </dev/null >"$KV_TEST_OUT/report-pdf.out" 2>&1 || rc=$?
echo "report (PDF): exit $rc: $(tr -d '\r' <"$KV_TEST_OUT/report-pdf.out")"
[ "$rc" = 1 ] || fail "report (PDF): exit $rc, expected 1 (written, 2:7 not wired)"
[ "$(head -c 5 "$pdf" 2>/dev/null)" = "%PDF-" ] || fail "report (PDF): no PDF written"
pdftotext "$pdf" "$KV_TEST_OUT/report.txt" || fail "report (PDF): pdftotext cannot read it"
for text in "KV7200 温度采集模块 调试记录" 三号仓 张工 未接线 "第 1 页，共"; do
  grep -qF "$text" "$KV_TEST_OUT/report.txt" || fail "report (PDF): \"$text\" is not in its text"
done
pdffonts "$pdf" | awk 'NR > 2 && $(NF-4) == "yes" {found = 1} END {exit !found}' ||
  fail "report (PDF): no embedded font"
echo "windows.cli: passed"
