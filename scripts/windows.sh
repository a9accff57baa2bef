#!/usr/bin/env bash
# The Windows release, cross-built on Debian: Qt and QCustomPlot from Debian's
# source packages with mingw-w64 (once, into a cache), then the project, then
# build-win64/kv7200-<version>-win64.zip and build-win64/kv7200-<version>-setup.exe.
#
#   scripts/windows.sh           build both files
#   scripts/windows.sh --test    build, then run the tests under wine64 (ctest -L windows)
#   scripts/windows.sh --qt      only the cached Qt and QCustomPlot (to time or warm the cache)
#
# KV_WIN_CACHE: where the cross-built Qt is kept (default /var/cache/kv7200-win,
# outside the checkout so that every clone on the machine reuses it).
# KV_WIN_JOBS: parallel jobs for the Qt build (default 6: the machine is shared).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cache="${KV_WIN_CACHE:-/var/cache/kv7200-win}"
jobs="${KV_WIN_JOBS:-6}"
build="${KV_WIN_BUILD_DIR:-$root/build-win64}"
run_tests=0
qt_only=0
[ "${1:-}" = "--test" ] && run_tests=1
[ "${1:-}" = "--qt" ] && qt_only=1
mingw=x86_64-w64-mingw32
toolchain="$root/cmake/mingw-w64.cmake"
t0=$SECONDS
say() { echo "windows: $* ($((SECONDS - t0)) s)"; }

# --- What is missing, from Debian ------------------------------------------
packages=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64   # the cross compiler (posix threads)
  libz-mingw-w64-dev                                      # zlib for Windows (Qt's and the traffic log's)
  wine64 wine                                             # running what was built: tests
  nsis zip                                                # the installer and the portable ZIP
  dpkg-dev                                                # apt-get source unpacks with dpkg-source
  qt6-base-dev qt6-base-dev-tools qt6-l10n-tools          # the host Qt: moc, rcc, uic, lrelease
  cmake ninja-build xvfb xauth xdotool x11-utils imagemagick   # the window test under wine
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  say "installing ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
bash "$root/scripts/bootstrap.sh"   # the host build of the simulator, for the tests

# --- Debian's source packages, fetched with a private sources list ----------
# Never touches the machine's apt configuration: the lists go to the cache.
mkdir -p "$cache"
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources.list.d"
if [ ! -s "$apt_dir/sources.list.d/kv7200-src.list" ]; then
  # The machine's own Debian mirror, as its deb entry for bookworm names it.
  mirror="${KV_DEBIAN_MIRROR:-}"
  if [ -z "$mirror" ]; then
    mirror=$(awk '/^URIs:/ {u = $2} /^Suites:/ {for (i = 2; i <= NF; i++) if ($i == "bookworm") print u}' \
      /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)
  fi
  if [ -z "$mirror" ]; then
    mirror=$(awk '$1 == "deb" && $3 == "bookworm" {print $2}' /etc/apt/sources.list 2>/dev/null | head -1)
  fi
  [ -n "$mirror" ] || { echo "windows: no Debian mirror for bookworm found; set KV_DEBIAN_MIRROR" >&2; exit 1; }
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main" \
    >"$apt_dir/sources.list.d/kv7200-src.list"
