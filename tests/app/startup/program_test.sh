#!/usr/bin/env bash
# The program end to end: each case copies the program into a fresh temporary folder with its own
# MorvexData (a symbolic link would resolve back to the build tree) and runs it.
#   program_test.sh <morvex> <x11-close-helper> <rom folder> <case>
# A case whose tools are missing (xdotool, pulseaudio) says SKIPPED and ends with 77, which ctest
# counts as skipped (SKIP_RETURN_CODE), never as passed.
set -uo pipefail
program=$1
closer=$2
roms=$3
case_name=$4
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
fail() { echo "FAIL: $*"; grep "^\[OSD\]" "$base/out.txt" 2>/dev/null | tail -5; for f in "$base"/out.txt "$base"/err.txt; do [ -f "$f" ] && { echo "--- $f"; tail -20 "$f"; }; done; exit 1; }
export SDL_NO_SIGNAL_HANDLERS=1 MORVEX_NO_MESSAGE_BOXES=1
unset MORVEX_BASE_FOLDER

setup() {  # setup [with-roms] [config lines...]
  mkdir -p "$base/MorvexData/ROM_Files"
  cp "$program" "$base/morvex"
  if [ "$1" = roms ]; then cp "$roms"/basic.bin "$roms"/kernal.bin "$roms"/chargen.bin "$base/MorvexData/ROM_Files/"; fi
  shift
  : >"$base/MorvexData/Morvex.cfg"
  for line in "FULLSCREEN=0" "MAIN_WINDOW_XPOS=0" "MAIN_WINDOW_YPOS=0" "MAIN_WINDOW_WIDTH=640" \
              "MAIN_WINDOW_HEIGHT=480" "$@"; do
    printf '%s\r\n' "$line" >>"$base/MorvexData/Morvex.cfg"
  done
}

