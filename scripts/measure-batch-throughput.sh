#!/usr/bin/env bash
# Measures `zubcal batch` on folders of generated images, one folder of each
# kind (10,000 images by default), with --jobs 1 and --jobs 2, against the
# floor of reading the same files. Prints images per second.
#
#   bash scripts/measure-batch-throughput.sh [COUNT]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-10000}

cmake --preset bench >/dev/null
cmake --build --preset bench --target batch_images zubcal >/dev/null
images=build/bench/bench/batch_images
zubcal=build/bench/tools/zubcal/zubcal

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", n / s }'; }

printf "%-5s %-24s %10s %12s\n" kind run seconds images/s
for kind in dw otp; do
  "$images" make "$kind" "$count" "$work/$kind"
  # Once to bring the files into the page cache, as they are in every run
  # below.
  "$images" read "$work/$kind" >/dev/null
  for jobs in 1 2; do
    start=$(date +%s.%N)
    "$zubcal" batch "$work/$kind" --jobs "$jobs" --csv "$work/$kind.csv" >"$work/summary.txt" 2>&1 || {
      echo "zubcal batch failed on $kind:" >&2
      cat "$work/summary.txt" >&2
      exit 1
    }
    end=$(date +%s.%N)
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    printf "%-5s %-24s %10s %12s\n" "$kind" "zubcal batch --jobs $jobs" "$seconds" \
      "$(rate "$count" "$seconds")"
  done
  for jobs in 1 2; do
    read -r files _ _ _ seconds _ < <("$images" read "$work/$kind" "$jobs" | tr -d ',')
    printf "%-5s %-24s %10s %12s\n" "$kind" "read floor, $jobs thread(s)" "$seconds" \
      "$(rate "$files" "$seconds")"
  done
done
