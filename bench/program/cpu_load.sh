#!/usr/bin/env bash
# The program's load on this machine, as a new user runs it: a 1024 x 768 window under Xvfb (Mesa's
# llvmpipe), the free ROMs, READY, sound into a PulseAudio null sink of the script's own. Each run measures,
# over a fixed stretch of real time after a warm-up:
#   - CPU per thread from /proc/<pid>/task/*/stat (percent of one core), grouped as the emulation thread,
#     the render thread, Mesa's llvmpipe workers and the program's other threads;
#   - C64 seconds against real seconds and frames shown per second over the stretch (the program's
#     figures, asked for with SIGUSR2 at its start and end);
#   - seconds of sound the output callback took from the machine, against the real time it streamed over
#     the stretch, and the longest gap in it since the start.
# Runs: the CRT monitor frame on (the default look) and the CRT off, on Xvfb's display (whose swaps never
# wait: the loop paces itself by the clock); then the default look on a display that honours VSync at 50,
# 60 and 144 Hz (the test display of tests/host/display, preloaded: its swaps wait for the refresh), where
# the swaps pace the loop.
#   bench/program/cpu_load.sh [morvex binary] [rom folder] [seconds]
# DISPLAY_LIBRARY names the test display's library (default: beside the program's build tree).
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
program=${1:-$here/build/release/morvex}
roms=${2:-$here/../shared/roms}
seconds=${3:-60}
warmup=${WARMUP:-8}
display_library=${DISPLAY_LIBRARY:-$(dirname "$program")/tests/host/display/libmorvex_blocking_display.so}
for tool in xvfb-run pulseaudio pactl; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done
[ -x "$program" ] || { echo "no program at $program (build it first)"; exit 1; }
clk_tck=$(getconf CLK_TCK)

