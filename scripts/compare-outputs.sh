#!/usr/bin/env bash
# Compares every output of two builds of zubcal, byte for byte, on the
# samples and on a mixed lot with failures: the proof that a change to the
# host code changed no output.
#
#   bash scripts/compare-outputs.sh BEFORE_DIR AFTER_DIR [COUNT]
#
# Each DIR holds a `zubcal` and the `plugins/` folder it loads (a build's
# tools/zubcal/zubcal and plugins/ copied side by side). The lot has COUNT
# images of each kind (1,500 by default), made by the AFTER build's
# bench/batch_images in BUILD_DIR (build/bench by default), of which about
# one in seven has a byte changed (a CRC failure, a value off its limits or
# none), one in fifty is a copy of another (a repeated serial number), and a
# few are of no image size. Exits 1 on the first output that differs, naming
# it.
set -euo pipefail
cd "$(dirname "$0")/.."
before=$(realpath "$1")
after=$(realpath "$2")
count=${3:-1500}
build=${BUILD_DIR:-build/bench}
images=$build/bench/batch_images

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lot=$work/lot
mkdir -p "$lot"
# Every kind the build lists (name, file, image size, folder).
for kind in $(cut -f1 "$build/plugins.tsv"); do
  "$images" make "$kind" "$count" "$lot" >/dev/null
done
python3 - "$lot" <<'EOF'
import os, random, sys
lot = sys.argv[1]
rng = random.Random(20)
names = sorted(os.listdir(lot))
for i, name in enumerate(names):
    path = os.path.join(lot, name)
    data = bytearray(open(path, 'rb').read())
    if i % 7 == 3:
        at = rng.randrange(len(data))
        data[at] ^= 1 << rng.randrange(8)
        open(path, 'wb').write(data)
    if i % 50 == 11:
        open(os.path.join(lot, 'copy_' + name), 'wb').write(data)
open(os.path.join(lot, 'empty.bin'), 'wb').close()
open(os.path.join(lot, 'short.bin'), 'wb').write(bytes(100))
EOF

samples=()
for description in samples/*.json; do
  name=$(basename "$description" .json)
  "$after/zubcal" compose "$description" -o "$work/$name.bin" >/dev/null
  samples+=("$work/$name.bin")
done

# run SIDE NAME ARGS...: one output of one side, standard output and error
# and the exit status, with the temporary folder's name made neutral.
run() {
  local side=$1 name=$2
  shift 2
  local status=0
  (cd "$work" && ZUB_CAL_PLUGIN_DIR="$side/plugins" "$side/zubcal" "$@") \
    >"$work/out" 2>"$work/err" || status=$?
  {
    echo "exit $status"
    cat "$work/out"
    echo "-- stderr"
    cat "$work/err"
  } | sed "s|$work|WORK|g" >"$work/$name"
}

# outputs written to files are compared too; the report's timestamp is not.
compare() {
  local name=$1
  shift
  run "$before" "$name.before" "$@"
  for file in lot.csv lot.jsonl stats.json report.html; do
    [[ -e $work/$file ]] && mv "$work/$file" "$work/$name.before.$file"
  done
  run "$after" "$name.after" "$@"
  for file in lot.csv lot.jsonl stats.json report.html; do
    [[ -e $work/$file ]] && mv "$work/$file" "$work/$name.after.$file"
  done
  for result in "$work/$name.before"*; do
    local other=${result/.before/.after}
    if [[ $result == *.html ]]; then
      sed -i 's/[0-9]\{4\}-[0-9][0-9]-[0-9][0-9][ T][0-9:]*[0-9]\( UTC\)\?//g' "$result" "$other"
    fi
    if ! cmp -s "$result" "$other"; then
      echo "differs: zubcal ${*//$work\//} (${result##*/} against ${other##*/})" >&2
      diff "$result" "$other" | head -20 >&2
      exit 1
    fi
  done
  echo "same: zubcal ${*//$work\//}"
}

compare batch batch lot --jobs 2 --csv lot.csv --jsonl lot.jsonl --stats-json stats.json
compare batch-text batch lot --jobs 1
compare report-lot report lot -o report.html
for image in "${samples[@]}"; do
  name=$(basename "$image" .bin)
  compare "decode-$name" decode "$image"
  compare "decode-json-$name" decode --json "$image"
  compare "decode-verbose-$name" decode -v "$image"
  compare "verify-$name" verify "$image"
  compare "verify-json-$name" verify --json "$image"
  compare "describe-$name" describe "$image"
  compare "report-$name" report "$image" -o report.html
done
compare diff diff "${samples[0]}" "${samples[1]}"
compare diff-json diff --json "${samples[1]}" "${samples[2]}"
compare report-two report "${samples[0]}" "${samples[1]}" -o report.html
echo "every output is the same"
