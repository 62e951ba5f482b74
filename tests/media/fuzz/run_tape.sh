#!/bin/sh
# Builds the TAP tape fuzzer with clang's libFuzzer (plus ASan and UBSan) and runs it.
#   tests/media/fuzz/run_tape.sh [seconds] [extra libFuzzer options...]
# The build and the corpus live in a temporary folder (or $FUZZ_DIR); crashes are written there too.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
seconds=${1:-180}
[ $# -gt 0 ] && shift
out=${FUZZ_DIR:-$(mktemp -d /tmp/morvex-tape-fuzz-XXXXXX)}
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$repo/src" \
  "$here/tape_image_fuzzer.cpp" "$here/tape_fuzz_stubs.cpp" \
  "$repo/src/media/tape/tape_image.cpp" "$repo/src/foundation/console_lines.cpp" \
  "$repo/src/foundation/text_utils.cpp" "$repo/src/platform/platform_time.cpp" \
  -o "$out/tape_image_fuzzer"
# Seeds: one input per mode.
printf '\000C64-TAPE-RAW\001\000\000\000\006\000\000\000\060\000\020\000\000\100' > "$out/corpus/seed-tap"
printf '\001\001\001\060\000\001\002\003\100\000' > "$out/corpus/seed-pulses"
printf '\002\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\024\000\000\000C64-TAPE-RAW\000\000\000\000\000\000\000\000' > "$out/corpus/seed-state"
echo "fuzzer build and findings: $out"
cd "$out"
exec ./tape_image_fuzzer -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 \
  -print_final_stats=1 "$@" corpus
