#!/usr/bin/env bash
# Builds everything and runs every test. Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
# The presets compile through ccache: the same sources built in another
# checkout (or by an earlier run) are not compiled again.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

# Each stage's wall time, printed as it ends and once more as a table at the
# end, so a slow stage is seen where it is.
stage_names=()
stage_seconds=()
stage_start=0
stage() {
  stage_end
  stage_names+=("$1")
  stage_start=$SECONDS
  echo "== $1"
}
stage_end() {
  if [ ${#stage_names[@]} -gt 0 ] && [ ${#stage_seconds[@]} -lt ${#stage_names[@]} ]; then
    stage_seconds+=($((SECONDS - stage_start)))
    echo "-- ${stage_names[-1]}: ${stage_seconds[-1]} s"
  fi
}

stage "formatting"
bash scripts/check-format.sh

# One GCC build serves the tests, the benchmarks, the instruction counts, the
# install check and the Python package: Release (-O3), as it ships.
stage "GCC Release build (-O3), warnings as errors: everything and the benchmarks; the tests"
cmake --preset bench
cmake --build --preset bench
ctest --preset bench

stage "instruction counts against bench/instruction_baseline.json"
bash scripts/check-instruction-counts.sh

stage "cmake --install, and a program built against the installed package"
bash scripts/check-install.sh build/bench

stage "the Python package installed from its folder and as a wheel, each into a fresh venv"
bash scripts/check-python-package.sh build/bench

stage "plug-in ELF files and Android.bp"
bash scripts/check-plugin-elf.sh build/bench/plugins native
bash scripts/check-android-bp.sh build/bench
bash scripts/check-android-platform.sh

stage "sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer) and tests"
cmake --preset asan
cmake --build --preset asan
ctest --preset asan

stage "clang Release build (-O3), warnings as errors, and its tests"
cmake --preset release-clang
cmake --build --preset release-clang
ctest --preset release-clang

stage "aarch64 build of the plug-ins and their tests (under qemu-aarch64)"
cmake --preset aarch64
cmake --build --preset aarch64
ctest --preset aarch64
bash scripts/check-plugin-elf.sh build/aarch64/plugins AArch64
bash scripts/check-plugin-size.sh build/aarch64/plugins

stage "fuzz targets (clang, libFuzzer), about a minute each, two at a time"
cmake --preset fuzz
cmake --build --preset fuzz
bash scripts/fuzz.sh 60
bash scripts/fuzz-coverage.sh

stage_end
echo "== time per stage"
for i in "${!stage_names[@]}"; do
  printf '%6d s  %s\n' "${stage_seconds[$i]}" "${stage_names[$i]}"
done
printf '%6d s  in all\n' "$SECONDS"
