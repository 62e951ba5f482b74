#!/usr/bin/env bash
# The media a user opens, end to end, inside an X server: each case copies the program into a fresh folder
# with its own MorvexData and runs it with a file on the command line, dropped on its window (a real XDND
# drop) or handed over by a second instance; the programs report through the debug cartridge (the exit
# code), and the on-screen messages are read through MORVEX_TEXT_CAPTURE's "[OSD]" echo.
#   media_test.sh <morvex> <shared folder> <own programs folder> <case>
# Runs its own X server. Tools come in the environment: MORVEX_DISK_TOOL (D64/G64 writer), MORVEX_DROP_TOOL, MORVEX_NO_REPEAT_TOOL,
# MORVEX_CLOSE_TOOL. A case whose tools are missing says SKIPPED and ends with 77.
set -uo pipefail
program=$1
shared=$2
progs=$3
case_name=$4
base=$(mktemp -d)
pids=()
xvfb=
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  rm -rf "$base"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$base"/out.txt "$base"/err.txt "$base"/second.txt "$base"/screen.txt; do [ -f "$f" ] && { echo "--- $f"; tail -25 "$f"; }; done
  exit 1
}
skip() { echo "SKIPPED: $*"; exit 77; }
export SDL_NO_SIGNAL_HANDLERS=1 MORVEX_NO_MESSAGE_BOXES=1
unset MORVEX_BASE_FOLDER
command -v xdotool >/dev/null || skip "xdotool missing"
# An X server of the test's own: Xvfb picks a free display itself (-displayfd), so that tests started at
# the same moment elsewhere on this machine never share one (xvfb-run -a can hand two runs one display,
# and keys then reach the other run's window).
command -v Xvfb >/dev/null || skip "Xvfb missing"
# -noreset: the server keeps its settings (the auto-repeat switched off below) when its last client leaves
# (between the program's runs, and right after the switch itself).
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$base/display" 2>/dev/null &
xvfb=$!
for ((i = 0; i < 100; i++)); do [ -s "$base/display" ] && break; sleep 0.1; done
[ -s "$base/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$base/display")"
for tool in "${MORVEX_DISK_TOOL:-}" "${MORVEX_DROP_TOOL:-}" "${MORVEX_NO_REPEAT_TOOL:-}" "${MORVEX_CLOSE_TOOL:-}"; do
  [ -x "$tool" ] || skip "a test tool is missing ($tool)"
done
# Keys act on every key-down, auto-repeats too: this server repeats none.
"$MORVEX_NO_REPEAT_TOOL" || fail "auto-repeat not switched off"

