#!/usr/bin/env bash
# Measures `zubcal batch` against the floor of reading the same files.
#
# Writes a lot of COUNT good images of each kind (10,000 by default, each
# with its own serial number) to a temporary folder, then, three rounds over,
# times for each kind: `cat` of every file to /dev/null (the floor: the
# least any tool must do with the same files), and `zubcal batch --jobs 1`
# and `--jobs 2` writing CSV. Each figure is the best of the three rounds;
# the rounds interleave the runs so that a change in the machine's load
# falls on all of them alike. Prints images (files) per second, the ratio
# to the floor, the CPU seconds of the best run, the load average before and
# after, and whether each target is met:
#   --jobs 2: at least 0.8 x the floor's files/s;
#   --jobs 1: at least 9,000 images/s;
#   --jobs 2: no slower than --jobs 1.
#
#   bash scripts/measure-batch-throughput.sh [COUNT]
#
# BUILD_DIR names a build to use instead of configuring and building the
# Release `bench` preset (it needs zubcal and bench/batch_images built).
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-10000}
rounds=3

if [[ -z "${BUILD_DIR:-}" ]]; then
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target batch_images zubcal >/dev/null
  BUILD_DIR=build/bench
fi
images=$BUILD_DIR/bench/batch_images
zubcal=$BUILD_DIR/tools/zubcal/zubcal
# The kinds as the build lists them (name, file, image size, folder).
mapfile -t kinds < <(cut -f1 "$BUILD_DIR/plugins.tsv")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# seconds since an epoch, to the nanosecond
now() { date +%s%N; }

# run NAME COMMAND...: times one run; appends "NAME wall cpu" to $work/times.
run() {
  local name=$1
  shift
  local start end
  start=$(now)
  if ! /usr/bin/time -f "%U %S" -o "$work/cpu" "$@" >"$work/out" 2>&1; then
    echo "$name failed:" >&2
    cat "$work/out" >&2
    exit 1
  fi
  end=$(now)
  read -r user sys <"$work/cpu"
  echo "$name $(((end - start) / 1000)) $user $sys" >>"$work/times"
}

for kind in "${kinds[@]}"; do
  "$images" make "$kind" "$count" "$work/$kind"
done
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
: >"$work/times"
for ((round = 1; round <= rounds; round++)); do
  for kind in "${kinds[@]}"; do
    files=("$work/$kind"/*)
    run "$kind/floor" sh -c 'cat "$@" >/dev/null' cat "${files[@]}"
    for jobs in 1 2; do
      run "$kind/jobs$jobs" "$zubcal" batch "$work/$kind" --jobs "$jobs" --csv "$work/rows.csv"
      rows=$(($(wc -l <"$work/rows.csv") - 1))
      if ((rows != count)); then
        echo "zubcal batch --jobs $jobs wrote $rows rows for $count $kind images" >&2
        exit 1
      fi
    done
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# best NAME: "microseconds user sys" of the fastest run of NAME
best() { awk -v n="$1" '$1 == n { print $2, $3, $4 }' "$work/times" | sort -n | head -1; }
rate() { awk -v n="$count" -v us="$1" 'BEGIN { printf "%.0f", n * 1e6 / us }'; }

echo "$count images per kind, best of $rounds; $(nproc) cores; load average $load_before before, $load_after after"
printf "%-5s %-24s %9s %10s %8s %9s\n" kind run seconds images/s "x floor" "CPU s"
status=0
# verdict TARGET CONDITION: prints whether an awk condition holds.
verdict() {
  if awk "BEGIN { exit !($2) }"; then
    echo "  met:    $1"
  else
    echo "  missed: $1"
    status=1
  fi
}
for kind in "${kinds[@]}"; do
  read -r floor_us floor_user floor_sys < <(best "$kind/floor")
  floor_rate=$(rate "$floor_us")
  printf "%-5s %-24s %9.3f %10s %8s %9.2f\n" "$kind" "cat (floor)" \
    "$(awk -v us="$floor_us" 'BEGIN { print us / 1e6 }')" "$floor_rate" "1.00" \
    "$(awk -v a="$floor_user" -v b="$floor_sys" 'BEGIN { print a + b }')"
  declare -A got=()
  for jobs in 1 2; do
    read -r us user sys < <(best "$kind/jobs$jobs")
    got[$jobs]=$(rate "$us")
    printf "%-5s %-24s %9.3f %10s %8.2f %9.2f\n" "$kind" "zubcal batch --jobs $jobs" \
      "$(awk -v us="$us" 'BEGIN { print us / 1e6 }')" "${got[$jobs]}" \
      "$(awk -v a="${got[$jobs]}" -v f="$floor_rate" 'BEGIN { print a / f }')" \
      "$(awk -v a="$user" -v b="$sys" 'BEGIN { print a + b }')"
  done
  verdict "$kind --jobs 2 >= 0.8 x floor" "${got[2]} >= 0.8 * $floor_rate"
  verdict "$kind --jobs 1 >= 9000 images/s" "${got[1]} >= 9000"
  verdict "$kind --jobs 2 >= --jobs 1" "${got[2]} >= ${got[1]}"
done
exit $status
