#!/usr/bin/env bash
# Installs what is missing, builds a Release of Morvex and starts it. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

JOBS=${JOBS:-$(nproc)}
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$JOBS" --target morvex

# The ROM images live in MorvexData/ROM_Files beside the program.
roms=build/release/MorvexData/ROM_Files
missing=()
for f in basic.bin kernal.bin chargen.bin; do [ -f "$roms/$f" ] || missing+=("$f"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Morvex needs the C64 ROM images in $PWD/$roms:"
  echo "  basic.bin (8192 bytes), kernal.bin (8192 bytes), chargen.bin (4096 bytes), 1541.bin (16384 bytes, optional)"
  echo "Missing: ${missing[*]}"
  free=../shared/roms
  if [ -f "$free/basic.bin" ] && [ -f "$free/kernal.bin" ] && [ -f "$free/chargen.bin" ]; then
    answer=y
    if [ -t 0 ]; then
      read -r -p "Copy the free ROM images (Open ROMs) from $(cd "$free" && pwd)? [Y/n] " answer || answer=n
    else
      echo "Copying the free ROM images (Open ROMs) from $(cd "$free" && pwd)."
    fi
    case "${answer:-y}" in
      [nN]*) ;;
      *) mkdir -p "$roms" && cp "$free"/basic.bin "$free"/kernal.bin "$free"/chargen.bin "$roms/" ;;
    esac
  fi
fi
exec build/release/morvex "$@"