setup() {  # setup [config lines...]: the program, the free ROMs and a configuration in $base
  mkdir -p "$base/MorvexData/ROM_Files" "$base/work"
  cp "$program" "$base/morvex"
  cp "$shared"/roms/basic.bin "$shared"/roms/kernal.bin "$shared"/roms/chargen.bin "$base/MorvexData/ROM_Files/"
  : >"$base/MorvexData/Morvex.cfg"
  for line in "FULLSCREEN=0" "MAIN_WINDOW_XPOS=0" "MAIN_WINDOW_YPOS=0" "MAIN_WINDOW_WIDTH=640" \
              "MAIN_WINDOW_HEIGHT=480" "ENABLE_CRT_EMULATION=0" "SHOW_CRT_MONITOR=0" "$@"; do
    printf '%s\r\n' "$line" >>"$base/MorvexData/Morvex.cfg"
  done
}
# Starts the program in the background with its arguments; its messages echo to out.txt.
start() {
  : >"$base/out.txt"
  (cd "$base" && MORVEX_TEXT_CAPTURE="$base/text.txt" MORVEX_SCREEN_TEXT="$base/screen.txt" exec ./morvex "$@" \
     >>"$base/out.txt" 2>"$base/err.txt") &
  pid=$!
  pids+=("$pid")
}
# Waits at most $1 seconds for the program to end; rc is its exit code (124 after a time-out: the window
# is closed, so that the C64's screen is written for the report, and the program killed if need be).
finish() {
  local i
  for ((i = 0; i < $1 * 10; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    "$MORVEX_CLOSE_TOOL" Morvex 2>/dev/null
    for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid"
    rc=124
  else
    wait "$pid"
    rc=$?
  fi
}
wait_for_line() {  # wait_for_line pattern seconds
  local i
  for ((i = 0; i < $2 * 10; i++)); do grep -q -- "$1" "$base/out.txt" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
osd() { wait_for_line "^\[OSD\] $1\$" "${2:-60}" || fail "no message \"$1\""; }
no_osd() { grep -q -- "^\[OSD\] $1\$" "$base/out.txt" && fail "message \"$1\" shown"; return 0; }
# The window, focused, once the program shows its picture.
window() {
  wait_for_line "Power on state saved" 60 || fail "no start"
  local i
  for ((i = 0; i < 100; i++)); do
    win=$(xdotool search --name '^Morvex$' 2>/dev/null | head -1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || fail "window not found"
  xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
  sleep 1
}
key() { xdotool keydown "$1"; sleep 0.25; xdotool keyup "$1"; sleep 0.5; }
with() {  # with <modifiers...> -- <key>
  local mods=() m
  while [ "$1" != "--" ]; do mods+=("$1"); shift; done
  shift
  for m in "${mods[@]}"; do xdotool keydown "$m"; sleep 0.2; done
  key "$1"
  for m in "${mods[@]}"; do xdotool keyup "$m"; sleep 0.2; done
  sleep 0.3
}
snap() {  # snap <name>: the texts drawn in the next frame into $base/<name>.txt
  rm -f "$base/text.txt.png"
  kill -USR1 "$pid"
  local i
  for ((i = 0; i < 100; i++)); do [ -s "$base/text.txt.png" ] && break; sleep 0.1; done
  [ -s "$base/text.txt.png" ] || fail "no text capture ($1)"
  cp "$base/text.txt" "$base/$1.txt"
}
drawn() { grep -q -F "$2" "$base/$1.txt" || fail "$1: \"$2\" not drawn: $(cut -f2 "$base/$1.txt" | tr '\n' '|')"; }
not_drawn() { grep -q -F "$2" "$base/$1.txt" && fail "$1: \"$2\" drawn"; return 0; }
close_window() { "$MORVEX_CLOSE_TOOL" Morvex || fail "window not found for closing"; finish 30; }
# A second instance in another folder, handing over a path relative to that folder. It runs in the
# background: with the debug cartridge on it waits for the first instance's result before it ends.
hand_over() {  # hand_over <folder> <relative path>
  (cd "$1" && exec "$base/morvex" "$2" >"$base/second.txt" 2>&1) &
  second=$!
  pids+=("$second")
}
disk() {  # the two programs and a sequential file on a D64 and the same disk as G64 in $base/work
  "$MORVEX_DISK_TOOL" "$base/work/two.d64" "$base/work/two.g64" "MEDIA TEST" "FIRST=$progs/media/exit41.prg" \
    "SECOND=$progs/media/exit42.prg" "SEQ:NOTES=$progs/media/exit41.prg" || fail "disk not written"
}

case "$case_name" in
  prg)
    setup "DEBUG_CART_ENABLED=1"
    start "$progs/media/exit42.prg"
    finish 90
    grep -q "^\[OSD\] Auto generated D64 disk image mounted.$" "$base/out.txt" || fail "no disk message"
    [ "$rc" = 42 ] || fail "exit code $rc, expected 42"
    ;;
  d64-typed)
    # The selector opens on a disk put into the empty drive; ESC closes it; a second disk handed over
    # while it is closed leaves it closed; SHIFT+ESC opens it again; DOWN and RETURN type the LOAD of the
    # second program and, after the load, RUN.
    setup "DEBUG_CART_ENABLED=1"
    disk
    cp "$base/work/two.d64" "$base/work/again.d64"
    start "$base/work/two.d64"
    window
    osd "D64 disk image mounted"
    snap open
    drawn open "MEDIA TEST"
    key Escape
    snap closed
    not_drawn closed "MEDIA TEST"
    hand_over "$base/work" again.d64
    osd "D64 disk image mounted"
    sleep 1
    snap still-closed
    not_drawn still-closed "MEDIA TEST"
    with Shift_L -- Escape
    snap reopened
    drawn reopened "MEDIA TEST"
    key Down
    key Return
    finish 90
    [ "$rc" = 42 ] || fail "exit code $rc, expected 42"
    ;;
  d64-ctrl | g64)
    setup "DEBUG_CART_ENABLED=1"
    disk
    if [ "$case_name" = g64 ]; then file=two.g64; message="G64 disk image mounted"; else file=two.d64; message="D64 disk image mounted"; fi
    start "$base/work/$file"
    window
    osd "$message"
    snap open
    drawn open "MEDIA TEST"
    key Down
    if [ "$case_name" = g64 ]; then key Return; else with Control_L -- Return; fi
    finish 90
    [ "$rc" = 42 ] || fail "exit code $rc, expected 42"
    ;;
  d64-shift)
    # SHIFT+RETURN puts the program into memory without a restart; RUN typed by the user starts it.
    setup "DEBUG_CART_ENABLED=1"
    disk
    start "$base/work/two.d64"
    window
    osd "D64 disk image mounted"
    sleep 3  # the C64 has reached READY
    key Down
    with Shift_L -- Return
    snap after
    not_drawn after "MEDIA TEST"
    xdotool type --delay 150 'run'
    key Return
    finish 60
    [ "$rc" = 42 ] || fail "exit code $rc, expected 42"
    ;;
  sid)
    # The tune's start song (the second of three) reports 1 (by its raster colour test) through the
    # debug cartridge.
    setup "DEBUG_CART_ENABLED=1"
    start "$shared/media/psid/C64Music/TESTS/Synthetic/psid-v2-3songs-raster.sid"
    finish 90
    [ "$rc" = 1 ] || fail "exit code $rc, expected 1"
    ;;
  crt)
    setup "DEBUG_CART_ENABLED=1"
    start "$progs/cart/ultimax_exit42.crt"
    finish 90
    grep -q "^\[OSD\] Cartridge mounted$" "$base/out.txt" || fail "no cartridge message"
    [ "$rc" = 42 ] || fail "exit code $rc, expected 42"
    ;;
  tap)
    setup
    start "$shared/media/open-roms/testtape-c64-pal-normal.tap"
    window
    osd "TAP tape image mounted"
    # While it runs, the program binds no UDP socket: the network joystick listener is never started.
    if command -v ss >/dev/null; then
      ss -uapn 2>/dev/null | grep -q "pid=$pid," && fail "a UDP socket is bound: $(ss -uapn | grep "pid=$pid,")"
    fi
    close_window
    [ "$rc" = 0 ] || fail "exit code $rc"
    ;;
  state)
    # A state saved while a program waits for SPACE: started from that file, a truncated copy handed over
    # first is refused and changes nothing, ALT+CTRL+L loads the good state again, and SPACE gives 42.
    setup "DEBUG_CART_ENABLED=1"
    start "$progs/media/space42.prg"
    window
    osd "Auto generated D64 disk image mounted."
    sleep 5  # the program runs and waits for SPACE
    with Alt_L Control_L -- s
    osd "State saved"
    close_window
    [ "$rc" = 0 ] || fail "exit code $rc after saving"
    state=$(ls "$base"/MorvexData/States/*.MorvexState 2>/dev/null | head -1)
    [ -n "$state" ] || fail "no state file written"
    cp "$state" "$base/work/good.MorvexState"
    head -c $(($(stat -c %s "$state") / 2)) "$state" >"$base/work/cut.MorvexState"
    start "$base/work/good.MorvexState"
    window
    osd "State loaded"
    hand_over "$base/work" cut.MorvexState
    osd "Cannot load state"
    grep -q "^Cannot load state: \".*/work/cut.MorvexState\"$" "$base/out.txt" || fail "no console line"
    kill -0 "$pid" 2>/dev/null || fail "the program ended"
    : >"$base/out.txt"
    with Alt_L Control_L -- l
    osd "State loaded"
    key space
    finish 60
    [ "$rc" = 42 ] || fail "exit code $rc, expected 42"
    ;;
  gameplay)
    # A recording of the SPACE press, made with the debug cartridge off, replays to 42.
    setup "DEBUG_CART_ENABLED=0"
    start "$progs/media/space42.prg"
    window
    osd "Auto generated D64 disk image mounted."
    sleep 5
    with Alt_L -- r
    osd "Recording gameplay..."
    sleep 1
    key space
    sleep 1
    with Alt_L -- r
    osd "Gameplay recording saved"
    close_window
    recording=$(ls "$base"/MorvexData/Gameplays/*.MorvexGameplay 2>/dev/null | head -1)
    [ -n "$recording" ] || fail "no gameplay file written"
    sed -i 's/^DEBUG_CART_ENABLED=0/DEBUG_CART_ENABLED=1/' "$base/MorvexData/Morvex.cfg"
    start "$recording"
    osd "Gameplay replay started"
    finish 90
    [ "$rc" = 42 ] || fail "exit code $rc, expected 42"
    ;;
  picture)
    # A PNG that cannot be decoded (only its signature) makes no screenshot: refused with a message.
    setup
    printf '\x89PNG\r\n\x1a\n' >"$base/work/shot.png"
    start "$base/work/shot.png"
    window
    osd "Create a screenshot from image\.\.\."
    osd "Cannot create screenshot\."
    no_osd "Cannot save screenshot"
    close_window
    [ "$rc" = 0 ] || fail "exit code $rc"
    ;;
  picture-good)
    # A PNG that decodes becomes a screenshot named after it.
    command -v convert >/dev/null 2>&1 || skip "ImageMagick's convert missing"
    setup
    convert -size 32x24 xc:'#3050a0' "$base/work/holiday photo.png"
    start "$base/work/holiday photo.png"
    window
    osd "Create a screenshot from image\.\.\."
    osd "Screenshot saved"
    ls "$base"/MorvexData/Screenshots/holiday_photo_* >/dev/null 2>&1 || fail "no screenshot named after the picture"
    close_window
    [ "$rc" = 0 ] || fail "exit code $rc"
    ;;
  unsupported)
    # x.txt is refused with a message, and the machine runs on: typed keys still reach it.
    setup "DEBUG_CART_ENABLED=1"
    echo "text" >"$base/work/x.txt"
    start "$base/work/x.txt"
    window
    osd "Unsupported file type"
    grep -q "^Unsupported file type: \".*/work/x.txt\"$" "$base/out.txt" || fail "no console line"
    sleep 2
    xdotool type --delay 150 'poke55295,42'
    key Return
    finish 60
    [ "$rc" = 42 ] || fail "exit code $rc, expected 42"
    ;;
  drop)
    # Two files dropped at once do nothing; the PRG dropped alone ends with 42.
    setup "DEBUG_CART_ENABLED=1"
    start
    window
    (cd "$progs/media" && "$MORVEX_DROP_TOOL" Morvex exit41.prg exit42.prg) || fail "the two-file drop was not taken"
    sleep 2
    grep -q "^New file requested" "$base/out.txt" && fail "a drop of two files was taken"
    no_osd "Auto generated D64 disk image mounted."
    "$MORVEX_DROP_TOOL" Morvex "$progs/media/exit42.prg" || fail "the drop was not taken"
    finish 90
    grep -q "^New file requested: \"$progs/media/exit42.prg\"$" "$base/out.txt" || fail "no request line"
    [ "$rc" = 42 ] || fail "exit code $rc, expected 42"
    ;;
  handover)
    # A second instance started in another folder with a relative path: the first runs the program.
    setup "DEBUG_CART_ENABLED=1"
    start
    window
    mkdir -p "$base/elsewhere"
    cp "$progs/media/exit42.prg" "$base/elsewhere/"
    hand_over "$base/elsewhere" exit42.prg
    finish 90
    [ "$rc" = 42 ] || fail "exit code $rc, expected 42"
    grep -q "^New file requested: \"$base/elsewhere/exit42.prg\"$" "$base/out.txt" || fail "path not resolved"
    wait "$second"
    grep -q "DEBUG CART result code: 42" "$base/second.txt" || fail "the second instance got no result"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
