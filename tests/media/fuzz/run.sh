#!/bin/sh
# Builds the disk-image fuzzer with clang's libFuzzer (plus ASan and UBSan) and runs it.
#   tests/media/fuzz/run.sh [seconds] [extra libFuzzer options...]
# The build and the corpus live in a temporary folder (or $FUZZ_DIR); crashes are written there too. Seeds
# are valid images and a dictionary of the formats' tokens (disk.dict), so that it reaches the GCR decoder.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
seconds=${1:-180}
[ $# -gt 0 ] && shift
out=${FUZZ_DIR:-$(mktemp -d /tmp/morvex-fuzz-XXXXXX)}
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$repo/src" \
  "$here/disk_image_fuzzer.cpp" \
  "$repo/src/media/disk/d64_image.cpp" "$repo/src/media/disk/g64_image.cpp" \
  "$repo/src/media/autostart/prg_autostart.cpp" "$repo/src/foundation/console_lines.cpp" \
  "$repo/src/foundation/file_buffer.cpp" "$repo/src/foundation/text_utils.cpp" \
  "$repo/src/platform/platform_time.cpp" \
  -o "$out/disk_image_fuzzer"
# Seeds: one input per mode.
printf '\000GCR-1541\000\124\370\036' > "$out/corpus/seed-g64"
printf '\001\000\000\000\000' > "$out/corpus/seed-d64-patch"
printf '\002\000\000\000\000' > "$out/corpus/seed-g64-patch"
printf '\003\001abcdefgh' > "$out/corpus/seed-d64-raw"
# Valid images (read from ../shared, never copied into the repository), so that the fuzzer starts inside
# the decoders: the test disk as a raw D64 (mode 3) and the G64 images of the drive tests (mode 0).
shared=$(cd "$repo/.." && pwd)/shared
if [ -f "$shared/media/open-roms/testdisk.d64" ]; then
  { printf '\003'; cat "$shared/media/open-roms/testdisk.d64"; } > "$out/corpus/seed-testdisk-d64"
fi
n=0
for g64 in "$shared"/testprogs/drive/*/*.g64; do
  [ -f "$g64" ] || continue
  n=$((n + 1))
  { printf '\000'; cat "$g64"; } > "$out/corpus/seed-g64-$n"
done
echo "fuzzer build and findings: $out"
cd "$out"
exec ./disk_image_fuzzer -max_total_time="$seconds" -max_len=400000 -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 \
  -dict="$here/disk.dict" -print_final_stats=1 "$@" corpus
