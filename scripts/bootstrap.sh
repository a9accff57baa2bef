#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when
# they are missing. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-serialport-dev libqt6serialport6
  libqcustomplot-dev libqcustomplot2.1-qt6   # the trend chart (QCustomPlot built for Qt 6)
  qt6-charts-dev libqt6charts6 libqt6opengl6-dev   # the benchmark's Qt Charts comparison (it needs the OpenGL module)
  fonts-wqy-microhei   # Chinese glyphs, also for the offscreen platform
  xvfb xauth           # the window without a screen
  x11-utils            # xprop, xwininfo: the title test reads titles back from Xvfb
  mbpoll               # an independent Modbus master to check the simulator
  ser2net              # a real serial device server (raw TCP, RFC 2217) in front of the simulator: network tests
  libmodbus-dev        # the network tests' Modbus TCP gateway is written on libmodbus
  python3-pymodbus python3-serial-asyncio   # pymodbus' Modbus TCP server as a peer of the network tests (its server module imports serial_asyncio)
  clang libclang-rt-14-dev  # the sanitizer build and libFuzzer (scripts/sanitize.sh, scripts/fuzz.sh)
  clang-format         # the committed .clang-format is checked by ctest (style.clang_format)
  help2man librsvg2-bin                 # manual pages and icon sizes for installing
  dpkg-dev file desktop-file-utils lintian   # the Debian package and its test
  libmosquitto-dev     # the command-line tool publishes to MQTT through libmosquitto
  libmicrohttpd-dev    # ... and serves /metrics (--listen) through libmicrohttpd
  libssl-dev           # ... and checks an --mqtt-ca file for certificates
  systemd              # systemd-analyze verify / security on the collector's unit (package test)
  prometheus           # promtool check metrics on what the collector exposes
  mosquitto mosquitto-clients influxdb prometheus-node-exporter   # engines the plant-output tests use
  openssl              # certificates for the MQTT-over-TLS test
  zlib1g-dev           # the traffic log deflates its older rows
  qt6-translations-l10n   # Qt's own dialogs and buttons in Chinese
  dbus at-spi2-core python3-pyatspi   # the screen-reader test reads the window over AT-SPI
  poppler-utils        # pdftotext, pdfinfo, pdffonts: the report tests read the PDF back
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "bootstrap: missing packages (${missing[*]}) and neither root nor sudo to install them" >&2
  exit 1
fi
echo "bootstrap: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
