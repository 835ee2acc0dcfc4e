#!/usr/bin/env bash
# Builds everything and runs every test. Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
# The presets compile through ccache: the same sources built in another
# checkout (or by an earlier run) are not compiled again.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

echo "== native build and tests"
cmake --preset default
cmake --build --preset default
ctest --preset default

echo "== sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer) and tests"
cmake --preset asan
cmake --build --preset asan
ctest --preset asan

echo "== Release builds (-O3) with GCC and with clang, warnings as errors, and their tests"
cmake --preset bench
cmake --build --preset bench
ctest --preset bench
cmake --preset release-clang
cmake --build --preset release-clang
ctest --preset release-clang

echo "== cmake --install, and a program built against the installed package"
bash scripts/check-install.sh build/bench

echo "== the Python package installed from its folder and as a wheel, each into a fresh venv"
bash scripts/check-python-package.sh

echo "== instruction counts against bench/instruction_baseline.json"
bash scripts/check-instruction-counts.sh

echo "== aarch64 build and tests (under qemu-aarch64)"
cmake --preset aarch64
cmake --build --preset aarch64
ctest --preset aarch64

echo "== plug-in ELF files"
bash scripts/check-plugin-elf.sh build/default/plugins native
bash scripts/check-plugin-elf.sh build/aarch64/plugins AArch64
bash scripts/check-plugin-size.sh build/aarch64/plugins

echo "== Android.bp"
bash scripts/check-android-bp.sh build/default
bash scripts/check-android-platform.sh

echo "== fuzz targets (clang, libFuzzer), about a minute each"
cmake --preset fuzz
cmake --build --preset fuzz
bash scripts/fuzz.sh 60
bash scripts/fuzz-coverage.sh

echo "== formatting"
bash scripts/check-format.sh
