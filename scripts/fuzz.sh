#!/usr/bin/env bash
# Runs the libFuzzer targets of the fuzz preset, each for a bounded time, and
# fails on the first finding (crash, sanitizer report, broken rule, leak,
# timeout). Build them first:
#   cmake --preset fuzz && cmake --build --preset fuzz
#
#   bash scripts/fuzz.sh [SECONDS] [dw|otp ...]     default: 60 seconds, both
#   bash scripts/fuzz.sh [SECONDS] verify           the image check against both plug-ins
#   bash scripts/fuzz.sh [SECONDS] property         the property-file reader
#   bash scripts/fuzz.sh [SECONDS] description      the image description reader
#
# Each target keeps its corpus in build/fuzz/corpus/NAME (new inputs are
# added there and kept for the next run) and starts from it and the seeds in
# build/fuzz/fuzz/seeds/NAME. A finding is written to build/fuzz/findings/NAME.
# Extra libFuzzer flags go in ZUB_CAL_FUZZ_FLAGS, for example
#   ZUB_CAL_FUZZ_FLAGS="-runs=10000000" bash scripts/fuzz.sh 36000 dw
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
build=build/fuzz
# One target per plug-in, named as the build lists it (name, file, image
# size, source folder).
declare -A plugin_folder=()
plugin_names=()
while IFS=$'\t' read -r name _ _ folder; do
  plugin_folder[$name]=$folder
  plugin_names+=("$name")
done <"$build/plugins.tsv"
if [ ${#targets[@]} -eq 0 ]; then targets=("${plugin_names[@]}"); fi
# The image check's (verify), the property-file reader's (property) and the
# description reader's (description) targets run with them by default.
if [ $# -eq 0 ]; then targets+=(verify property description); fi

# Targets run side by side, ZUB_CAL_FUZZ_JOBS at a time (default: the
# processors there are, at most 2), each for its full time; a finding in
# any fails the run once the others have finished.
jobs=${ZUB_CAL_FUZZ_JOBS:-$(nproc)}
if [ "$jobs" -gt 2 ] && [ -z "${ZUB_CAL_FUZZ_JOBS:-}" ]; then jobs=2; fi

fuzz_one() {  # NAME BINARY: runs one target, prints its figures, 1 on a finding
  local name=$1 binary=$2
  local corpus=$build/corpus/$name findings=$build/findings/$name log=$build/fuzz-$name.log
  mkdir -p "$corpus" "$findings"
  # shellcheck disable=SC2086
  if ! ZUB_CAL_PLUGIN_DIR=$build/plugins "$binary" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
      -artifact_prefix="$findings/" ${ZUB_CAL_FUZZ_FLAGS:-} \
      "$corpus" "$build/fuzz/seeds/$name" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzzing $name: FINDING, see $findings and $log" >&2
    return 1
  fi
  # One write, so that two targets ending together do not mix their lines.
  local figures
  figures=$(
    echo "== fuzzed $name for ${seconds}s"
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
    grep -E '^#[0-9]+\s+DONE' "$log" || true
  )
  printf '%s\n' "$figures"
}

binaries=()
for name in "${targets[@]}"; do
  case "$name" in
    verify) binaries+=("$build/fuzz/fuzz_verify_agrees") ;;
    property) binaries+=("$build/fuzz/fuzz_property_file") ;;
    description) binaries+=("$build/fuzz/fuzz_image_description") ;;
    *)
      if [ -z "${plugin_folder[$name]:-}" ]; then
        echo "unknown fuzz target: $name ($(printf '%s, ' "${plugin_names[@]}")verify," \
          "property or description)" >&2
        exit 2
      fi
      binaries+=("$build/fuzz/fuzz_${plugin_folder[$name]}") ;;
  esac
done

echo "== fuzzing ${targets[*]} for ${seconds}s each, $jobs at a time"
failed=0
running=0
for i in "${!targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "${targets[$i]}" "${binaries[$i]}" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
