#!/bin/sh
# Builds the picture media fuzzer (JPEG and PNG files as a medium, decodePictureFile) with clang's
# libFuzzer (plus ASan and UBSan) and runs it. The decoders are the system's TurboJPEG and LodePNG
# libraries, which are not instrumented: the coverage guiding the fuzzer is the program's own code, and
# crashes, leaks, time-outs and memory blow-ups inside the libraries are still caught.
#   tests/media/fuzz/run_picture.sh [seconds] [extra libFuzzer options...]
# The build and the corpus live in a temporary folder (or $FUZZ_DIR); crashes are written there too.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
seconds=${1:-180}
[ $# -gt 0 ] && shift
out=${FUZZ_DIR:-$(mktemp -d /tmp/morvex-picture-fuzz-XXXXXX)}
mkdir -p "$out/corpus"
src="$repo/src"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -pthread \
  -I"$src" \
  "$here/picture_fuzzer.cpp" "$src/app/recording/screenshot.cpp" "$src/foundation/console_lines.cpp" \
  "$src/foundation/thread_record.cpp" "$src/foundation/file_buffer.cpp" "$src/foundation/text_utils.cpp" \
  "$src/platform/platform_time.cpp" -llodepng -lturbojpeg \
  -o "$out/picture_fuzzer"
# Seeds: small real pictures, made by the tools the machine has (none when they are missing).
if command -v convert >/dev/null 2>&1; then
  convert -size 7x5 gradient:red-blue "$out/corpus/seed.png" 2>/dev/null || true
  convert -size 16x9 gradient:green-black -quality 80 "$out/corpus/seed.jpg" 2>/dev/null || true
  convert -size 9x7 gradient:white-black -interlace Plane "$out/corpus/seed-progressive.jpg" 2>/dev/null || true
  convert -size 3x3 xc:gray -type Palette "$out/corpus/seed-palette.png" 2>/dev/null || true
fi
printf '\211PNG\r\n\032\n' > "$out/corpus/seed-signature"
printf '\377\330\377\331' > "$out/corpus/seed-jpeg-markers"
echo "fuzzer build and findings: $out"
cd "$out"
exec ./picture_fuzzer -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=4096 -malloc_limit_mb=4096 \
  -close_fd_mask=1 -print_final_stats=1 "$@" corpus
