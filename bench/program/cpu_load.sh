#!/usr/bin/env bash
# The program's load on this machine: a 1024 x 768 window under Xvfb with VSync off and the CRT on, run for
# a fixed time; prints the frames shown per second and the emulation thread's mean load.
#   bench/program/cpu_load.sh [morvex binary] [rom folder] [seconds]
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
program=${1:-$here/build/release/morvex}
roms=${2:-$here/../shared/roms}
seconds=${3:-10}
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/install-deps.sh installs it)"; exit 1; }
[ -x "$program" ] || { echo "no program at $program (build it first)"; exit 1; }
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
mkdir -p "$base/MorvexData/ROM_Files"
cp "$program" "$base/morvex"
cp "$roms"/basic.bin "$roms"/kernal.bin "$roms"/chargen.bin "$base/MorvexData/ROM_Files/"
for line in FULLSCREEN=0 MAIN_WINDOW_XPOS=0 MAIN_WINDOW_YPOS=0 MAIN_WINDOW_WIDTH=1024 MAIN_WINDOW_HEIGHT=768 \
            VSYNC=0 ENABLE_CRT_EMULATION=${CRT:-1} ${EXTRA_CONFIG:-}; do
  printf '%s\r\n' "$line" >>"$base/MorvexData/Morvex.cfg"
done
export SDL_NO_SIGNAL_HANDLERS=1 MORVEX_NO_MESSAGE_BOXES=1
unset MORVEX_BASE_FOLDER
cd "$base"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "./morvex >out.txt 2>err.txt & pid=\$!; sleep $seconds; kill -TERM \$pid; wait \$pid"
line=$(grep "^Frames shown:" out.txt) || { echo "no frame count"; tail -5 out.txt err.txt; exit 1; }
frames=$(sed 's/^Frames shown: \([0-9]*\).*/\1/' <<<"$line")
echo "$line"
awk -v f="$frames" -v s="$seconds" 'BEGIN { printf "frames per second: %.1f over %s s (start-up included)\n", f / s, s }'