# Sum of utime + stime (clock ticks) per thread name: "name ticks" lines.
thread_ticks() {
  local pid=$1 task
  for task in /proc/"$pid"/task/*; do
    [ -r "$task/stat" ] || continue
    # The name is in parentheses and may hold blanks; after it come the state and then, counted from 1 after
    # the state, utime and stime as fields 11 and 12 (fields 14 and 15 of the whole line).
    sed -E 's/^[0-9]+ \((.*)\) [A-Za-z] (.*)$/\1|\2/' "$task/stat" |
      awk -F'|' '{ n = split($2, f, " "); name = $1; gsub(/ /, "_", name); print name, f[11] + f[12] }'
  done
}

group_of() {
  case "$1" in
    morvex-emu) echo emulation ;;
    morvex-render) echo render ;;
    llvmpipe*|gallium*|gdrv*|disk_cache*) echo mesa ;;
    *) echo other ;;
  esac
}

run_case() {  # run_case label display-hz (0: Xvfb's own) config-lines...
  local label=$1 hz=$2
  shift 2
  local preload=""
  if [ "$hz" != 0 ]; then
    [ -f "$display_library" ] || { echo "$label: no test display library at $display_library (build the tests)"; return 1; }
    preload=$display_library
  fi
  local base
  base=$(mktemp -d)
  mkdir -p "$base/MorvexData/ROM_Files" "$base/runtime" "$base/home"
  chmod 700 "$base/runtime"
  cp "$program" "$base/morvex"
  cp "$roms"/basic.bin "$roms"/kernal.bin "$roms"/chargen.bin "$base/MorvexData/ROM_Files/"
  local line
  for line in FULLSCREEN=0 MAIN_WINDOW_XPOS=0 MAIN_WINDOW_YPOS=0 MAIN_WINDOW_WIDTH=1024 MAIN_WINDOW_HEIGHT=768 "$@"; do
    printf '%s\r\n' "$line" >>"$base/MorvexData/Morvex.cfg"
  done
  (
    export XDG_RUNTIME_DIR="$base/runtime" HOME="$base/home" SDL_NO_SIGNAL_HANDLERS=1 MORVEX_NO_MESSAGE_BOXES=1
    unset MORVEX_BASE_FOLDER PULSE_SERVER
    pulseaudio --daemonize=yes --exit-idle-time=-1 -n --load="module-null-sink sink_name=bench_null" \
      --load="module-native-protocol-unix" 2>/dev/null || { echo "pulseaudio did not start"; exit 1; }
    cd "$base"
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
      if [ -n "'"$preload"'" ]; then
        LD_PRELOAD="'"$preload"'" MORVEX_TEST_DISPLAY_HZ='"$hz"' ./morvex >out.txt 2>err.txt & pid=$!
      else
        ./morvex >out.txt 2>err.txt & pid=$!
      fi
      echo $pid >pid.txt
      sleep '"$warmup"'
      cat /proc/$pid/stat >/dev/null 2>&1 || exit 0
      date +%s.%N >t0.txt
      '"$(declare -f thread_ticks)"'
      thread_ticks $pid >ticks0.txt
      kill -USR2 $pid
      sleep '"$seconds"'
      thread_ticks $pid >ticks1.txt
      date +%s.%N >t1.txt
      kill -USR2 $pid
      sleep 1
      kill -INT $pid
      for i in $(seq 1 200); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
      kill -9 $pid 2>/dev/null
      wait $pid 2>/dev/null'
    pactl exit 2>/dev/null
  )
  local t0 t1 wall
  t0=$(cat "$base/t0.txt" 2>/dev/null) && t1=$(cat "$base/t1.txt" 2>/dev/null) || {
    echo "$label: the program did not run"; tail -5 "$base/out.txt" "$base/err.txt"; rm -rf "$base"; return 1; }
  wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
  echo "== $label ($*)"
  # Thread ticks at the end minus at the start, per group (threads are matched by name and order).
  local name ticks
  declare -A start=() delta=()
  while read -r name ticks; do start[$name]=$(( ${start[$name]:-0} + ticks )); done <"$base/ticks0.txt"
  declare -A finish=()
  while read -r name ticks; do finish[$name]=$(( ${finish[$name]:-0} + ticks )); done <"$base/ticks1.txt"
  for name in "${!finish[@]}"; do
    local group
    group=$(group_of "$name")
    delta[$group]=$(( ${delta[$group]:-0} + finish[$name] - ${start[$name]:-0} ))
  done
  local own=0
  for group in emulation render other mesa; do
    awk -v t="${delta[$group]:-0}" -v hz="$clk_tck" -v w="$wall" -v g="$group" \
      'BEGIN { printf "  CPU %-10s %6.1f %% of a core\n", g, 100 * t / hz / w }'
    [ "$group" != mesa ] && own=$(( own + ${delta[$group]:-0} ))
  done
  awk -v t="$own" -v hz="$clk_tck" -v w="$wall" \
    'BEGIN { printf "  CPU the program\047s own threads (all but Mesa) %.1f %% of a core over %.1f s\n", 100 * t / hz / w, w }'
  grep -E "^Render loop:|^Audio output: .* (s of machine sound|dropped)" "$base/out.txt" | tail -3 | sed 's/^/  at exit: /'
  # The stretch: the first two figures (SIGUSR2 at its start and its end).
  awk '/^Frames shown:/ { gsub(",", ""); f[++nf] = $3 }
       /^Render loop:/ { gsub(",", ""); l[++nl] = $3; c[nl] = $7 }
       /s of machine sound over/ { s[++ns] = $3; w[ns] = $9 }
       END { if (nl < 2) { print "  no figures over the stretch"; exit }
             real = l[2] - l[1]
             printf "  frames shown per second: %.2f\n", (f[2] - f[1]) / real
             printf "  C64 seconds per 60 s of real time: %.2f\n", 60 * (c[2] - c[1]) / real
             if (ns >= 2 && w[2] > w[1]) printf "  sound seconds per 60 s of real time: %.2f\n", 60 * (s[2] - s[1]) / (w[2] - w[1]) }' \
    "$base/out.txt"
  rm -rf "$base"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
run_case "CRT monitor frame on" 0 ENABLE_CRT_EMULATION=1 SHOW_CRT_MONITOR=1
run_case "CRT off" 0 ENABLE_CRT_EMULATION=0 SHOW_CRT_MONITOR=0
for hz in 50 60 144; do
  run_case "VSync honoured at $hz Hz" "$hz" VSYNC=1 FRAMERATE_INTERPOLATION=1 ENABLE_CRT_EMULATION=1 SHOW_CRT_MONITOR=1
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
