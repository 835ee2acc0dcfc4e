#!/usr/bin/env bash
# Installs a configured build tree into a temporary prefix and checks what a
# packager's user gets: the installed zubcal decodes a sample with the
# installed plug-ins, and a program outside the project builds against the
# installed package (find_package(zub_cal)), decodes it too and opens a lot
# history.
#
#   bash scripts/check-install.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: $0 BUILD_DIR}
sample=$build/samples/dw_good.bin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null

# The installed tool, with nothing pointing at the build: the build's own
# plug-ins are moved away meanwhile, so only the installed ones can serve;
# and the installed tree moved elsewhere still works, since the tool finds
# the plug-ins relative to itself.
mv "$build/plugins" "$build/plugins.away"
trap 'mv "$build/plugins.away" "$build/plugins"; rm -rf "$work"' EXIT
env -u ZUB_CAL_PLUGIN_DIR "$prefix/bin/zubcal" decode "$sample" >"$work/decode.txt"
grep -q 'mnfStatus' "$work/decode.txt"
mv "$prefix" "$work/moved"
env -u ZUB_CAL_PLUGIN_DIR "$work/moved/bin/zubcal" decode "$sample" >/dev/null
mv "$work/moved" "$prefix"
mv "$build/plugins.away" "$build/plugins"
trap 'rm -rf "$work"' EXIT
for plugin in $(cut -f2 "$build/plugins.tsv"); do
  find "$prefix" -path "*/zub_cal/$plugin" | grep -q . || { echo "install: no $plugin" >&2; exit 1; }
done
test -f "$prefix/include/zub_cal/eeprom_library_apis.h"

cmake -S tests/install -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/consumer" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
out=$("$work/consumer/consumer" "$sample" "$work/history.db")
if [ "$out" != $'dw OK\n0 lots' ]; then
  echo "consumer of the installed package printed '$out', expected 'dw OK' and '0 lots'" >&2
  exit 1
fi
echo "install: zubcal, plug-ins, headers and the CMake package work from $build's install"
