#!/usr/bin/env bash
# Installs everything the build, the client and the tests need on Debian 12.
# Safe to run again: it installs only what is missing and stays quiet otherwise.
set -euo pipefail

packages=(
  build-essential cmake ninja-build git pkg-config ca-certificates
  qt6-base-dev qt6-declarative-dev qt6-websockets-dev qt6-svg-dev qt6-tools-dev
  qt6-webengine-dev qt6-httpserver-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtqml-workerscript
  qml6-module-qtquick-shapes qml6-module-qttest qml6-module-qtwebengine qml6-module-qtqml-models
  qcoro-qt6-dev nlohmann-json3-dev libssl-dev zlib1g-dev qtkeychain-qt6-dev libcpp-httplib-dev
  fonts-noto-cjk fonts-noto-color-emoji fonts-material-design-icons-iconfont
  xvfb xauth openssl python3 g++-mingw-w64-x86-64
  libglib2.0-bin gsettings-desktop-schemas dpkg-dev desktop-file-utils dbus-daemon dbus-bin
  clang libclang-rt-14-dev clang-format lld file libqrencode-dev
  wine wine64
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
