#!/usr/bin/env bash
# Installs the Debian packages Morvex needs to build, run and test.
# Idempotent: packages already present are not touched; apt-get update runs at most once.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config
  libgtest-dev
  libsdl2-dev librtaudio-dev liblodepng-dev libturbojpeg0-dev
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri libegl1
  xvfb xauth xdotool x11-apps x11-utils imagemagick
  fonts-dejavu-core fonts-dejavu-extra libfreetype-dev
  clang libclang-rt-14-dev
  cc65
  pulseaudio
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Run this script as root (sudo is not installed)." >&2
    exit 1
  fi
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# Never pull recommends: xvfb would bring xfonts-base, which makes SDL's message box block headless runs.
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
