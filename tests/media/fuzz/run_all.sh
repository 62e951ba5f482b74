#!/bin/sh
# Runs every fuzz target in turn, each for the given seconds on the given number of cores (libFuzzer's
# fork mode), and keeps each target's log and findings under one folder.
#   tests/media/fuzz/run_all.sh [seconds per target] [cores] [folder]
# A target's last status line gives its executions ("#N") and edge coverage ("cov:"); any crash is
# written into its folder (crash-*, leak-*, timeout-*) and named at the end.
set -u
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-600}
cores=${2:-4}
root=${3:-$(mktemp -d /tmp/morvex-fuzz-all-XXXXXX)}
mkdir -p "$root"
status=0
# The targets' run scripts, relative to this folder (the state loader's lives with the snapshot tests).
for target in run.sh run_loaders.sh run_drive_bus.sh run_cartridge.sh run_tape.sh run_pipe_request.sh run_tunes.sh run_picture.sh \
    ../../app/snapshot/fuzz/run.sh; do
  case "$target" in
    ../../app/snapshot/fuzz/run.sh) name=run_state ;;
    *) name=${target%.sh} ;;
  esac
  mkdir -p "$root/$name"
  FUZZ_DIR="$root/$name" sh "$here/$target" "$seconds" -fork="$cores" -ignore_crashes=1 > "$root/$name/log" 2>&1
  last=$(grep -a -E '^#[0-9]+' "$root/$name/log" | tail -n 1)
  found=$(ls "$root/$name" | grep -c -E '^(crash|leak|timeout|oom)-' || true)
  echo "$name: $last; findings: $found"
  [ "$found" = 0 ] || status=1
done
echo "logs and findings: $root"
exit $status
