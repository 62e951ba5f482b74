#!/bin/sh
# Builds the small loaders' fuzzer (DCA1 sounds, the settings file) with clang's libFuzzer (plus ASan and
# UBSan) and runs it on one core.
#   tests/media/fuzz/run_loaders.sh [seconds] [extra libFuzzer options...]
# The build and the corpus live in a temporary folder (or $FUZZ_DIR); crashes are written there too.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
seconds=${1:-180}
[ $# -gt 0 ] && shift
out=${FUZZ_DIR:-$(mktemp -d /tmp/morvex-loaders-fuzz-XXXXXX)}
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$repo/src" \
  "$here/loaders_fuzzer.cpp" "$repo/src/app/audio/dca_codec.cpp" "$repo/src/foundation/config_store.cpp" \
  "$repo/src/foundation/file_buffer.cpp" "$repo/src/foundation/text_utils.cpp" "$repo/src/platform/platform_time.cpp" \
  -o "$out/loaders_fuzzer"
# Seeds: a DCA1 header with one block, made-up DCA1 blocks, a settings file.
printf '\000DCA1\010\000\000\000\104\254\000\000\020\001\003\000\377\177' > "$out/corpus/seed-dca"
printf '\001\010\001\000\003\001\000\017\000\200' > "$out/corpus/seed-dca-blocks"
printf '\002SOUND_BUFFER_COUNT=4\r\n[PLAYLIST]\r\nA=b\r\n' > "$out/corpus/seed-config"
echo "fuzzer build and findings: $out"
cd "$out"
exec ./loaders_fuzzer -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 \
  -print_final_stats=1 "$@" corpus
