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
fail() { echo "FAIL: $*"; for f in "$base"/out.txt "$base"/err.txt; do [ -f "$f" ] && { echo "--- $f"; tail -20 "$f"; }; done; exit 1; }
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

# Starts the program in the background (inside the current X display or video driver).
start() { (cd "$base" && exec ./morvex "$@" >"$base/out.txt" 2>"$base/err.txt") & pid=$!; }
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
    setup roms "VSYNC=0"
    MORVEX_CAPTURE="150:$base/ready.png" start
    wait_for_line "Window captured" 60 || fail "no capture"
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
    # With DEBUG_CART_SCREENSHOT the final picture is saved before the program ends with the result.
    setup roms "DEBUG_CART_ENABLED=1" "DEBUG_CART_SCREENSHOT=1"
    kernal="$base/MorvexData/ROM_Files/kernal.bin"
    reset=$(od -An -tu2 -j 8188 -N 2 "$kernal" | tr -d ' ')
    offset=$((reset - 0xE000))
    printf '\xA9\x00\x8D\xFF\xD7\x4C'"$(printf '\\x%02X\\x%02X' $((reset + 5 & 255)) $((reset + 5 >> 8)))" |
      dd of="$kernal" bs=1 seek="$offset" conv=notrunc status=none
    SDL_VIDEODRIVER=offscreen start
    finish 60
    [ "$rc" = 0 ] || fail "exit code $rc, expected 0"
    ls "$base"/MorvexData/DebugCart_SUCCEEDED/DebugCart_*.png >/dev/null 2>&1 || fail "no screenshot"
    ;;
  offscreen)
    # SDL's offscreen driver: an invisible window, said so on standard output; SIGINT quits normally.
    setup roms
    SDL_VIDEODRIVER=offscreen MORVEX_CAPTURE="50:$base/offscreen.png" start
    wait_for_line "Window captured" 60 || fail "no capture"
    grep -q 'Video driver "offscreen": the window is invisible.' "$base/out.txt" || fail "no warning"
    kill -INT "$pid"
    finish 20
    [ "$rc" = 0 ] || fail "exit code $rc after SIGINT"
    grep -q $'^FULLSCREEN=0\r$' "$base/MorvexData/Morvex.cfg" || fail "configuration not written"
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
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
