#!/bin/sh
# Builds the music player's fuzzer (tune files with the driver and the injection, the song-length and STIL
# texts) with clang's libFuzzer (plus ASan and UBSan) and runs it on one core. The driver's templates come
# from the release build's generated source (build it first).
#   tests/media/fuzz/run_tunes.sh [seconds] [extra libFuzzer options...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
seconds=${1:-180}
[ $# -gt 0 ] && shift
template=${MORVEX_BUILD:-$repo/build/release}/generated/media/player/psid_driver_template.cpp
[ -f "$template" ] || { echo "build the release tree first (no $template)"; exit 1; }
out=${FUZZ_DIR:-$(mktemp -d /tmp/morvex-tunes-fuzz-XXXXXX)}
mkdir -p "$out/corpus"
printf '#include <cstdint>\nuint8_t gRam[65536];\n' > "$out/ram.cpp"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$repo/src" -I"$repo/tests" \
  "$here/tune_fuzzer.cpp" "$repo/src/media/player/sid_tune.cpp" "$repo/src/media/player/md5.cpp" \
  "$repo/src/media/player/hvsc_database.cpp" "$template" "$out/ram.cpp" \
  "$repo/src/foundation/console_lines.cpp" "$repo/src/foundation/file_buffer.cpp" \
  "$repo/src/foundation/text_utils.cpp" "$repo/src/platform/platform_time.cpp" \
  -o "$out/tunes_fuzzer"
for f in "$repo/../shared/media/psid/C64Music/TESTS"/*/*.sid; do
  { printf '\000\001'; cat "$f"; } > "$out/corpus/seed-$(basename "$f")"
done
{ printf '\001'; cat "$repo/../shared/media/psid/C64Music/DOCUMENTS/Songlengths.md5"; } > "$out/corpus/seed-songlengths"
{ printf '\002'; cat "$repo/../shared/media/psid/C64Music/DOCUMENTS/STIL.txt"; } > "$out/corpus/seed-stil"
echo "fuzzer build and findings: $out"
cd "$out"
exec ./tunes_fuzzer -max_total_time="$seconds" -max_len=70000 -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 \
  -print_final_stats=1 "$@" corpus
