#!/usr/bin/env bash
# Measures `zubcal report` against `zubcal batch` over the same lot.
#
# Writes a lot of COUNT good EEPROM images (10,000 by default, each with its
# own serial number) and makes every tenth one fail its white-balance limit
# (a copy of the sample image with that fault), so that the report has
# failing images to write sheets for. Then, three rounds over, times
# `zubcal batch --stats-json` and `zubcal report` on the lot, both with the
# default number of workers, each run under /usr/bin/time -v for its peak
# memory. Prints the best wall time of each, the ratio report / batch
# (target: at most 2), the largest peak RSS of each (the report's must not
# grow with the lot beyond its kept sheets) and the size of the page.
#
#   bash scripts/measure-report-time.sh [COUNT]
#
# BUILD_DIR names a build to use instead of configuring and building the
# Release `bench` preset (it needs zubcal, its samples and bench/batch_images).
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-10000}
rounds=3

if [[ -z "${BUILD_DIR:-}" ]]; then
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target batch_images zubcal zub_cal_samples >/dev/null
  BUILD_DIR=build/bench
fi
images=$BUILD_DIR/bench/batch_images
zubcal=$BUILD_DIR/tools/zubcal/zubcal
failing=$BUILD_DIR/samples/dw_wb_off_limits.bin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$images" make dw "$count" "$work/lot" >/dev/null
for ((i = 0; i < count; i += 10)); do
  cp "$failing" "$(printf '%s/lot/dw_%06d.bin' "$work" "$i")"
done

# run NAME COMMAND...: appends "NAME seconds max-rss-kB" to $work/times.
run() {
  local name=$1
  shift
  local status=0
  /usr/bin/time -v -o "$work/time" "$@" >"$work/out" 2>&1 || status=$?
  # 1: some image failed, which this lot is made to have.
  if ((status > 1)); then
    echo "$name failed:" >&2
    cat "$work/out" >&2
    exit 1
  fi
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
    for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$work/time")
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time")
  echo "$name $wall $rss" >>"$work/times"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
: >"$work/times"
for ((round = 1; round <= rounds; round++)); do
  run batch "$zubcal" batch "$work/lot" --csv /dev/null --stats-json "$work/stats.json"
  run report "$zubcal" report "$work/lot" -o "$work/report.html"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

best() { awk -v n="$1" '$1 == n { print $2 }' "$work/times" | sort -n | head -1; }
peak() { awk -v n="$1" '$1 == n { print $3 }' "$work/times" | sort -n | tail -1; }
batch_s=$(best batch)
report_s=$(best report)
ratio=$(awk -v r="$report_s" -v b="$batch_s" 'BEGIN { printf "%.2f", r / b }')
echo "$count images, best of $rounds; $(nproc) cores; load average $load_before before, $load_after after"
printf "%-8s %9s %14s\n" run seconds "peak RSS MB"
printf "%-8s %9.2f %14.1f\n" batch "$batch_s" "$(awk -v k="$(peak batch)" 'BEGIN { print k / 1024 }')"
printf "%-8s %9.2f %14.1f\n" report "$report_s" "$(awk -v k="$(peak report)" 'BEGIN { print k / 1024 }')"
echo "report / batch: $ratio (target: at most 2)"
echo "page: $(($(stat -c %s "$work/report.html") / 1024)) kB"
awk -v r="$ratio" 'BEGIN { exit !(r <= 2) }'
