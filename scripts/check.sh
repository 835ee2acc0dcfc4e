#!/usr/bin/env bash
# The loop to run while working on one part:
#   bash scripts/check.sh [LABEL...]
# checks formatting first, builds the default preset, runs clang-tidy
# (.clang-tidy) on the plug-in code, then the tests of the labels given
# (docs/architecture.md lists them: a room such as lot or check, a plug-in
# folder, plugins, python, browser). Without a label it runs every test of
# the default preset. Stops at the first step that fails.
#   bash scripts/check.sh lot              # a change to the lot statistics
#   bash scripts/check.sh s5k4h7_otp load  # a change to the OTP plug-in
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/default
jobs=$(nproc)

echo "== formatting"
bash scripts/check-format.sh

echo "== build (default preset)"
cmake --preset default >/dev/null
cmake --build --preset default

# A label that names no test is a typo, not a pass.
known=$(ctest --test-dir "$build" --print-labels | sed -n 's/^  //p')
for label in "$@"; do
  if ! grep -qx -- "$label" <<<"$known"; then
    echo "check.sh: no tests are labelled '$label'; the labels are:" $known >&2
    exit 2
  fi
done

echo "== clang-tidy (plug-in code)"
# The plug-ins' sources that the build compiles for Linux: platform/android/
# needs the platform's headers (scripts/check-android-platform.sh builds it).
folders=(plugin_common platform/linux $(cut -f4 "$build/plugins.tsv"))
git ls-files "${folders[@]/%//*.cpp}" |
  xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet 2>/dev/null
echo "clang-tidy: clean"

echo "== tests${*:+ labelled $*}"
if [ $# -eq 0 ]; then
  ctest --preset default -j "$jobs"
else
  pattern="^($(IFS='|'; echo "$*"))\$"
  ctest --preset default -j "$jobs" -L "$pattern"
fi
