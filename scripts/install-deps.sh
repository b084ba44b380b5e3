#!/usr/bin/env bash
# Installs what the build, the tests and the demo need. Safe to run again:
# apt-get update runs only when a package is missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ make ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libsqlite3-dev sqlite3 libssl-dev openssl zlib1g-dev
  libboost-dev libcurl4-openssl-dev
  libsystemd-dev
  bind9-dnsutils iproute2 procps nftables curl tzdata
  dbus-daemon python3-dbusmock
  # Desktop application: Qt 6, libsecret, and what its tests run (private
  # D-Bus buses with dbusmock and gnome-keyring, Xvfb) and draw with (fonts).
  qt6-base-dev qt6-declarative-dev qt6-websockets-dev qt6-svg-dev qt6-tools-dev qt6-l10n-tools
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qtquick-shapes
  libsecret-1-dev gnome-keyring dbus xvfb xauth
  fonts-material-design-icons-iconfont fonts-dejavu-core fonts-noto-core
  # Simplified Chinese (the smallest package that covers it).
  fonts-wqy-microhei
  # The Debian package (make package) and its checks.
  dpkg-dev binutils lintian
)

# make fuzz also needs clang with its libFuzzer runtime.
if [[ ${1:-} == --fuzz ]]; then
  PACKAGES+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