fi
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists")
src_version() { # newest version of a source package in the private list
  apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V | tail -1
}
[ -n "$(src_version qt6-base)" ] || apt-get "${apt_opts[@]}" update -qq
src="$cache/src"
mkdir -p "$src"
fetch() { # fetch and unpack one source package once; prints its directory
  local pkg=$1 ver upstream dir
  ver=$(src_version "$pkg")
  [ -n "$ver" ] || { echo "windows: source package $pkg not found" >&2; exit 1; }
  upstream=${ver#*:}
  upstream=${upstream%-*}
  dir="$src/$pkg-$upstream"
  if [ ! -f "$dir/.unpacked-$ver" ]; then
    rm -rf "$dir"
    (cd "$src" && apt-get "${apt_opts[@]}" source -qq "$pkg=$ver" >/dev/null 2>&1) ||
      { echo "windows: apt-get source $pkg=$ver failed" >&2; exit 1; }
    touch "$dir/.unpacked-$ver"
  fi
  echo "$pkg=$ver"
}
versions=()
for p in qt6-base qt6-serialport qt6-translations qcustomplot; do versions+=("$(fetch "$p")"); done
qtbase_src=$(ls -d "$src"/qt6-base-*/ | sort -V | tail -1)
serial_src=$(ls -d "$src"/qt6-serialport-*/ | sort -V | tail -1)
l10n_src=$(ls -d "$src"/qt6-translations-*/ | sort -V | tail -1)
qcp_src=$(ls -d "$src"/qcustomplot-*/ | sort -V | tail -1)
say "sources: ${versions[*]}"

# --- Qt and QCustomPlot for Windows, once per versions and flags -------------
# Only what the Windows programs and their tests link: Core, Gui, Widgets,
# Network (plain TCP sockets), PrintSupport (QCustomPlot, the PDF report), Test.
# Off: what the tool does not use, and what Debian's +dfsg tarball lacks (wintab:
# tabletevent). opengl off needs dynamicgl off too. freetype/fontconfig off: Windows'
# own fonts through GDI/DirectWrite. direct2d1_1 off drops only the second, Direct2D
# platform plugin (direct2d itself off does not link). Network without TLS (Schannel), HTTP
# and its caches, authentication and local sockets: the transports are plain TCP.
# No JPEG/GIF plugins (the tool reads and writes PNG only), no TUIO touch input.
# Widgets and Gui without the classes no Windows target uses (graphics view,
# MDI, calendar and date edits, undo, wizard, font/colour dialogs, ...).
qt_flags=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_sql=OFF -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_dbus=OFF
  -DFEATURE_vulkan=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF
  -DFEATURE_freetype=OFF -DFEATURE_fontconfig=OFF -DFEATURE_openssl=OFF
  -DFEATURE_direct2d1_1=OFF
  -DFEATURE_schannel=OFF -DFEATURE_http=OFF -DFEATURE_networkdiskcache=OFF -DFEATURE_sspi=OFF
  -DFEATURE_gssapi=OFF -DFEATURE_localserver=OFF -DFEATURE_socks5=OFF
  -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_tuiotouch=OFF
  -DFEATURE_graphicsview=OFF -DFEATURE_mdiarea=OFF -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF
  -DFEATURE_undoview=OFF -DFEATURE_undogroup=OFF -DFEATURE_undostack=OFF -DFEATURE_undocommand=OFF
  -DFEATURE_columnview=OFF -DFEATURE_wizard=OFF -DFEATURE_commandlinkbutton=OFF -DFEATURE_fontdialog=OFF
  -DFEATURE_colordialog=OFF -DFEATURE_keysequenceedit=OFF -DFEATURE_lcdnumber=OFF -DFEATURE_toolbox=OFF
  -DFEATURE_splashscreen=OFF -DFEATURE_dial=OFF -DFEATURE_syntaxhighlighter=OFF -DFEATURE_fontcombobox=OFF
  -DFEATURE_movie=OFF -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF
  -DFEATURE_system_zlib=ON -DFEATURE_testlib=ON)
key=$( (printf '%s\n' "${versions[@]}" "${qt_flags[@]}"; $mingw-g++-posix --version | head -1;
  cat "$toolchain") | sha256sum | cut -c1-12)
qt="$cache/qt-$key"
if [ ! -f "$qt/.complete" ]; then
  say "building Qt for Windows into $qt (-j$jobs; the first time only)"
  rm -rf "$qt" "$cache/build-$key"
  host=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
  common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$qt"
    -DCMAKE_FIND_ROOT_PATH="$qt" "${host[@]}")
  b="$cache/build-$key"
  cmake -S "$qtbase_src" -B "$b/qtbase" "${common[@]}" "${qt_flags[@]}" -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
    >"$b.qtbase.log" 2>&1 || { tail -40 "$b.qtbase.log"; exit 1; }
  cmake --build "$b/qtbase" -j"$jobs" >>"$b.qtbase.log" 2>&1 || { tail -40 "$b.qtbase.log"; exit 1; }
  cmake --install "$b/qtbase" >>"$b.qtbase.log" 2>&1
  say "qtbase done"
  cmake -S "$serial_src" -B "$b/serialport" "${common[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$qt" -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF >"$b.serialport.log" 2>&1 &&
    cmake --build "$b/serialport" -j"$jobs" >>"$b.serialport.log" 2>&1 &&
    cmake --install "$b/serialport" >>"$b.serialport.log" 2>&1 || { tail -40 "$b.serialport.log"; exit 1; }
  say "qtserialport done"
  # Qt's own texts in Chinese, from the translations' sources.
  mkdir -p "$qt/translations"
  for ts in "$l10n_src"/translations/qtbase_zh_CN.ts "$l10n_src"/translations/qtserialport_zh_CN.ts; do
    [ -f "$ts" ] || continue
    /usr/lib/qt6/bin/lrelease -silent "$ts" -qm "$qt/translations/$(basename "${ts%.ts}").qm"
  done
  printf '%s\n' "${versions[@]}" "${qt_flags[@]}" >"$qt/.complete"
  rm -rf "$b"
  say "Qt for Windows cached in $qt"
