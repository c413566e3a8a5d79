#!/usr/bin/env bash
# Installs what the build, the program and the tests need on Debian 12.
# Does nothing when everything is already there.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config git
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev qt6-translations-l10n
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libsodium-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libxcb1-dev
  dbus dbus-bin openbox xfwm4 wmctrl python3-dbus python3-gi
  xvfb xdotool xclip x11-utils x11-xserver-utils imagemagick tesseract-ocr tesseract-ocr-rus
  python3
  fonts-liberation fonts-dejavu-core
  dpkg-dev file desktop-file-utils appstream man-db groff-base
  libqt6sql6-sqlite libpq-dev libsqlite3-dev postgresql-15 postgresql-common
  poppler-utils ccache strace faketime
)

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
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
