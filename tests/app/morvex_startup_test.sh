#!/usr/bin/env bash
# Runs the program twice in a temporary base folder: without a configuration file, then with a crafted
# one. Checks the banner, the summary and the file written back.
set -euo pipefail
program=$1
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

out=$(MORVEX_BASE_FOLDER="$base" "$program")
grep -q '^Starting Morvex' <<<"$out" || fail "no banner: $out"
grep -q 'not found, defaults in use' <<<"$out" || fail "missing file not reported"
cfg="$base/MorvexData/Morvex.cfg"
[ -f "$cfg" ] || fail "no configuration written"
grep -q $'^VSYNC=1\r$' "$cfg" || fail "default VSYNC not written"

printf 'VSYNC=0\r\nUNKNOWN_KEY=1\r\nVIC_II_MODEL=5\r\nbad line\r\n[Group]\r\nX=1\r\n' >"$cfg"
out=$(MORVEX_BASE_FOLDER="$base" "$program")
grep -q 'VIC-II model: 6567R8 (NTSC)' <<<"$out" || fail "VIC_II_MODEL not applied: $out"
grep -q 'Syntax error on line 4 in group root: bad line' <<<"$out" || fail "diagnostic not shown: $out"
grep -q $'^VSYNC=0\r$' "$cfg" || fail "VSYNC not kept"
grep -q $'^VIC_II_MODEL=1\r$' "$cfg" || fail "VIC_II_MODEL not clamped"
! grep -q 'UNKNOWN_KEY\|Group\|X=1' "$cfg" || fail "unknown entries kept"
[ "$(head -c 21 "$cfg")" = $'DEBUG_CART_ENABLED=0\r' ] || fail "wrong first line"
[ ! -e "$cfg.tmp" ] || fail "temporary file left behind"
[ "$(ls "$base")" = "MorvexData" ] || fail "files outside the data folder: $(ls "$base")"
echo "ok"
