#!/bin/sh
# Builds the state fuzzer with clang's libFuzzer (plus ASan and UBSan) on the core's sources and runs it
# (more cores: add -fork=4).
#   tests/app/snapshot/fuzz/run.sh [seconds] [extra libFuzzer options...]
# The build and the corpus live in a temporary folder (or $FUZZ_DIR); crashes are written there too.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../../.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
out=${FUZZ_DIR:-$(mktemp -d /tmp/morvex-state-fuzz-XXXXXX)}
mkdir -p "$out/corpus" "$out/obj"
# The core without the window, GL, audio and front-end parts the loaders never reach.
sources=$(find "$repo/src/platform" "$repo/src/foundation" "$repo/src/machine" "$repo/src/sid" "$repo/src/media" \
  "$repo/src/app/snapshot" "$repo/src/app/window/media_request.cpp" "$repo/src/app/audio/audio_output.cpp" "$repo/src/app/config/settings.cpp" -name '*.cpp')
flags="-std=c++20 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -I$repo/src"
objects=""
for source in $sources "$here/state_fuzzer.cpp" "$here/state_fuzz_stubs.cpp"; do
  object="$out/obj/$(echo "$source" | tr '/' '_').o"
  # The cycle loop's always-inlined steps take clang a very long time to optimise with coverage on: that
  # file is built without optimisation.
  level=-O1
  case "$source" in */emulation_thread.cpp) level=-O0 ;; esac
  [ "$object" -nt "$source" ] || clang++ $flags $level -c "$source" -o "$object"
  objects="$objects $object"
done
clang++ -fsanitize=fuzzer,address,undefined $objects -lpthread -o "$out/state_fuzzer"
# Seeds: one input per mode.
printf '\000.:MorvexState:.\001\002\003\004\005\006\007\010' > "$out/corpus/seed-container"
printf '\001\001\004\000\003\000\000\000' > "$out/corpus/seed-chunks"
printf '\002\006\236\000\000\000' > "$out/corpus/seed-patch"
printf '\002\011\010\000\000\001' > "$out/corpus/seed-patch-drive"
printf '\003\144\000\000\000\001\012\001\000\310\000\000\000\377\000\000\000' > "$out/corpus/seed-gameplay"
# The saves taken mid-frame with NMIs waiting (6569, 6567R8, 6567R56A), unchanged and with one VIC-II byte
# (the frame-complete flag) and one processor byte (the interrupt pipeline) patched.
for save in 0 1 2; do
  printf "\\004\\$(printf '%03o' $save)" > "$out/corpus/seed-storm-$save"
  printf "\\004\\$(printf '%03o' $save)\\006\\000\\000\\000\\001" > "$out/corpus/seed-storm-$save-frame"
  printf "\\004\\$(printf '%03o' $save)\\005\\027\\000\\000\\370" > "$out/corpus/seed-storm-$save-pipeline"
done
echo "fuzzer build and findings: $out"
cd "$out"
exec ./state_fuzzer -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 -close_fd_mask=1 \
  -print_final_stats=1 "$@" corpus
