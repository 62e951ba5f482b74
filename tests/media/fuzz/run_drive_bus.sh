#!/bin/sh
# Builds the drive-bus fuzzer (drive 8 driven by scripted bus traffic over a host folder or a D64) with
# clang's libFuzzer (plus ASan and UBSan) and runs it on one core.
#   tests/media/fuzz/run_drive_bus.sh [seconds] [extra libFuzzer options...]
# The build and the corpus live in a temporary folder (or $FUZZ_DIR); crashes are written there too.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
seconds=${1:-180}
[ $# -gt 0 ] && shift
out=${FUZZ_DIR:-$(mktemp -d /tmp/morvex-drive-bus-fuzz-XXXXXX)}
mkdir -p "$out/corpus"
src="$repo/src"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" -I"$repo/tests" \
  "$here/drive_bus_fuzzer.cpp" "$here/drive_bus_fuzz_stubs.cpp" \
  "$src/media/iec/iec_bus.cpp" "$src/media/drive/drive1541.cpp" "$src/media/drive/drive_media.cpp" \
  "$src/media/disk/d64_image.cpp" "$src/media/disk/g64_image.cpp" "$src/machine/cpu/cpu6502.cpp" \
  "$src/machine/cpu/cpu_operations.cpp" "$src/machine/cpu/cpu_cycle_texts.cpp" "$src/machine/debug/disassembler.cpp" \
  "$src/foundation/file_buffer.cpp" "$src/foundation/console_lines.cpp" "$src/foundation/text_utils.cpp" \
  "$src/platform/platform_time.cpp" \
  -o "$out/drive_bus_fuzzer"
# Seeds: LOAD and SAVE on the host folder, LOAD"*" and a command on a disk.
printf '\000\000\004GAME\001\000\000\001$\001\000\022\003\001\010\000\023\000' > "$out/corpus/seed-host"
printf '\001\000\001*\001\000\362\002I0\361\000' > "$out/corpus/seed-disk"
echo "fuzzer build and findings: $out"
cd "$out"
exec ./drive_bus_fuzzer -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 -close_fd_mask=1 \
  -print_final_stats=1 "$@" corpus