else
  say "reusing Qt for Windows in $qt"
fi

# QCustomPlot: one file, one DLL, built with the recipe below (its own cache
# entry, keyed by Qt's and the recipe).
qcp_recipe="cmake_minimum_required(VERSION 3.25)
project(qcustomplot CXX)
find_package(Qt6 REQUIRED COMPONENTS Widgets PrintSupport)
set(CMAKE_AUTOMOC ON)
add_library(QCustomPlotQt6 SHARED $qcp_src/qcustomplot.cpp $qcp_src/qcustomplot.h)
target_compile_definitions(QCustomPlotQt6 PRIVATE QCUSTOMPLOT_COMPILE_LIBRARY INTERFACE QCUSTOMPLOT_USE_LIBRARY)
target_link_libraries(QCustomPlotQt6 PUBLIC Qt6::Widgets Qt6::PrintSupport)
target_include_directories(QCustomPlotQt6 INTERFACE \$<INSTALL_INTERFACE:include>)
set_target_properties(QCustomPlotQt6 PROPERTIES OUTPUT_NAME qcustomplot-qt6)
install(TARGETS QCustomPlotQt6 EXPORT QCustomPlotQt6Targets RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
install(FILES $qcp_src/qcustomplot.h DESTINATION include)
install(EXPORT QCustomPlotQt6Targets NAMESPACE QCustomPlotQt6:: DESTINATION lib/cmake/QCustomPlotQt6
  FILE QCustomPlotQt6Config.cmake)"
qcp="$cache/qcp-$(printf '%s\n' "$key" "$qcp_recipe" | sha256sum | cut -c1-12)"
host=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
if [ ! -f "$qcp/.complete" ]; then
  rm -rf "$qcp" "$qcp.build"
  mkdir -p "$qcp.build/src"
  printf '%s\n' "$qcp_recipe" >"$qcp.build/src/CMakeLists.txt"
  { cmake -S "$qcp.build/src" -B "$qcp.build/b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" "${host[@]}" \
    -DCMAKE_INSTALL_PREFIX="$qcp" -DCMAKE_FIND_ROOT_PATH="$qt" -DCMAKE_PREFIX_PATH="$qt" -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$qcp.build/b" -j"$jobs" && cmake --install "$qcp.build/b"; } >"$qcp.log" 2>&1 ||
    { tail -40 "$qcp.log"; exit 1; }
  touch "$qcp/.complete"
  rm -rf "$qcp.build"
  say "QCustomPlot for Windows cached in $qcp"
fi
[ "$qt_only" = 0 ] || { say "Qt and QCustomPlot ready"; exit 0; }

# --- The project, warnings as errors ---------------------------------------
# The tests' module is the simulator built for this machine, and the command
# line's Linux build is what kv7200.exe is compared with.
host_build="${KV_BUILD_DIR:-$root/build}"
if [ "$run_tests" = 1 ]; then
  [ -f "$host_build/CMakeCache.txt" ] ||
    cmake -S "$root" -B "$host_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_WERROR=ON >/dev/null
  cmake --build "$host_build" --target kv7200-sim kv7200 -j"$jobs" >/dev/null
fi
runtime_dirs=("$qt/bin" "$qcp/bin" "/usr/$mingw/lib" "$(dirname "$($mingw-g++-posix -print-libgcc-file-name)")")
wine_path=$(IFS=:; echo "${runtime_dirs[*]}")
# A build folder configured against another cached Qt (its key changed) would
# keep finding that one: it is made anew.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q "^Qt6_DIR:PATH=$qt/" "$build/CMakeCache.txt"; then
  say "the build folder was configured for another Qt: making it anew"
  rm -rf "$build"
fi
mkdir -p "$build"
# -O2 as on Linux: GCC 12 at -O3 warns falsely (-Wrestrict) inside std::string.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_FIND_ROOT_PATH="$qt;$qcp" -DCMAKE_PREFIX_PATH="$qt;$qcp" -DKV_WERROR=ON "${host[@]}" \
  -DKV_HOST_SIM="$host_build/sim/kv7200-sim" -DKV_HOST_CLI="$host_build/cli/kv7200" -DKV_WINE_PATH="$wine_path" \
  >"$build/configure.log" 2>&1 || { tail -30 "$build/configure.log"; exit 1; }
cmake --build "$build" -j"$jobs"
say "project built"

# --- The release folder: programs, the DLLs they import, Qt's plugins ------
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="kv7200-$version"
stage="$build/stage/$name"
rm -rf "$build/stage"
mkdir -p "$stage"
cp "$build/kv7200-tool.exe" "$build/cli/kv7200.exe" "$build/cli/kv7200-pdf.dll" "$stage/"
# Qt's plugins are loaded, not imported: those of the Qt modules in use.
for dir in platforms styles imageformats; do
  [ -d "$qt/plugins/$dir" ] || continue
  mkdir -p "$stage/plugins/$dir"
  cp "$qt/plugins/$dir"/*.dll "$stage/plugins/$dir/"
done
# Every DLL that a program or plugin imports and that is not Windows' own,
# from where the cross build put it, and the DLLs that it imports in turn.
declare -A seen=()
deploy() {
  local file=$1 dll found d
  while read -r dll; do
    [ -n "${seen[${dll,,}]:-}" ] && continue
    seen[${dll,,}]=1
    found=""
    for d in "${runtime_dirs[@]}"; do
      [ -f "$d/$dll" ] && { found="$d/$dll"; break; }
    done
    [ -n "$found" ] || continue # a system DLL
    cp "$found" "$stage/"
    deploy "$found"
  done < <($mingw-objdump -p "$file" | awk '/DLL Name:/ {print $3}')
}
while read -r f; do deploy "$f"; done < <(find "$stage" -name '*.exe' -o -name '*.dll' | sort)
say "DLLs: $(cd "$stage" && ls -- *.dll | tr '\n' ' ')"
printf '[Paths]\r\nPrefix = .\r\nPlugins = plugins\r\nTranslations = translations\r\n' >"$stage/qt.conf"
mkdir -p "$stage/translations" "$stage/licenses"
cp "$qt"/translations/*.qm "$stage/translations/"
sed 's/$/\r/' "$root/README.md" >"$stage/README.txt"
sed 's/$/\r/' "$root/cli/README.md" >"$stage/README-kv7200.txt"
for p in qt6-base qt6-serialport qcustomplot; do
  sed 's/$/\r/' "$(ls -d "$src/$p"-*/ | sort -V | tail -1)/debian/copyright" >"$stage/licenses/$p.txt"
done
find "$stage" -name '*.exe' -o -name '*.dll' | xargs $mingw-strip --strip-unneeded

# --- The portable ZIP and the installer ------------------------------------
zip_file="$build/$name-win64.zip"
setup_file="$build/$name-setup.exe"
rm -f "$zip_file" "$setup_file"
(cd "$build/stage" && zip -q -r -9 "$zip_file" "$name")
# The uninstaller removes what was installed, file by file.
list="$build/stage/uninstall-files.nsh"
(
  cd "$stage"
  find . -type f | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
  find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|'
) >"$list"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DICON="$build/packaging/kv7200-tool.ico" \
  -DOUTFILE="$setup_file" -DFILELIST="$list" "$root/packaging/windows/kv7200.nsi"
say "made $zip_file ($(du -h "$zip_file" | cut -f1)) and $setup_file ($(du -h "$setup_file" | cut -f1))"

if [ "$run_tests" = 1 ]; then
  cd "$build"
  ctest -L windows --output-on-failure -j2
  say "tests done"
fi
