#!/usr/bin/env bash
# What the visualizers cost the machine while they are off: two builds of visualizer_bench (A, and B built
# from a tree without the feed, for example with the feed's calls taken out of the loop) run the same case
# with SHOW_VISUALIZERS 0, alternately (A B, then B A, ...), so that a change in the host's load falls on
# both. Prints per case the median processor time per emulated cycle of each and the median of the paired
# ratios A / B. The host is shared and noisy: read the spread, not only the median.
#   compare_off.sh <bench A> <bench B> [repetitions (11)] [emulated seconds (4)]
set -euo pipefail
a=$1
b=$2
reps=${3:-11}
seconds=${4:-4}
run() { "$1" "$seconds" --case "$2" 0 | sed -n 's/.*: \([0-9.]*\) ns per emulated cycle.*/\1/p'; }
for sids in 1 3; do
  pairs=()
  for ((r = 0; r < reps; r++)); do
    if ((r % 2 == 0)); then ta=$(run "$a" "$sids"); tb=$(run "$b" "$sids"); else tb=$(run "$b" "$sids"); ta=$(run "$a" "$sids"); fi
    pairs+=("$ta $tb")
  done
  printf '%s\n' "${pairs[@]}" | awk -v sids="$sids" '
    function median(v, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    { n++; a[n] = $1; b[n] = $2; q[n] = $1 / $2; lo = (n == 1 || q[n] < lo) ? q[n] : lo; hi = (q[n] > hi) ? q[n] : hi }
    END {
      printf "%d SID%s, mode 0, %d pairs: A %.2f ns/cycle, B %.2f ns/cycle (medians); A / B median %.4f (%+.2f %%), pairs from %.4f to %.4f\n",
        sids, (sids > 1 ? "s" : ""), n, median(a, n), median(b, n), median(q, n), (median(q, n) - 1) * 100, lo, hi
    }'
done
