#!/usr/bin/env bash
# What the fuzz corpus reaches in each plug-in: runs every kept input and
# seed once through a fuzz build and prints the edges covered out of the
# edges the plug-in has (one coverage counter each).
#
#   bash scripts/fuzz-coverage.sh [BUILD_DIR] [--uncovered]   default: build/fuzz
#
# --uncovered also lists, per plug-in, every edge the inputs do not reach, as
# the source line it starts from, grouped by function.
#
# The sanitizer build counts the branches to the sanitizers' error reports
# among its edges, which nothing takes without a finding. For the plug-ins'
# own edges, use a fuzz build without sanitizers:
#   cmake --preset fuzz -B build/fuzz-plain -DZUB_CAL_SANITIZE=
#   cmake --build build/fuzz-plain --target zub_cal_fuzz_targets
#   bash scripts/fuzz-coverage.sh build/fuzz-plain
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/fuzz}
list_uncovered=${2:-}

# The loader keeps each plug-in's private copy in a memory file, which the
# symbolizer (another process) cannot open; for the listing a small preload
# makes memory files unavailable, so the copy goes to a temporary file.
preload=()
if [ "$list_uncovered" = --uncovered ]; then
  shim=$(mktemp -d)
  trap 'rm -rf "$shim"' EXIT
  printf '%s\n' '#include <errno.h>' \
    'int memfd_create(const char *n, unsigned f) { (void)n; (void)f; errno = ENOSYS; return -1; }' \
    >"$shim/no_memfd.c"
  cc -shared -fPIC -o "$shim/no_memfd.so" "$shim/no_memfd.c"
  preload=(env "LD_PRELOAD=$shim/no_memfd.so")
fi
# The build lists its plug-ins: name, file, image size, source folder.
while IFS=$'\t' read -r name plugin _ target <&3; do
  binary=$build/fuzz/fuzz_$target
  if [ ! -x "$binary" ]; then
    echo "no fuzz target $binary: build it first" >&2
    exit 2
  fi
  # The counters sit in a section of their own, one byte per edge.
  edges=$(readelf -SW "$build/plugins/$plugin" | awk '$2 == "__sancov_cntrs" { print $6 }')
  if [ -z "$edges" ]; then
    echo "$build/plugins/$plugin carries no coverage counters" >&2
    exit 2
  fi
  dirs=()
  for dir in "build/fuzz/corpus/$name" "$build/fuzz/seeds/$name"; do
    if [ -d "$dir" ]; then dirs+=("$dir"); fi
  done
  if [ ${#dirs[@]} -eq 0 ]; then
    echo "no corpus or seeds for $name: run scripts/fuzz.sh first" >&2
    exit 2
  fi
  # -runs=0 runs the inputs given and nothing else; the corpus is not changed.
  coverage_flag=()
  if [ "$list_uncovered" = --uncovered ]; then coverage_flag=(-print_coverage=1); fi
  log=$(ZUB_CAL_PLUGIN_DIR=$build/plugins "${preload[@]}" "$binary" -runs=0 "${coverage_flag[@]}" \
    "${dirs[@]}" 2>&1) || {
    echo "$log" | tail -n 30 >&2
    echo "fuzz target $name failed on its own corpus" >&2
    exit 1
  }
  inited=$(grep -m1 INITED <<<"$log")
  read -r cov ft < <(sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+).*/\1 \2/' <<<"$inited")
  inputs=$(find "${dirs[@]}" -type f | wc -l)
  echo "$name: $cov of $((16#$edges)) edges covered, $ft features, by $inputs inputs"
  if [ "$list_uncovered" = --uncovered ]; then
    # libFuzzer prints every instrumented function of every module; keep the
    # plug-in's own sources, with paths from the source tree.
    root=$PWD/
    awk -v root="$root" -v folder="$target" '
      function source(path) {
        sub(/.*\.\.\/\.\.\//, "", path)
        sub(root, "", path)
        return path
      }
      function flush() {
        if (pc != "") print "    " pc (count > 1 ? " (" count " edges)" : "")
        pc = ""
        count = 0
      }
      /^(COVERED|UNCOVERED)_FUNC:/ {
        flush()
        split($5, e, "/")
        where = source($NF)
        fn = $0
        sub(/^.*edges: [0-9]+\/[0-9]+ /, "", fn)
        sub(/ [^ ]*$/, "", fn)
        show = where ~ ("^(plugin_common|platform|" folder ")/") && e[1] < e[2]
        if (show) printf "  %s, %s: %d of %d edges not reached\n", fn, where, e[2] - e[1], e[2]
        next
      }
      /^ *UNCOVERED_PC:/ && show {
        line = source($2)
        if (line != pc) { flush(); pc = line }
        count++
      }
      END { flush() }
    ' <<<"$log"
  fi
done 3<"$build/plugins.tsv"