# Starts the program in the background (inside the current X display or video driver); with
# program_preload set, that library is preloaded into the program alone.
start() {
  (cd "$base" && if [ -n "${program_preload:-}" ]; then export LD_PRELOAD=$program_preload; fi
   exec ./morvex "$@" >"$base/out.txt" 2>"$base/err.txt") &
  pid=$!
}
# Waits at most $1 seconds for the program to end; sets rc (124 on timeout, the program is then killed).
finish() {
  local i
  for ((i = 0; i < $1 * 10; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid"; wait "$pid"; rc=124; else wait "$pid"; rc=$?; fi
}
wait_for_line() {  # wait_for_line pattern seconds
  local i
  for ((i = 0; i < $2 * 10; i++)); do grep -q "$1" "$base/out.txt" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

# Starts a PulseAudio server of the test's own with a null sink, runs the program on it until a window
# capture, then quits it with SIGINT and expects exit code 0.
run_on_null_sink() {
  export XDG_RUNTIME_DIR="$base/runtime" HOME="$base/home"
  mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
  chmod 700 "$XDG_RUNTIME_DIR"
  pulseaudio --daemonize=yes --exit-idle-time=-1 -n --load="module-null-sink sink_name=morvex_null" \
    --load="module-native-protocol-unix" 2>/dev/null || { echo "SKIPPED: pulseaudio did not start"; exit 77; }
  trap 'pactl exit 2>/dev/null; rm -rf "$base"' EXIT
  SDL_VIDEODRIVER=offscreen MORVEX_CAPTURE="60:$base/audio.png" start
  wait_for_line "Window captured" 90 || fail "no capture"
  kill -INT "$pid"
  finish 20
  [ "$rc" = 0 ] || fail "exit code $rc"
}

# Switches the X server's key auto-repeat off. Only while the program is connected: the X server of
# xvfb-run starts afresh (auto-repeat on) whenever its last client leaves, so a switch made before the
# program starts is gone by the time it reads keys, and a key xdotool holds past the repeat delay on a
# loaded machine comes again.
no_repeat() { "$MORVEX_NO_REPEAT_TOOL" || fail "auto-repeat not switched off"; }

# The menus and hotkeys through the window: keys held as a user holds them, the texts drawn in a frame
# read back through MORVEX_TEXT_CAPTURE (SIGUSR1 asks for the next frame's texts and a window capture).
start_ui() {  # start_ui [program arguments...]
  command -v xdotool >/dev/null || { echo "SKIPPED: xdotool missing"; exit 77; }
  # Hotkeys act on every key-down, auto-repeats too: the X server repeats none here.
  [ -x "${MORVEX_NO_REPEAT_TOOL:-}" ] || { echo "SKIPPED: the auto-repeat switch is missing"; exit 77; }
  MORVEX_TEXT_CAPTURE="$base/text.txt" MORVEX_CAPTURE="100:$base/started.png" start "$@"
  wait_for_line "Window captured" 90 || fail "no start"
  win=$(xdotool search --name '^Morvex$' | head -1)
  [ -n "$win" ] || fail "window not found"
  no_repeat
  xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
}
key() { xdotool keydown "$1"; sleep 0.2; xdotool keyup "$1"; sleep 0.4; }
keys() { local k; for k in "$@"; do key "$k"; done; }
tap() { xdotool key "$1"; sleep 0.5; }  # a press and release at once
with() {  # with <modifiers...> -- <key>: modifiers held around one key
  local mods=()
  while [ "$1" != "--" ]; do mods+=("$1"); shift; done
  shift
  local m
  for m in "${mods[@]}"; do xdotool keydown "$m"; sleep 0.2; done
  key "$1"
  for m in "${mods[@]}"; do xdotool keyup "$m"; sleep 0.2; done
  sleep 0.3
}
snap() {  # snap <name>: the texts of the next frame into $base/<name>.txt (and the window's picture)
  rm -f "$base/text.txt.png"
  kill -USR1 "$pid"
  local i
  for ((i = 0; i < 100; i++)); do [ -s "$base/text.txt.png" ] && break; sleep 0.1; done
  [ -s "$base/text.txt.png" ] || fail "no text capture ($1)"
  cp "$base/text.txt" "$base/$1.txt"
  cp "$base/text.txt.png" "$base/$1.png"
  if [ -n "${MORVEX_ARTIFACT_DIR:-}" ]; then mkdir -p "$MORVEX_ARTIFACT_DIR"; cp "$base/$1.png" "$base/$1.txt" "$MORVEX_ARTIFACT_DIR/"; fi
}
snap_halted() {  # snap_halted <name>: snaps until the debugger shows the machine halted (a traced run takes a while)
  local i
  for ((i = 0; i < 30; i++)); do
    snap "$1"
    grep -q -P '\tHalted$' "$base/$1.txt" && return 0
    sleep 0.5
  done
  fail "$1: the machine never halted"
}
drawn() { grep -q -F "$2" "$base/$1.txt" || fail "$1: \"$2\" not drawn: $(cut -f2 "$base/$1.txt" | tr '\n' '|')"; }
# The highlighted menu line is drawn last in white over its panel-coloured copy.
highlighted() { grep -q -F "$(printf '1.000 1.000 1.000 1.000\t%s' "$2")" "$base/$1.txt" || fail "$1: \"$2\" not highlighted"; }
# A key's effect shows in a frame drawn after the window system has handed the key over, which on a
# loaded machine can be later than the next frame: these snap until the frame shows the state looked
# for (20 s at most, so that a case fails with its message well within its time limit), without pressing
# anything again.
snap_until() {  # snap_until <name> <text>: until the text is drawn
  local end=$((SECONDS + 20))
  while :; do
    snap "$1"
    grep -q -F "$2" "$base/$1.txt" && return 0
    ((SECONDS < end)) || break
    sleep 0.5
  done
  fail "$1: \"$2\" never drawn: $(cut -f2 "$base/$1.txt" | tr '\n' '|')"
}
snap_until_highlighted() {  # snap_until_highlighted <name> <menu line>
  snap_until "$1" "$(printf '1.000 1.000 1.000 1.000\t%s' "$2")"
}
snap_until_gone() {  # snap_until_gone <name> <text>: until the text is no longer drawn
  local end=$((SECONDS + 20))
  while :; do
    snap "$1"
    grep -q -F "$2" "$base/$1.txt" || return 0
    ((SECONDS < end)) || break
    sleep 0.5
  done
  fail "$1: \"$2\" still drawn"
}
# Moves the menu's highlight down to a line (a snap after each step; at most one round of 12).
select_line() {
  local i
  for ((i = 0; i < 12; i++)); do
    snap select
    grep -q -F "$(printf '1.000 1.000 1.000 1.000\t%s' "$1")" "$base/select.txt" && return 0
    key Down
  done
  fail "\"$1\" never highlighted"
}
# Waits at most $3 seconds until more than $2 lines of the output match $1.
wait_for_count() {  # wait_for_count pattern count seconds
  local i
  for ((i = 0; i < $3 * 10; i++)); do [ "$(grep -c "$1" "$base/out.txt")" -gt "$2" ] && return 0; sleep 0.1; done
  return 1
}
# The entries of a folder that $base/before.txt (its earlier listing) lacks, into $base/new.txt.
new_entries() { ls "$1" | sort | comm -13 "$base/before.txt" - >"$base/new.txt"; }
# Brings the menu to the RECORDING MENU or its RECORDING SETTINGS, from wherever it stands (closed, the
# root, the other level), looking after each key: a loaded host's window system may drop a key or
# deliver it twice.
goto_level() {  # goto_level "RECORDING MENU" | "RECORDING SETTINGS"
  local i
  for ((i = 0; i < 12; i++)); do
    snap nav
    cut -f2 "$base/nav.txt" >"$base/nav-lines.txt"
    if grep -q -x -F "$1" "$base/nav-lines.txt"; then
      return 0
    elif grep -q -x -F "RECORDING SETTINGS" "$base/nav-lines.txt"; then
      key BackSpace
    elif grep -q -x -F "RECORDING MENU" "$base/nav-lines.txt"; then
      select_line "RECORD SETTINGS d"
      key Return
    elif grep -q -x -F "MAIN MENU" "$base/nav-lines.txt"; then
      select_line "RECORDING MENU d"
      key Return
    else
      key Escape
    fi
  done
  fail "the menu never reached \"$1\""
}
cycle() {  # cycle <line prefix> <value>: RETURN on the settings' line until it shows the value
  local i
  for ((i = 0; i < 12; i++)); do
    goto_level "RECORDING SETTINGS"
    select_line "$1"
    grep -q -F "$(printf '1.000 1.000 1.000 1.000\t%s%s' "$1" "$2")" "$base/select.txt" && return 0
    key Return
  done
  fail "\"$1\" never became \"$2\""
}
# A toggle key pressed until its last message is the state wanted (a loaded host's window system may
# deliver a press twice).
toggle_to() {  # toggle_to <message prefix> <message> <modifiers...> -- <key>
  local prefix=$1 wanted=$2 i count
  shift 2
  for ((i = 0; i < 3; i++)); do
    count=$(grep -c "^\[OSD\] $prefix" "$base/out.txt")
    with "$@"
    wait_for_count "^\[OSD\] $prefix" "$count" 5
    sleep 0.5
    [ "$(grep "^\[OSD\] $prefix" "$base/out.txt" | tail -1)" = "[OSD] $wanted" ] && return 0
  done
  fail "\"$wanted\" never shown"
}
osd() { wait_for_line "^\[OSD\] $1\$" 5 || fail "no message \"$1\""; }
# Clicks the on-screen key at a centre given in keyboard units (the window is 640 x 480).
click_key() {
  local x y
  x=$(awk -v k="$1" 'BEGIN { u = 0.9 * 640 * 0.265 * 0.2; printf "%d", 0.05 * 640 + k * u }')
  y=$(awk -v k="$2" 'BEGIN { u = 0.9 * 640 * 0.265 * 0.2; printf "%d", 480 - 0.05 * 640 - 5 * u + k * u }')
  # A move just before each click: the cursor hides (and clicks type nothing) 3 s after the last move.
  xdotool mousemove --window "$win" $((x - 2)) "$y"; sleep 0.1
  xdotool mousemove --window "$win" "$x" "$y"; sleep 0.2
  xdotool click 1; sleep 1.2
}

# ---- The display and the frame loop's pacing ----
# A display whose swaps wait for its refresh: the preloaded test display (tests/host/display) at $1 Hz.
blocking_display() {  # blocking_display <hz>
  [ -f "${MORVEX_BLOCKING_DISPLAY:-}" ] || { echo "SKIPPED: the test display library is missing"; exit 77; }
  program_preload=$MORVEX_BLOCKING_DISPLAY
  export MORVEX_TEST_DISPLAY_HZ=$1 MORVEX_TEST_DISPLAY_LOG="$base/display.txt"
}
window_size() {  # window_size <width> <height>: the window setup wrote (640 x 480) made another size
  sed -i -e "s/^MAIN_WINDOW_WIDTH=640\r\$/MAIN_WINDOW_WIDTH=$1\r/" -e "s/^MAIN_WINDOW_HEIGHT=480\r\$/MAIN_WINDOW_HEIGHT=$2\r/" \
    "$base/MorvexData/Morvex.cfg"
}
# A PulseAudio server of the test's own with a null sink (consumes the sound in real time).
null_sink() {
  command -v pulseaudio >/dev/null || { echo "SKIPPED: pulseaudio missing"; exit 77; }
  export XDG_RUNTIME_DIR="$base/runtime" HOME="$base/home"
  unset PULSE_SERVER
  mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
  chmod 700 "$XDG_RUNTIME_DIR"
  pulseaudio --daemonize=yes --exit-idle-time=-1 -n --load="module-null-sink sink_name=morvex_null" \
    --load="module-native-protocol-unix" 2>/dev/null || { echo "SKIPPED: pulseaudio did not start"; exit 77; }
  trap 'pactl exit 2>/dev/null; rm -rf "$base"' EXIT
}
# The program's figures of the run so far (SIGUSR2: frames shown, the render loop's real and C64 time,
# the sound taken and the time it streamed over) into $base/figures-<name>.txt as one line of numbers:
# "frames real c64 sound streamed".
figures() {  # figures <name>
  local count i
  count=$(grep -c "^Render loop:" "$base/out.txt")
  kill -USR2 "$pid"
  for ((i = 0; i < 100; i++)); do
    [ "$(grep -c "^Audio output: .* s of machine sound over" "$base/out.txt")" -gt "$count" ] && break
    sleep 0.1
  done
  awk -v n=$((count + 1)) '
    /^Frames shown:/ { f++; if (f == n) { gsub(",", ""); frames = $3 } }
    /^Render loop:/ { l++; if (l == n) { gsub(",", ""); real = $3; c64 = $7 } }
    /^Audio output: .* s of machine sound over/ { a++; if (a == n) { sound = $3; streamed = $9 } }
    END { if (real == "" || sound == "") exit 1; print frames, real, c64, sound, streamed }' "$base/out.txt" \
    >"$base/figures-$1.txt" || fail "no figures ($1)"
}
# The change between two figures: "frames/s C64-per-real sound-per-streamed" over the stretch.
stretch() {  # stretch <first> <second>
  read -r f0 r0 c0 s0 w0 <"$base/figures-$1.txt"
  read -r f1 r1 c1 s1 w1 <"$base/figures-$2.txt"
  awk -v f0="$f0" -v r0="$r0" -v c0="$c0" -v s0="$s0" -v w0="$w0" -v f1="$f1" -v r1="$r1" -v c1="$c1" -v s1="$s1" -v w1="$w1" \
    'BEGIN { printf "%.3f %.4f %.4f %.3f\n", (f1 - f0) / (r1 - r0), (c1 - c0) / (r1 - r0), (s1 - s0) / (w1 - w0), r1 - r0 }'
}
within() {  # within <what> <value> <wanted> <fraction>: fails unless |value / wanted - 1| <= fraction
  awk -v v="$2" -v w="$3" -v f="$4" 'BEGIN { d = v / w - 1; if (d < 0) d = -d; exit !(d <= f) }' ||
    fail "$1: $2, wanted $3 within $(awk -v f="$4" 'BEGIN { print f * 100 }') %"
}
# Timing against real time needs the processor time it measures: on a machine whose runnable threads
# outnumber its cores twice over (other builds and tests), the program's threads wait their turn for
# longer than a frame and no figure says anything about the program. Such a run says SKIPPED (which
# fails scripts/test.sh all the same). The count is the median of ten looks at /proc/stat over 2 s.
quiet_machine() {
  local i counts=() median
  for ((i = 0; i < 10; i++)); do
    counts+=("$(awk '/^procs_running/ { print $2 }' /proc/stat)")
    sleep 0.2
  done
  median=$(printf '%s\n' "${counts[@]}" | sort -n | sed -n 5p)
  if [ "$median" -gt $((2 * $(nproc))) ]; then
    echo "SKIPPED: $median threads runnable on $(nproc) cores: the machine is too busy to time the program against real time"
    exit 77
  fi
}
# Runs the program on the display at READY with a null sink, then measures a stretch of 10 s that starts
# 3 s after the first frames: frames/s, C64 time and the sound against real time in $base/stretch.txt.
paced_run() {  # paced_run <config lines...>
  setup roms "$@"
  window_size 1024 768
  null_sink
  MORVEX_CAPTURE="20:$base/first.png" start
  wait_for_line "Window captured" 90 || fail "no start"
  sleep 3
  figures a
  sleep 10
  figures b
  stretch a b >"$base/stretch.txt"
  echo "stretch: $(cat "$base/stretch.txt") (frames/s, C64 s per s, sound s per s, real s)"
}
# The zoom keys: ALT+PgUp held for about 3 s. ZOOM grows by ZOOM x 0.5 x the frame interval each frame, so
# by e^(0.5 t) over t seconds held (t as the script held the key); the ZOOM written back at exit must
# be within 10 % of that.
zoom_held() {
  start_ui
  local t0 t1
  xdotool keydown Alt_L; sleep 0.3
  t0=$(date +%s.%N)
  xdotool keydown Prior
  sleep 3
  xdotool keyup Prior
  t1=$(date +%s.%N)
  sleep 0.3; xdotool keyup Alt_L
  sleep 0.5
  kill -INT "$pid"
  finish 20
  [ "$rc" = 0 ] || fail "exit code $rc"
  zoom=$(sed -n 's/^ZOOM=\([0-9.]*\)\r$/\1/p' "$base/MorvexData/Morvex.cfg")
  wanted=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", 1.5 * exp(0.5 * (b - a)) }')
  echo "ZOOM $zoom after $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }') s held, wanted $wanted"
  within "ZOOM after ALT+PgUp" "${zoom:-0}" "$wanted" 0.10
}

case "$case_name" in
  help)
    setup roms
    out=$(cd "$base" && timeout 10 ./morvex --help 2>&1)
    rc=$?
    [ "$rc" = 255 ] || fail "--help exit code $rc, expected 255 (-1)"
    [ "$out" = "inputfile.prg .d64 .g64 .tap .crt .sid" ] || fail "help text: $out"
    ;;
  missing-rom)
    setup roms
    rm "$base/MorvexData/ROM_Files/chargen.bin"
    (cd "$base" && DISPLAY= timeout 10 ./morvex >"$base/out.txt" 2>"$base/err.txt")
    rc=$?
    [ "$rc" = 1 ] || fail "exit code $rc, expected 1"
    grep -q "^Error on loading ROM files.$" "$base/err.txt" || fail "no message on stderr"
    grep -q "  '$base/MorvexData/ROM_Files/chargen.bin' (4K)" "$base/err.txt" || fail "chargen.bin not listed"
    grep -q "1541.bin' (16K, optional)" "$base/err.txt" || fail "1541.bin not listed"
    ;;
  ready-and-close)
    # Starts, shows READY through the CRT pipeline (read back by the program), closes like a window
    # manager's close button: exit 0 and the configuration written back.
    command -v xprop >/dev/null || { echo "SKIPPED: xprop missing"; exit 77; }
    setup roms "VSYNC=0"
    MORVEX_CAPTURE="150:$base/ready.png" start
    wait_for_line "Window captured" 60 || fail "no capture"
    # The window carries the program's 64 x 64 icon. (xprop's whole answer is read first: with pipefail a
    # reader that stops early would fail the pipe by xprop's SIGPIPE.)
    icon=$(xprop -name Morvex _NET_WM_ICON 2>&1)
    grep -q 'Icon (64 x 64)' <<<"$icon" || fail "the window has no icon: ${icon%%$'\n'*}"
    "$closer" Morvex || fail "window not found"
    finish 20
    [ "$rc" = 0 ] || fail "exit code $rc after closing"
    grep -q $'^MAIN_WINDOW_WIDTH=640\r$' "$base/MorvexData/Morvex.cfg" || fail "window width not written back"
    grep -q $'^DEBUG_CART_ENABLED=0\r$' "$base/MorvexData/Morvex.cfg" || fail "configuration not written"
    [ "$(stat -c %s "$base/ready.png")" -gt 5000 ] || fail "capture too small"
    if [ -n "${MORVEX_ARTIFACT_DIR:-}" ]; then mkdir -p "$MORVEX_ARTIFACT_DIR"; cp "$base/ready.png" "$MORVEX_ARTIFACT_DIR/"; fi
    ;;
  typed-keys)
    # Keys typed on the X keyboard reach the C64: POKE 55295,42 writes the debug cartridge's register.
    command -v xdotool >/dev/null || { echo "SKIPPED: xdotool missing"; exit 77; }
    # The capture after 150 frames (3 s of C64 time) marks that the C64 waits at READY for input.
    # The picture without the CRT passes: the frame rate stays up on a loaded machine.
    setup roms "DEBUG_CART_ENABLED=1" "ENABLE_CRT_EMULATION=0" "SHOW_CRT_MONITOR=0"
    MORVEX_CAPTURE="150:$base/before_typing.png" start
    wait_for_line "Window captured" 90 || fail "no capture"
    win=$(xdotool search --name '^Morvex$' | head -1)
    [ -n "$win" ] || fail "window not found"
    xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
    # Each key is held and released for a while: on a loaded machine a frame may take 150 ms, and a key
    # must stay down over at least one scan of the KERNAL in emulated time. A key counts as released two
    # displayed frames after its key-up; the next key comes later, or the KERNAL sees both held at once.
    for key in p o k e space 5 5 2 9 5 comma 4 2 Return; do
      xdotool keydown "$key"; sleep 0.4; xdotool keyup "$key"; sleep 0.8
    done
    finish 60
    [ "$rc" = 42 ] || fail "exit code $rc, expected 42"
    ;;
  xdotool-typing)
    # A line typed by xdotool as a user types it (a key every 60 ms, each held for a moment only, SHIFT let
    # go before the key it shifts) with the CRT and its monitor frame on, where frames come slowly: the
    # C64 gets every key, '"' and '$' shifted, and SHIFT is up afterwards. Three times.
    command -v xdotool >/dev/null || { echo "SKIPPED: xdotool missing"; exit 77; }
    setup roms "ENABLE_CRT_EMULATION=1" "SHOW_CRT_MONITOR=1"
    MORVEX_SCREEN_TEXT="$base/screen.txt" MORVEX_CAPTURE="150:$base/before_typing.png" start
    wait_for_line "Window captured" 90 || fail "no capture"
    win=$(xdotool search --name '^Morvex$' | head -1)
    [ -n "$win" ] || fail "window not found"
    xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
    for round in 1 2 3; do
      xdotool type --delay 60 'load"$",8'
      xdotool key Return
      sleep 4
    done
    "$closer" Morvex || fail "window not found"
    finish 30
    [ "$rc" = 0 ] || fail "exit code $rc after closing"
    [ -f "$base/screen.txt" ] || fail "no screen text"
    lines=$(grep -c '^LOAD"\$",8$' "$base/screen.txt")
    [ "$lines" = 3 ] || fail "$lines lines typed exactly: $(cat "$base/screen.txt")"
    grep -q '^SHIFT up$' "$base/screen.txt" || fail "SHIFT still down"
    ;;
  exit-state)
    # Text typed with xdotool, then the window closed: the state saved at exit holds the machine, and a
    # headless machine that loads it shows the typed line on its screen.
    command -v xdotool >/dev/null || { echo "SKIPPED: xdotool missing"; exit 77; }
    [ -x "${MORVEX_STATE_TEXT_TOOL:-}" ] || fail "MORVEX_STATE_TEXT_TOOL not set"
    setup roms "ENABLE_CRT_EMULATION=0" "SHOW_CRT_MONITOR=0"
    MORVEX_CAPTURE="150:$base/before_typing.png" start
    wait_for_line "Window captured" 90 || fail "no capture"
    win=$(xdotool search --name '^Morvex$' | head -1)
    [ -n "$win" ] || fail "window not found"
    xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
    for key in s a v e d 4 2; do  # no SPACE: the KERNAL repeats it while held
      xdotool keydown "$key"; sleep 0.4; xdotool keyup "$key"; sleep 0.8
    done
    sleep 1
    "$closer" Morvex || fail "window not found"
    finish 30
    [ "$rc" = 0 ] || fail "exit code $rc after closing"
    state="$base/MorvexData/Morvex.MorvexState"
    [ -f "$state" ] || fail "no state saved at exit"
    "$MORVEX_STATE_TEXT_TOOL" "$roms" "$state" >"$base/screen.txt" || fail "the state saved at exit is refused"
    grep -q '^SAVED42$' "$base/screen.txt" || fail "typed text not in the state: $(cat "$base/screen.txt")"
    ;;
  clipboard-typing)
    # Text copied by another X program is typed into the C64 with left ALT + INSERT: the render/UI thread
    # fetches the clipboard through the main thread. POKE 55295,42 ends the program with 42.
    command -v xdotool >/dev/null || { echo "SKIPPED: xdotool missing"; exit 77; }
    setup roms "DEBUG_CART_ENABLED=1"
    "$MORVEX_CLIPBOARD_TOOL" $'poke 55295,42\n' 120 >"$base/clipboard.txt" &
    owner=$!
    for ((i = 0; i < 50; i++)); do grep -q ready "$base/clipboard.txt" && break; sleep 0.1; done
    grep -q ready "$base/clipboard.txt" || fail "clipboard not taken"
    MORVEX_CAPTURE="150:$base/before_paste.png" start
    wait_for_line "Window captured" 90 || fail "no capture"
    win=$(xdotool search --name '^Morvex$' | head -1)
    [ -n "$win" ] || fail "window not found"
    xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
    xdotool keydown Alt_L; sleep 0.4; xdotool keydown Insert; sleep 0.4; xdotool keyup Insert; sleep 0.4
    xdotool keyup Alt_L
    finish 60
    kill "$owner" 2>/dev/null
    grep -q '^Auto typing clipboard text...$' "$base/out.txt" || fail "ALT+INSERT not taken"
    [ "$rc" = 42 ] || fail "exit code $rc, expected 42"
    ;;
  debug-cart-kernal)
    # A KERNAL whose reset code writes $2A to $D7FF ends the program with 42.
    setup roms "DEBUG_CART_ENABLED=1"
    kernal="$base/MorvexData/ROM_Files/kernal.bin"
    reset=$(od -An -tu2 -j 8188 -N 2 "$kernal" | tr -d ' ')
    offset=$((reset - 0xE000))
    printf '\xA9\x2A\x8D\xFF\xD7\x4C'"$(printf '\\x%02X\\x%02X' $((reset + 5 & 255)) $((reset + 5 >> 8)))" |
      dd of="$kernal" bs=1 seek="$offset" conv=notrunc status=none
    start
    finish 60
    [ "$rc" = 42 ] || fail "exit code $rc, expected 42"
    ;;
  debug-cart-screenshot)
    # With DEBUG_CART_SCREENSHOT the final picture is saved before the program ends with the result. A stub
    # reset routine blanks the screen, sets the border to red, waits for three frames and reports; the
    # picture is the whole 416 x 288 frame in that one colour, named after the result. Result 0 names it
    # after the medium alone ("Morvex" while none is loaded).
    command -v identify >/dev/null || { echo "SKIPPED: ImageMagick's identify missing"; exit 77; }
    for result in 2A 00; do
      rm -rf "$base/MorvexData"
      setup roms "DEBUG_CART_ENABLED=1" "DEBUG_CART_SCREENSHOT=1"
      kernal="$base/MorvexData/ROM_Files/kernal.bin"
      reset=$(od -An -tu2 -j 8188 -N 2 "$kernal" | tr -d ' ')
      offset=$((reset - 0xE000))
      # SEI; LDA #$0B; STA $D011; LDA #$02; STA $D020; LDX #3; f: BIT $D011; BPL f; g: BIT $D011; BMI g;
      # DEX; BNE f; LDA #result; STA $D7FF; h: JMP h
      h=$((reset + 31))
      code='\x78\xA9\x0B\x8D\x11\xD0\xA9\x02\x8D\x20\xD0\xA2\x03'
      code+="\\x2C\\x11\\xD0\\x10\\xFB\\x2C\\x11\\xD0\\x30\\xFB\\xCA\\xD0\\xF3\\xA9\\x$result\\x8D\\xFF\\xD7"
      code+="$(printf '\\x4C\\x%02X\\x%02X' $((h & 255)) $((h >> 8)))"
      printf "$code" | dd of="$kernal" bs=1 seek="$offset" conv=notrunc status=none
      SDL_VIDEODRIVER=offscreen start
      finish 60
      if [ "$result" = 2A ]; then
        [ "$rc" = 42 ] || fail "exit code $rc, expected 42"
        picture="$base/MorvexData/DebugCart_FAILED/Morvex_[ExitCode_\$2a].png"
      else
        [ "$rc" = 0 ] || fail "exit code $rc, expected 0"
        picture="$base/MorvexData/DebugCart_SUCCEEDED/Morvex.png"
      fi
      [ -f "$picture" ] || fail "no screenshot $picture: $(ls -R "$base/MorvexData" | tr '\n' ' ')"
      # ImageMagick reads "[...]" at a name's end as a frame list: it looks at a copy.
      cp "$picture" "$base/picture.png"
      picture="$base/picture.png"
      size=$(identify -format '%w x %h' "$picture") || fail "$picture does not decode"
      [ "$size" = "416 x 288" ] || fail "$picture is $size"
      # The picture the VIC-II draws (384 x 264 from column 16 and line 12; the columns beyond it are outside
      # the chip's pixel output) is the border colour alone.
      convert "$picture" -alpha off -crop 384x264+16+12 +repage "$base/drawn.png"
      picture="$base/drawn.png"
      colours=$(convert "$picture" -unique-colors -format '%w' info:)
      [ "$colours" = 1 ] || fail "$picture has $colours colours"
      mean=$(convert "$picture" -alpha off -format '%[fx:int(255*mean.r)] %[fx:int(255*mean.g)] %[fx:int(255*mean.b)]' info:)
      read -r red green blue <<<"$mean"
      [ "$red" -gt 2 ] && [ "$red" -gt $((green + 40)) ] && [ "$red" -gt $((blue + 40)) ] || fail "$picture is not red: $mean"
    done
    ;;
  offscreen)
    # SDL's offscreen driver: an invisible window, said so on standard output; SIGINT quits normally. The
    # video-file rendering format (3) needs an encoder the program does not have: PNG (1) from the start,
    # and so it is written back.
    setup roms "VIDEO_RENDERING_FILE_FORMAT=3"
    SDL_VIDEODRIVER=offscreen MORVEX_CAPTURE="50:$base/offscreen.png" start
    wait_for_line "Window captured" 60 || fail "no capture"
    grep -q 'Video driver "offscreen": the window is invisible.' "$base/out.txt" || fail "no warning"
    kill -INT "$pid"
    finish 20
    [ "$rc" = 0 ] || fail "exit code $rc after SIGINT"
    grep -q $'^FULLSCREEN=0\r$' "$base/MorvexData/Morvex.cfg" || fail "configuration not written"
    grep -q $'^VIDEO_RENDERING_FILE_FORMAT=1\r$' "$base/MorvexData/Morvex.cfg" ||
      fail "video-file rendering format kept: $(grep VIDEO_RENDERING_FILE_FORMAT "$base/MorvexData/Morvex.cfg")"
    ;;
  config-write-fails)
    # The configuration is written back at exit through a temporary file that replaces Morvex.cfg only
    # once complete: a write that cannot happen (a folder stands where the temporary file goes) is
    # reported, and the old Morvex.cfg stays whole, byte for byte.
    setup roms "VSYNC=0" "SOME_UNKNOWN_KEY=kept only while nothing is written"
    cp "$base/MorvexData/Morvex.cfg" "$base/old.cfg"
    mkdir "$base/MorvexData/Morvex.cfg.tmp"
    SDL_VIDEODRIVER=offscreen MORVEX_CAPTURE="30:$base/cfg.png" start
    wait_for_line "Window captured" 60 || fail "no capture"
    kill -INT "$pid"
    finish 20
    [ "$rc" = 0 ] || fail "exit code $rc after SIGINT"
    grep -q "^Cannot write $base/MorvexData/Morvex.cfg$" "$base/out.txt" || fail "failed write not reported"
    cmp -s "$base/old.cfg" "$base/MorvexData/Morvex.cfg" || fail "Morvex.cfg changed by a failed write"
    ;;
  second-instance)
    # A second instance with a file hands it to the first (same data folder) and ends with 0; one
    # without a file ends with 0 at once; "--help" is answered by the second instance itself.
    setup roms
    SDL_VIDEODRIVER=offscreen MORVEX_CAPTURE="10:$base/first.png" start
    wait_for_line "Window captured" 90 || fail "first instance did not start"
    second=$(cd "$base" && timeout 20 ./morvex "$base/game disk.d64")
    rc=$?
    [ "$rc" = 0 ] || fail "second instance exit code $rc"
    [ "$second" = "\"$base/game disk.d64\" received." ] || fail "reply: $second"
    grep -q "^New file requested: \"$base/game disk.d64\"$" "$base/out.txt" || fail "first instance did not get the file"
    second=$(cd "$base" && timeout 20 ./morvex)
    rc=$?
    [ "$rc" = 0 ] && [ -z "$second" ] || fail "second instance without a file: $rc '$second'"
    second=$(cd "$base" && timeout 20 ./morvex --help)
    [ "$?" = 255 ] && [ "$second" = "inputfile.prg .d64 .g64 .tap .crt .sid" ] || fail "--help via the second instance: $second"
    kill -INT "$pid"
    finish 20
    [ "$rc" = 0 ] || fail "first instance exit code $rc"
    ;;
  audio-null-sink)
    # A PulseAudio server of the test's own with a null sink: the output stream opens on it, and the
    # callback takes the machine's samples from the ring.
    command -v pulseaudio >/dev/null || { echo "SKIPPED: pulseaudio missing"; exit 77; }
    setup roms
    run_on_null_sink
    grep -q 'Audio output device found (default): ' "$base/out.txt" || fail "no default output device listed"
    grep -q 'Sound buffer size in samples: 3632 (79.905 millisecs)' "$base/out.txt" || fail "ring size"
    played=$(sed -n 's/^Audio output: \([0-9]*\) frames played from the machine$/\1/p' "$base/out.txt")
    [ -n "$played" ] && [ "$played" -gt 1000 ] || fail "callback took ${played:-no} frames"
    ;;
  audio-input)
    # With ENABLE_SOUND_INPUT the input stream opens on the test server's default source (the null
    # sink's monitor) and its callback hands the captured frames on.
    command -v pulseaudio >/dev/null || { echo "SKIPPED: pulseaudio missing"; exit 77; }
    setup roms "ENABLE_SOUND_INPUT=1"
    run_on_null_sink
    grep -q 'Audio input device found (default): ' "$base/out.txt" || fail "no default input device listed"
    captured=$(sed -n 's/^Audio input: \([0-9]*\) frames captured$/\1/p' "$base/out.txt")
    [ -n "$captured" ] && [ "$captured" -gt 1000 ] || fail "input callback took ${captured:-no} frames"
    ;;
  audio-none)
    # No sound server and no sound card: the program says so and runs silent.
    setup roms
    export PULSE_SERVER=unix:/nonexistent ALSA_CONFIG_PATH=/dev/null
    SDL_VIDEODRIVER=offscreen MORVEX_CAPTURE="30:$base/silent.png" start
    wait_for_line "Window captured" 90 || fail "no capture"
    kill -INT "$pid"
    finish 20
    [ "$rc" = 0 ] || fail "exit code $rc"
    grep -q 'No audio output device: running silent.' "$base/out.txt" || fail "silence not reported"
    ;;
  render-loop-figures)
    # The figures at exit count C64 time from the render loop's start: a second run in the same folder
    # loads the first run's state (its cycles are not C64 time of this run), and C64 time stays near the
    # loop's real time.
    setup roms
    for run in 1 2; do
      SDL_VIDEODRIVER=offscreen MORVEX_CAPTURE="30:$base/run$run.png" start
      wait_for_line "Window captured" 90 || fail "run $run did not start"
      sleep 4
      kill -INT "$pid"
      finish 20
      [ "$rc" = 0 ] || fail "run $run: exit code $rc"
    done
    grep -q "^State loaded (no cartridge inserted)$" "$base/out.txt" || fail "the second run loaded no state"
    read -r loop c64 <<<"$(sed -n 's/^Render loop: \([0-9.]*\) s, [0-9.]* frames\/s, \([0-9.]*\) s of C64 time$/\1 \2/p' "$base/out.txt")"
    echo "second run: $loop s, $c64 s of C64 time"
    [ -n "$loop" ] || fail "no figures at exit"
    awk -v l="$loop" -v c="$c64" 'BEGIN { exit !(c <= 1.1 * l + 0.1 && c >= 0.5 * l) }' ||
      fail "second run: $c64 s of C64 time in $loop s"
    ;;
  vsync-50|vsync-60|vsync-144)
    # The default settings (VSync with frame-rate interpolation) on a display that honours VSync: the
    # swaps pace the loop, frames are shown at the display's rate, C64 time follows real time and the
    # sound keeps up with the sound card (each within 2 %; frames within 10 %: a loaded machine misses
    # a refresh now and then).
    hz=${case_name#vsync-}
    quiet_machine
    blocking_display "$hz"
    paced_run "VSYNC=1" "FRAMERATE_INTERPOLATION=1"
    read -r fps speed sound _ <"$base/stretch.txt"
    within "C64 seconds per real second" "$speed" 1 0.02
    within "frames shown per second" "$fps" "$hz" 0.10
    within "sound seconds per second streamed" "$sound" 1 0.02
    kill -INT "$pid"
    finish 20
    [ "$rc" = 0 ] || fail "exit code $rc"
    grep -q "^swaps [0-9]* waited [1-9]" "$base/display.txt" || fail "the swaps never waited: $(cat "$base/display.txt" 2>/dev/null)"
    ;;
  vsync-speeds)
    # The slow and the fast speed (ALT+F1, ALT+F3) with VSync and interpolation on a 60 Hz display: the
    # C64 at 0.5 and 2 times real time (within 3 %), the sound still within 2 % of real time.
    quiet_machine
    blocking_display 60
    setup roms "VSYNC=1" "FRAMERATE_INTERPOLATION=1"
    window_size 1024 768
    null_sink
    start_ui
    for speed in "F1 SLOW MOTION 0.5" "F3 FAST FORWARD 2"; do
      wanted=${speed##* }
      banner=${speed#* }; banner=${banner% *}
      key=${speed%% *}
      with Alt_L -- "$key"
      snap_until "speed-$key" "$banner"
      sleep 2
      figures "$key-a"
      sleep 10
      figures "$key-b"
      stretch "$key-a" "$key-b" >"$base/stretch.txt"
      echo "$banner: $(cat "$base/stretch.txt") (frames/s, C64 s per s, sound s per s, real s)"
      read -r fps rate sound _ <"$base/stretch.txt"
      within "$banner: C64 seconds per real second" "$rate" "$wanted" 0.03
      within "$banner: sound seconds per second streamed" "$sound" 1 0.02
    done
    kill -INT "$pid"
    finish 20
    [ "$rc" = 0 ] || fail "exit code $rc"
    ;;
  zoom-vsync)
    # ALT+PgUp zooms the CRT monitor at its rate on a 60 Hz display that honours VSync.
    blocking_display 60
    setup roms "VSYNC=1" "FRAMERATE_INTERPOLATION=1" "SHOW_CRT_MONITOR=1" "ENABLE_CRT_EMULATION=1" "ZOOM=1.5"
    zoom_held
    ;;
  zoom-clock)
    # The same on Xvfb's display, whose swaps never wait: the loop paces itself by the clock.
    setup roms "VSYNC=1" "FRAMERATE_INTERPOLATION=1" "SHOW_CRT_MONITOR=1" "ENABLE_CRT_EMULATION=1" "ZOOM=1.5"
    zoom_held
    ;;
  display-no-gl)
    # A display without a usable OpenGL context: the program says so, naming the display, and ends with
    # its own exit code (3), not the missing ROM's.
    blocking_display 60
    export MORVEX_TEST_NO_GL_CONTEXT=1
    setup roms
    start
    finish 60
    [ "$rc" = 3 ] || fail "exit code $rc, expected 3"
    grep -q "^Morvex cannot draw on the display (.*DISPLAY \"$DISPLAY\")" "$base/err.txt" || fail "no message naming the display"
    grep -q "Cannot create an OpenGL context: the test display offers no OpenGL context" "$base/err.txt" ||
      fail "the context's problem not said"
    ;;
  display-none)
    # No display to open a window on, and a video driver without OpenGL (SDL's dummy driver): each said,
    # naming the display, with the display's exit code (3), not the missing ROM's (1).
    setup roms
    (cd "$base" && SDL_VIDEODRIVER=x11 DISPLAY=:7999 timeout 20 ./morvex >"$base/out.txt" 2>"$base/err.txt")
    rc=$?
    [ "$rc" = 3 ] || fail "no display: exit code $rc, expected 3"
    grep -q '^Cannot open the display (video driver "x11", DISPLAY ":7999"): ' "$base/err.txt" || fail "no display: no message"
    (cd "$base" && SDL_VIDEODRIVER=dummy timeout 20 ./morvex >"$base/out.txt" 2>"$base/err.txt")
    rc=$?
    [ "$rc" = 3 ] || fail "no OpenGL in the video driver: exit code $rc, expected 3"
    grep -q '^Cannot create an OpenGL window on the display (video driver "dummy", DISPLAY "'"$DISPLAY"'"): ' "$base/err.txt" ||
      fail "no OpenGL in the video driver: no message"
    ;;
  menu)
    # ESC opens the main menu with RESUME highlighted; RETURN enters EMULATION MENU and BACKSPACE comes
    # back to it; "Pause emulation" in the SPEED MENU pauses.
    setup roms "ENABLE_CRT_EMULATION=0" "SHOW_CRT_MONITOR=0"
    start_ui
    key Escape
    snap_until menu-open "MAIN MENU"
    highlighted menu-open "c RESUME"
    select_line "EMULATION MENU d"
    key Return
    snap_until emulation-menu "EMULATION MENU"
    highlighted emulation-menu "c BACK"
    key BackSpace
    snap_until_highlighted back-at-root "EMULATION MENU d"
    key Return
    select_line "SPEED MENU d"
    key Return
    select_line "PAUSE EMULATION"
    key Return
    snap_until paused "PAUSED"
    drawn paused "SPEED MENU"
    highlighted paused "CONTINUE EMULATION"
    with Alt_L -- F4
    finish 20
    [ "$rc" = 0 ] || fail "exit code $rc after ALT+F4"
    ;;
  screenshots)
    # Two program runs, ALT+S in each quality once with the formats in turn (switched through the menu's
    # RECORD SETTINGS between shots), read by ImageMagick. Plain: the PAL picture (BMP), the whole frame
    # (ALT+F8, PNG), the NTSC picture (ALT+CTRL+V, JPEG), then a Screenshots "folder" that is a file gives
    # "Cannot save screenshot". CRT: 2X to 16X, standing upright (the READY screen's text is in the upper
    # part); two quick requests at 8X write one file.
    command -v identify >/dev/null || { echo "SKIPPED: ImageMagick's identify missing"; exit 77; }
    shots="$base/MorvexData/Screenshots"
    short=(Plain "CRT(2X)" "CRT(4X)" "CRT(8X)" "CRT(16X)")
    shoot() {  # shoot <quality> <size> <type> [twice]: ALT+S, the new files checked
      local file got jpeg top bottom count saved i
      ls "$shots" 2>/dev/null | sort >"$base/before.txt"
      count=$(grep -c '^Saving screenshot...$' "$base/out.txt")
      saved=$(grep -c '^Screenshot saved to file' "$base/out.txt")
      for ((i = 0; i < 3; i++)); do
        if [ "${4:-}" = twice ]; then
          # The second press comes while the first picture is still being encoded and written.
          xdotool keydown Alt_L; sleep 0.2; xdotool key s; sleep 0.3; xdotool key s; sleep 0.2; xdotool keyup Alt_L
        else
          with Alt_L -- s
        fi
        wait_for_count '^Saving screenshot...$' "$count" 10 && break  # else the press was lost: again
      done
      wait_for_count '^Screenshot saved to file' "$saved" 120 || fail "quality $1: no screenshot"
      sleep 1
      # The second request comes while the first is written: refused, no second "Saving", one file.
      if [ "${4:-}" = twice ]; then
        [ "$(grep -c '^Saving screenshot...$' "$base/out.txt")" = $((count + 1)) ] || fail "a refused request was taken"
      fi
      new_entries "$shots"
      [ -s "$base/new.txt" ] || fail "quality $1: no new file"
      # (One press that the window system delivers twice makes two files: each is checked.)
      while read -r name; do
        file="$shots/$name"
        grep -q -F "Screenshot saved to file \"$file\"" "$base/out.txt" || fail "the path printed is not $file"
        case "$file" in */Morvex_20*_"${short[$1]}".*) ;; *) fail "name $file" ;; esac
        cp "$file" "$base/shot"
        got=$(identify -format '%wx%h %m' "$base/shot") || fail "$file does not decode"
        [ "$got" = "$2 $3" ] || fail "quality $1: $got, expected $2 $3"
        if [ "$3" = JPEG ]; then
          jpeg=$(identify -format '%[jpeg:sampling-factor] %Q' "$base/shot")
          [ "$jpeg" = "1x1,1x1,1x1 87" ] || fail "JPEG sampling and quality: $jpeg"
        fi
        if [ "$1" != 0 ]; then
          # Looked at in a small copy (the 16X picture has 30 million pixels).
          convert "$base/shot" -sample 416x -alpha off "$base/small.png"
          top=$(convert "$base/small.png" -gravity North -crop 100%x20%+0+0 +repage -colorspace Gray -format '%[fx:mean]' info:)
          bottom=$(convert "$base/small.png" -gravity South -crop 100%x20%+0+0 +repage -colorspace Gray -format '%[fx:mean]' info:)
          awk -v t="$top" -v b="$bottom" 'BEGIN { exit !(t > b + 0.005) }' || fail "quality $1 upside down? top $top, bottom $bottom"
        fi
      done <"$base/new.txt"
      echo "quality $1: $(wc -l <"$base/new.txt") file(s) $got checked after ${SECONDS} s"
    }
    # The plain pictures.
    setup roms "SCREENSHOT_QUALITY=0" "SCREENSHOT_FILE_FORMAT=0" "JPEG_QUALITY=87" "ENABLE_CRT_EMULATION=0" "SHOW_CRT_MONITOR=0"
    start_ui
    shoot 0 384x264 BMP3
    toggle_to "VIC-II [a-z]* video size" "VIC-II full video size" Alt_L -- F8
    cycle "SCREENSHOT FILE FORMAT: " PNG
    shoot 0 416x288 PNG
    toggle_to "VIC-II [a-z]* video size" "VIC-II normal video size" Alt_L -- F8
    toggle_to "VIC-II 65" "VIC-II 6567R8 (NTSC)" Alt_L Control_L -- v
    cycle "SCREENSHOT FILE FORMAT: " JPEG
    sleep 1
    shoot 0 384x220 JPEG
    # A Screenshots "folder" that is a file: the worker reports the failure.
    rm -rf "$shots"
    : >"$shots"
    with Alt_L -- s
    osd "Cannot save screenshot"
    grep -q "^Cannot save screenshot to file \"$shots/Morvex_.*_Plain.jpg\"" "$base/out.txt" ||
      fail "the failure is not logged with the path"
    with Alt_L -- F4
    finish 20
    [ "$rc" = 0 ] || fail "exit code $rc"
    # The CRT pictures.
    rm -rf "$base/MorvexData" "$base/out.txt" "$base/err.txt"
    setup roms "SCREENSHOT_QUALITY=1" "SCREENSHOT_FILE_FORMAT=2" "JPEG_QUALITY=87"
    start_ui
    shoot 1 832x576 JPEG
    cycle "SCREENSHOT QUALITY: " "CRT NORMAL (4X)"
    cycle "SCREENSHOT FILE FORMAT: " BMP
    shoot 2 1664x1152 BMP3
    cycle "SCREENSHOT QUALITY: " "CRT HIGH (8X)"
    cycle "SCREENSHOT FILE FORMAT: " PNG
    shoot 3 3328x2304 PNG twice
    cycle "SCREENSHOT QUALITY: " "CRT ULTRA (16X)"
    cycle "SCREENSHOT FILE FORMAT: " JPEG
    shoot 4 6656x4608 JPEG
    with Alt_L -- F4
    finish 30
    [ "$rc" = 0 ] || fail "exit code $rc"
    ;;
  renderings)
    # A gameplay recorded through the window (ALT+R, two keys, ALT+R) is rendered with menu item 21: plain
    # PNG twice (gap-free frame files from 0000000001, 384 x 264, an audio.wav as long as the frames within
    # one frame, the end by itself; the two renderings byte for byte the same), then full featured at
    # VIDEO_RENDERING_HEIGHT 288 as JPEG (384 x 288) and as BMP.
    command -v identify >/dev/null || { echo "SKIPPED: ImageMagick's identify missing"; exit 77; }
    setup roms "VIDEO_RENDERING_FILE_FORMAT=1" "VIDEO_RENDERING_FULL_FEATURED=0" "VIDEO_RENDERING_HEIGHT=288" \
      "VIDEO_RENDERING_AUDIO_SAMPLERATE=48000" "ENABLE_CRT_EMULATION=0" "SHOW_CRT_MONITOR=0"
    start_ui
    recording='\(Recording gameplay\.\.\.\|Gameplay recording saved\)'
    toggle_to "$recording" "Recording gameplay..." Alt_L -- r
    keys a b c
    toggle_to "$recording" "Gameplay recording saved" Alt_L -- r
    renders="$base/MorvexData/Renderings"
    rendered=0
    render() {  # render: RETURN on item 21, waits for the end; $folder is the new rendering
      local i started
      ls "$renders" 2>/dev/null | sort >"$base/before.txt"
      started=$(grep -c '^\[OSD\] Rendering gameplay...$' "$base/out.txt")
      for ((i = 0; i < 3; i++)); do
        goto_level "RECORDING MENU"
        select_line "RENDER LAST GAMEPLAY RECORDING"
        key Return
        # A second RETURN on the item would stop the rendering: a loaded host gets 30 s to show it started.
        wait_for_count '^\[OSD\] Rendering gameplay...$' "$started" 30 && break
      done
      wait_for_count '^\[OSD\] End of gameplay render$' "$rendered" 180 || fail "the rendering did not end by itself"
      rendered=$((rendered + 1))
      new_entries "$renders"
      [ "$(wc -l <"$base/new.txt")" = 1 ] || fail "new renderings: $(tr '\n' ' ' <"$base/new.txt")"
      case "$(cat "$base/new.txt")" in Rendering_20[0-9][0-9]-[01][0-9]-[0-3][0-9]_[0-2][0-9]-[0-5][0-9]-[0-5][0-9]_[0-9][0-9][0-9]) ;;
        *) fail "rendering folder name $(cat "$base/new.txt")" ;; esac
      folder="$renders/$(cat "$base/new.txt")"
    }
    check_frames() {  # check_frames <extension> <size> <type>: gap-free, one size, the sound as long
      local count expected data rate channels
      ls "$folder" | grep -v '^audio.wav$' >"$base/frames.txt"
      count=$(wc -l <"$base/frames.txt")
      [ "$count" -ge 20 ] || fail "$folder: $count frame files"
      seq -f "%010g.$1" 1 "$count" | cmp -s - "$base/frames.txt" || fail "$folder: frame files not numbered 1..$count: $(head -3 "$base/frames.txt" | tr '\n' ' ')"
      sizes=$(cd "$folder" && identify -format '%wx%h %m\n' "$(head -1 "$base/frames.txt")" "$(sed -n "$((count / 2))p" "$base/frames.txt")" "$(tail -1 "$base/frames.txt")" | sort -u)
      [ "$sizes" = "$2 $3" ] || fail "$folder: frames are $sizes, expected $2 $3"
      [ -f "$folder/audio.wav" ] || fail "$folder: no audio.wav"
      rate=$(od -An -tu4 -j 24 -N 4 "$folder/audio.wav" | tr -d ' ')
      channels=$(od -An -tu2 -j 22 -N 2 "$folder/audio.wav" | tr -d ' ')
      data=$(od -An -tu4 -j 40 -N 4 "$folder/audio.wav" | tr -d ' ')
      [ "$rate" = 48000 ] || fail "audio.wav rate $rate"
      [ "$(stat -c %s "$folder/audio.wav")" = $((data + 44)) ] || fail "audio.wav: data size $data, file $(stat -c %s "$folder/audio.wav")"
      # PAL: 985248 / (312 x 63) frames a second.
      awk -v d="$data" -v r="$rate" -v c="$channels" -v n="$count" \
        'BEGIN { fps = 985248 / (312 * 63); s = d / (r * c * 2); e = s - n / fps; if (e < 0) e = -e; exit !(e <= 1 / fps) }' ||
        fail "audio.wav: $data bytes at $rate Hz x $channels for $count frames"
      echo "$(basename "$folder"): $count frames $2 $3, audio.wav $data bytes at $rate Hz x $channels"
    }
    render
    check_frames png 384x264 PNG
    first=$folder
    render
    check_frames png 384x264 PNG
    diff -r -q "$first" "$folder" >"$base/diff.txt" || fail "two renderings differ: $(head -3 "$base/diff.txt" | tr '\n' ' ')"
    # Full featured, JPEG then BMP.
    cycle "VIDEO RENDERING QUALITY: " "FULL FEATURED"
    cycle "VIDEO RENDERING FILE FORMAT: " "JPEG + WAV"
    render
    check_frames jpg 384x288 JPEG
    cycle "VIDEO RENDERING FILE FORMAT: " "BMP + WAV"
    render
    check_frames bmp 384x288 BMP3
    with Alt_L -- F4
    finish 30
    [ "$rc" = 0 ] || fail "exit code $rc"
    ;;
  sid-video)
    # A tune of 3 seconds (two SIDs: stereo) rendered with menu item 23, full featured at 288 lines: it ends
    # by itself after its length and the fade of 1 s; the frames are gap-free, the sound exactly 4 s, and
    # the player's yellow texts are in the frames.
    command -v identify >/dev/null || { echo "SKIPPED: ImageMagick's identify missing"; exit 77; }
    music=$(cd "$roms/../media/psid/C64Music" && pwd)
    setup roms "HVSC_C64MUSIC_PATH=$music" "PSID_FILTER_MIN_SECONDS=0" "PSID_PLAYER_AUTO_PLAY_NEXT=0" \
      "PSID_FADEOUT_IN_SECONDS=1" "PSID_RECORDING_REPEAT_TIMES=1" "VIDEO_RENDERING_FILE_FORMAT=1" \
      "VIDEO_RENDERING_FULL_FEATURED=1" "VIDEO_RENDERING_HEIGHT=288" "VIDEO_RENDERING_AUDIO_SAMPLERATE=48000" \
      "ENABLE_CRT_EMULATION=0" "SHOW_CRT_MONITOR=0"
    start_ui "$music/TESTS/Synthetic/psid-v3-load0-cia-ntsc-2sid.sid"
    wait_for_line "Data loaded to RAM" 60 || fail "tune not started"
    sleep 2
    for ((i = 0; i < 3; i++)); do
      goto_level "RECORDING MENU"
      select_line "START RECORDING SID VIDEO"
      key Return
      # A second RETURN on the item would fade the rendering out: a loaded host gets 30 s to show it started.
      wait_for_line '^\[OSD\] Rendering SID video...$' 30 && break
    done
    osd "Rendering SID video..."
    wait_for_line "^Sound recording stopped (" 120 || fail "the SID video did not end by itself"
    osd "Sound recording stopped"
    folder=$(ls -d "$base"/MorvexData/Renderings/Rendering_* | head -1)
    [ -d "$folder" ] || fail "no rendering folder"
    ls "$folder" | grep -v '^audio.wav$' >"$base/frames.txt"
    count=$(wc -l <"$base/frames.txt")
    seq -f "%010g.png" 1 "$count" | cmp -s - "$base/frames.txt" || fail "frame files not numbered 1..$count"
    channels=$(od -An -tu2 -j 22 -N 2 "$folder/audio.wav" | tr -d ' ')
    data=$(od -An -tu4 -j 40 -N 4 "$folder/audio.wav" | tr -d ' ')
    [ "$channels" = 2 ] || fail "audio.wav has $channels channels"
    [ "$data" = $((4 * 48000 * 2 * 2)) ] || fail "audio.wav holds $data bytes, expected 4 s"
    # The frames of 4 s of the tune's video standard, within a frame.
    awk -v n="$count" 'BEGIN { pal = 4 * 985248 / (312 * 63); ntsc = 4 * 1022727 / (263 * 65);
      exit !((n >= pal - 1 && n <= pal + 1) || (n >= ntsc - 1 && n <= ntsc + 1)) }' || fail "$count frames for 4 s"
    middle="$folder/$(sed -n "$((count / 2))p" "$base/frames.txt")"
    [ "$(identify -format '%wx%h' "$middle")" = 384x288 ] || fail "frame size $(identify -format '%wx%h' "$middle")"
    if [ -n "${MORVEX_ARTIFACT_DIR:-}" ]; then mkdir -p "$MORVEX_ARTIFACT_DIR"; cp "$middle" "$MORVEX_ARTIFACT_DIR/sid-video-frame.png"; fi
    yellow=$(convert "$middle" -alpha off -fx '(r - b > 0.3 && g - b > 0.3) ? 1 : 0' -format '%[fx:mean]' info:)
    awk -v y="$yellow" 'BEGIN { exit !(y > 0.002) }' || fail "no player texts in the frame ($yellow yellow)"
    with Alt_L -- F4
    finish 30
    [ "$rc" = 0 ] || fail "exit code $rc"
    ;;
  hotkeys)
    # The hotkeys through the window in one run: each message as its [OSD] line, the others by effect.
    setup roms "ENABLE_CRT_EMULATION=1" "SHOW_CRT_MONITOR=0" "VSYNC=1" "FRAMERATE_INTERPOLATION=1"
    start_ui
    with Alt_L -- F6; osd "VIC-II border hidden"
    with Alt_L -- F7; osd "VIC-II sprites hidden"
    with Alt_L -- i; osd "VIC-II sprite indices shown"
    with Alt_L -- b; osd "VIC-II sprite bounding boxes shown"
    with Alt_L -- l; osd "VIC-II sprite-sprite collision detection disabled"
    with Alt_L -- g; osd "VIC-II sprite-graphics collision detection disabled"
    with Alt_L -- j; osd "Joy port swapping enabled"
    with Alt_L -- k; osd "Surround audio enabled"
    with Alt_L -- 1; osd "SID OSC1 disabled"
    with Alt_L -- 5; osd "SID 2 OSC2 disabled"
    with Alt_L -- f; osd "SID FILTER disabled"
    with Alt_L Control_L -- m; osd "Mouse emulation enabled"
    with Alt_L Control_L -- m; osd "Mouse emulation disabled"
    with Alt_L Control_L -- c; osd "Monochrome monitor"
    with Alt_L -- c; osd "CRT emulation disabled"
    with Alt_L -- F5; osd "VSync disabled"
    with Alt_L -- F2; osd "Normal speed"
    with Alt_L Control_L -- d; osd "DEBUG CART enabled"
    with Alt_L Shift_L -- d; osd "Take screenshot on DEBUG CART event"
    with Alt_L Shift_L -- d; osd "Don't take screenshot on DEBUG CART event"
    with Alt_L Control_L -- v; osd "VIC-II 6567R8 (NTSC)"
    with Alt_L Control_L -- v; osd "VIC-II 6569R3 (PAL)"
    with Alt_L -- m; wait_for_line '^\[OSD\] Tulvan (' 5 || fail "no SID model message"
    with Alt_L -- w
    snap warp
    drawn warp "WARP MODE"
    with Alt_L -- w
    with Alt_L Control_L -- f
    snap fps
    grep -q -P '\t[0-9.]+ FPS, [0-9]+%$' "$base/fps.txt" || fail "no FPS line"
    "$closer" Morvex || fail "window not found"
    finish 20
    [ "$rc" = 0 ] || fail "exit code $rc"
    grep -q $'^ENABLE_CRT_EMULATION=0\r$' "$base/MorvexData/Morvex.cfg" || fail "ALT+C not written back"
    grep -q $'^MONOCHROME_CRT=1\r$' "$base/MorvexData/Morvex.cfg" || fail "ALT+CTRL+C not written back"
    grep -q $'^VSYNC=0\r$' "$base/MorvexData/Morvex.cfg" || fail "ALT+F5 not written back"
    grep -q $'^ENABLE_SURROUND_AUDIO=1\r$' "$base/MorvexData/Morvex.cfg" || fail "ALT+K not written back"
    ;;
  music-player)
    # A tune named on the command line plays with the song database of the collection's test folder: the
    # player's texts over the dimmed picture (read back), PgDn to subtune 3, SPACE stops the time and starts
    # it again, R starts the subtune's time afresh, L writes the playlist line, N requests the next playlist
    # item by its host path; then an RSID with a 2 s song and a 1 s fade asks for the next item at 3 s.
    command -v xdotool >/dev/null || { echo "SKIPPED: xdotool missing"; exit 77; }
    [ -x "${MORVEX_NO_REPEAT_TOOL:-}" ] || { echo "SKIPPED: the auto-repeat switch is missing"; exit 77; }
    music=$(cd "$roms/../media/psid/C64Music" && pwd)
    setup roms "HVSC_C64MUSIC_PATH=$music" "PSID_FILTER_MIN_SECONDS=0" "PSID_PLAYER_AUTO_PLAY_NEXT=1" \
      "ENABLE_CRT_EMULATION=0" "SHOW_CRT_MONITOR=0"
    MORVEX_TEXT_CAPTURE="$base/text.txt" start "$music/TESTS/Synthetic/psid-v2-3songs-raster.sid"
    wait_for_line "Data loaded to RAM from \$1000" 90 || fail "tune not started"
    win=$(xdotool search --name '^Morvex$' | head -1)
    [ -n "$win" ] || fail "window not found"
    no_repeat
    xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
    # The texts fade in during a subtune's first second (and after each restart): snap_until waits for them.
    elapsed() { grep -o 'Elapsed time: [0-9.]*' "$base/$1.txt" | head -1 | cut -d' ' -f3; }
    snap_until playing "PSID V2 playing on"
    drawn playing "Subtune: 2 / 3 (PgDn: Next, PgUp: Prev., R: Restart, Space: Pause/Resume)"
    drawn playing " / 90.500 sec (1:30.500)"
    drawn playing "COMMENT: File-global comment. Each song writes its 0-based number to \$D7FF"
    drawn playing "Auto play enabled, coming up next:"
    key Next
    snap_until next "Subtune: 3 / 3"
    drawn next " / 10.000 sec (0:10)"
    key space
    snap_until paused1 "Elapsed time:"
    sleep 1
    snap_until paused2 "Elapsed time:"
    [ "$(elapsed paused1)" = "$(elapsed paused2)" ] || fail "time runs while paused: $(elapsed paused1) $(elapsed paused2)"
    key space
    # Until the time passes 1.5 s (a loaded host runs the machine slower than real time).
    for ((i = 0; i < 40; i++)); do
      snap_until running "Elapsed time:"
      awk -v a="$(elapsed running)" 'BEGIN { exit !(a >= 1.5) }' && break
      sleep 0.5
    done
    key r
    snap_until restarted "Elapsed time:"
    awk -v a="$(elapsed running)" -v b="$(elapsed restarted)" 'BEGIN { exit !(a >= 1.5 && b < a) }' ||
      fail "R did not start the time afresh: $(elapsed running) then $(elapsed restarted)"
    key l
    osd "Saved to playlist"
    [ "$(cat "$base/MorvexData/Playlists/Morvex.MorvexPlaylist")" = "$(printf '/TESTS/Synthetic/psid-v2-3songs-raster.sid;3;\r')" ] ||
      fail "playlist line: $(od -c "$base/MorvexData/Playlists/Morvex.MorvexPlaylist" | head -3)"
    key n
    wait_for_line "^Loading \"$music/TESTS/" 10 || fail "N requested no playlist item"
    "$closer" Morvex || fail "window not found"
    finish 30
    # The next item after a song of 2 s and a fade of 1 s.
    setup roms "HVSC_C64MUSIC_PATH=$music" "PSID_FILTER_MIN_SECONDS=0" "PSID_PLAYER_AUTO_PLAY_NEXT=1" \
      "PSID_FADEOUT_IN_SECONDS=1" "ENABLE_CRT_EMULATION=0" "SHOW_CRT_MONITOR=0"
    start "$music/TESTS/Synthetic/rsid-v2-irq-2songs.sid"
    wait_for_line "^Next song requested" 90 || fail "no next item"
    at=$(grep -o '^Next song requested (at [0-9.]* of [0-9.]* seconds)' "$base/out.txt" | head -1)
    awk -v a="$(echo "$at" | cut -d' ' -f5)" 'BEGIN { exit !(a >= 3.0 && a < 3.5) }' || fail "$at"
    [ "$(echo "$at" | cut -d' ' -f7)" = 2.000 ] || fail "$at"
    wait_for_line "^Loading \"$music/TESTS/" 10 || fail "the next item was not requested by its host path"
    "$closer" Morvex || fail "window not found"
    finish 30
    ;;
  keyword-prompt)
    # The keyword prompt of the PSID MENU: what is typed into it goes into PSID_FILTER_KEYWORDS, never
    # into the C64 (POKE 55295,42 would end the program with 42); ESC leaves the keywords alone.
    setup roms "DEBUG_CART_ENABLED=1" "ENABLE_CRT_EMULATION=0" "SHOW_CRT_MONITOR=0" "PSID_FILTER_KEYWORDS=old"
    start_ui
    key Escape
    select_line "PSID MENU d"
    key Return
    select_line "ENTER KEYWORDS FOR FILTERING PSID PATHS"
    key Return
    snap_until_highlighted prompt "ENTER KEYWORDS FOR FILTERING PSID PATHS"
    keys BackSpace BackSpace BackSpace
    xdotool type --delay 120 'poke 55295,42'
    key Return
    sleep 2
    keys Return
    xdotool type --delay 120 'xyz'
    key Escape
    sleep 2
    "$closer" Morvex || fail "window not found"
    finish 20
    [ "$rc" = 0 ] || fail "exit code $rc (the prompt's text reached the C64?)"
    grep -q $'^PSID_FILTER_KEYWORDS=poke 55295,42\r$' "$base/MorvexData/Morvex.cfg" ||
      fail "keywords: $(grep PSID_FILTER_KEYWORDS "$base/MorvexData/Morvex.cfg")"
    ;;
  virtual-keyboard)
    # ALT+V shows the on-screen keyboard; clicks on its keys type POKE 55295,42 and RETURN: exit 42.
    setup roms "DEBUG_CART_ENABLED=1" "ENABLE_CRT_EMULATION=0" "SHOW_CRT_MONITOR=0"
    start_ui
    with Alt_L -- v
    snap_until keyboard "RETURN"
    # P O K E space 5 5 2 9 5 , 4 2 RETURN (key centres in units).
    for k in "11.375 1.45" "10.375 1.45" "9.5 2.45" "4.375 1.45" "7.25 4.45" "5.875 0.45" "5.875 0.45" \
             "2.875 0.45" "9.875 0.45" "5.875 0.45" "10.0 3.45" "4.875 0.45" "2.875 0.45" "15.0 2.45"; do
      click_key $k
    done
    finish 60
    [ "$rc" = 42 ] || fail "exit code $rc, expected 42"
    ;;
  text-screens)
    # ALT+0 shows the console, TAB the IEC drives' log after LOAD"$",8; ACKNOWLEDGMENTS shows the about
    # text and ESC brings the menu back.
    setup roms "ENABLE_CRT_EMULATION=0" "SHOW_CRT_MONITOR=0"
    start_ui
    xdotool type --delay 120 'load"$",8'
    key Return
    sleep 4
    with Alt_L -- 0
    snap_until console "[1541] Emulation started."
    key Tab
    snap_until_gone iec "[1541] Emulation started."
    [ "$(wc -l <"$base/iec.txt")" -gt 1 ] || fail "IEC log empty"
    key Tab
    key Escape
    key Escape
    select_line "ACKNOWLEDGMENTS"
    key Return
    snap_until about "Acknowledgments:"
    key Escape
    snap_until menu-again "MAIN MENU"
    "$closer" Morvex || fail "window not found"
    finish 20
    [ "$rc" = 0 ] || fail "exit code $rc"
    ;;
  debugger)
    # The debugger on an own program that waits for SPACE with CIA1's timer flag set: the screens peek
    # $DC0D without clearing it (exit code 42, else 1); stepping, the breakpoint editor and the RAM dump.
    [ -f "${MORVEX_DEBUGGER_PRG:-}" ] || fail "MORVEX_DEBUGGER_PRG not set"
    command -v convert >/dev/null || { echo "SKIPPED: ImageMagick's convert missing"; exit 77; }
    setup roms "DEBUG_CART_ENABLED=1" "ENABLE_CRT_EMULATION=0" "SHOW_CRT_MONITOR=0"
    mkdir -p "$base/MorvexData/IEC_Files"
    cp "$MORVEX_DEBUGGER_PRG" "$base/MorvexData/IEC_Files/cia.prg"
    start_ui
    xdotool type --delay 120 'load"cia",8'
    key Return
    sleep 5
    xdotool type --delay 120 'run'
    key Return
    # Into the debugger once the program waits in its loop at $083a-$0841 (the load may take a while on a
    # loaded machine): until then, in and out again.
    for ((try = 0; try < 30; try++)); do
      sleep 1
      with Alt_L -- End
      snap_halted entered
      drawn entered "SINGLE CYCLE DEBUG MODE"
      grep -q -P '\tRegisters  PC: \$08(3[a-f]|4[01]) ' "$base/entered.txt" && break
      with Alt_L -- End
    done
    grep -q -P '\tRegisters  PC: \$08(3[a-f]|4[01]) ' "$base/entered.txt" || fail "the program never ran"
    # The CIA page in the memory dump and the CIA view, shown for several frames.
    tap g
    xdotool type --delay 150 'dc00'
    tap Return
    tap c
    snap_halted cia
    drawn cia "[M]emory dump of page \$dc"
    drawn cia "[C]IA-1/2 and SID registers"
    cycle() { sed -n 's/^.*\tCycle #\([0-9]*\)$/\1/p' "$base/$1.txt" | tail -1; }
    last_trace() { grep -P '\t *[0-9]+\(\$[0-9a-f]{3}\) +[0-9]+\(\$[0-9a-f]{2}\)' "$base/$1.txt" | tail -1 | cut -f2; }
    before=$(cycle cia)
    [ -n "$before" ] || fail "no cycle count"
    for step in 1 2 3; do
      tap F1
      # (On a loaded machine the key may be taken a few frames later: look again until the count moves.)
      for ((try = 0; try < 10; try++)); do
        snap_halted "f1-$step"
        now=$(cycle "f1-$step")
        [ "$now" != "$before" ] && break
        sleep 0.3
      done
      [ "$now" = $((before + 1)) ] || fail "F1 step $step: cycle $before -> $now"
      before=$now
    done
    tap F2
    snap_halted f2
    last_trace f2 | grep -q ' T0 ' || fail "F2 did not stop on T0: $(last_trace f2)"
    tap F5
    snap_halted f5
    last_trace f5 | grep -q '^311(\$137)  1(\$01) ' || fail "F5 did not stop at cycle 1 of the frame: $(last_trace f5)"
    # The breakpoint editor: UP on the highest digit of $f123 gives $0123; INSERT, DELETE where there is none,
    # the kind stepped to and from DISABLED.
    tap g
    xdotool type --delay 150 'f123'
    tap Return
    snap goto
    tap Return
    snap edit
    tap Up
    snap digit
    drawn digit "[M]emory dump of page \$01"
    tap Return
    tap Insert
    snap inserted
    drawn inserted "Number of breakpoints: 1"
    tap Right
    tap Delete
    snap deleted
    drawn deleted "Number of breakpoints: 1"
    tap Return
    tap Right; tap Right; tap Right; tap Right
    tap Up
    snap kind-up
    drawn kind-up "Number of breakpoints: 2"
    tap Down
    snap kind-down
    drawn kind-down "Number of breakpoints: 1"
    tap Escape
    tap Left
    tap Delete
    snap none
    grep -q -F "Number of breakpoints:" "$base/none.txt" && fail "a breakpoint left after DELETE"
    # A PC_T0 breakpoint on the current instruction (the program's wait loop) halts the running machine.
    tap Home
    tap Insert
    tap Return
    tap Up
    tap Escape
    snap pc-breakpoint
    drawn pc-breakpoint "PC_T0...."
    with Alt_L -- End
    snap_halted halted
    drawn halted "SINGLE CYCLE DEBUG MODE"
    tap Delete
    # The RAM dump: 65536 bytes with the program's pattern at $C000; then a plain file where the folder goes.
    tap s
    wait_for_line "^\[OSD\] RAM dump saved\$" 20 || fail "no message \"RAM dump saved\""
    # The message is drawn over the debugger's shade, not under it: the message's corner holds pure white
    # pixels while it shows, far more than once it has gone (under the shade its white is a dim grey).
    snap dump-message
    sleep 3.5
    snap dump-gone
    white_in_message() {
      local w h
      read -r w h < <(identify -format '%w %h' "$base/$1.png")
      local x0=$((w / 2)) y0=$((h / 20)) x1=$((w - h / 20)) y1=$((h / 20 + w * 3 / 100))
      convert "$base/$1.png" -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage -depth 8 rgb:- |
        od -An -v -tu1 -w3 | awk '$1 > 240 && $2 > 240 && $3 > 240 { n++ } END { print n + 0 }'
    }
    shown=$(white_in_message dump-message)
    gone=$(white_in_message dump-gone)
    [ "$shown" -gt $((gone + 20)) ] || fail "the message is dimmed by the debugger's shade ($shown white pixels, $gone without it)"
    dump=$(ls "$base"/MorvexData/RAM_Dumps/*_RAM_dump_*.bin 2>/dev/null | head -1)
    [ -n "$dump" ] || fail "no RAM dump file"
    [ "$(stat -c %s "$dump")" = 65536 ] || fail "RAM dump size $(stat -c %s "$dump")"
    expected=$(for ((i = 0; i < 256; i++)); do printf '%02x' $((i ^ 0xA5)); done)
    [ "$(od -An -v -tx1 -j 49152 -N 256 "$dump" | tr -d ' \n')" = "$expected" ] || fail "RAM dump pattern"
    rm -rf "$base/MorvexData/RAM_Dumps"
    : >"$base/MorvexData/RAM_Dumps"
    tap s
    wait_for_line "^\[OSD\] Cannot save RAM dump\$" 20 || fail "no message \"Cannot save RAM dump\""
    grep -q "^Cannot save RAM dump to file \"$base/MorvexData/RAM_Dumps/" "$base/out.txt" || fail "failure not logged"
    [ "$(grep -c '^\[OSD\] RAM dump saved$' "$base/out.txt")" = 1 ] || fail "a failed dump reported as saved"
    with Alt_L -- End
    snap left
    grep -q -F "SINGLE CYCLE DEBUG MODE" "$base/left.txt" && fail "still in the debugger"
    key space
    finish 30
    [ "$rc" = 42 ] || fail "exit code $rc, expected 42 (1: a look at the CIA cleared its flag)"
    ;;
  visualizers)
    # Each visualizer mode in a run of its own (SHOW_VISUALIZERS in Morvex.cfg) while a note plays: in the
    # first run it is typed through the clipboard key (voice 1 a 440 Hz triangle at full volume, voices 1
    # and 2 routed through the low-pass filter with its cutoff at the top, so that no voice is routed
    # alone); the later runs start from the state the one before left at its exit, the note still playing.
    # The texts drawn in a frame are read back, and the window's picture is looked at in the panels'
    # colours (the traces are drawn at half alpha over a dark backing).
    command -v xdotool >/dev/null || { echo "SKIPPED: xdotool missing"; exit 77; }
    command -v convert >/dev/null || { echo "SKIPPED: ImageMagick's convert missing"; exit 77; }
    [ -x "${MORVEX_CLIPBOARD_TOOL:-}" ] || { echo "SKIPPED: the clipboard tool is missing"; exit 77; }
    [ -x "${MORVEX_NO_REPEAT_TOOL:-}" ] || { echo "SKIPPED: the auto-repeat switch is missing"; exit 77; }
    # The start screen's colour bars stand in the left quarter of the window's upper half: green traces are
    # looked for right of it.
    # region <png> <class> <x0> <y0> <x1> <y1>: "count top bottom peak-x" of the class's pixels inside (peak x:
    # the middle of the columns holding at least 90 % of the most pixels of one column).
    region() {
      awk -v w="$W" -v c="$2" -v x0="$3" -v y0="$4" -v x1="$5" -v y1="$6" '
        { x = (NR - 1) % w; y = int((NR - 1) / w) }
        x >= x0 && x < x1 && y >= y0 && y < y1 {
          r = $1; g = $2; b = $3
          if (c == "green") hit = g > r + 30 && g > 80 && r > 40 && b < g + 20
          else if (c == "grey") hit = r > 100 && r < 210 && (r - g) ^ 2 < 400 && b > g - 10 && b < g + 50
          else if (c == "blue") hit = g > r + 25 && b > g + 50 && b > 130
          else hit = r > g + 60 && r > b + 60 && r > 120
          if (hit) { n++; col[x]++; if (top == "" || y < top) top = y; if (y > bottom) bottom = y }
        }
        END {
          for (x in col) if (col[x] > most) most = col[x]
          for (x in col) if (col[x] >= 0.9 * most) { sum += x; k++ }
          printf "%d %d %d %d\n", n, (top == "" ? -1 : top), bottom + 0, (k ? sum / k : -1)
        }' "$1.rgb"
    }
    # pixels <png>: its size into W and H, its pixels as lines of "r g b" into <png>.rgb.
    pixels() {
      read -r W H < <(identify -format '%w %h' "$1")
      convert "$1" -depth 8 rgb:- | od -An -v -tu1 -w3 >"$1.rgb"
    }
    # span <png> <class> <x0> <y0> <x1> <y1>: the height of the class's pixels inside (0: none).
    span() { region "$@" | awk '{ print ($1 ? $3 - $2 + 1 : 0) }'; }
    for mode in 1 2 3 4 5; do
      rm -f "$base/out.txt"
      setup roms "SHOW_VISUALIZERS=$mode" "ENABLE_CRT_EMULATION=0" "SHOW_CRT_MONITOR=0"
      MORVEX_TEXT_CAPTURE="$base/text.txt" start
      # BASIC is ready at the fresh-start point; later runs load the state of the run before at the start.
      if [ "$mode" = 1 ]; then
        wait_for_line "^Fresh start state saved" 90 || fail "mode $mode: no start"
      else
        wait_for_line "^State loaded" 90 || fail "mode $mode: the state of the run before not loaded"
      fi
      echo "mode $mode: started ${SECONDS} s into the test"
      win=$(xdotool search --name '^Morvex$' | head -1)
      [ -n "$win" ] || fail "window not found"
      no_repeat
      if [ "$mode" = 1 ]; then
        "$MORVEX_CLIPBOARD_TOOL" "poke54296,31:poke54295,3:poke54293,7:poke54294,255"$'\n'"poke54278,240:poke54272,69:poke54273,29:poke54276,17"$'\n' 60 >"$base/clipboard.txt" &
        owner=$!
        for ((i = 0; i < 50; i++)); do grep -q ready "$base/clipboard.txt" && break; sleep 0.1; done
        grep -q ready "$base/clipboard.txt" || fail "clipboard not taken"
        xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
        xdotool keydown Alt_L; sleep 0.3; xdotool keydown Insert; sleep 0.3; xdotool keyup Insert; sleep 0.3
        xdotool keyup Alt_L
        osd "Auto typing clipboard text..."
      fi
      # Until the note shows (the typing takes a second or two; a loaded host runs slower).
      png="$base/mode$mode.png"
      for ((i = 0; i < 30; i++)); do
        sleep 0.5
        snap "mode$mode"
        pixels "$png"
        case $mode in
          1) [ "$(span "$png" green $((W / 4)) 0 "$W" "$H")" -gt $((H / 8)) ] && break ;;
          2 | 3) [ "$(span "$png" green $((W / 4)) 0 "$W" $((H / 3)))" -gt $((H / 16)) ] && break ;;
          4) [ "$(span "$png" grey $((W / 4)) $((2 * H / 3)) $((W - 120)) "$H")" -gt $((H / 16)) ] && break ;;
          5) [ "$(region "$png" red $((W / 2)) 0 $((W - 40)) "$H" | cut -d' ' -f1)" -gt 150 ] && break ;;
        esac
      done
      echo "mode $mode: seen after $i snaps, ${SECONDS} s into the test"
      if [ "$mode" = 1 ]; then kill "$owner" 2>/dev/null; wait "$owner" 2>/dev/null; fi
      "$closer" Morvex || fail "window not found"
      finish 30
      case $mode in
        1)
          drawn mode1 "Tulvan ("
          # The output trace over the whole window; the tallest spectrum bars at the x of the 440 Hz band
          # (logarithmic from 20 Hz to 22727 Hz over 512 bands at 44784 samples a second: band 224.5 of 512).
          [ "$(span "$png" green $((W / 4)) 0 "$W" "$H")" -gt $((H / 8)) ] || fail "mode 1: no tone in the output trace"
          peak=$(region "$png" blue 0 0 "$W" "$H" | cut -d' ' -f4)
          awk -v p="$peak" -v w="$W" 'BEGIN { want = 225 * w / 512; exit !(p > want - w / 40 && p < want + w / 40) }' ||
            fail "mode 1: the tallest bars at x $peak, the 440 Hz band at $((225 * W / 512))"
          ;;
        2)
          for caption in OSC1 OSC2 OSC3; do drawn mode2 "$caption"; done
          # Voice 1's triangle in the top panel, flat traces in the two below it.
          [ "$(span "$png" green $((W / 4)) 0 "$W" $((H / 3)))" -gt $((H / 16)) ] || fail "mode 2: no triangle in OSC1"
          for k in 1 2; do
            s=$(span "$png" green $((W / 4)) $((k * H / 3)) "$W" $(((k + 1) * H / 3)))
            [ "$s" -gt 0 ] && [ "$s" -le 4 ] || fail "mode 2: panel $((k + 1)) is not a flat trace (height $s)"
          done
          ;;
        3)
          drawn mode3 "Tulvan ("
          for caption in OSC1 OSC2 OSC3; do drawn mode3 "$caption"; done
          # The output over the upper half, the voices side by side below it.
          [ "$(span "$png" green $((W / 4)) 0 "$W" $((H / 2)))" -gt $((H / 16)) ] || fail "mode 3: no tone in the output trace"
          [ "$(span "$png" green 0 $((H / 2)) $((W / 3)) "$H")" -gt $((H / 16)) ] || fail "mode 3: no triangle in OSC1"
          for k in 1 2; do
            s=$(span "$png" green $((k * W / 3 + 4)) $((H / 2)) $(((k + 1) * W / 3 - 4)) "$H")
            [ "$s" -gt 0 ] && [ "$s" -le 4 ] || fail "mode 3: voice $((k + 1)) is not a flat trace (height $s)"
          done
          ;;
        4)
          drawn mode4 "External input"
          drawn mode4 "External input / Tulvan output ("
          drawn mode4 "Tulvan filter analyzer"
          for label in IN LP BP HP OUT; do grep -q -P "\t$label\$" "$base/mode4.txt" || fail "mode 4: label $label not drawn"; done
          # The filter's input (grey) and output (green) in the bottom band.
          [ "$(span "$png" grey $((W / 4)) $((2 * H / 3)) $((W - 120)) "$H")" -gt $((H / 16)) ] || fail "mode 4: no filter input trace"
          [ "$(span "$png" green $((W / 4)) $((2 * H / 3)) $((W - 120)) "$H")" -gt $((H / 16)) ] || fail "mode 4: no filter output trace"
          ;;
        5)
          drawn mode5 "A4"
          drawn mode5 "C4"
          # Voice 1's colour at the A4 row (the grid from y 12 to H - 12, 108 notes, A4 the 70th from the
          # bottom) and nowhere else.
          a4=$(awk -v h="$H" 'BEGIN { printf "%d", 12 + (h - 24) * (1 - 69.5 / 108) }')
          read -r n top bottom _ < <(region "$png" red $((W / 2)) 0 $((W - 40)) "$H")
          [ "$n" -gt 150 ] && [ "$top" -ge $((a4 - 4)) ] && [ "$bottom" -le $((a4 + 4)) ] ||
            fail "mode 5: the lit line at rows $top-$bottom ($n pixels), the A4 row at $a4"
          ;;
      esac
    done
    # With a tune playing, mode 4's filter analyser is drawn over the music player's screen, the other
    # panels under it (the texts of a frame are captured in their drawing order).
    rm -f "$base/out.txt"
    setup roms "SHOW_VISUALIZERS=4" "ENABLE_CRT_EMULATION=0" "SHOW_CRT_MONITOR=0"
    MORVEX_TEXT_CAPTURE="$base/text.txt" start "$roms/../media/psid/C64Music/TESTS/Synthetic/psid-v2-3songs-raster.sid"
    wait_for_line "Data loaded to RAM from" 90 || fail "tune not started"
    for ((i = 0; i < 30; i++)); do
      sleep 0.5
      snap player
      grep -q -F "PSID V2 playing on" "$base/player.txt" && break
    done
    "$closer" Morvex || fail "window not found"
    finish 30
    line_of() { grep -n -P "\t$2" "$base/$1.txt" | head -1 | cut -d: -f1; }
    input=$(line_of player "External input\$") player=$(line_of player "PSID V2 playing on") filter=$(line_of player "Tulvan filter analyzer")
    [ -n "$input" ] && [ -n "$player" ] && [ -n "$filter" ] && [ "$input" -lt "$player" ] && [ "$player" -lt "$filter" ] ||
      fail "drawing order: input panel at text $input, player screen at $player, filter analyser at $filter"
    ;;
  exit-recording)
    # A gameplay recording still running when the window is closed is saved as ALT+R saves it, with its
    # messages, and the file replays. Quitting during that replay saves the machine the replay replaced
    # (a fresh machine at READY), not the replay's (whose screen shows the typed SAVED42).
    [ -x "${MORVEX_STATE_TEXT_TOOL:-}" ] || fail "MORVEX_STATE_TEXT_TOOL not set"
    setup roms "ENABLE_CRT_EMULATION=0" "SHOW_CRT_MONITOR=0" "VSYNC=0"
    start_ui
    for k in s a v e d 4 2; do key "$k"; done  # no SPACE: the KERNAL repeats it while held
    toggle_to "Recording gameplay" "Recording gameplay..." Alt_L -- r
    key Return
    sleep 2
    "$closer" Morvex || fail "window not found"
    finish 30
    [ "$rc" = 0 ] || fail "exit code $rc after closing"
    gameplay=$(ls "$base"/MorvexData/Gameplays/*.MorvexGameplay 2>/dev/null | head -1)
    [ -n "$gameplay" ] || fail "no gameplay saved at exit"
    grep -q -F "Morvex gameplay saved to file \"$gameplay\"." "$base/out.txt" || fail "no saved line"
    grep -q '^\[OSD\] Gameplay recording saved$' "$base/out.txt" || fail "no message \"Gameplay recording saved\""
    # A fresh machine at READY (no last-exit state), then the gameplay handed over by a second instance.
    state="$base/MorvexData/Morvex.MorvexState"
    rm -f "$state"
    # 300 frames: the KERNAL has long reached READY, also on a loaded host.
    SDL_VIDEODRIVER=offscreen MORVEX_CAPTURE="300:$base/fresh.png" start
    wait_for_line "Window captured" 60 || fail "no capture before the replay"
    (cd "$base" && timeout 20 ./morvex "$gameplay" >/dev/null) || fail "the gameplay was not handed over"
    wait_for_line '^Gameplay replay started\.$' 60 || fail "the gameplay saved at exit does not replay"
    sleep 0.5
    kill -INT "$pid"
    finish 30
    [ "$rc" = 0 ] || fail "exit code $rc after SIGINT during the replay"
    "$MORVEX_STATE_TEXT_TOOL" "$roms" "$state" >"$base/screen.txt" || fail "the exit state does not load"
    grep -q '^READY.$' "$base/screen.txt" || fail "the exit state is not the fresh machine: $(cat "$base/screen.txt")"
    grep -q 'SAVED42' "$base/screen.txt" && fail "the exit state is the replay's machine: $(cat "$base/screen.txt")"
    ;;
  display-lost)
    # The X server goes away under the running program (closed, crashed, the session ended): the program
    # ends as after a close, with exit code 0, the configuration written back and the machine saved as
    # the exit state (a file that loads). The test runs an X server of its own and ends it.
    command -v Xvfb >/dev/null || { echo "SKIPPED: Xvfb missing"; exit 77; }
    [ -x "${MORVEX_STATE_TEXT_TOOL:-}" ] || fail "MORVEX_STATE_TEXT_TOOL not set"
    for round in 1 2 3; do
      rm -rf "$base/MorvexData" "$base/lost.png"
      setup roms "VSYNC=0"
      Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$base/display" >/dev/null 2>&1 &
      xserver=$!
      for ((i = 0; i < 100; i++)); do [ -s "$base/display" ] && break; sleep 0.1; done
      [ -s "$base/display" ] || fail "the X server did not start"
      DISPLAY=":$(cat "$base/display")" MORVEX_CAPTURE="100:$base/lost.png" start
      wait_for_line "Window captured" 60 || { kill "$xserver"; fail "round $round: no capture"; }
      kill "$xserver"
      wait "$xserver" 2>/dev/null
      finish 30
      [ "$rc" = 0 ] || fail "round $round: exit code $rc after the display was lost"
      grep -q $'^DEBUG_CART_ENABLED=0\r$' "$base/MorvexData/Morvex.cfg" || fail "round $round: configuration not written"
      state="$base/MorvexData/Morvex.MorvexState"
      "$MORVEX_STATE_TEXT_TOOL" "$roms" "$state" >"$base/screen.txt" || fail "round $round: no exit state that loads"
      grep -q '^READY.$' "$base/screen.txt" || fail "round $round: the exit state is not the machine: $(cat "$base/screen.txt")"
      rm -f "$base/display"
    done
    ;;
  full-disk)
    # A disk that takes nothing more (a file size limit of 0 for the program; its output goes through a
    # pipe, standard error too): the debug cartridge's screenshot, the exit state and the configuration all fail, each says so,
    # nothing of them is left, and the old configuration stays byte for byte. A stub reset routine reports
    # 42 at once.
    setup roms "DEBUG_CART_ENABLED=1" "DEBUG_CART_SCREENSHOT=1"
    cp "$base/MorvexData/Morvex.cfg" "$base/old.cfg"
    mkdir -p "$base/MorvexData/DebugCart_FAILED"
    kernal="$base/MorvexData/ROM_Files/kernal.bin"
    reset=$(od -An -tu2 -j 8188 -N 2 "$kernal" | tr -d ' ')
    offset=$((reset - 0xE000))
    printf '\xA9\x2A\x8D\xFF\xD7\x4C'"$(printf '\\x%02X\\x%02X' $((reset + 5 & 255)) $((reset + 5 >> 8)))" |
      dd of="$kernal" bs=1 seek="$offset" conv=notrunc status=none
    # Mesa keeps no shader cache on the disk and the sound library's client no shared-memory file here:
    # their writes would meet the limit first (and end the program through SIGXFSZ).
    printf 'autospawn = no\nenable-shm = no\nenable-memfd = no\n' >"$base/pulse-client.conf"
    (cd "$base" && ulimit -f 0 && PULSE_CLIENTCONFIG="$base/pulse-client.conf" MESA_SHADER_CACHE_DISABLE=true \
      SDL_VIDEODRIVER=offscreen exec timeout 60 ./morvex 2>&1) | cat >"$base/out.txt"
    rc=${PIPESTATUS[0]}
    [ "$rc" = 42 ] || fail "exit code $rc, expected 42"
    grep -q -F "Cannot save screenshot to file \"$base/MorvexData/DebugCart_FAILED/" "$base/out.txt" || fail "the failed screenshot was not said"
    [ -z "$(ls -A "$base/MorvexData/DebugCart_FAILED")" ] || fail "a partial screenshot was left: $(ls -l "$base/MorvexData/DebugCart_FAILED")"
    grep -q -F "Cannot save state to file \"$base/MorvexData/Morvex.MorvexState\"." "$base/out.txt" || fail "the failed exit state was not said"
    # ("State saved (without inserted media)" is the power-on snapshot in memory.)
    grep -q -E "^State saved \((no cartridge|inserted cartridge)" "$base/out.txt" &&
      fail "\"State saved\" said for a state that was not written"
    [ ! -e "$base/MorvexData/Morvex.MorvexState" ] || fail "a partial exit state was left"
    grep -q -F "Cannot write $base/MorvexData/Morvex.cfg" "$base/out.txt" || fail "the failed configuration write was not said"
    cmp -s "$base/old.cfg" "$base/MorvexData/Morvex.cfg" || fail "Morvex.cfg changed by a failed write"
    [ -z "$(find "$base/MorvexData" -name '*.tmp')" ] || fail "a temporary file was left: $(find "$base/MorvexData" -name '*.tmp')"
    ;;
  quit-signals)
    # SIGTERM, SIGHUP (the terminal closed) and SIGXFSZ (a file past the size limit) end the program as
    # SIGINT does: exit 0, the configuration written back and the machine saved as the exit state, a file
    # that loads, with no temporary file left. Standard output a pipe whose reader has gone (SIGPIPE) does
    # not end it either.
    [ -x "${MORVEX_STATE_TEXT_TOOL:-}" ] || fail "MORVEX_STATE_TEXT_TOOL not set"
    state="$base/MorvexData/Morvex.MorvexState"
    check_saved() {  # check_saved <what>
      grep -q $'^DEBUG_CART_ENABLED=0\r$' "$base/MorvexData/Morvex.cfg" || fail "$1: configuration not written"
      [ -f "$state" ] || fail "$1: no exit state"
      "$MORVEX_STATE_TEXT_TOOL" "$roms" "$state" >"$base/screen.txt" || fail "$1: the exit state does not load"
      grep -q '^READY.$' "$base/screen.txt" || fail "$1: the exit state is not the machine at READY: $(cat "$base/screen.txt")"
      [ -z "$(ls "$base"/MorvexData/*.tmp 2>/dev/null)" ] || fail "$1: a temporary file was left"
    }
    for sig in TERM HUP XFSZ; do
      rm -rf "$base/MorvexData"
      setup roms "VSYNC=0"
      SDL_VIDEODRIVER=offscreen MORVEX_CAPTURE="100:$base/q.png" start
      wait_for_line "Window captured" 60 || fail "SIG$sig: no capture"
      kill -"$sig" "$pid"
      finish 20
      [ "$rc" = 0 ] || fail "SIG$sig: exit code $rc"
      check_saved "SIG$sig"
    done
    rm -rf "$base/MorvexData" "$base/q.png"
    setup roms "VSYNC=0"
    mkfifo "$base/stdout"
    (cd "$base" && SDL_VIDEODRIVER=offscreen MORVEX_CAPTURE="100:$base/q.png" exec ./morvex >"$base/stdout" 2>"$base/err.txt") &
    pid=$!
    head -c 1 "$base/stdout" >/dev/null  # the reader takes one byte and goes
    for ((i = 0; i < 600; i++)); do [ -s "$base/q.png" ] && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null || { finish 1; fail "SIGPIPE: the program ended ($rc) when its output pipe closed"; }
    [ -s "$base/q.png" ] || fail "SIGPIPE: no capture"
    kill -INT "$pid"
    finish 20
    [ "$rc" = 0 ] || fail "SIGPIPE: exit code $rc"
    check_saved "SIGPIPE"
    ;;
  quit-early)
    # A quit in the first moments after a start without a file never writes the blank machine over the
    # state saved at the last exit: the old state stays byte for byte, or (once it was loaded) the state
    # written is that machine. The first run leaves a state whose screen says MARKER42 (a PRG that prints
    # it, started from the command line).
    [ -x "${MORVEX_STATE_TEXT_TOOL:-}" ] || fail "MORVEX_STATE_TEXT_TOOL not set"
    setup roms "VSYNC=0"
    state="$base/MorvexData/Morvex.MorvexState"
    printf '\x01\x08\x11\x08\x0a\x00\x99\x22MARKER42\x22\x00\x00\x00' >"$base/marker.prg"
    SDL_VIDEODRIVER=offscreen MORVEX_CAPTURE="400:$base/first.png" start "$base/marker.prg"
    wait_for_line "Window captured" 90 || fail "first run: no capture"
    kill -INT "$pid"
    finish 20
    [ "$rc" = 0 ] || fail "first run: exit code $rc"
    "$MORVEX_STATE_TEXT_TOOL" "$roms" "$state" >"$base/screen.txt" || fail "first run: the exit state does not load"
    grep -q '^MARKER42$' "$base/screen.txt" || fail "first run: no marker in the exit state: $(cat "$base/screen.txt")"
    for delay in 0.1 0.2 0.3 0.4 0.5 0.7; do
      cp "$state" "$base/old.state"
      SDL_VIDEODRIVER=offscreen start
      sleep "$delay"
      kill -INT "$pid"
      finish 30
      [ "$rc" = 0 ] || fail "quit after $delay s: exit code $rc"
      cmp -s "$base/old.state" "$state" && continue
      "$MORVEX_STATE_TEXT_TOOL" "$roms" "$state" >"$base/screen.txt" || fail "quit after $delay s: the exit state does not load"
      grep -q '^MARKER42$' "$base/screen.txt" ||
        fail "quit after $delay s: the last exit's state was replaced by another machine: $(cat "$base/screen.txt")"
    done
    ;;
  long-path)
    # A file argument longer than the media request holds is refused whole, never cut short to a path that
    # names another file: "./" x 2043 + "valid.prgx.d64" would read valid.prg. A second instance's long
    # path is refused by the running instance, and the second instance says so and ends with 2.
    setup roms
    printf '\x01\x08\x00\x00' >"$base/valid.prg"
    long="$(printf './%.0s' $(seq 2043))valid.prgx.d64"
    SDL_VIDEODRIVER=offscreen MORVEX_CAPTURE="30:$base/l.png" start "$long"
    wait_for_line "Window captured" 60 || fail "no capture"
    grep -q -F "Refused: the path is longer than 4095 bytes. (4100 bytes)" "$base/out.txt" || fail "no refusal"
    grep -q 'valid.prg"' "$base/out.txt" && fail "a shortened path was opened: $(grep 'valid.prg' "$base/out.txt" | head -2)"
    second=$(cd "$base" && timeout 20 ./morvex "$long")
    rc=$?
    [ "$rc" = 2 ] || fail "second instance with a long path: exit code $rc"
    [[ "$second" == "Refused: the path is longer than 4095 bytes." ]] || fail "second instance's reply: $second"
    kill -INT "$pid"
    finish 20
    [ "$rc" = 0 ] || fail "exit code $rc"
    ;;
  many-instances)
    # Twenty instances started at once, each with a file: one becomes the running instance, every other
    # one hands its file over ("... received.", exit 0) or says why not and ends with a failure; every file
    # handed over (and the running instance's own) is opened.
    setup roms "VSYNC=0"
    pids=()
    for i in $(seq 1 20); do
      printf '\x01\x08\x00\x00' >"$base/f$i.prg"
      (cd "$base" && SDL_VIDEODRIVER=offscreen exec ./morvex "$base/f$i.prg" >"$base/o$i.txt" 2>"$base/e$i.txt") &
      pids+=($!)
    done
    first=
    for ((t = 0; t < 600; t++)); do
      running=0
      for i in $(seq 1 20); do kill -0 "${pids[$((i - 1))]}" 2>/dev/null && { running=$((running + 1)); first=$i; }; done
      [ "$running" -le 1 ] && break
      sleep 0.1
    done
    [ "$running" = 1 ] || fail "$running instances still run"
    served=("$base/f$first.prg")
    for i in $(seq 1 20); do
      [ "$i" = "$first" ] && continue
      wait "${pids[$((i - 1))]}"
      code=$?
      reply=$(cat "$base/o$i.txt")
      if [ "$code" = 0 ]; then
        [ "$reply" = "\"$base/f$i.prg\" received." ] || fail "instance $i ended with 0 and said: '$reply' $(cat "$base/e$i.txt")"
        served+=("$base/f$i.prg")
      else
        [ -n "$reply$(cat "$base/e$i.txt")" ] || fail "instance $i ended with $code without saying why"
      fi
    done
    [ "${#served[@]}" = 20 ] || echo "note: ${#served[@]} of 20 files handed over"
    pid=${pids[$((first - 1))]}
    base_out="$base/o$first.txt"
    for f in "${served[@]}"; do
      for ((t = 0; t < 300; t++)); do grep -q -F "Loading \"$f\"..." "$base_out" && break; sleep 0.1; done
      grep -q -F "Loading \"$f\"..." "$base_out" || fail "$f was handed over but not opened"
    done
    kill -INT "$pid"
    for ((t = 0; t < 200; t++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; fail "the running instance did not end"; }
    wait "$pid"
    [ "$?" = 0 ] || fail "the running instance's exit code"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
