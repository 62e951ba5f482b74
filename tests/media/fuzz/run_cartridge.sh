#!/bin/sh
# Builds the CRT cartridge fuzzer with clang's libFuzzer (plus ASan and UBSan) and runs it on one core.
#   tests/media/fuzz/run_cartridge.sh [seconds] [extra libFuzzer options...]
# The build and the corpus live in a temporary folder (or $FUZZ_DIR); crashes are written there too.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
seconds=${1:-180}
[ $# -gt 0 ] && shift
out=${FUZZ_DIR:-$(mktemp -d /tmp/morvex-cartridge-fuzz-XXXXXX)}
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$repo/src" \
  "$here/cartridge_fuzzer.cpp" "$here/cartridge_fuzz_stubs.cpp" \
  "$repo/src/media/cartridge/cartridge.cpp" "$repo/src/media/cartridge/cartridge_bus.cpp" \
  "$repo/src/media/cartridge/cartridge_state.cpp" "$repo/src/media/cartridge/flash_chip.cpp" \
  "$repo/src/foundation/console_lines.cpp" "$repo/src/foundation/file_buffer.cpp" \
  "$repo/src/foundation/text_utils.cpp" "$repo/src/platform/platform_time.cpp" \
  -o "$out/cartridge_fuzzer"
# Seeds: an EasyFlash with one chip per window and a script that programs, erases and saves; an Ocean image
# behind a made-up header; a real-looking header with a broken packet.
printf '\077\006\000\011\000\000\252\011\001\000\240\012\042\000\017\011\000\000\200\011\000\000\060\013\377\377\000\016\000\000\000\017\020\000\006CHIP\000\000\040\020\000\000\000\000\200\000\040\000' > "$out/corpus/seed-easyflash"
printf '\013\003\000\005\000\000\001\000\000\000\000\016\000\000\000CHIP\000\000\020\020\000\000\000\001\200\000\020\000' > "$out/corpus/seed-ocean"
printf '\000\001\000\000\000\000\000C64 CARTRIDGE   \000\000\000\100\001\000\000\000\000\001\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000CHIP\000\000\000\000' > "$out/corpus/seed-header"
echo "fuzzer build and findings: $out"
cd "$out"
exec ./cartridge_fuzzer -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 \
  -print_final_stats=1 "$@" corpus
