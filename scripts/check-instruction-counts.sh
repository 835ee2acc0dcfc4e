#!/usr/bin/env bash
# Counts, under callgrind, the instructions of one full decode of each image
# per plug-in (a built good image, and every sample image) and of the same
# decode's required work alone (its CRC calls and log lines), prints the
# overhead ratios, and fails when a count grew more than 3% over
# bench/instruction_baseline.json.
#
#   bash scripts/check-instruction-counts.sh            check
#   bash scripts/check-instruction-counts.sh --update   rewrite the baseline
set -euo pipefail
cd "$(dirname "$0")/.."

mode=check
case "${1:-}" in
  "") ;;
  --update) mode=update ;;
  *) echo "usage: $0 [--update]" >&2; exit 2 ;;
esac

# The benchmark programs are built too, so that they keep building.
build_log=$(mktemp)
if ! { cmake --preset bench && cmake --build --preset bench --target instruction_counts \
    bench_crc16 bench_plugins batch_images; } >"$build_log" 2>&1; then
  cat "$build_log" >&2
  rm -f "$build_log"
  exit 1
fi
rm -f "$build_log"
driver=build/bench/bench/instruction_counts

# Sample images, each with the plug-in its size belongs to (the build lists
# each plug-in's name and image size).
declare -A kind_of_size=()
while IFS=$'\t' read -r name _ size _; do
  kind_of_size[$size]=$name
done <build/bench/plugins.tsv
images=()
if [ -d samples ]; then
  while IFS= read -r file; do
    size=$(stat -c %s "$file")
    if [ -n "${kind_of_size[$size]:-}" ]; then images+=("${kind_of_size[$size]}=$file"); fi
  done < <(find samples -name '*.bin' -type f | sort)
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# A fixed, minimal environment keeps the counts the same from run to run
# (getenv walks the environment). Symbols are bound at load, as the Android
# linker does, so no decode pays for lazy binding. glibc clears blocks of
# 2 KiB and more with "rep stosb", which callgrind counts once per byte; with
# the threshold raised, memset uses vector stores and its count follows its
# cost, as it does for every other routine.
if ! env -i PATH=/usr/bin:/bin LD_BIND_NOW=1 \
    GLIBC_TUNABLES=glibc.cpu.x86_rep_stosb_threshold=1048576 \
    valgrind --tool=callgrind --collect-atstart=no \
      --callgrind-out-file="$out/callgrind.out.%p" \
      "$driver" measure "${images[@]}" >"$out/run.log" 2>&1; then
  cat "$out/run.log" >&2
  exit 1
fi
rm -f "$out/run.log"

if [ "$mode" = update ]; then
  "$driver" report "$out" bench/instruction_baseline.json --update
else
  "$driver" report "$out" bench/instruction_baseline.json
fi
