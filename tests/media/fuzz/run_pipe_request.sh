#!/bin/sh
# Builds the single-instance socket's request fuzzer (a real server thread fed by a client) with clang's
# libFuzzer (plus ASan and UBSan) and runs it.
#   tests/media/fuzz/run_pipe_request.sh [seconds] [extra libFuzzer options...]
# The build and the corpus live in a temporary folder (or $FUZZ_DIR); crashes are written there too.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
seconds=${1:-180}
[ $# -gt 0 ] && shift
out=${FUZZ_DIR:-$(mktemp -d /tmp/morvex-pipe-fuzz-XXXXXX)}
mkdir -p "$out/corpus"
src="$repo/src"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -pthread \
  -I"$src" \
  "$here/pipe_request_fuzzer.cpp" "$here/pipe_request_fuzz_stubs.cpp" \
  "$src/app/instance/instance_pipe.cpp" "$src/app/window/media_request.cpp" \
  "$src/foundation/console_lines.cpp" "$src/foundation/thread_record.cpp" "$src/platform/platform_time.cpp" \
  -o "$out/pipe_request_fuzzer"
printf '/games/disk one.d64' > "$out/corpus/seed-path"
printf 'x.prg\000.d64' > "$out/corpus/seed-zero"
# Paths at, just past and far past the longest one taken (4095 bytes), so long inputs are tried at once.
for n in 4095 4096 17000; do head -c $n /dev/zero | tr '\000' 'p' > "$out/corpus/seed-long-$n"; done
echo "fuzzer build and findings: $out"
cd "$out"
exec ./pipe_request_fuzzer -max_total_time="$seconds" -max_len=20000 -timeout=20 -rss_limit_mb=2048 -close_fd_mask=1 \
  -print_final_stats=1 "$@" corpus
